#include "webshell/invoke.hpp"

#include <atomic>

namespace webshell {

struct Reply::State {
  Sender sender;
  std::atomic<bool> answered{false};

  void send(bool ok, std::string text, AnswerForm form = AnswerForm::Json) {
    bool expected = false;
    if (!answered.compare_exchange_strong(expected, true)) return;
    try {
      sender(ok, std::move(text), form);
    } catch (...) {
    }
  }
};

Reply::Reply(Sender sender) : state_(std::make_unique<State>()) {
  state_->sender = std::move(sender);
}
Reply::Reply(Reply&&) noexcept = default;
Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    reject_unanswered();
    state_ = std::move(other.state_);
  }
  return *this;
}

Reply::~Reply() { reject_unanswered(); }

void Reply::reject_unanswered() {
  if (state_ && !state_->answered) reject("the command ended without an answer");
}

void Reply::resolve(const nlohmann::json& value) {
  if (!state_) return;
  std::string text;
  try {
    text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (...) {
    text = "null";
  }
  state_->send(true, std::move(text));
}

void Reply::resolve_text(std::string json_text) {
  if (state_) state_->send(true, std::move(json_text));
}

void Reply::resolve_string(std::string value) {
  if (state_) state_->send(true, std::move(value), AnswerForm::String);
}

void Reply::reject(const std::string& message) {
  if (!state_) return;
  state_->send(false, nlohmann::json(message).dump(-1, ' ', false,
                                                   nlohmann::json::error_handler_t::replace));
}

bool Reply::answered() const { return !state_ || state_->answered; }

std::string command_not_found_message(const std::string& command) {
  return "command " + command + " not found";
}

}  // namespace webshell
