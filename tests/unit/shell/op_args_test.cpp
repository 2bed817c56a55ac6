/*
 * Tests the OpArgs readers over one JSON argument object. Each reader takes the key "k" and either
 * gives a typed value or refuses with a message prefixed by the key and the command. read maps a
 * reader's name to its call, and answer renders the result as JSON text, "none" or "refused: "
 * plus the message, so each case compares one string. Refusals follow the forms "missing field
 * `k`" and "invalid type: X, expected Y".
 */
#include "webshell/op_args.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using webshell::OpArgs;
using webshell::Result;

const std::string kCommand = "plugin:menu|new";

// The refusal prefix for a given key, as OpArgs writes it for this command.
std::string prefix(const char* key) {
  return "invalid args `" + std::string(key) + "` for command `" + kCommand + "`: ";
}

// The answer a reader gives, as text: the value written as JSON, or the
// refusal.
template <class T>
std::string answer(const Result<T>& r) {
  // Optional readers are written as "none" when empty, so an absent value and an empty string,
  // written as "", stay apart in the table.
  if (!r) return "refused: " + r.error().message;
  if constexpr (std::is_same_v<T, std::optional<std::string>> ||
                std::is_same_v<T, std::optional<bool>>)
    return r.value() ? json(*r.value()).dump() : "none";
  else
    return json(r.value()).dump();
}

struct Case {
  const char* name;
  const char* args;
  const char* reader;
  std::string expected;
};

std::string read(const OpArgs& a, const std::string& reader) {
  if (reader == "text") return answer(a.text("k"));
  if (reader == "optional_text") return answer(a.optional_text("k"));
  if (reader == "boolean") return answer(a.boolean("k"));
  if (reader == "optional_boolean") return answer(a.optional_boolean("k"));
  if (reader == "id") return answer(a.id("k"));
  if (reader == "text_list") return answer(a.text_list("k"));
  if (reader == "member_number") {
    // member_number gets the value under "k", or a null json when find returns nullptr for an
    // absent key.
    const json* v = a.find("k");
    return answer(a.member_number(v ? *v : json(), "x", "k"));
  }
  return "no such reader";
}

TEST(OpArgs, ReadsOrRefusesWithTheOperationsTexts) {
  const std::string p = "refused: " + prefix("k");
  // For text and boolean, null is refused as missing, while the optional readers take null as
  // none. id accepts the whole unsigned 64-bit range from 0 to 18446744073709551615 and refuses
  // negatives, fractions and strings. A list holding a non-string is refused as a whole.
  // member_number gives the same refusal for a non-object, an absent member and a wrong type.
  const Case cases[] = {
      {"text", R"({"k": "a"})", "text", R"("a")"},
      {"text missing", R"({})", "text", p + "missing field `k`"},
      {"text null is missing", R"({"k": null})", "text", p + "missing field `k`"},
      {"text of a number", R"({"k": 1})", "text", p + "invalid type: number, expected a string"},
      {"text of an object", R"({"k": {}})", "text", p + "invalid type: object, expected a string"},
      {"optional text absent", R"({})", "optional_text", "none"},
      {"optional text null", R"({"k": null})", "optional_text", "none"},
      {"optional text", R"({"k": ""})", "optional_text", R"("")"},
      {"optional text of an array", R"({"k": []})", "optional_text",
       p + "invalid type: array, expected a string"},
      {"boolean", R"({"k": true})", "boolean", "true"},
      {"boolean of a string", R"({"k": "true"})", "boolean",
       p + "invalid type: string, expected a boolean"},
      {"boolean missing", R"({})", "boolean", p + "missing field `k`"},
      {"optional boolean absent", R"({})", "optional_boolean", "none"},
      {"optional boolean", R"({"k": false})", "optional_boolean", "false"},
      {"optional boolean of a number", R"({"k": 0})", "optional_boolean",
       p + "invalid type: number, expected a boolean"},
      {"id", R"({"k": 18446744073709551615})", "id", "18446744073709551615"},
      {"id zero", R"({"k": 0})", "id", "0"},
      {"negative id", R"({"k": -1})", "id", p + "invalid type: number, expected u64"},
      {"fractional id", R"({"k": 1.5})", "id", p + "invalid type: number, expected u64"},
      {"id of a string", R"({"k": "1"})", "id", p + "invalid type: string, expected u64"},
      {"text list", R"({"k": ["a", "b"]})", "text_list", R"(["a","b"])"},
      {"text list with a number", R"({"k": ["a", 1]})", "text_list",
       p + "expected a sequence of strings"},
      {"text list of a string", R"({"k": "a"})", "text_list",
       p + "invalid type: string, expected a sequence"},
      {"member number", R"({"k": {"x": -2.5}})", "member_number", "-2.5"},
      {"member number of a string", R"({"k": {"x": "1"}})", "member_number",
       p + "expected a number in `x`"},
      {"member number of no object", R"({"k": [1]})", "member_number",
       p + "expected a number in `x`"},
      {"member number absent", R"({"k": {}})", "member_number", p + "expected a number in `x`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json args = json::parse(c.args);
    EXPECT_EQ(read(OpArgs(kCommand, args), c.reader), c.expected);
  }
}

TEST(OpArgs, RefusalNamesTheKeyAndTheCommand) {
  const json args = json::object();
  const OpArgs a(kCommand, args);
  // refuse builds the error for the key it is given, not for "k", and appends the reason after the
  // prefix.
  EXPECT_EQ(a.refuse("items", "why").message, prefix("items") + "why");
  EXPECT_EQ(a.find("k"), nullptr);
}

}  // namespace
