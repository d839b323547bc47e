// TMessageView: the message window's view of the shared message list (tradecore/settings), free
// of any window: the rows, the sorting by column, the status texts, and the texts of copy and
// save. The window draws what this gives, row by row on demand.
//
// Columns: 0 "Time" (mm.dd.yyyy hh:nn:ss.zzz), 1 "Type" (the level name), 2 "Message text" (the
// first detail), 3 "Sender" ("System", "Command (ID:<n>)" for a command's negative sender,
// "Unknown (ID:<n>)" for a positive one).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tradecore/settings/settings_interfaces.h"

namespace kestrix {

class TMessageView {
 public:
  static constexpr int kColumns = 4;
  static const std::array<const char*, kColumns> kCaptions;
  enum class TIcon { kError, kRequest, kConfirm, kOther };

  struct TRow {
    std::array<std::string, kColumns> cells;
    TIcon icon = TIcon::kOther;
    bool current = false;  // the entry of CurrentItemID
  };
  struct TDetails {
    std::int32_t id = 0, level = 0, sender = 0;
    std::string time, text;
  };

  explicit TMessageView(platform::com::ComPtr<dravel::IMsgItemsList> list) : list_(std::move(list)) {}

  // Sorts the list by the sort column, takes its length, and makes the status texts. Returns the
  // row to select and show: the newest entry (-1 for an empty list).
  int Refresh();
  // A click on a column header: that column ascending, or the other direction when it already
  // sorts. Refreshes.
  int SortByColumn(int column);
  int SortColumn() const { return sortColumn_; }
  bool Descending() const { return descending_; }

  int RowCount() const { return rows_; }
  // The list's length now (it may have grown since the last refresh).
  bool ListCount(std::int32_t* count) const;
  TRow Row(int row) const;
  TDetails Details(int row) const;
  const std::string& CountText() const { return countText_; }
  const std::string& SortText() const { return sortText_; }

  // The selected rows for the clipboard: each cell followed by a tab, rows ending with CR LF.
  std::string CopyText(const std::vector<int>& rows) const;
  // Every row for a file: each cell followed by a blank, one line per row.
  std::string SaveText() const;
  std::int32_t Capacity() const;
  // A new capacity typed by the user; a text that is not an integer keeps the current one.
  void SetCapacity(const std::string& text);
  void Clear();

 private:
  platform::com::ComPtr<dravel::IMsgItem> Item(int row) const;

  platform::com::ComPtr<dravel::IMsgItemsList> list_;
  int rows_ = 0;
  int sortColumn_ = 0;
  bool descending_ = false;
  std::string countText_, sortText_;
};

// "System", "Command (ID:105)" or "Unknown (ID:3)".
std::string SenderText(std::int32_t sender);

}  // namespace kestrix
