/*
 * Keeps what pages make and serves the resources area's single operation. page_table finds the
 * calling document's table. resources_close drops one resource from it and, for a tray icon made
 * here, removes the icon too. release_page lets go of everything a page made once the page has
 * gone.
 */
#include "page_resources.hpp"

#include "shell_app.hpp"
#include "shell_op.hpp"

namespace webshell::gtk {

void PageResources::release_page(ShellApp& app, const void* page) {
  // Popups and tray icons are let go first; the page's table, which holds the nodes they show, is
  // released last.
  popups_.close_page(page);
  app.trays().release_page(page);
  tables_.release(page);
}

Result<PageTable*> page_table(ShellApp& app, const Invoke& in) {
  WEBSHELL_ASSIGN(const auto caller, app.calling_document(in));
  return &app.resources().tables().table(caller.document, caller.window->label);
}

namespace {

// ---- the resources area ----

Result<void> resources_close(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(PageTable * t, page_table(app, in));
  WEBSHELL_ASSIGN(const uint64_t rid, a.id("rid"));
  WEBSHELL_ASSIGN(const Resource* r, t->find(rid));
  // The tray handle and kind are copied out first because r points into the table that close
  // changes.
  const TrayHandle tray = r->tray;
  const ResourceKind kind = r->kind;
  app.resources().tables().close(*t, rid);
  // The handle `new` gave is the icon's life.
  if (kind == ResourceKind::Tray && tray.made_here) app.trays().remove(tray.serial);
  return answer(in, nullptr);
}

constexpr OpBinding kResources[] = {
    {"plugin:resources|close", resources_close},
};

}  // namespace

std::span<const OpBinding> resource_operations() { return kResources; }

}  // namespace webshell::gtk
