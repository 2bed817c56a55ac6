// The program's command handler: the page commands, their argument
// rules, admission and dispatch.
//
// Threads: the router and the synchronous bodies run on the loop thread.
// The asynchronous bodies (save_theme, load_theme, resize_window,
// open_desk_route, open_external) run on a small pool of their own, which
// nothing that waits on the network may occupy. The relay commands never
// take a pool thread: their transfers are driven, all together, by the one
// relay thread (http_relay.hpp), so held calls delay no other command.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/app.hpp"

namespace veltora {

enum class ArgType { Text, OptionalText, Number, Texts };

struct ArgSpec {
  const char* key;
  ArgType type;
};

// The arguments of one call, read and checked in the command's order.
class Args {
 public:
  const std::string& text(std::string_view key) const;
  const std::optional<std::string>& optional_text(std::string_view key) const;
  double number(std::string_view key) const;
  const std::map<std::string, std::string>& texts(std::string_view key) const;

  struct Value {
    std::string key;
    std::string text;
    std::optional<std::string> optional_text;
    double number = 0;
    std::map<std::string, std::string> texts;
  };
  std::vector<Value> values;

 private:
  const Value& get(std::string_view key) const;
};

// Reads |args| by |specs| in order; the error is the shell's
// invalid-arguments message for the first refused key.
webshell::Result<Args> read_args(std::string_view command, const nlohmann::json& args,
                                 const std::vector<ArgSpec>& specs);

// What a command body sees: the arguments and the caller. |app| is valid
// on the loop thread only; asynchronous bodies reach windows through
// webshell::App::post.
struct CommandCall {
  webshell::App* app;
  const Args& args;
  const webshell::Caller& caller;
};

using CommandBody = webshell::Result<nlohmann::json> (*)(const CommandCall&);
// For answers whose key order is fixed (nlohmann::json sorts keys).
using OrderedBody = webshell::Result<nlohmann::ordered_json> (*)(const CommandCall&);

// Transfer: asynchronous, started on the loop thread and answered from the
// relay thread; the function takes the whole request and reads the
// arguments itself, in the table's order.
enum class Mode { Sync, Async, Transfer };

struct Command;
using TransferStart = void (*)(const Command& command, webshell::Invoke request);

struct Command {
  std::string_view name;
  std::vector<ArgSpec> args;
  Mode mode;
  bool needs_window;  // the calling window is supplied from the request
  CommandBody body;
  OrderedBody ordered_body = nullptr;  // used instead of body when set
  TransferStart transfer = nullptr;    // Mode::Transfer only
};

const std::vector<Command>& command_table();

// The shell's command handler. Returns false for a name that is not in
// the command table (the shell then answers with its not-found message).
bool command_router(webshell::App& app, webshell::Invoke& invoke);

// The message when the calling page's window cannot be supplied.
inline constexpr char kNoCallingWindow[] = "could not get the calling window";

}  // namespace veltora
