// The texts of the trading API's result codes (see error_messages.h).
#include "tradeapi/errors/error_messages.h"

#include <algorithm>
#include <cstdio>

#include <pugixml.hpp>

#include "tradecore/folder/library_folder.h"

namespace kestrix {

namespace {

// A language code names a file beside the library: letters, digits, "-" and "_" only.
bool SafeLanguage(std::string_view language) {
  // At most 16 characters and no "." or "/", so the code cannot lead out of the library folder. An
  // empty code is refused as well.
  return !language.empty() && language.size() <= 16 &&
         std::all_of(language.begin(), language.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

}  // namespace

TErrorMessages::TErrorMessages(std::function<std::string()> folder) : folder_(std::move(folder)) {}

// The static is built on the first call, and C++ makes that initialisation happen once even when
// several threads arrive together. Its folder callback is asked at each load, not here.
TErrorMessages& TErrorMessages::Instance() {
  static TErrorMessages messages([] { return dravel::DravelLibraryFolder(); });
  return messages;
}

void TErrorMessages::SetFolder(std::function<std::string()> folder) {
  std::lock_guard g(lock_);
  folder_ = std::move(folder);
}

void TErrorMessages::SetDialog(std::function<void(const std::string&)> dialog) {
  std::lock_guard g(lock_);
  dialog_ = std::move(dialog);
}

// Copies the callback under the lock and calls it after release. lock_ is not recursive, so a
// dialog that called Text or Add with the lock held would deadlock. Callers must not hold lock_
// either.
void TErrorMessages::Show(const std::string& text) {
  std::function<void(const std::string&)> dialog;
  {
    std::lock_guard g(lock_);
    dialog = dialog_;
  }
  if (dialog) dialog(text);
  else std::fprintf(stderr, "%s\n", text.c_str());
}

bool TErrorMessages::Load(std::string_view language, bool silent) {
  std::string folder;
  {
    std::lock_guard g(lock_);
    // Runs the folder callback with lock_ held, so the callback must not call back into this
    // object.
    folder = folder_ ? folder_() : std::string();
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string file = folder + "kestrixmessages." + std::string(language) + ".xml";
  std::string failure;
  std::vector<TErrorMessage> loaded;
  pugi::xml_document doc;
  // The language check comes first in the chain, so a refused code never reaches load_file.
  // Parsing fills only local variables; other threads keep reading the old texts until the
  // exchange below.
  if (!SafeLanguage(language)) {
    failure = "Invalid language code";
  } else if (const auto r = doc.load_file(file.c_str()); !r) {
    failure = r.status == pugi::status_file_not_found ? "File not found" : r.description();
  } else if (std::string_view(doc.document_element().name()) != "ErrorMessages") {
    failure = "Incorrect dictionary file format!";
  } else {
    for (pugi::xml_node e : doc.document_element().children())
      if (e.type() == pugi::node_element)
        loaded.push_back({e.attribute("text").value(), e.attribute("id").as_int()});
    if (loaded.empty()) failure = "Incorrect dictionary file format: empty dictionary!";
  }
  {
    std::lock_guard g(lock_);
    // The texts of the previous file go; run-time texts stay.
    if (failure.empty() || SafeLanguage(language)) {
      // A broken or missing file of an acceptable language also drops the old file texts, while a
      // refused language code leaves them in place. Both leave loaded_ false, so the next Text
      // call loads English.
      std::erase_if(entries_, [](const TErrorMessage& m) { return m.id < kFirstRunTimeId; });
    }
    // File texts go in front of the run-time ones. Text returns the first match, so a file entry
    // wins over a run-time entry of the same identifier.
    entries_.insert(entries_.begin(), loaded.begin(), loaded.end());
    loaded_ = failure.empty();
  }
  if (!failure.empty() && !silent)
    Show("Error loading messages dictionary: \r\nFile: " + file + "\r\nException: " + failure);
  return failure.empty();
}

bool TErrorMessages::Loaded() const {
  std::lock_guard g(lock_);
  return loaded_;
}

std::string TErrorMessages::Text(std::int32_t code) {
  if (code == kDictionaryError) return "Unable to load dictionary (DICTIONARY_ERROR)";
  std::string failure;
  // Loaded and Load each take lock_ themselves, so the lock for the search is taken only after
  // both have returned.
  if (!Loaded() && !Load("enu", false)) {
    failure = "Unable to load messages";
  } else {
    std::lock_guard g(lock_);
    for (const auto& m : entries_)
      if (m.id == code) return m.text;
    failure = "Not found";
  }
  return "Unable to get Error message ID=" + std::to_string(code) + ". FailureMessage: " + failure + ".";
}

std::int32_t TErrorMessages::Add(std::string text, std::int32_t id) {
  std::lock_guard g(lock_);
  if (id == -1) {
    std::int32_t largest = -1;
    for (const auto& m : entries_) largest = std::max(largest, m.id);
    // With only file texts, say up to 34, the first free identifier is 65535. After 65535, 65536
    // and an explicit 70000 the next is 70001.
    id = largest >= kFirstRunTimeId - 1 && largest < INT32_MAX ? largest + 1 : kFirstRunTimeId;
  }
  entries_.push_back({std::move(text), id});
  return id;
}

}  // namespace kestrix
