// The address a window's page last committed, from the web view's events in
// the order the web view sends them.
#include "webshell/committed_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using webshell::CommittedAddress;

// One event: "uri X" (the view's address changed to X; "uri" alone: to
// none), "start", "commit X", "finish".
void apply(CommittedAddress& a, const std::string& event) {
  // A prefix test: "uri" with nothing after it has size 3 and gives an empty address, while "uri
  // /a" has size 6 and gives substr(4), "/a". The "commit " prefix keeps its space, so the address
  // starts at 7.
  if (event.rfind("uri", 0) == 0)
    a.address_changed(event.size() > 4 ? event.substr(4) : "");
  else if (event == "start")
    a.load_started();
  else if (event.rfind("commit ", 0) == 0)
    a.load_committed(event.substr(7));
  else if (event == "finish")
    a.load_finished();
  else
    ADD_FAILURE() << "unknown event " << event;
}

// Per the table, after a commit any later address change counts as a move within the document and
// replaces the address. A change that a "start" follows belongs to the next load, and changes
// between a start and its commit are redirects. Neither counts, and an empty address is ignored.
TEST(CommittedAddress, FollowsLoadsAndMovesWithinTheDocument) {
  struct Case {
    const char* name;
    std::vector<std::string> events;
    std::string committed;
  };
  const Case cases[] = {
      {"nothing committed yet", {}, ""},
      {"a load being made is not committed", {"uri /a", "start"}, ""},
      {"the first load", {"uri /a", "start", "commit /a", "finish"}, "/a"},
      {"a redirect before the commit", {"uri /a", "start", "uri /b", "commit /b"}, "/b"},
      {"a redirect of a load that then ends under the page",
       {"uri /a", "start", "commit /a", "finish", "uri /b", "start", "uri /c"},
       "/a"},
      {"a move while the page loads", {"uri /a", "start", "commit /a", "uri /a?r=1"}, "/a?r=1"},
      {"a move after the load", {"uri /a", "start", "commit /a", "finish", "uri /a#x"}, "/a#x"},
      {"two moves", {"uri /a", "start", "commit /a", "uri /a?r=1", "uri /a?r=2"}, "/a?r=2"},
      {"a move, then a new load not yet committed",
       {"uri /a", "start", "commit /a", "finish", "uri /a?r=1", "uri /b", "start"},
       "/a?r=1"},
      {"a move, then a new load committed",
       {"uri /a", "start", "commit /a", "uri /a?r=1", "uri /b", "start", "commit /b"},
       "/b"},
      {"a load that fails before its commit, the address going back",
       {"uri /a", "start", "commit /a", "finish", "uri /b", "start", "finish", "uri /a"},
       "/a"},
      {"the empty address of a view whose process has gone",
       {"uri /a", "start", "commit /a", "uri /a?r=1", "uri"},
       "/a?r=1"},
      {"the load again after that",
       {"uri /a", "start", "commit /a", "uri", "uri /a", "start"},
       "/a"},
  };
  // Each case builds its own CommittedAddress, so no state is carried from the events of one case
  // into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommittedAddress address;
    for (const auto& event : c.events) apply(address, event);
    EXPECT_EQ(address.current(), c.committed);
  }
}

}  // namespace
