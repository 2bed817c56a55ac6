/*
 * Answers one command exactly once. A Reply owns a State that holds the senders and an atomic
 * flag, and the first resolve or reject to claim that flag sends; any later one does nothing. A
 * reply that is destroyed, or overwritten by a move, while still unanswered rejects itself. Bytes
 * go to the bytes sender when one was given, and otherwise as a JSON array of numbers.
 */
#include "webshell/invoke.hpp"

#include <atomic>
#include <cstdio>

namespace webshell {

struct Reply::State {
  Sender sender;
  BytesSender bytes_sender;
  std::atomic<bool> answered{false};

  // Compare-exchange lets only one caller move the flag from false to true, so even racing threads
  // send at most one answer.
  bool take() {
    bool expected = false;
    return answered.compare_exchange_strong(expected, true);
  }

  void send(bool ok, std::string text, AnswerForm form = AnswerForm::Json) {
    if (!take()) return;
    // An exception from the sender is swallowed, because the flag is already taken and the command
    // has no other way to answer.
    try {
      sender(ok, std::move(text), form);
    } catch (...) {
    }
  }
};

Reply::Reply(Sender sender) : state_(std::make_unique<State>()) {
  state_->sender = std::move(sender);
}

Reply::Reply(Sender sender, BytesSender bytes_sender) : Reply(std::move(sender)) {
  state_->bytes_sender = std::move(bytes_sender);
}
Reply::Reply(Reply&&) noexcept = default;
// The reply being replaced is rejected first, so its command is not left without an answer when
// its state is dropped.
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
    // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing; "null" is only a
    // last resort if dumping still fails.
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

void Reply::resolve_bytes(Bytes bytes) {
  if (!state_) return;
  // A null buffer is answered as empty bytes, so each sender always gets a buffer.
  if (!bytes) bytes = std::make_shared<const std::vector<uint8_t>>();
  if (!state_->bytes_sender) {
    state_->send(true, bytes_json_text(*bytes));
    return;
  }
  // The flag is claimed here directly, because State::send would go to the text sender.
  if (!state_->take()) return;
  try {
    state_->bytes_sender(std::move(bytes));
  } catch (...) {
  }
}

void Reply::reject(const std::string& message) {
  if (!state_) return;
  state_->send(false, nlohmann::json(message).dump(-1, ' ', false,
                                                   nlohmann::json::error_handler_t::replace));
}

// A moved-from reply has no state and counts as answered.
bool Reply::answered() const { return !state_ || state_->answered; }

uint64_t bytes_json_length(std::span<const uint8_t> bytes) {
  uint64_t digits = 0;
  // Each byte takes one, two or three decimal digits. For {7, 42, 255} that is 1+2+3 = 6 digits,
  // plus 2 brackets and 2 commas, giving 10, the length of "[7,42,255]".
  for (const uint8_t b : bytes) digits += 1 + (b >= 10) + (b >= 100);
  // The brackets, and a comma between each two.
  return digits + 2 + (bytes.empty() ? 0 : bytes.size() - 1);
}

std::string bytes_json_text(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes_json_length(bytes));
  text += '[';
  // A byte's decimal text is at most "255", which fits in four chars with its NUL.
  char digits[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ',';
    const int n = std::snprintf(digits, sizeof digits, "%u", unsigned{bytes[i]});
    text.append(digits, static_cast<size_t>(n));
  }
  text += ']';
  return text;
}

std::string command_not_found_message(const std::string& command) {
  return "command " + command + " not found";
}

}  // namespace webshell
