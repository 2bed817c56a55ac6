// Bridge text as a page sends it, read as the shell reads it and handed to
// the program's command router over the in-memory shell. Commands that
// would reach the network, the disk, the desktop or another program are
// sent from a page the capability does not admit, so that only the
// router's refusal runs for them.
#include <cstdint>
#include <string>
#include <string_view>

#include "build_settings.hpp"
#include "capability.hpp"
#include "command_router.hpp"
#include "testing/fake_app.hpp"
#include "webshell/message.hpp"

namespace {

bool runs_here(const std::string& command) {
  return command == "chat_push" || command == "close_popover" || command == "resize_popover" ||
         command == "take_pending_ptt";
}

webshell::testing::FakeApp& app() {
  static webshell::testing::FakeApp* made = [] {
    webshell::Context ctx;
    if (auto authority = veltora::build_authority(veltora::kBuildSettings.service_origin))
      ctx.authority = std::move(*authority);
    auto* a = new webshell::testing::FakeApp(std::move(ctx));
    for (const char* label : {"borvak", "orrabot_widget", "popover_content"}) {
      webshell::WindowOptions o;
      o.label = label;
      (void)a->create_window(o);
    }
    return a;
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto message =
      webshell::parse_message(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!message) return 0;
  const bool admitted = runs_here(message->command);
  const std::string page = admitted ? std::string(veltora::kBuildSettings.service_origin) + "/app"
                                    : "https://elsewhere.example/";
  webshell::testing::ReplyProbe probe;
  webshell::Invoke invoke{message->command, std::move(message->args),
                          webshell::Caller{size % 2 ? "orrabot_widget" : "borvak", {false, page}},
                          probe.reply()};
  (void)veltora::command_router(app(), invoke);
  app().run_posted();
  app().emitted.clear();
  for (auto& [label, w] : app().windows) w.evals.clear(), w.ops.clear();
  return 0;
}
