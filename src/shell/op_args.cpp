/*
 * Reads and checks one command's JSON arguments, answering a missing or ill-typed value with a
 * refusal that names the key and the command instead of throwing. find() is the base, and it
 * treats absent and null alike. require() turns that into a "missing field" refusal. The required
 * readers build on require() and the optional ones on find(), passing errors up through
 * WEBSHELL_ASSIGN.
 */
#include "webshell/op_args.hpp"

namespace webshell {

using nlohmann::json;

namespace {

std::string invalid_type(const json& v, const char* expected) {
  return std::string("invalid type: ") + v.type_name() + ", expected " + expected;
}

}  // namespace

Error OpArgs::refuse(std::string_view key, std::string_view why) const {
  return make_error("invalid args `" + std::string(key) + "` for command `" + command_ +
                    "`: " + std::string(why));
}

const json* OpArgs::find(const char* key) const {
  auto it = args_.find(key);
  // A key present with the value null reads the same as an absent key, so an optional argument may
  // be sent as null.
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<const json*> OpArgs::require(const char* key) const {
  if (const json* v = find(key)) return v;
  return refuse(key, std::string("missing field `") + key + "`");
}

Result<std::string> OpArgs::text(const char* key) const {
  WEBSHELL_ASSIGN(const json* v, require(key));
  if (!v->is_string()) return refuse(key, invalid_type(*v, "a string"));
  return v->get<std::string>();
}

Result<std::optional<std::string>> OpArgs::optional_text(const char* key) const {
  const json* v = find(key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return refuse(key, invalid_type(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<bool> OpArgs::boolean(const char* key) const {
  WEBSHELL_ASSIGN(const json* v, require(key));
  if (!v->is_boolean()) return refuse(key, invalid_type(*v, "a boolean"));
  return v->get<bool>();
}

Result<std::optional<bool>> OpArgs::optional_boolean(const char* key) const {
  // Absent or null gives an empty optional, but a present non-boolean is still refused through
  // boolean().
  if (!find(key)) return std::optional<bool>();
  WEBSHELL_ASSIGN(bool value, boolean(key));
  return std::optional<bool>(value);
}

Result<uint64_t> OpArgs::id(const char* key) const {
  WEBSHELL_ASSIGN(const json* v, require(key));
  // Both integer kinds are checked because a non-negative integer may be stored as either. Thus 7
  // passes, while -1 and 1.5 are refused as "expected u64".
  if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<int64_t>() >= 0))
    return refuse(key, invalid_type(*v, "u64"));
  return v->get<uint64_t>();
}

Result<double> OpArgs::member_number(const json& value, const char* member, const char* key) const {
  auto it = value.find(member);
  // A non-object value, a missing member or a non-number gives one refusal that names the member,
  // filed under |key|. Any JSON number, whole or fractional, is read as a double.
  if (!value.is_object() || it == value.end() || !it->is_number())
    return refuse(key, std::string("expected a number in `") + member + "`");
  return it->get<double>();
}

Result<std::vector<std::string>> OpArgs::text_list(const char* key) const {
  WEBSHELL_ASSIGN(const json* v, require(key));
  if (!v->is_array()) return refuse(key, invalid_type(*v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : *v) {
    // One non-string item refuses the whole list; an empty array gives an empty vector.
    if (!item.is_string()) return refuse(key, "expected a sequence of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace webshell
