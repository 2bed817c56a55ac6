/*
 * Maps each tray menu entry id to an action on the widget window: toggle hides or shows it, open
 * shows and focuses it and runs the chat-opening script, and quit ends the app.
 */
#include "tray_actions.hpp"

#include "setup_app.hpp"

namespace veltora {

void open_assistant_widget(webshell::App& app) {
  auto widget = app.get_window(kWidgetLabel);
  if (!widget) return;
  // Convenience steps: each failure is ignored and the next still runs.
  (void)widget->show();
  (void)widget->set_focus();
  (void)widget->eval(kWidgetOpenScript);
}

void on_tray_menu_event(webshell::App& app, const std::string& id) {
  if (id == kTrayToggle) {
    auto widget = app.get_window(kWidgetLabel);
    if (!widget) return;
    auto visible = widget->is_visible();
    // A failed visibility query counts as hidden, so the window is shown and focused.
    if (visible.ok() && *visible) {
      (void)widget->hide();
    } else {
      (void)widget->show();
      (void)widget->set_focus();
    }
  } else if (id == kTrayOpen) {
    open_assistant_widget(app);
  } else if (id == kTrayQuit) {
    app.exit(0);
  }
}

}  // namespace veltora
