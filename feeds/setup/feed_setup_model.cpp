// The symbol setup dialog (see feed_setup_model.h).
#include "feeds/setup/feed_setup_model.h"

#include "app/commons.h"
#include "feeds/model/feed_item.h"
#include "platform/ini/ini_file.h"
#include "quotes/db/quote_database.h"

namespace qavix {
namespace {

// A value as the required-field check sees it.
class TValueField final : public IEditField {
 public:
  explicit TValueField(const std::string& text) : text_(text) {}
  std::string Text() const override { return text_; }
  int Colour() const override { return colour_; }
  void SetColour(int colour) override { colour_ = colour; }
  int Tag() const override { return TFeedSetupModel::kRequiredError; }
  bool CanFocus() const override { return false; }
  void SetFocus() override {}

 private:
  // Only a reference, so the text must outlive the field; Save binds it to an element of values
  // for one pass of its loop.
  const std::string& text_;
  int colour_ = kColourWhite;
};

}  // namespace

// files_ reads feed.Code while feed_ moves feed away, so files_ must be declared before feed_ in
// the class, and before usable_, which asks it for GUI.ini.
TFeedSetupModel::TFeedSetupModel(TCommons& commons, TQuoteDatabase& db,
                                 const std::string& feedsFolder, TFeedEntry feed,
                                 std::string table, int priority, int maxIdle)
    : commons_(commons), db_(db), files_(feedsFolder, feed.Code), feed_(std::move(feed)),
      table_(std::move(table)), priority_(priority), maxIdle_(maxIdle),
      usable_(files_.HasGui()) {
  if (usable_) columns_ = files_.Columns(commons_);
}

std::string TFeedSetupModel::MissingText() const {
  return commons_.GetErrorText(kSection, 101) + " " + files_.GUIFile();
}

std::string TFeedSetupModel::Title() const {
  return commons_.GetCaption(kSection, "1000") + " " + feed_.Display;
}

std::string TFeedSetupModel::ColumnCaption(int column) const {
  return commons_.GetCaption("FeedGrid", columns_[static_cast<std::size_t>(column)].Code);
}

// SYMBNOTE holds the key of a caption, not the note itself; without it there is no note.
std::string TFeedSetupModel::SymbolNote() const {
  const std::string key = platform::IniFile(files_.GUIFile()).readString("DEFAULT", "SYMBNOTE", "");
  return key.empty() ? "" : commons_.GetCaption(kSection, key);
}

// All checks run before the first write, so a refused save leaves the files as they were. *missing
// gets a column index only when a required field is empty; other failures leave it at -1.
bool TFeedSetupModel::Save(const std::vector<std::string>& values, int* missing) {
  if (missing) *missing = -1;
  if (!usable_ || values.size() != columns_.size()) return false;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    TValueField field(values[i]);
    if (columns_[i].Required && !commons_.CheckNotEmpty(kSection, field)) {
      if (missing) *missing = static_cast<int>(i);
      return false;
    }
  }
  platform::IniFile gui(files_.GUIFile());
  const std::string letters = gui.readString("DEFAULT", "SYMB", "");
  const std::string symbol =
      ComposeFeedSymbol(letters, gui.readString("DEFAULT", "SYMBDELIMITER", ""), [&](char l) {
        // Only a column whose code is exactly this one letter answers, so SY does not stand in for
        // S; an unmatched letter gives an empty text.
        for (std::size_t i = 0; i < columns_.size(); ++i)
          if (columns_[i].Code.size() == 1 && columns_[i].Code[0] == l) return values[i];
        return std::string();
      });
  platform::IniFile symbols(files_.SymbolsFile());
  for (const std::string& section : files_.Sections()) {
    // The table's own section is skipped so that it can be saved again, and an empty symbol
    // clashes with nothing. Any other section with the same feed symbol blocks the save.
    if (section == table_ || symbol.empty() || files_.FeedSymbolOf(section) != symbol) continue;
    commons_.ShowError(kSection, 102, symbols.readString(section, "TABLE", section));
    return false;
  }
  if (!db_.IsTable(table_)) {
    commons_.ShowError(kSection, 104, "");
    return false;
  }
  std::string error;
  bool ok = files_.MakeFolder(&error);
  // The first failed write stops the ones after it, so error still holds the text of that failure
  // when it is logged.
  for (std::size_t i = 0; ok && i < columns_.size(); ++i)
    ok = symbols.writeString(table_, columns_[i].Code, values[i], &error);
  ok = ok && symbols.writeString(table_, "TABLE", table_, &error) &&
       symbols.writeInteger(table_, "PRIORITY", priority_, &error);
  if (ok && !feed_.EndOfDay) ok = symbols.writeInteger(table_, "MAXIDLE", maxIdle_, &error);
  // Must follow the writes above, because the list is read back from symbols.ini and has to
  // include this table's new value.
  ok = ok && WriteDynamicList(&error);
  if (!ok) {
    commons_.LogError(kSection, "Save", error, 4);
    return false;
  }
  commons_.ShowStatus(TCommons::FormatArgs(commons_.GetCaption("WindowTexts", "23"),
                                           {table_, feed_.Display, files_.SymbolsFile()}),
                      kColourGreen);
  return true;
}

bool TFeedSetupModel::WriteDynamicList(std::string* error) {
  platform::IniFile gui(files_.GUIFile());
  const std::string dyn = gui.readString("DEFAULT", "DYNDDE", "0");
  // No list is configured, which counts as success. Otherwise a value such as ABCDS splits into
  // the key ABCD and the column letter S.
  if (dyn == "0" || dyn.size() < 5) return true;
  const std::string key = dyn.substr(0, 4);
  const std::string letter = dyn.substr(4, 1);
  const TFeedColumn* column = nullptr;
  // The first column whose code starts with the letter is taken; it only decides how the values
  // are shown.
  for (const TFeedColumn& c : columns_)
    if (!column && c.Code.rfind(letter, 0) == 0) column = &c;
  platform::IniFile symbols(files_.SymbolsFile());
  std::string list;
  for (const std::string& section : files_.Sections()) {
    auto value = symbols.readString(section, letter);
    if (!value) continue;  // a section without the item (set up in the matrix only)
    if (!list.empty()) list += ';';
    // A list column stores an entry index, so its display text is written instead; edit fields go
    // in as stored. Two sections with X and Y give X;Y.
    list += column && column->IsList() ? column->Display(*value) : *value;
  }
  return gui.writeString("DEFAULT", key, list, error);
}

bool TFeedSetupModel::Delete() {
  // When the user declines, nothing is touched and the result is false.
  if (!commons_.AskWarning(kSection, 101, "")) return false;
  std::string error;
  if (!platform::IniFile(files_.SymbolsFile()).eraseSection(table_, &error)) {
    commons_.LogError(kSection, "Delete", error, 1);
    return false;
  }
  // The section is already gone, so a failure to rebuild the list is logged but the deletion still
  // counts as done.
  if (!WriteDynamicList(&error)) commons_.LogError(kSection, "Delete", error, 2);
  commons_.ShowTimedLabel("FeedSetupLabel", commons_.GetCaption(kSection, "5"), 1);
  return true;
}

}  // namespace qavix
