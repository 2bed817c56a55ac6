/*
 * Tests dispatch_call and route_call against an Authority built from a small catalogue.
 * dispatch_call gets an Invoke carrying the command, empty arguments, the caller (window label and
 * calling page) and a Reply callback. It also gets CallTargets holding the shell-operation handler
 * and an optional program-command handler. The table checks that "plugin:" commands pass the
 * authority check before the shell handler runs, while other names go to the program unchecked.
 * The Reply must fire exactly once whatever the handlers do, whether they throw, answer and then
 * throw, or never answer.
 */
#include "webshell/dispatch.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using webshell::CallingPage;
using webshell::Invoke;

// One granted operation, "plugin:demo|a", for local pages and the service's
// pages in the window "main".
webshell::Authority authority() {
  // "core:default" lists "core:demo:default", and that default grants only "allow-a", so operation
  // "a" is granted and "b" is known but not granted. The table expects these as "plugin:demo|a"
  // allowed and "plugin:demo|b" refused.
  auto catalogue = webshell::parse_catalogue(R"({
    "core": {"default": ["core:demo:default"]},
    "core:demo": {
      "operations": ["a", "b"],
      "permissions": {"allow-a": {"operations": ["a"]}, "allow-b": {"operations": ["b"]}},
      "default": ["allow-a"]
    }
  })");
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value. On
  // failure an empty Catalogue and Authority stand in, so the tests fail on their own checks
  // instead of dereferencing an error.
  EXPECT_TRUE(catalogue.ok()) << catalogue.error().message;
  webshell::CapabilityDef cap;
  cap.identifier = "test-capability";
  cap.windows = {"main"};
  // The pattern admits the service page on that host, while "elsewhere", on another host, matches
  // neither this pattern nor a local page.
  cap.remote_urls = {"https://app.example/*"};
  cap.permissions = {"core:default"};
  auto resolved =
      webshell::Authority::resolve(catalogue.ok() ? *catalogue : webshell::Catalogue{}, {cap});
  EXPECT_TRUE(resolved.ok()) << resolved.error().message;
  return resolved.ok() ? std::move(*resolved) : webshell::Authority{};
}

// Shared with the Reply lambda through a shared_ptr, so the callback can still write if it fires
// when the Invoke is destroyed at the end of its block.
struct Answer {
  int count = 0;
  bool ok = false;
  std::string text;
};

// Each value is one behaviour of the program handler. Unset leaves program_command empty, so
// dispatch has no program to call.
enum class Program { Unset, Unknown, Answers, Throws, ThrowsOther, AnswersThenThrows, KeepsQuiet };
enum class Shell { Answers, Throws };

