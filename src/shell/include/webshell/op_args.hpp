// Reading the arguments of the shell's own operations. Page input is never
// trusted: each reader returns the refusal the call is answered with,
// "invalid args `key` for command `…`: why", instead of throwing. Callable
// on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/invoke.hpp"
#include "webshell/result.hpp"

namespace webshell {

class OpArgs {
 public:
  // Reads |invoke|'s arguments; |invoke| must outlive the reader.
  explicit OpArgs(const Invoke& invoke) : OpArgs(invoke.command, invoke.args) {}
  OpArgs(const std::string& command, const nlohmann::json& args) : command_(command), args_(args) {}

  const std::string& command() const { return command_; }
  const nlohmann::json& all() const { return args_; }

  // The refusal of |key|'s value, for checks the readers below do not make.
  Error refuse(std::string_view key, std::string_view why) const;

  // The value under |key|, or null when it is absent or JSON null.
  const nlohmann::json* find(const char* key) const;
  // The value under |key|; absent or null is refused.
  Result<const nlohmann::json*> require(const char* key) const;

  Result<std::string> text(const char* key) const;
  Result<std::optional<std::string>> optional_text(const char* key) const;
  Result<bool> boolean(const char* key) const;
  Result<std::optional<bool>> optional_boolean(const char* key) const;
  // A non-negative whole number (resource ids, handler ids, positions).
  Result<uint64_t> id(const char* key) const;
  // A member of the object |value| (found under |key|), as a number. Pages
  // send any JSON number; geometry clamps it before converting.
  Result<double> member_number(const nlohmann::json& value, const char* member,
                               const char* key = "value") const;
  Result<std::vector<std::string>> text_list(const char* key) const;

 private:
  const std::string& command_;
  const nlohmann::json& args_;
};

}  // namespace webshell

#define WEBSHELL_CONCAT_INNER(a, b) a##b
#define WEBSHELL_CONCAT(a, b) WEBSHELL_CONCAT_INNER(a, b)

// In a function returning a Result: returns the error of |expr| (any
// Result), if it failed.
#define WEBSHELL_TRY(expr)                              \
  do {                                                  \
    if (auto try_ = (expr); !try_) return try_.error(); \
  } while (0)

// In a function returning a Result: declares |decl| with the value of
// |expr| (a Result<T>), or returns its error.
#define WEBSHELL_ASSIGN(decl, expr) \
  WEBSHELL_ASSIGN_AT(WEBSHELL_CONCAT(assign_, __LINE__), decl, expr)
#define WEBSHELL_ASSIGN_AT(tmp, decl, expr) \
  auto tmp = (expr);                        \
  if (!tmp) return tmp.error();             \
  decl = std::move(*tmp)
