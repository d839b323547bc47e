// The message window's view of the message list (see message_view.h).
#include "tradeapi/messages/message_view.h"

#include <charconv>
#include <cstdlib>

#include "platform/locale/date_time.h"

namespace kestrix {

using platform::com::ComPtr;
using platform::com::ComString;
using dravel::IMsgItem;

// Presents the shared message list as numbered rows of text with an icon, plus two status texts.
// Refresh asks the list itself to sort, then stores its length in rows_. Row, Details, CopyText
// and SaveText reach the entries through Item, which checks row numbers against that length. So
// nothing can be read before the first Refresh, and entries added later may stay out of reach
// until the next one. SortByColumn, SetCapacity and Clear end in Refresh, which keeps rows and
// status texts in step with the list.
const std::array<const char*, TMessageView::kColumns> TMessageView::kCaptions = {
    "Time", "Type", "Message text", "Sender"};

std::string SenderText(std::int32_t sender) {
  if (sender == 0) return "System";
  // The 64-bit llabs gives even the smallest 32-bit sender a positive form: -2147483648 becomes
  // 2147483648.
  const std::string number = std::to_string(std::llabs(sender));
  return (sender < 0 ? "Command (ID:" : "Unknown (ID:") + number + ")";
}

int TMessageView::Refresh() {
  std::int32_t result = 0;
  list_->SortBy(sortColumn_, descending_, &result);
  std::int32_t count = 0;
  list_->get_Count(&count);
  rows_ = count;
  countText_ = " Message count: " + std::to_string(count);
  sortText_ = std::string(" Sorted by \"") + kCaptions[sortColumn_] + "\" " +
              (descending_ ? "descending" : "ascending");
  if (rows_ == 0) return -1;
  // The newest entry has the largest identifier.
  int newest = 0;
  // The sort can put the newest entry in any row, so all identifiers are compared. An entry that
  // gives no identifier counts as -1 and never wins; if none wins, row 0 is returned.
  std::int32_t best = -1;
  for (int i = 0; i < rows_; ++i) {
    std::int32_t id = -1;
    if (auto item = Item(i)) item->get_Id(&id);
    if (id > best) best = id, newest = i;
  }
  return newest;
}

int TMessageView::SortByColumn(int column) {
  // An unknown column keeps the current sort, which also keeps sortColumn_ a valid index into
  // kCaptions.
  if (column < 0 || column >= kColumns) return Refresh();
  if (column == sortColumn_) descending_ = !descending_;
  else sortColumn_ = column, descending_ = false;
  return Refresh();
}

ComPtr<IMsgItem> TMessageView::Item(int row) const {
  ComPtr<IMsgItem> item;
  if (row >= 0 && row < rows_) list_->get_List(row, &item);
  return item;
}

TMessageView::TRow TMessageView::Row(int row) const {
  TRow out;
  ComPtr<IMsgItem> item = Item(row);
  if (!item) return out;
  platform::com::Date date;
  // id and current start with different values, so a row is not marked current when neither call
  // fills its value in.
  std::int32_t level = 0, sender = 0, id = -1, current = -2;
  ComString text, levelName;
  item->get_Date(&date);
  item->get_Level(&level);
  item->get_Sender(&sender);
  item->get_Id(&id);
  item->get_SourceDetail(0, &text);
  item->get_sLevel(&levelName);
  list_->get_CurrentItemID(&current);
  const auto locale = platform::TLocaleSettings::englishLike();
  out.cells = {platform::FormatDateTime("mm.dd.yyyy hh:nn:ss.zzz", date.days, locale), levelName.str(),
               text.str(), SenderText(sender)};
  // Levels up to 2 are errors, 6 and 9 requests, 7 a confirmation; the rest, such as 5, get
  // kOther.
  out.icon = level <= 2 ? TIcon::kError
             : level == 6 || level == 9 ? TIcon::kRequest
             : level == 7 ? TIcon::kConfirm
                          : TIcon::kOther;
  out.current = id == current;
  return out;
}

TMessageView::TDetails TMessageView::Details(int row) const {
  TDetails d;
  ComPtr<IMsgItem> item = Item(row);
  if (!item) return d;
  ComString text;
  item->get_Id(&d.id);
  item->get_Level(&d.level);
  item->get_Sender(&d.sender);
  item->get_SourceDetail(0, &text);
  d.text = text.str();
  // Taken from the row's first cell, so both places show the time in the same format.
  d.time = Row(row).cells[0];
  return d;
}

std::string TMessageView::CopyText(const std::vector<int>& rows) const {
  std::string out;
  for (int r : rows) {
    for (const auto& cell : Row(r).cells) out += cell + '\t';
    out += "\r\n";
  }
  return out;
}

std::string TMessageView::SaveText() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    for (const auto& cell : Row(r).cells) out += cell + ' ';
    out += '\n';
  }
  return out;
}

bool TMessageView::ListCount(std::int32_t* count) const { return platform::com::succeeded(list_->get_Count(count)); }

std::int32_t TMessageView::Capacity() const {
  std::int32_t capacity = 0;
  list_->get_Capacity(&capacity);
  return capacity;
}

void TMessageView::SetCapacity(const std::string& text) {
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also succeeds on a leading number: "12a" gives 12 with end at the "a". Comparing
  // end with the end of the text refuses that, and ec refuses "x2" and values beyond 32 bits.
  if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) list_->put_Capacity(value);
  Refresh();
}

void TMessageView::Clear() {
  list_->Clear();
  Refresh();
}

}  // namespace kestrix
