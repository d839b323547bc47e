// The message list: add modes and capacity, identifiers, details, texts, sorting, events and the
// process-wide callback, and additions from several threads.
#include <atomic>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tradecore/settings/msg_items_list.h"

namespace dravel {
namespace {
using platform::com::make;
using platform::com::S_OK;
using platform::com::VariantArray;

// Checks the message list through its public members, mostly by comparing the order of identifiers
// or senders with tables of expected values. Ids reads the list from front to back and Add fills
// it with numbered messages, so an identifier tells how early an item was added. Most tests make a
// list of their own, but the callback and its call counter are shared by the process and have to
// be reset by the test that uses them.
std::vector<std::int32_t> Ids(TMsgItemsList* list) {
  std::int32_t n = 0;
  list->get_Count(&n);
  std::vector<std::int32_t> ids;
  for (std::int32_t i = 0; i < n; ++i) {
    ComPtr<IMsgItem> item;
    list->get_List(i, &item);
    std::int32_t id = -1;
    item->get_Id(&id);
    ids.push_back(id);
  }
  return ids;
}

// Dates rise by one day per message, from 46000. A failed ASSERT_EQ leaves only this function, not
// the calling test, and needs it to return void.
void Add(TMsgItemsList* list, int times, std::int32_t level = 5, const char* detail = "d") {
  for (int i = 0; i < times; ++i)
    ASSERT_EQ(list->AddMessage(0, Date{46000.0 + i}, level, -1, Variant(detail), "h"), S_OK);
}

// With mode 1 and capacity 3, the fourth addition first trims 0, 1, 2 to 1, 2 and then appends 3.
TEST(MsgItemsListTest, AddModeDecidesWhereTheNewestGoesAndCapacityDropsTheOldest) {
  struct Case {
    std::int32_t mode, capacity;
    int adds;
    std::vector<std::int32_t> ids;
  } cases[] = {
      {1, 3, 4, {1, 2, 3}},
      {0, 3, 4, {3, 2, 1}},
      {0, 2147483647, 3, {2, 1, 0}},
      {1, 2147483647, 3, {0, 1, 2}},
      {1, 1, 3, {2}},
      {0, 0, 3, {2}},   // below 1: only the newest entry stays
      {1, -5, 2, {1}},
  };
  for (const Case& c : cases) {
    auto list = make<TMsgItemsList>();
    // Both are set before the first addition, since they decide where items go and which are
    // dropped.
    list->put_AddMode(c.mode);
    list->put_Capacity(c.capacity);
    Add(list.get(), c.adds);
    EXPECT_EQ(Ids(list.get()), c.ids) << "mode " << c.mode << " capacity " << c.capacity;
  }
}

// Five additions give 0 to 4. Mode 1 drops from the front and leaves 3, 4; mode 0 holds 4 down to
// 0, drops from the back and leaves 4, 3.
TEST(MsgItemsListTest, LoweringTheCapacityDropsTheOldestInEitherMode) {
  for (std::int32_t mode : {0, 1}) {
    auto list = make<TMsgItemsList>();
    list->put_AddMode(mode);
    Add(list.get(), 5);
    list->put_Capacity(2);
    EXPECT_EQ(Ids(list.get()), mode == 1 ? (std::vector<std::int32_t>{3, 4})
                                         : (std::vector<std::int32_t>{4, 3}));
  }
}

TEST(MsgItemsListTest, IdentifiersRestartAfterClearAndItemsAreFoundById) {
  auto list = make<TMsgItemsList>();
  // The starting values differ from the expected ones, so a getter that writes nothing is noticed.
  std::int32_t current = 0, mode = 9, capacity = 0;
  list->get_CurrentItemID(&current);
  list->get_AddMode(&mode);
  list->get_Capacity(&capacity);
  EXPECT_EQ(current, -1);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(capacity, 2147483647);
  Add(list.get(), 3);
  list->get_CurrentItemID(&current);
  EXPECT_EQ(current, 2);
  ComPtr<IMsgItem> item;
  list->get_ItemByID(1, &item);
  ASSERT_TRUE(item);
  // The pointer still holds item 1 here, so this also shows that a failed search clears it.
  list->get_ItemByID(7, &item);
  EXPECT_FALSE(item);
  // Three items make 0 to 2 the valid indexes; 3 is the first one outside.
  EXPECT_NE(list->get_List(3, &item), S_OK);
  list->Clear();
  list->get_CurrentItemID(&current);
  EXPECT_EQ(current, -1);
  Add(list.get(), 1);
  EXPECT_EQ(Ids(list.get()), std::vector<std::int32_t>{0});
}

TEST(MsgItemsListTest, DetailsAreKeptAsGivenUpToEightAndShownWithoutLineBreaks) {
  auto list = make<TMsgItemsList>();
  VariantArray details{Variant("a\r\nb"), Variant(std::int32_t{5}), Variant(1.5)};
  // Adds x3 to x9, which makes ten details, two more than an item keeps.
  for (int i = 3; i < 10; ++i) details.push_back(Variant("x" + std::to_string(i)));
  ASSERT_EQ(list->AddMessage(4, Date{46001.5}, 7, 1, Variant(details), "hash"), S_OK);
  ComPtr<IMsgItem> item;
  list->get_List(0, &item);
  std::int32_t count = 0, sender = 0, level = 0, type = 0;
  item->get_DetailCnt(&count);
  item->get_Sender(&sender);
  item->get_Level(&level);
  item->get_MsgType(&type);
  EXPECT_EQ(count, 10) << "the number given";
  EXPECT_EQ(sender, 4);
  EXPECT_EQ(level, 7);
  EXPECT_EQ(type, 1);
  struct Case {
    std::int32_t index;
    // Index 7 is the last text kept; 8 and 9 are below the count of ten but read as empty, as does
    // -1.
    const char *source, *event;
  } cases[] = {{0, "a\r\nb", "a  b"}, {1, "5", "5"}, {2, "1.5", "1.5"}, {7, "x7", "x7"},
               {8, "", ""},           {9, "", ""},   {-1, "", ""}};
  for (const Case& c : cases) {
    ComString source, event;
    item->get_SourceDetail(c.index, &source);
    item->get_EventDetail(c.index, &event);
    EXPECT_EQ(source.str(), c.source) << c.index;
    EXPECT_EQ(event.str(), c.event) << c.index;
  }
  ComString text, hash;
  item->get_sEventDetail(&text);
  item->get_Hash(&hash);
  // The two spaces after a stand for "\r\n", and the text ends with x7, the eighth detail.
  EXPECT_EQ(text.str(), " a  b 5 1.5 x3 x4 x5 x6 x7");
  EXPECT_EQ(hash.str(), "hash");

  // A detail that is no text fails the addition before anything changes.
  VariantArray bad{Variant("ok"), Variant(ComPtr<IUnknown>(list->unknown()))};
  // The first element converts and the second doesn't, so the whole addition fails. The count of 1
  // and the last identifier 0 show that no number was used up.
  EXPECT_NE(list->AddMessage(0, Date{}, 0, 0, Variant(bad), ""), S_OK);
  std::int32_t n = 0, current = 0;
  list->get_Count(&n);
  list->get_CurrentItemID(&current);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(current, 0);
}

// Covers the gaps 3 and 8 among the levels, and both sides of the range 0 to 13 for the types.
TEST(MsgItemsListTest, LevelAndTypeNames) {
  std::pair<std::int32_t, const char*> levels[] = {
      {0, "Error"},   {1, "Exception"}, {2, "Parsing error"},           {3, "message"},
      {5, "Information"}, {6, "Request"}, {7, "Confirm"}, {8, "message"},
      {9, "Request(Trading System)"}, {10, "Alert(Trading System)"},   {-1, "message"}};
  for (auto [level, name] : levels) EXPECT_EQ(LevelName(level), name) << level;
  std::pair<std::int32_t, const char*> types[] = {
      {0, "New position"}, {4, "Create order"}, {11, "Error"}, {12, "Create initial order"},
      {13, "Remove initial order"}, {14, ""}, {-1, ""}, {15, ""}};
  for (auto [type, name] : types) EXPECT_EQ(MsgTypeName(type), name) << type;
}

TEST(MsgItemsListTest, SortByPropertyAndByTheDateComparisons) {
  auto list = make<TMsgItemsList>();
  // Appending makes the identifiers follow the table, so sorting by index 0 must give the senders
  // 3, 1, 2, 4 again.
  list->put_AddMode(1);
  struct Entry {
    std::int32_t sender, level;
    double date;
    const char* detail;
  } entries[] = {{3, 5, 46003, "beta"}, {1, 0, 46001, "Alpha"}, {2, 7, 46004, "ALPHA2"},
                 {4, 6, 46002, "gamma"}};
  for (const Entry& e : entries)
    list->AddMessage(e.sender, Date{e.date}, e.level, -1, Variant(e.detail), "");
  auto senders = [&] {
    std::vector<std::int32_t> out;
    std::int32_t n = 0;
    list->get_Count(&n);
    for (std::int32_t i = 0; i < n; ++i) {
      ComPtr<IMsgItem> item;
      list->get_List(i, &item);
      std::int32_t s = 0;
      item->get_Sender(&s);
      out.push_back(s);
    }
    return out;
  };
  // The cases sort the same list one after another. No two entries share a key, so the order left
  // by the case before has no effect. For index 2 case is ignored and the shorter prefix comes
  // first: Alpha, ALPHA2, beta, gamma, which are senders 1, 2, 3, 4.
  struct Case {
    std::int32_t index;
    bool descending;
    std::vector<std::int32_t> senders;
  } cases[] = {
      {0, false, {3, 1, 2, 4}}, {0, true, {4, 2, 1, 3}}, {1, false, {1, 3, 4, 2}},
      {2, false, {1, 2, 3, 4}}, {2, true, {4, 3, 2, 1}}, {3, false, {1, 2, 3, 4}},
      {3, true, {4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    std::int32_t result = -9;
    ASSERT_EQ(list->SortBy(c.index, c.descending, &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(senders(), c.senders) << c.index << " " << c.descending;
  }
  std::int32_t result = 0;
  EXPECT_NE(list->SortBy(4, false, &result), S_OK);
  // Fetched directly after the failing call, before another one can replace the error.
  auto error = platform::com::takeErrorInfo();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description, "Unknown property index.");

  // By rising date, 46001 to 46004, the senders are 1, 4, 3, 2.
  list->Sort(&CompareByDate);
  EXPECT_EQ(senders(), (std::vector<std::int32_t>{1, 4, 3, 2}));
  list->Sort(&CompareByDateDescending);
  EXPECT_EQ(senders(), (std::vector<std::int32_t>{2, 3, 4, 1}));
  EXPECT_NE(list->Sort(nullptr), S_OK);
}

// The fixed seed repeats the same answers in each run.
std::mt19937 noise(7);
std::int32_t Inconsistent(IMsgItem*, IMsgItem*) {
  // The cast comes before the subtraction, so that 0 becomes -1 and not a large unsigned number.
  return static_cast<std::int32_t>(noise() % 3) - 1;
}

// No order can be expected from random answers, so only the items are checked: 300 distinct
// identifiers mean that none was lost or doubled.
TEST(MsgItemsListTest, AnInconsistentComparisonNeitherCrashesNorLosesItems) {
  auto list = make<TMsgItemsList>();
  Add(list.get(), 300);
  for (int round = 0; round < 20; ++round) list->Sort(&Inconsistent);
  std::vector<std::int32_t> ids = Ids(list.get());
  EXPECT_EQ(std::set<std::int32_t>(ids.begin(), ids.end()).size(), 300u);
}

// The callback takes no arguments, so it can only count in a global.
std::atomic<int> procCalls{0};
void CountCall() {
  ++procCalls;
}

TEST(MsgItemsListTest, EventsAndTheCallbackComeAfterTheAdditionOutsideTheLock) {
  auto list = make<TMsgItemsList>();
  // The sink reads the list back from inside the event, as Kestrix's handler does.
  struct Sink final : platform::com::Object<IDispatch> {
    // A plain pointer, because the list holds a reference to the sink and a counted one back would
    // form a cycle.
    TMsgItemsList* list;
    std::vector<std::int32_t> seen;
    HRESULT GetIDsOfNames(const std::string&, platform::com::DispId*) override {
      return platform::com::DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(platform::com::DispId id, platform::com::InvokeKind, platform::com::Args args,
                   Variant*) override {
      std::int32_t msgId = -1;
      args[0].toInt32(&msgId);
      ComPtr<IMsgItem> item;
      // This locks the list's mutex and would hang if the event were raised under it. Finding the
      // item shows that the addition was complete.
      list->get_ItemByID(msgId, &item);
      // -100 marks a wrong event or a missing item and makes the comparison below fail.
      seen.push_back(id == kOnAddMessage && item ? msgId : -100);
      return S_OK;
    }
  };
  auto sink = make<Sink>();
  sink->list = list.get();
  list->put_Events(sink.get());
  procCalls = 0;
  list->SetEventProc(&CountCall);
  EXPECT_EQ(procCalls, 1) << "called once at once";
  Add(list.get(), 3);
  EXPECT_EQ(sink->seen, (std::vector<std::int32_t>{0, 1, 2}));
  // One call from SetEventProc and three from the additions.
  EXPECT_EQ(procCalls, 4);
  // The callback outlives the list, so it is removed here before other tests add messages; the
  // last addition proves that it is gone.
  list->SetEventProc(nullptr);
  list->put_Events(nullptr);
  Add(list.get(), 1);
  EXPECT_EQ(procCalls, 4);
}

// Four threads add 1000 each, identifiers 0 to 3999, of which the last 500 start at 3500. They are
// in order because numbering and appending happen under one lock.
TEST(MsgItemsListTest, AdditionsFromSeveralThreadsGetUniqueIncreasingIdentifiers) {
  auto list = make<TMsgItemsList>();
  list->put_AddMode(1);
  list->put_Capacity(500);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { Add(list.get(), 1000); });
  // Checks nothing itself; it makes reads overlap with the additions.
  for (int i = 0; i < 1000; ++i) {  // a reader meanwhile
    ComPtr<IMsgItem> item;
    std::int32_t n = 0;
    list->get_Count(&n);
    if (n > 0) list->get_List(n - 1, &item);
  }
  // Joined before the final read, and before the list that the threads hold by reference goes
  // away.
  for (auto& t : threads) t.join();
  std::vector<std::int32_t> ids = Ids(list.get());
  ASSERT_EQ(ids.size(), 500u);
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], 3500 + static_cast<int>(i));
}

}  // namespace
}  // namespace dravel
