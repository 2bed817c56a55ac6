// The address a window's page last committed, followed through the web
// view's load events and address changes, including the moves a page makes
// within its document (history.pushState, fragments). Plain data; loop
// thread only.
//
// The web view announces a new load's address before the load's start, and
// a move within the document with no start at all: an address change is
// taken once no start follows it.
#pragma once

#include <string>

namespace webshell {

class CommittedAddress {
 public:
  // The view's address changed to |address| (empty: it has none).
  void address_changed(const std::string& address);
  // A load started: the address announced just before is the new load's.
  void load_started();
  // A load committed its document at |address|.
  void load_committed(const std::string& address);
  // A load ended, committed or not.
  void load_finished();

  // The last committed address; empty before the first commit.
  std::string current() const;

 private:
  std::string committed_;
  std::string moved_;  // the last address change, until a start or a later change
  bool provisional_ = false;
};

}  // namespace webshell
