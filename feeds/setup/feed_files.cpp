// The GUI.ini and symbols.ini of a feed as its screens see them (see feed_files.h).
#include "feeds/setup/feed_files.h"

#include <algorithm>
#include <filesystem>

#include "app/commons.h"
#include "feeds/model/feed_item.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/float_text.h"

namespace qavix {

// Turns the two ini files of one feed into grid columns, stored values and feed symbols, and
// writes column widths back. The object keeps only the two paths; each method opens the file it
// needs. Columns() comes first, as its codes are the keys Values() looks up and its entries let
// Display() turn a stored index into text. With three entries "1" shows the second, while "3",
// "-1" or "abc" comes back unchanged.
std::string TFeedColumn::Display(const std::string& stored) const {
  if (Entries.empty()) return stored;
  const auto index = platform::TryStrToInt64(stored);
  if (!index || *index < 0 || *index >= static_cast<long long>(Entries.size())) return stored;
  return Entries[static_cast<std::size_t>(*index)];
}

TFeedFiles::TFeedFiles(const std::string& feedsFolder, const std::string& code)
    : gui_(feedsFolder + "/" + code + "/GUI.ini"),
      symbols_(feedsFolder + "/" + code + "/symbols.ini") {}

bool TFeedFiles::HasGui() const { return platform::IniFile(gui_).exists(); }

bool TFeedFiles::HasGrid() const { return platform::IniFile(gui_).sectionExists("HEAD"); }

std::vector<TFeedColumn> TFeedFiles::Columns(const TCommons& commons) const {
  platform::IniFile gui(gui_);
  std::vector<TFeedColumn> columns;
  // Keys must run without a gap: with 1, 2 and 4 in [HEAD] the loop ends at 3 and column 4 is not
  // read.
  for (int i = 1;; ++i) {
    const std::string n = std::to_string(i);
    auto code = gui.readString("HEAD", n);
    if (!code || code->empty()) break;
    TFeedColumn c;
    c.Code = *code;
    c.Width = std::max<int>(kMinWidth, static_cast<int>(gui.readInteger("WIDTH", n, kMinWidth)));
    c.Type = gui.readInteger("TYPE", n, 1) == 2 ? 2 : 1;
    // A missing REQ reads as 0 and so makes an edit field required; only a negative number makes
    // it optional.
    c.Required = !c.IsList() && gui.readInteger("REQ", n, 0) >= 0;
    const char first = c.Code[0];
    if (first == 'G') {
      // Filled whatever the TYPE, so an edit field with such a code still shows its entry text in
      // the grid.
      c.Entries = commons.OptionTypes();
    } else if (first == 'L') {
      c.Entries = commons.UtcOffsets();
    } else if (first == 'V' || c.IsList()) {
      // All codes starting with V share the key V; other lists use their full code.
      const std::string preset = gui.readString("PRESETTINGS", first == 'V' ? "V" : c.Code, "0");
      if (preset != "0") c.Entries = TCommons::SplitBySet(preset, ";");
    }
    columns.push_back(std::move(c));
  }
  return columns;
}

std::vector<std::string> TFeedFiles::Sections() const {
  return platform::IniFile(symbols_).sectionNames();
}

std::vector<std::string> TFeedFiles::Values(const std::string& section,
                                            const std::vector<TFeedColumn>& columns) const {
  platform::IniFile file(symbols_);
  std::vector<std::string> values;
  // An absent key gives an empty text, which keeps values parallel to columns.
  for (const TFeedColumn& c : columns) values.push_back(file.readString(section, c.Code, ""));
  return values;
}

std::string TFeedFiles::FeedSymbolOf(const std::string& section) const {
  platform::IniFile gui(gui_), file(symbols_);
  return ComposeFeedSymbol(gui.readString("DEFAULT", "SYMB", ""),
                           gui.readString("DEFAULT", "SYMBDELIMITER", ""),
                           [&](char letter) {
                             return file.readString(section, std::string_view(&letter, 1), "");
                           });
}

bool TFeedFiles::WriteWidth(int column, int width, std::string* error) const {
  // Keys count from 1, so column 0 is written to key 1, as in [HEAD].
  return platform::IniFile(gui_).writeInteger("WIDTH", std::to_string(column + 1),
                                              std::max(kMinWidth, width), error);
}

bool TFeedFiles::MakeFolder(std::string* error) const {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(symbols_).parent_path(), ec);
  // The result rests on ec, since create_directories also returns false when the folder already
  // exists.
  if (ec && error) *error = ec.message();
  return !ec;
}

}  // namespace qavix
