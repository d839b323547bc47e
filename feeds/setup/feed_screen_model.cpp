// The feed screens (see feed_screen_model.h).
#include "feeds/setup/feed_screen_model.h"

#include "app/commons.h"
#include "feeds/model/feed_registry.h"
#include "platform/ini/ini_file.h"
#include "platform/secret/secret_box.h"

namespace qavix {

// Keeps the chosen feed as an index into the loaded list and opens that feed's two ini files
// afresh whenever a login field or the grid is needed. Load fills the list, Show picks a feed and
// rebuilds the cached columns and rows, and the login, width and connection methods then act on
// that choice. Connection state is not held here: it is asked from the registry's feed item, found
// by feed code at each call.
const std::vector<std::string>& TFeedScreenModel::LoginKeys() {
  static const std::vector<std::string> keys = {"U", "P", "S", "H", "PT", "I"};
  return keys;
}

TFeedScreenModel::TFeedScreenModel(TCommons& commons, TFeedRegistry& registry, bool endOfDay)
    : commons_(commons), registry_(registry), endOfDay_(endOfDay) {}

void TFeedScreenModel::Load() {
  feeds_ = ReadFeedList(registry_.FeedsFolder(), endOfDay_, registry_.Host().LanguageFile());
  // A shorter list can leave the index past the end, which Feed() would use unchecked: with index
  // 4 and 3 feeds left it falls back to -1, no feed.
  if (current_ >= static_cast<int>(feeds_.size())) current_ = -1;
}

// The pointer leads into feeds_, so it must not be kept across a Load, which replaces the list.
const TFeedEntry* TFeedScreenModel::Feed() const {
  return current_ >= 0 ? &feeds_[static_cast<std::size_t>(current_)] : nullptr;
}

bool TFeedScreenModel::Show(int index) {
  if (index < 0 || index >= static_cast<int>(feeds_.size())) return false;
  current_ = index;
  TFeedFiles files(registry_.FeedsFolder(), Feed()->Code);
  hasGrid_ = files.HasGrid();
  // Cleared before the early returns, so a feed without a grid or symbols file never shows the
  // rows of the feed before it.
  columns_.clear();
  rows_.clear();
  if (!hasGrid_) return true;
  columns_ = files.Columns(commons_);
  // The feed still counts as shown: the columns stand, the grid has no rows, and the user is told
  // which file is absent.
  if (!platform::IniFile(files.SymbolsFile()).exists()) {
    commons_.ShowError("GLOBAL", 3, files.SymbolsFile());
    return true;
  }
  for (const std::string& section : files.Sections()) {
    std::vector<std::string> row = files.Values(section, columns_);
    // Value and column are paired by index, so columns_ must be the same list that was passed to
    // Values.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = columns_[i].Display(row[i]);
    rows_.push_back(std::move(row));
  }
  return true;
}

std::string TFeedScreenModel::ColumnCaption(int column) const {
  return commons_.GetCaption("FeedGrid", columns_[static_cast<std::size_t>(column)].Code);
}

bool TFeedScreenModel::LoginVisible(const std::string& key) const {
  if (!Feed()) return false;
  TFeedFiles files(registry_.FeedsFolder(), Feed()->Code);
  return TCommons::LoginFieldVisible(
      static_cast<int>(platform::IniFile(files.GUIFile()).readInteger("DEFAULT", key, 0)));
}

std::string TFeedScreenModel::LoginValue(const std::string& key) const {
  if (!Feed()) return {};
  TFeedFiles files(registry_.FeedsFolder(), Feed()->Code);
  std::string value = platform::IniFile(files.GUIFile()).readString("LOGIN", key, "");
  // Both an absent key and a stored 0 mean no password; for other contents the screen gets a star
  // instead of the stored text.
  if (key == "P") return value.empty() || value == "0" ? "" : "*";
  return value == "0" ? "" : value;
}

std::vector<std::string> TFeedScreenModel::ServerKeys() const {
  std::vector<std::string> keys;
  if (!Feed()) return keys;
  TFeedFiles files(registry_.FeedsFolder(), Feed()->Code);
  for (auto& [k, v] : platform::IniFile(files.GUIFile()).sectionValues("SERVER")) keys.push_back(k);
  return keys;
}

bool TFeedScreenModel::SetLogin(const std::string& key, const std::string& value) {
  if (!Feed()) return false;
  TFeedFiles files(registry_.FeedsFolder(), Feed()->Code);
  std::string error;
  std::string stored = value;
  // An empty password is written as it is, not sealed, so that LoginValue afterwards reports none
  // stored.
  if (key == "P" && !value.empty()) {
    const std::string keyPath = registry_.Host().SecretKeyPath();
    platform::SecretBox box(keyPath.empty() ? platform::SecretBox::DefaultKeyPath() : keyPath);
    auto sealed = box.Protect(value, &error);
    if (!sealed) {
      commons_.LogError(Section(), "SetLogin", error, 1);  // the text never holds the password
      return false;
    }
    stored = std::move(*sealed);
  }
  // The folder comes first because a fresh feed may not have one; if that fails, the write is
  // skipped and the error logged is the folder's.
  if (!files.MakeFolder(&error) ||
      !platform::IniFile(files.GUIFile()).writeString("LOGIN", key, stored, &error)) {
    commons_.LogError(Section(), "SetLogin", error, 2);
    return false;
  }
  // Said without the value: a password never reaches the status line.
  commons_.ShowStatus(TCommons::FormatMessage(commons_.GetCaption("WindowTexts", "14"),
                                              Feed()->Display + " (" + files.GUIFile() + ")"),
                      kColourGreen);
  return true;
}

bool TFeedScreenModel::SetColumnWidth(int column, int width) {
  if (!Feed() || column < 0 || column >= static_cast<int>(columns_.size())) return false;
  std::string error;
  if (!TFeedFiles(registry_.FeedsFolder(), Feed()->Code).WriteWidth(column, width, &error)) {
    commons_.LogError(Section(), "SetColumnWidth", error, 1);
    return false;
  }
  // Repeats the lower limit of the file, so a drag to 20 leaves 45 in memory without reading the
  // columns again.
  columns_[static_cast<std::size_t>(column)].Width = std::max(TFeedFiles::kMinWidth, width);
  return true;
}

TFeedItem* TFeedScreenModel::Item() const {
  return Feed() ? registry_.FeedItem(Feed()->Code) : nullptr;
}

bool TFeedScreenModel::Connected() const {
  const TFeedItem* item = Item();
  return item && item->Connected;
}

bool TFeedScreenModel::Advising() const {
  const TFeedItem* item = Item();
  return item && item->Advising;
}

void TFeedScreenModel::ConnectClick() {
  if (!Feed()) return;
  if (Connected()) {
    // Item() cannot be null here, since Connected() has just found the item.
    Item()->Disconnect();
    return;
  }
  // Settings and symbols are set up before Connect, and again at every new connection, so edits
  // made while disconnected take effect.
  TFeedItem& item = registry_.CreateFeedItem(Feed()->Code, endOfDay_);
  item.LoadSettings();  // the login as the user last wrote it
  item.SetupSymbols();
  item.Connect();
}

void TFeedScreenModel::StartClick() {
  TFeedItem* item = Item();
  // Quotes can only be started or stopped on a connected item; a feed never connected may have no
  // item at all.
  if (!item || !item->Connected) {
    commons_.ShowError("GLOBAL", 4, "");
    return;
  }
  if (item->Advising) {
    item->StopAdvise();
  } else {
    item->StartAdvise();
  }
}

bool TFeedScreenModel::HasEditor() const {
  return Feed() && registry_.Editor(Feed()->Code) != nullptr;
}

void TFeedScreenModel::OpenEditor() {
  if (!Feed()) return;
  if (const auto* open = registry_.Editor(Feed()->Code)) (*open)();
}

}  // namespace qavix
