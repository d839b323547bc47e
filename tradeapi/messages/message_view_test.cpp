// The message window's rows, sorting, status texts, copy and save texts and capacity.
#include "tradeapi/messages/message_view.h"

#include <gtest/gtest.h>

#include "platform/locale/date_time.h"
#include "tradecore/settings/msg_items_list.h"

namespace kestrix {
namespace {

using platform::com::Date;
using platform::com::Variant;

// Runs the view on a real message list that SetUp fills with four entries, one second apart. Their
// senders (0, negative, positive) cover the three forms of sender text, and their levels 5, 6, 0
// and 7 give four different icons. The view holds the same list object as the fixture. SetUp does
// not refresh the view, so each test calls Refresh before it reads rows.
struct MessageView : ::testing::Test {
  platform::com::ComPtr<dravel::TMsgItemsList> list = platform::com::make<dravel::TMsgItemsList>();
  std::unique_ptr<TMessageView> view;
  void SetUp() override {
    list->put_AddMode(1);
    const double at = platform::EncodeDateTime(2026, 12, 14, 9, 5, 7, 42);
    Add(0, at, 5, "Logged in");
    // Dates count in days, so 1.0 / 86400 is one second: 09:05:07.042 becomes 09:05:08.042.
    Add(-105, at + 1.0 / 86400, 6, "Sent create order");
    Add(3, at + 2.0 / 86400, 0, "Bad reply");
    Add(-105, at + 3.0 / 86400, 7, "Order confirmed");
    view = std::make_unique<TMessageView>(platform::com::ComPtr<dravel::IMsgItemsList>(list.get()));
  }
  // Returns void because ASSERT_EQ leaves the function with a plain return.
  void Add(std::int32_t sender, double at, std::int32_t level, const char* text) {
    ASSERT_EQ(list->AddMessage(sender, Date{at}, level, -1, Variant(text), ""), platform::com::S_OK);
  }
  // Puts a bar after each cell, so one comparison covers the whole row and an empty cell would
  // still show.
  std::string Cells(int row) {
    std::string s;
    for (const auto& c : view->Row(row).cells) s += c + "|";
    return s;
  }
};

TEST_F(MessageView, RowsShowTimeLevelTextAndSender) {
  EXPECT_EQ(view->Refresh(), 3);  // the newest
  EXPECT_EQ(view->RowCount(), 4);
  EXPECT_EQ(view->CountText(), " Message count: 4");
  EXPECT_EQ(view->SortText(), " Sorted by \"Time\" ascending");
  EXPECT_EQ(Cells(0), "12.14.2026 09:05:07.042|Information|Logged in|System|");
  EXPECT_EQ(Cells(1), "12.14.2026 09:05:08.042|Request|Sent create order|Command (ID:105)|");
  EXPECT_EQ(Cells(2), "12.14.2026 09:05:09.042|Error|Bad reply|Unknown (ID:3)|");
  const TMessageView::TIcon icons[] = {TMessageView::TIcon::kOther, TMessageView::TIcon::kRequest,
                                       TMessageView::TIcon::kError, TMessageView::TIcon::kConfirm};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(view->Row(r).icon, icons[r]) << r;
  // The entry added last is the list's current one.
  EXPECT_TRUE(view->Row(3).current);
  EXPECT_FALSE(view->Row(0).current);
  const auto d = view->Details(1);
  EXPECT_EQ(d.id, 1);
  EXPECT_EQ(d.level, 6);
  EXPECT_EQ(d.sender, -105);
  EXPECT_EQ(d.text, "Sent create order");
}

TEST_F(MessageView, HeaderClicksSortAndToggleTheDirection) {
  view->Refresh();
  struct Case {
    int column;
    const char* status;
    const char* firstText;
  };
  // The cases share one view and depend on their order. The second click on column 1 turns it to
  // descending; the click on column 2 then starts ascending again, because a new column resets the
  // direction.
  const Case cases[] = {
      {1, " Sorted by \"Type\" ascending", "Bad reply"},
      {1, " Sorted by \"Type\" descending", "Order confirmed"},
      {2, " Sorted by \"Message text\" ascending", "Bad reply"},
      {3, " Sorted by \"Sender\" ascending", "Command (ID:105)"},  // two of them: either
      {0, " Sorted by \"Time\" ascending", "Logged in"},
      {0, " Sorted by \"Time\" descending", "Order confirmed"},
  };
  for (const Case& c : cases) {
    view->SortByColumn(c.column);
    EXPECT_EQ(view->SortText(), c.status);
    // Both entries from sender -105 tie for the first row, so their message text is not
    // predictable; that case compares the sender cell instead.
    EXPECT_EQ(view->Row(0).cells[c.column == 3 ? 3 : 2], c.firstText) << c.status;
  }
  // A plain Refresh keeps the last sort, time descending, so the newest entry has moved from row 3
  // to row 0.
  EXPECT_EQ(view->Refresh(), 0);  // newest first now
}

TEST_F(MessageView, CopySaveCapacityAndClear) {
  view->Refresh();
  // Rows 0 and 2 are not adjacent, which shows that only the rows asked for are copied.
  EXPECT_EQ(view->CopyText({0, 2}),
            "12.14.2026 09:05:07.042\tInformation\tLogged in\tSystem\t\r\n"
            "12.14.2026 09:05:09.042\tError\tBad reply\tUnknown (ID:3)\t\r\n");
  const std::string saved = view->SaveText();
  EXPECT_EQ(saved.substr(0, saved.find('\n')), "12.14.2026 09:05:07.042 Information Logged in System ");
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 4);
  view->SetCapacity("x2");  // not an integer: kept
  EXPECT_EQ(view->RowCount(), 4);
  view->SetCapacity("2");
  EXPECT_EQ(view->Capacity(), 2);
  view->Clear();
  EXPECT_EQ(view->RowCount(), 0);
  EXPECT_EQ(view->Refresh(), -1);
  EXPECT_EQ(view->CountText(), " Message count: 0");
}

}  // namespace
}  // namespace kestrix
