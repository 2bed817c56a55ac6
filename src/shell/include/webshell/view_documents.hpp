// The documents of one web view as the shell sees them, and the rule that
// says which of them may act. A call, an event heard, a resource held is a
// document's own; only the document committed in its view (and shown, not
// kept in the back/forward cache) acts, with the rights of its own address.
// The address of the frame or of the view decides nothing: both move to a
// load in progress, and to a redirect's target, while the old document
// still runs. Plain data; loop thread only.
//
// The web process names each main-frame document when its bridge is
// installed ("shown"), when it goes into the cache and when it has gone;
// the view says when a load commits. A document belongs to the commit
// before it was shown: one that a later commit replaced has gone, even
// when the web process never says so (a document with no script context
// of its own, such as one served sandboxed, takes its place silently).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "webshell/authority.hpp"
#include "webshell/result.hpp"

namespace webshell {

// The refusal of a call whose document is no longer the one in its view.
inline constexpr char kPageGone[] = "the page has gone";

// The calling page for a document's own address: local on the shell's
// origin, remote with the address otherwise; an address with no origin of
// its own (about:blank, data:) or that does not parse matches nothing.
CallingPage calling_page(std::string_view address);

class ViewDocuments {
 public:
  struct Document {
    uint64_t id = 0;
    std::string origin;   // of the address it was shown with; never changes
    uint64_t commit = 0;  // the view's commit it belongs to
    bool cached = false;
  };

  // Called with each document that has gone, before its record goes, to
  // let go of what it held.
  using Release = std::function<void(const Document&)>;

  // The view committed a load. Every document it had has gone, but those
  // kept in the back/forward cache.
  void load_committed(const Release& release);
  // A document was shown at |address|: a new one (created since the last
  // commit), or one back from the cache. Any other document not in the
  // cache has gone.
  void shown(uint64_t id, std::string_view address, const Release& release);
  // The document went into the back/forward cache.
  void cached(uint64_t id);
  // The web process let go of the document.
  void gone(uint64_t id, const Release& release);
  // Every document has gone (the web process ended, the view closed).
  void clear(const Release& release);

  const Document* find(uint64_t id) const;
  // The document committed in the view and shown, or null.
  const Document* current() const;
  bool is_current(const Document* doc) const { return doc && doc == current(); }

  // Who calls when document |id| makes a call and reads its own address
  // as |address|: refused with kPageGone unless it is the current
  // document; a page that matches nothing when the address is not of the
  // document's own origin.
  Result<CallingPage> caller(uint64_t id, std::string_view address) const;

 private:
  // Drops every document but |except| and, when |keep_cached|, those in
  // the cache.
  void drop(bool keep_cached, const Document* except, const Release& release);
  void erase(uint64_t id, const Release& release);

  // Held by pointer: the address of a record is the key of what its
  // document holds.
  std::map<uint64_t, std::unique_ptr<Document>> documents_;
  uint64_t commit_ = 0;
  uint64_t shown_ = 0;
  bool has_shown_ = false;
};

}  // namespace webshell
