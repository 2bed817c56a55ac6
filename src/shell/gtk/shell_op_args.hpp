// Reading the arguments of the shell's own operations. A bad argument
// throws ArgError, which run_shell_op turns into the call's rejection:
// "invalid args `key` for command `…`: why".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/invoke.hpp"

namespace webshell::gtk {

class ShellApp;

// One shell operation: answers |invoke| now or later, or throws ArgError.
using ShellOp = void (*)(ShellApp&, Invoke&);

struct ArgError {
  std::string message;
};

[[noreturn]] inline void refuse(const Invoke& in, const std::string& key, const std::string& why) {
  throw ArgError{"invalid args `" + key + "` for command `" + in.command + "`: " + why};
}

inline const nlohmann::json& require(const Invoke& in, const char* key) {
  auto it = in.args.find(key);
  if (it == in.args.end() || it->is_null())
    refuse(in, key, std::string("missing field `") + key + "`");
  return *it;
}

inline std::string text_arg(const Invoke& in, const char* key) {
  const nlohmann::json& v = require(in, key);
  if (!v.is_string()) refuse(in, key, std::string("invalid type: ") + v.type_name() + ", expected a string");
  return v.get<std::string>();
}

inline std::optional<std::string> optional_text_arg(const Invoke& in, const char* key) {
  auto it = in.args.find(key);
  if (it == in.args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) refuse(in, key, std::string("invalid type: ") + it->type_name() + ", expected a string");
  return it->get<std::string>();
}

inline bool bool_arg(const Invoke& in, const char* key) {
  const nlohmann::json& v = require(in, key);
  if (!v.is_boolean()) refuse(in, key, std::string("invalid type: ") + v.type_name() + ", expected a boolean");
  return v.get<bool>();
}

inline uint64_t id_arg(const Invoke& in, const char* key) {
  const nlohmann::json& v = require(in, key);
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0))
    refuse(in, key, std::string("invalid type: ") + v.type_name() + ", expected u64");
  return v.get<uint64_t>();
}

// A member of the `value` object, as a number. Pages send any JSON number;
// geometry clamps it before converting.
inline double member_number(const Invoke& in, const nlohmann::json& value, const char* member,
                            const char* key = "value") {
  auto it = value.find(member);
  if (!value.is_object() || it == value.end() || !it->is_number())
    refuse(in, key, std::string("expected a number in `") + member + "`");
  return it->get<double>();
}

inline std::vector<std::string> text_list_arg(const Invoke& in, const char* key) {
  const nlohmann::json& v = require(in, key);
  if (!v.is_array()) refuse(in, key, std::string("invalid type: ") + v.type_name() + ", expected a sequence");
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) refuse(in, key, "expected a sequence of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace webshell::gtk
