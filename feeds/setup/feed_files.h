// The two files of a feed as its screens see them.
//
// feeds/<code>/GUI.ini, besides the keys the feed item reads:
//   [HEAD]  1=<column code> 2=...          columns of the symbol grid, in order (e.g. SY)
//   [WIDTH] 1=<pixels, at least 45> ...    written back when the user resizes a column
//   [TYPE]  1=<1 edit field, 2 list> ...   editor of each column in the setup dialog
//   [REQ]   1=<0 or more: required> ...    edit fields only
//   [PRESETTINGS] <column code>=<entry;entry;...>   list entries; 0 = none
//   [DEFAULT] U= P= S= H= PT= I=<0-3: 1 and 2 show the login field>
//             DYNDDE=<0, or a DEFAULT key of four characters and one column letter>
//   [LOGIN] U= P= S= H= PT= I=    [SERVER] <key>=<address>
// feeds/<code>/symbols.ini: one section per symbol table the feed serves (the section name is the
// table name): one key per column code (edit fields their text, lists the entry index), TABLE,
// PRIORITY, MAXIDLE.
//
// Column codes starting with G show their index as ----/Call/Put, with L as the offsets -23..23,
// with V as an entry of PRESETTINGS V; the code O is a time.
#pragma once

#include <string>
#include <vector>

namespace qavix {

class TCommons;

struct TFeedColumn {
  std::string Code;
  int Width = 45;
  int Type = 1;  // 1 edit field, 2 list
  bool Required = false;
  std::vector<std::string> Entries;  // of a list, or of a special code in the grid
  bool IsList() const { return Type == 2; }
  // The text shown for a stored value: a list entry for lists and the special codes.
  std::string Display(const std::string& stored) const;
};

class TFeedFiles {
 public:
  static constexpr int kMinWidth = 45;

  TFeedFiles(const std::string& feedsFolder, const std::string& code);
  const std::string& GUIFile() const { return gui_; }
  const std::string& SymbolsFile() const { return symbols_; }
  bool HasGui() const;
  bool HasGrid() const;  // GUI.ini has a [HEAD] section
  std::vector<TFeedColumn> Columns(const TCommons& commons) const;
  // Every symbol section with the stored values of `columns`, in file order.
  std::vector<std::string> Sections() const;
  std::vector<std::string> Values(const std::string& section,
                                  const std::vector<TFeedColumn>& columns) const;
  // The feed-side symbol of a section, composed by SYMB and SYMBDELIMITER.
  std::string FeedSymbolOf(const std::string& section) const;
  // Writes the width (at least kMinWidth) of grid column `column` (0-based).
  bool WriteWidth(int column, int width, std::string* error) const;
  // Makes the feed's folder, so a first write of a fresh feed can succeed.
  bool MakeFolder(std::string* error) const;

 private:
  std::string gui_, symbols_;
};

}  // namespace qavix
