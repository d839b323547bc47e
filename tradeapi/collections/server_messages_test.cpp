// The server messages collection: the one item object, lookups, capacity, and the limits of the
// mailbox refresh rate.
#include "tradeapi/collections/server_messages.h"

#include <gtest/gtest.h>

#include "tradecore/settings/msg_items_list.h"
#include "tradecore/stream/server_msg_container.h"

namespace kestrix {
namespace {

using namespace platform::com;

// Holds the concrete list and mailbox beside the collection, so a test can fill the list directly
// and read it back through dispatch calls.
struct ServerMessages : ::testing::Test {
  ComPtr<dravel::TMsgItemsList> list = make<dravel::TMsgItemsList>();
  ComPtr<dravel::TServerMsgContainer> mailbox = make<dravel::TServerMsgContainer>();
  ComPtr<TServerMessages> messages;
  void SetUp() override {
    // Set before the messages are added; the tests count on "first" standing at index 0 and
    // "third" at index 2.
    list->put_AddMode(1);
    for (const char* text : {"first", "second", "third"})
      list->AddMessage(-101, Date{46000.5}, 5, 1, Variant(text), "");
    messages = make<TServerMessages>(dravel::ComPtr<dravel::IMsgItemsList>(list.get()),
                                     dravel::ComPtr<dravel::IServerMsgContainer>(mailbox.get()));
  }
  // Runs even when an assertion ended the test early, and before the fixture's pointers are
  // released.
  void TearDown() override { mailbox->StopT(); }
  Variant Call(IDispatch* o, DispId id, std::vector<Variant> args = {}, InvokeKind kind = InvokeKind::kMethod) {
    Variant r;
    EXPECT_EQ(o->Invoke(id, kind, Args(args.data(), args.size()), &r), S_OK) << id;
    return r;
  }
  std::string Text(IDispatch* o) {  // the first detail
    ComString s;
    // Reads Details(0), not the Text property, so it also covers the indexed get.
    Call(o, 2, {Variant(std::int32_t(0))}, InvokeKind::kPropertyGet).toString(&s);
    return s.str();
  }
};

TEST_F(ServerMessages, OneItemObjectShowsTheEntryAskedForLast) {
  EXPECT_EQ(messages->Count(), 3);
  auto a = messages->Item(0);
  EXPECT_EQ(Text(a.get()), "first");
  auto b = messages->Item(1);
  EXPECT_EQ(a.get(), b.get());
  // The variable a was not touched: looking up index 1 moved the one object it shares with b.
  EXPECT_EQ(Text(a.get()), "second");
  std::int32_t sender = 0, index = -1;
  Call(a.get(), 3).toInt32(&sender);
  Call(a.get(), 1).toInt32(&index);
  EXPECT_EQ(sender, -101);
  EXPECT_EQ(index, 1);
  // Identifiers count from 0 here, so 2 is the third message.
  ASSERT_TRUE(messages->ItemByID(2));
  EXPECT_EQ(Text(a.get()), "third");
  EXPECT_FALSE(messages->ItemByID(7));
  EXPECT_FALSE(messages->Item(3));
  Call(messages.get(), 2, {Variant(std::int32_t(2))}, InvokeKind::kPropertyPut);
  std::int32_t capacity = 0;
  Call(messages.get(), 2, {}, InvokeKind::kPropertyGet).toInt32(&capacity);
  EXPECT_EQ(capacity, 2);
  Call(messages.get(), 6);
  EXPECT_EQ(messages->Count(), 0);
}

TEST_F(ServerMessages, RefreshRatesOutsideThreeToTenAreRefused) {
  struct Case {
    std::int32_t rate, result, after;
  };
  // The cases share one mailbox and depend on their order: the rate starts at 3, the refused 2 and
  // 11 leave it there, 10 is stored, and the refused 0 then leaves 10.
  const Case cases[] = {{2, 14, 3}, {11, 14, 3}, {3, 0, 3}, {10, 0, 10}, {0, 14, 10}};
  for (const Case& c : cases) {
    std::int32_t result = -1, rate = -1;
    Call(messages.get(), 9, {Variant(c.rate)}).toInt32(&result);
    Call(messages.get(), 8).toInt32(&rate);
    EXPECT_EQ(result, c.result) << c.rate;
    EXPECT_EQ(rate, c.after) << c.rate;
  }
}

}  // namespace
}  // namespace kestrix
