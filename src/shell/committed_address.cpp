#include "webshell/committed_address.hpp"

namespace webshell {

void CommittedAddress::address_changed(const std::string& address) {
  // Redirects of a load not yet committed, and the empty address a view
  // shows once its web process has gone, are nothing the page committed.
  if (provisional_ || address.empty()) return;
  if (!moved_.empty()) committed_ = moved_;
  moved_ = address;
}

void CommittedAddress::load_started() {
  moved_.clear();
  provisional_ = true;
}

void CommittedAddress::load_committed(const std::string& address) {
  committed_ = address;
  moved_.clear();
  provisional_ = false;
}

void CommittedAddress::load_finished() { provisional_ = false; }

std::string CommittedAddress::current() const { return moved_.empty() ? committed_ : moved_; }

}  // namespace webshell
