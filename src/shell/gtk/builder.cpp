// The public builder and application: the GTK backend's way in.

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "shell_app.hpp"
#include "shell_ops.hpp"
#include "single_instance.hpp"
#include "webshell/app.hpp"

namespace webshell {

struct Builder::State {
  std::vector<Plugin> plugins;
  SetupFn setup;
  CommandHandler handler;
  std::function<void(App&)> on_second_start;
};

struct Application::Impl {
  std::unique_ptr<gtk::ShellApp> app;
};

Builder::Builder() : state_(std::make_unique<State>()) {}
Builder::~Builder() = default;

Builder& Builder::plugin(Plugin plugin) {
  state_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupFn setup) {
  state_->setup = std::move(setup);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  state_->handler = std::move(handler);
  return *this;
}

Builder& Builder::single_instance(std::function<void(App&)> on_second_start) {
  state_->on_second_start = std::move(on_second_start);
  return *this;
}

Result<Application> Builder::build(Context context) {
  if (auto honoured = check_config(context.config); !honoured) return honoured.error();
  // Before the display and the website data: a start that hands over
  // touches neither.
  if (state_->on_second_start) {
    auto on_handover = [handler = std::move(state_->on_second_start)] {
      gtk::ShellApp* app = gtk::g_app.load();
      if (app && !gtk::g_exiting.load()) handler(*app);
    };
    const gtk::NameClaim claim =
        gtk::claim_session_name(context.config.identifier, std::move(on_handover));
    if (claim == gtk::NameClaim::HandedOver) {
      std::fflush(stdout);
      std::fflush(stderr);
      _exit(0);
    }
    if (claim == gtk::NameClaim::Unanswered)
      return make_error(context.config.product_name +
                        " est déjà en cours d'exécution et ne répond pas");
  }
  gtk::bind_shell_ops();
  // Wayland lets no client place itself, stay above others or move other
  // windows, which the widget and the window commands need: X11 (Xwayland
  // in a Wayland session) whenever an X server is named.
  const char* x_display = g_getenv("DISPLAY");
  if (x_display && *x_display) gdk_set_allowed_backends("x11,wayland");
  // The program takes no arguments: GTK sees none either.
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  auto impl = std::make_unique<Application::Impl>();
  impl->app = std::make_unique<gtk::ShellApp>(std::move(context), std::move(state_->plugins),
                                              std::move(state_->setup), std::move(state_->handler));
  return Application(std::move(impl));
}

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Application::Application(Application&&) noexcept = default;
Application::~Application() = default;

void Application::run() {
  impl_->app->run();
  _exit(0);  // not reached: run() ends the process
}

}  // namespace webshell
