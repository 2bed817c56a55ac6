#include "webshell/view_documents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using webshell::CallingPage;
using webshell::ViewDocuments;

TEST(CallingPage, ByTheDocumentsOwnAddress) {
  struct Case {
    const char* name;
    const char* address;
    CallingPage expected;
  };
  // clang-format off
  const Case cases[] = {
      {"local page", "webshell://localhost/index.html", {true, "webshell://localhost/index.html"}},
      {"remote page", "https://app.example/desk?x=1#f", {false, "https://app.example/desk?x=1#f"}},
      {"remote address as the URL Standard writes it", "HTTPS://APP.example:443/desk",
       {false, "https://app.example/desk"}},
      {"about:blank", "about:blank", {false, ""}},
      {"data:", "data:text/html,<p>x</p>", {false, ""}},
      {"no address", "", {false, ""}},
      {"not an address", "not a url", {false, ""}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallingPage page = webshell::calling_page(c.address);
    EXPECT_EQ(page.local, c.expected.local);
    EXPECT_EQ(page.url, c.expected.url);
  }
}

// One view's life as the shell hears it, step by step; after each step,
// which documents a call is answered for and which have let go of what
// they held.
struct Step {
  enum Kind { Commit, Shown, Cached, Gone, Clear } kind;
  uint64_t id = 0;
  const char* address = "";
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  // After the last step: the document a call is judged for (0: none) and
  // the documents released, in order.
  uint64_t current;
  std::vector<uint64_t> released;
};

constexpr char kDesk[] = "https://app.example/app";
constexpr char kForeign[] = "http://foreign.example/page";

TEST(ViewDocuments, WhichDocumentActsAndWhenItsRightsEnd) {
  using S = Step;
  // clang-format off
  const Scenario scenarios[] = {
      {"a first load", {{S::Commit}, {S::Shown, 1, kDesk}}, 1, {}},
      // A document that another load replaced has gone as soon as that
      // load commits, before the new document says anything.
      {"a load commits: the document before it has gone",
       {{S::Commit}, {S::Shown, 1, kForeign}, {S::Commit}}, 0, {1}},
      {"the new document is shown after its commit",
       {{S::Commit}, {S::Shown, 1, kForeign}, {S::Commit}, {S::Shown, 2, kDesk}}, 2, {1}},
      // A document with no script context of its own says nothing: the one
      // before it has gone all the same, and stays gone.
      {"a document without scripts replaces the page",
       {{S::Commit}, {S::Shown, 1, kForeign}, {S::Commit}, {S::Commit}}, 0, {1}},
      {"a document in the cache keeps what it holds",
       {{S::Commit}, {S::Shown, 1, kDesk}, {S::Cached, 1}, {S::Commit}, {S::Shown, 2, kForeign}},
       2, {}},
      {"back from the cache it acts again and the page it left has gone",
       {{S::Commit}, {S::Shown, 1, kDesk}, {S::Cached, 1}, {S::Commit}, {S::Shown, 2, kForeign},
        {S::Commit}, {S::Shown, 1, kDesk}}, 1, {2}},
      {"in the cache and not yet back: nobody acts",
       {{S::Commit}, {S::Shown, 1, kDesk}, {S::Cached, 1}}, 0, {}},
      {"a cached document the web process lets go of",
       {{S::Commit}, {S::Shown, 1, kDesk}, {S::Cached, 1}, {S::Commit}, {S::Shown, 2, kDesk},
        {S::Gone, 1}}, 2, {1}},
      // The blank document a window opens with hands its bridge over to the
      // document that takes its window object: gone, then shown again.
      {"a blank document taken over after the commit",
       {{S::Shown, 1, "about:blank"}, {S::Commit}, {S::Gone, 1}, {S::Shown, 1, kDesk}}, 1, {1}},
      {"a document shown without a commit replaces the one before",
       {{S::Commit}, {S::Shown, 1, kDesk}, {S::Shown, 2, kDesk}}, 2, {1}},
      {"the web process ends", {{S::Commit}, {S::Shown, 1, kDesk}, {S::Clear}}, 0, {1}},
      {"the web process ends with a page in the cache",
       {{S::Commit}, {S::Shown, 1, kDesk}, {S::Cached, 1}, {S::Commit}, {S::Shown, 2, kDesk},
        {S::Clear}}, 0, {1, 2}},
      {"what an unknown document does changes nothing",
       {{S::Commit}, {S::Shown, 1, kDesk}, {S::Cached, 9}, {S::Gone, 9}}, 1, {}},
  };
  // clang-format on
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    ViewDocuments docs;
    std::vector<uint64_t> released;
    auto release = [&](const ViewDocuments::Document& d) { released.push_back(d.id); };
    for (const auto& step : s.steps) {
      switch (step.kind) {
        case S::Commit: docs.load_committed(release); break;
        case S::Shown: docs.shown(step.id, step.address, release); break;
        case S::Cached: docs.cached(step.id); break;
        case S::Gone: docs.gone(step.id, release); break;
        case S::Clear: docs.clear(release); break;
      }
    }
    const ViewDocuments::Document* current = docs.current();
    EXPECT_EQ(current ? current->id : 0, s.current);
    for (uint64_t id : {1, 2, 9}) {
      auto caller = docs.caller(id, kDesk);
      EXPECT_EQ(bool(caller), id == s.current) << "document " << id;
      if (!caller) {
        EXPECT_EQ(caller.error().message, webshell::kPageGone);
      }
    }
    EXPECT_EQ(released, s.released);
  }
}

TEST(ViewDocuments, ACallHasTheRightsOfItsDocumentsOwnAddress) {
  struct Case {
    const char* name;
    const char* shown;  // the address the document was shown with
    const char* call;   // the address it reads when it calls
    CallingPage expected;
  };
  // clang-format off
  const Case cases[] = {
      {"the service's page", kDesk, kDesk, {false, kDesk}},
      {"after its own pushState", kDesk, "https://app.example/app/route?x#y",
       {false, "https://app.example/app/route?x#y"}},
      {"a local page", "webshell://localhost/index.html", "webshell://localhost/index.html",
       {true, "webshell://localhost/index.html"}},
      {"a foreign page", kForeign, kForeign, {false, kForeign}},
      // Never another origin than its own, whatever it reads.
      {"a foreign page that reads the service's address", kForeign, kDesk, {false, ""}},
      {"a foreign page that reads a local address", kForeign, "webshell://localhost/index.html",
       {false, ""}},
      {"a blank document", "about:blank", "about:blank", {false, ""}},
      {"a blank document that reads the service's address", "about:blank", kDesk, {false, ""}},
      {"an address that does not parse", kDesk, "not a url", {false, ""}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ViewDocuments docs;
    docs.load_committed({});
    docs.shown(7, c.shown, {});
    auto caller = docs.caller(7, c.call);
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->local, c.expected.local);
    EXPECT_EQ(caller->url, c.expected.url);
  }
}

}  // namespace
