/*
 * Dispatches page commands. command_router finds the name in the command table, checks admission
 * and, where needed, the calling window, then runs synchronous bodies in place, hands transfer
 * commands the whole request and posts the rest to a four-thread pool. read_args turns the raw
 * JSON into Args by the command's specs; Args::get throws for an undeclared key, and
 * run_and_answer turns any exception into a rejection. describe, refuse and expected build the
 * invalid-arguments messages.
 */
#include "command_router.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <memory>

#include "capability.hpp"

namespace veltora {

using nlohmann::json;
using webshell::Result;

namespace {

// What the JSON reader says it found, for the invalid-arguments message.
std::string describe(const json& v) {
  // The integer 5 reads "integer `5`"; a string keeps the quotes from dump, so "a" reads string
  // "a".
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    default: return "a value";
  }
}

// refuse("save_theme", "themeJson", "missing field `themeJson`") gives "invalid args `themeJson`
// for command `save_theme`: missing field `themeJson`".
webshell::Error refuse(std::string_view command, const char* key, const std::string& why) {
  return webshell::make_error("invalid args `" + std::string(key) + "` for command `" +
                              std::string(command) + "`: " + why);
}

std::string expected(ArgType type) {
  switch (type) {
    case ArgType::Text:
    case ArgType::OptionalText:
    case ArgType::Texts:  // a member of the object
      return "a string";
    case ArgType::Number: return "f64";
  }
  return "a value";
}

// The pool is created on first use; a function-local static starts only once, even when several
// threads get here together.
asio::thread_pool& pool() {
  // Its commands touch only files, the opener and posted window
  // operations, so a few workers keep them all moving. Never joined: exit
  // does not wait for tasks.
  static auto* p = new asio::thread_pool(4);
  return *p;
}

// Reads the arguments, runs the body and answers; nothing thrown escapes.
void run_and_answer(const Command& c, webshell::App* app, const json& raw,
                    const webshell::Caller& caller, webshell::Reply& reply) {
  auto args = read_args(c.name, raw, c.args);
  // Bad arguments are rejected before the body runs.
  if (!args) return reply.reject(args.error().message);
  try {
    const CommandCall call{app, *args, caller};
    if (c.ordered_body) {
      auto result = c.ordered_body(call);
      if (!result) return reply.reject(result.error().message);
      // Compact output that keeps non-ASCII characters and replaces invalid UTF-8 instead of
      // throwing.
      return reply.resolve_text(
          result->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    auto result = c.body(call);
    if (!result) return reply.reject(result.error().message);
    reply.resolve(*result);
  } catch (const std::exception& e) {
    reply.reject(e.what());
  } catch (...) {
    reply.reject("the command failed");
  }
}

}  // namespace

const Args::Value& Args::get(std::string_view key) const {
  // A linear search where the first match wins; values are stored in spec order, one per declared
  // key.
  for (const auto& v : values)
    if (v.key == key) return v;
  // A body asking for a key its command does not declare is a bug.
  throw std::logic_error("undeclared argument " + std::string(key));
}

const std::string& Args::text(std::string_view key) const { return get(key).text; }
const std::optional<std::string>& Args::optional_text(std::string_view key) const {
  return get(key).optional_text;
}
double Args::number(std::string_view key) const { return get(key).number; }
const std::map<std::string, std::string>& Args::texts(std::string_view key) const {
  return get(key).texts;
}

Result<Args> read_args(std::string_view command, const json& args,
                       const std::vector<ArgSpec>& specs) {
  Args out;
  for (const ArgSpec& spec : specs) {
    Args::Value value;
    value.key = spec.key;
    // When the arguments are not an object, for example an array or null, every key counts as
    // absent: optional texts stay empty and the others are refused as missing.
    auto it = args.is_object() ? args.find(spec.key) : args.end();
    const bool present = it != args.end();
    if (spec.type == ArgType::OptionalText) {
      // A missing or null optional text leaves no value, and any other non-string is refused;
      // {"text": 5} gives "invalid type: integer `5`, expected a string".
      if (present && !it->is_null()) {
        if (!it->is_string())
          return refuse(command, spec.key,
                        "invalid type: " + describe(*it) + ", expected " + expected(spec.type));
        value.optional_text = it->get<std::string>();
      }
      out.values.push_back(std::move(value));
      continue;
    }
    // Keys that the specs do not name are never looked up, so extra keys in the request are
    // ignored.
    if (!present) return refuse(command, spec.key, "missing field `" + std::string(spec.key) + "`");
    const json& v = *it;
    switch (spec.type) {
      case ArgType::Text:
        if (!v.is_string())
          return refuse(command, spec.key, "invalid type: " + describe(v) + ", expected a string");
        value.text = v.get<std::string>();
        break;
      case ArgType::Number:
        // Integers are accepted too and converted to double.
        if (!v.is_number())
          return refuse(command, spec.key, "invalid type: " + describe(v) + ", expected f64");
        value.number = v.get<double>();
        break;
      case ArgType::Texts:
        if (!v.is_object())
          return refuse(command, spec.key, "invalid type: " + describe(v) + ", expected a map");
        // The first member that is not a string refuses the whole map; the members are stored
        // sorted by name.
        for (const auto& [name, member] : v.items()) {
          if (!member.is_string())
            return refuse(command, spec.key,
                          "invalid type: " + describe(member) + ", expected a string");
          value.texts.emplace(name, member.get<std::string>());
        }
        break;
      // This case is never reached, because optional text returned to the loop above.
      case ArgType::OptionalText: break;
    }
    out.values.push_back(std::move(value));
  }
  return out;
}

bool command_router(webshell::App& app, webshell::Invoke& invoke) {
  // Exact, case-sensitive comparison; a name of another length matches none.
  const Command* command = nullptr;
  // Linear scan of the table; the first entry with an equal name is used.
  for (const Command& c : command_table()) {
    if (c.name == invoke.command) {
      command = &c;
      break;
    }
  }
  if (!command) return false;

  // Admission is checked before the window, so a refused page gets the ACL message even when its
  // window is gone.
  if (!page_is_admitted(app.context().authority, invoke.caller.window_label, invoke.caller.page)) {
    invoke.reply.reject("Command " + invoke.command + " not allowed by ACL");
    return true;
  }
  if (command->needs_window && !app.get_window(invoke.caller.window_label)) {
    invoke.reply.reject(kNoCallingWindow);
    return true;
  }

  // Synchronous bodies run on this thread and get the App pointer.
  if (command->mode == Mode::Sync) {
    run_and_answer(*command, &app, invoke.args, invoke.caller, invoke.reply);
    return true;
  }
  if (command->mode == Mode::Transfer) {
    // The request is moved out, so invoke must not be used afterwards; the start function owns the
    // answer.
    command->transfer(*command, std::move(invoke));
    return true;
  }

  // The task owns the whole request and answers when the body ends.
  auto request = std::make_shared<webshell::Invoke>(std::move(invoke));
  asio::post(pool(), [command, request] {
    // Pool bodies get no App pointer, because it is valid only on the loop thread.
    run_and_answer(*command, nullptr, request->args, request->caller, request->reply);
  });
  // true means the command was found; the answer may come later from the pool.
  return true;
}

}  // namespace veltora
