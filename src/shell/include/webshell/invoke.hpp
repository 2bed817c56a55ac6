// One page command as the shell hands it to the program's command handler,
// and the means to answer it exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/authority.hpp"

namespace webshell {

// Who is calling: the window (by label; empty for a window a page opened),
// the page by its document's own address, as the shell determined them,
// and that document (its id in its view), which owns what the call makes.
struct Caller {
  std::string window_label;
  CallingPage page;
  uint64_t document = 0;
};

// How an answer's text reads: JSON text, or (resolving only) the string
// value itself, which reaches the page without being written and parsed
// again as JSON.
enum class AnswerForm { Json, String };

// Answers one call. Move-only; resolve or reject at most once, from any
// thread: the answer is posted to the main thread. A Reply dropped without
// an answer rejects the call, so no promise is left pending.
class Reply {
 public:
  using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
  using Sender = std::function<void(bool ok, std::string text, AnswerForm form)>;
  // Hands bytes over as they are; the page gets them as an array of numbers.
  using BytesSender = std::function<void(Bytes bytes)>;
  explicit Reply(Sender sender);
  // Without |bytes_sender|, bytes are resolved as the JSON text of that array.
  Reply(Sender sender, BytesSender bytes_sender);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  ~Reply();

  void resolve(const nlohmann::json& value);
  // Resolves with a JSON text the caller has already written.
  void resolve_text(std::string json_text);
  // Resolves with a string value, handed over as it is (long relay bodies).
  void resolve_string(std::string value);
  // Resolves with an array of numbers from 0 to 255, without writing them
  // as JSON text on the way; |bytes| are only read, on any thread.
  void resolve_bytes(Bytes bytes);
  void reject(const std::string& message);
  bool answered() const;

 private:
  void reject_unanswered();

  struct State;
  std::unique_ptr<State> state_;
};

struct Invoke {
  std::string command;
  nlohmann::json args;  // always an object
  Caller caller;
  Reply reply;
};

// The program's command handler: takes the call (and answers it, now or
// later) and returns true, or returns false for a name it does not know;
// the shell then rejects the call with its not-found message.
class App;
using CommandHandler = std::function<bool(App& app, Invoke& invoke)>;

// The shell's own messages.
std::string command_not_found_message(const std::string& command);

// Bytes as the JSON text of an array of numbers ("[0,9,10,255]"), and the
// length of that text.
std::string bytes_json_text(std::span<const uint8_t> bytes);
uint64_t bytes_json_length(std::span<const uint8_t> bytes);

}  // namespace webshell
