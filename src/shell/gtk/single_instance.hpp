// One program per session bus: the first start owns the application's
// identifier as a bus name; a later start asks the owner to come forward.
#pragma once

#include <functional>
#include <string>

namespace webshell::gtk {

enum class NameClaim {
  Owned,       // this process answers later starts from now on
  HandedOver,  // the owner, a process of this user, came forward
  Alone,       // no session bus, no usable name, or an owner that refused
  Unanswered,  // the owner, a process of this user, did not answer in time
};

// Asks for |identifier| on the session bus, on the thread that will run the
// main loop. Once owned, a later start of this user makes the loop call
// |on_handover|; what that start sends along is never read.
NameClaim claim_session_name(const std::string& identifier, std::function<void()> on_handover);

}  // namespace webshell::gtk
