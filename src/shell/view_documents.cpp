/*
 * Tracks the documents a web view has shown, keyed by id, and decides which one is current.
 * shown() records a document, fixing its origin the first time, stamps it with the commit count
 * and releases every other uncached document. load_committed() bumps that count and releases all
 * uncached documents. Documents marked cached survive both until gone() or clear(). Every removal
 * goes through erase(), which hands the document to the Release callback only after taking it out
 * of the map.
 */
#include "webshell/view_documents.hpp"

#include "webshell/url.hpp"

namespace webshell {

namespace {

CallingPage page_of(const Result<Url>& url) {
  // An unparsable address or an opaque origin gives a page that is not the shell's and has no
  // address.
  if (!url || url->origin() == "null") return CallingPage{false, ""};
  return CallingPage{url->origin() == kShellOrigin, url->href()};
}

}  // namespace

CallingPage calling_page(std::string_view address) { return page_of(Url::parse(address)); }

void ViewDocuments::erase(uint64_t id, const Release& release) {
  auto it = documents_.find(id);
  if (it == documents_.end()) return;
  // Out of the map first: what |release| does cannot find it again.
  std::unique_ptr<Document> doc = std::move(it->second);
  documents_.erase(it);
  if (has_shown_ && shown_ == id) has_shown_ = false;
  if (release) release(*doc);
}

void ViewDocuments::drop(bool keep_cached, const Document* except, const Release& release) {
  // Ids are gathered first because erase() removes entries from the map being walked.
  std::vector<uint64_t> ids;
  for (const auto& [id, doc] : documents_)
    if (doc.get() != except && !(keep_cached && doc->cached)) ids.push_back(id);
  for (uint64_t id : ids) erase(id, release);
}

void ViewDocuments::load_committed(const Release& release) {
  ++commit_;
  drop(true, nullptr, release);
}

void ViewDocuments::shown(uint64_t id, std::string_view address, const Release& release) {
  // operator[] inserts an empty slot for a new id, which is filled just below.
  auto& doc = documents_[id];
  if (!doc) {
    doc = std::make_unique<Document>();
    doc->id = id;
    // The origin is the document's for its whole life: same-document moves
    // never change it.
    auto url = Url::parse(address);
    doc->origin = url ? url->origin() : "null";
  }
  doc->commit = commit_;
  doc->cached = false;
  shown_ = id;
  has_shown_ = true;
  drop(true, doc.get(), release);
}

void ViewDocuments::cached(uint64_t id) {
  if (auto it = documents_.find(id); it != documents_.end()) it->second->cached = true;
}

void ViewDocuments::gone(uint64_t id, const Release& release) { erase(id, release); }

void ViewDocuments::clear(const Release& release) { drop(false, nullptr, release); }

const ViewDocuments::Document* ViewDocuments::find(uint64_t id) const {
  auto it = documents_.find(id);
  return it == documents_.end() ? nullptr : it->second.get();
}

const ViewDocuments::Document* ViewDocuments::current() const {
  if (!has_shown_) return nullptr;
  const Document* doc = find(shown_);
  // A cached document, or one stamped before the latest commit, is not current even if it was the
  // last one shown.
  return doc && doc->commit == commit_ && !doc->cached ? doc : nullptr;
}

Result<CallingPage> ViewDocuments::caller(uint64_t id, std::string_view address) const {
  const Document* doc = find(id);
  if (!is_current(doc)) return make_error(kPageGone);
  auto url = Url::parse(address);
  // A document reads its own address, which only ever moves within its
  // origin; anything else is not its address.
  if (!url || url->origin() != doc->origin) return CallingPage{false, ""};
  return page_of(url);
}

}  // namespace webshell