TEST(Dispatch, RoutesChecksAndAnswersOnce) {
  const CallingPage local{true, "webshell://localhost/index.html"};
  const CallingPage service{false, "https://app.example/desk"};
  const CallingPage elsewhere{false, "https://evil.example/"};
  // A non-local page with an empty address: the table expects it refused exactly like a page of
  // another origin.
  const CallingPage mismatched{false, ""};
  struct Case {
    const char* name;
    const char* command;
    const char* label;
    CallingPage page;
    Program program;
    Shell shell;
    // Handler names are appended to ran, so a handler run twice would show as "shellshell" and
    // fail the comparison.
    const char* ran;  // "shell", "program" or ""
    bool ok;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {"granted operation, local page", "plugin:demo|a", "main", local, Program::Answers,
       Shell::Answers, "shell", true, R"("shell")"},
      {"granted operation, service page", "plugin:demo|a", "main", service, Program::Answers,
       Shell::Answers, "shell", true, R"("shell")"},
      {"operation from another window", "plugin:demo|a", "side", local, Program::Answers,
       Shell::Answers, "", false, R"("Command plugin:demo|a not allowed by ACL")"},
      {"operation from a window a page opened", "plugin:demo|a", "", local, Program::Answers,
       Shell::Answers, "", false, R"("Command plugin:demo|a not allowed by ACL")"},
      {"operation from a page of another origin", "plugin:demo|a", "main", elsewhere,
       Program::Answers, Shell::Answers, "", false, R"("Command plugin:demo|a not allowed by ACL")"},
      {"operation from a frame that is not the view's", "plugin:demo|a", "main", mismatched,
       Program::Answers, Shell::Answers, "", false,
       R"("Command plugin:demo|a not allowed by ACL")"},
      {"operation not granted", "plugin:demo|b", "main", local, Program::Answers, Shell::Answers,
       "", false, R"("Command plugin:demo|b not allowed by ACL")"},
      {"operation nobody knows", "plugin:nothing|x", "main", local, Program::Answers,
       Shell::Answers, "", false, R"("Command plugin:nothing|x not allowed by ACL")"},
      {"shell operation throws", "plugin:demo|a", "main", local, Program::Answers, Shell::Throws,
       "shell", false, R"("shell failed")"},
      {"program command", "chat_push", "main", local, Program::Answers, Shell::Answers, "program",
       true, R"("program")"},
      {"program command from anywhere: the program decides", "chat_push", "", elsewhere,
       Program::Answers, Shell::Answers, "program", true, R"("program")"},
      {"prefix in other case is a program name", "Plugin:demo|a", "main", local, Program::Unknown,
       Shell::Answers, "program", false, R"("command Plugin:demo|a not found")"},
      {"program does not know the name", "nothing", "main", local, Program::Unknown,
       Shell::Answers, "program", false, R"("command nothing not found")"},
      {"no program handler", "nothing", "main", local, Program::Unset, Shell::Answers, "", false,
       R"("command nothing not found")"},
      {"program throws", "chat_push", "main", local, Program::Throws, Shell::Answers, "program",
       false, R"("program failed")"},
      {"program throws a non-exception", "chat_push", "main", local, Program::ThrowsOther,
       Shell::Answers, "program", false, R"("the command failed")"},
      {"program answers, then throws", "chat_push", "main", local, Program::AnswersThenThrows,
       Shell::Answers, "program", true, R"("program")"},
      {"program takes the call and never answers", "chat_push", "main", local,
       Program::KeepsQuiet, Shell::Answers, "program", false,
       R"("the command ended without an answer")"},
  };
  // clang-format on
  const webshell::Authority granted = authority();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = std::make_shared<Answer>();
    std::string ran;
    {
      Invoke invoke{c.command, nlohmann::json::object(), webshell::Caller{c.label, c.page},
                    webshell::Reply([answer](bool ok, std::string text, webshell::AnswerForm) {
                      ++answer->count;
                      answer->ok = ok;
                      answer->text = std::move(text);
                    })};
      webshell::CallTargets targets;
      // Captures c and ran by reference, which holds because dispatch_call runs within this
      // iteration.
      targets.shell_operation = [&](Invoke& in) {
        ran += "shell";
        if (c.shell == Shell::Throws) throw std::runtime_error("shell failed");
        in.reply.resolve("shell");
      };
      if (c.program != Program::Unset) {
        targets.program_command = [&](Invoke& in) {
          ran += "program";
          switch (c.program) {
            // Returning false means the program does not know the name, and the table expects
            // "command X not found" as the answer.
            case Program::Unknown: return false;
            case Program::Throws: throw std::runtime_error("program failed");
            // An int rather than a std::exception; the expected answer is the generic "the command
            // failed".
            case Program::ThrowsOther: throw 7;
            case Program::AnswersThenThrows:
              in.reply.resolve("program");
              // The throw after an answer must not give a second answer, so count stays 1 and ok
              // stays true.
              throw std::runtime_error("late");
            // Taking the call without resolving leaves it unanswered until the Invoke is
            // destroyed.
            case Program::KeepsQuiet: return true;
            default: in.reply.resolve("program"); return true;
          }
        };
      }
      webshell::dispatch_call(granted, invoke, targets);
    }  // a call left unanswered is rejected when it goes
    EXPECT_EQ(ran, c.ran);
    // Exactly one answer in every case, refusals and unanswered calls included.
    EXPECT_EQ(answer->count, 1);
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->text, c.text);
  }
}

// route_call decides the route without running anything: ShellOperation, ProgramCommand, or the
// ACL refusal.
TEST(Dispatch, RouteOfACallAlone) {
  const webshell::Authority granted = authority();
  const webshell::Caller caller{"main", CallingPage{true, "webshell://localhost/"}};
  auto shell = webshell::route_call(granted, "plugin:demo|a", caller);
  ASSERT_TRUE(shell.ok());
  EXPECT_EQ(*shell, webshell::Route::ShellOperation);
  // A name without the "plugin:" prefix routes to the program with no authority check, whatever
  // the grants.
  auto program = webshell::route_call(granted, "anything", caller);
  ASSERT_TRUE(program.ok());
  EXPECT_EQ(*program, webshell::Route::ProgramCommand);
  auto refused = webshell::route_call(granted, "plugin:demo|b", caller);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Command plugin:demo|b not allowed by ACL");
}

}  // namespace
