// The ticks the streaming feed adapter makes of a quote event, per element, with quote objects of
// the test's own; and a connect without the library registered.
#include "adapters/streamfeed/stream_feed_adapter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "app/global.h"
#include "feeds/wiring/tick_path.h"
#include "platform/loop/epoll_event_loop.h"
#include "testing/program/headless_program.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

using namespace platform::com;

// A quote as the adapter reads it: Symbol 1, Element 4, Bid 6, BidSize 7, Ask 8, AskSize 9,
// Timestamp 11.
class FakeQuote final : public Object<IDispatch> {
 public:
  FakeQuote(const char* element, float ask, int askSize, float bid, int bidSize,
            const char* symbol = "ESH7") {
    values_ = {{1, Variant(symbol)},          {4, Variant(element)},
               {6, Variant(bid)},             {7, Variant(std::int32_t{bidSize})},
               {8, Variant(ask)},             {9, Variant(std::int32_t{askSize})},
               {11, Variant(Date{46370.375})}};  // 12/14/2026 09:00:00
  }
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId id, InvokeKind, Args, Variant* r) override {
    auto it = values_.find(id);
    if (it == values_.end()) return DISP_E_MEMBERNOTFOUND;
    *r = it->second;
    return S_OK;
  }

 private:
  std::map<DispId, Variant> values_;
};

class StreamFeedAdapterTest : public ::testing::Test {
 protected:
  StreamFeedAdapterTest() : home("dfadapter") {
    setenv("QAVIX_COM_REGISTRY", (home / "components.ini").c_str(), 1);  // nothing registered
    global = testing_program::StartHeadless(home.path(), ui, &loop);
    db = testing_program::OpenHomeDatabase(home.path(), *global, {"ES"});
    testing_support::WriteFile(home / "feeds/DF/GUI.ini", "[DEFAULT]\nCT=4\nSYMB=A\n");
    testing_support::WriteFile(home / "feeds/DF/symbols.ini",
                               "[ES]\nA=ESH7\nTABLE=ES\nPRIORITY=1\n");
    timers = std::make_unique<TTimerPool>(loop);
    path = std::make_unique<TTickPath>(*global, *db, *timers, nullptr);
    adapter = std::make_unique<TStreamFeedAdapter>(path->Registry());
    path->Registry().RegisterAdapter(TStreamFeedAdapter::kConnectionType, adapter.get());
    item = &path->Registry().CreateFeedItem("DF", false);
    item->SetupSymbols();
  }

  testing_support::TempDir home;
  platform::ManualClock clock;
  platform::EpollEventLoop loop{clock};
  THeadlessUiServices ui;
  std::unique_ptr<TGlobal> global;
  std::unique_ptr<TQuoteDatabase> db;
  std::unique_ptr<TTimerPool> timers;
  std::unique_ptr<TTickPath> path;
  std::unique_ptr<TStreamFeedAdapter> adapter;
  TFeedItem* item = nullptr;
};

TEST_F(StreamFeedAdapterTest, TicksPerElement) {
  using Ticks = std::vector<std::string>;
  std::vector<Ticks> seen;
  TStreamFeedAdapter recording(path->Registry(), [&](TFeedItem&, const auto& t) {
    seen.emplace_back(t.begin(), t.end());
  });
  item->Connect();  // the library is not registered here: not connected, failure logged
  EXPECT_FALSE(item->Connected);
  recording.Connect(*item);
  const std::string date = "12/14/2026", time = "09:00:00";
  struct Case {
    const char* element;
    float ask;
    std::vector<Ticks> ticks;
  } cases[] = {
      {"0", 1.25f, {{"ESH7", "M", "1.25", "3", date, time},
                    {"ESH7", "M", "1.24000000953674", "5", date, time}}},
      {"1", 1.25f, {{"ESH7", "A", "1.25", "3", date, time}}},
      {"2", 1.25f, {{"ESH7", "B", "1.24000000953674", "5", date, time}}},
      {"3", 1.25f, {}},
      {"", 1.25f, {}},
      // A 4-byte float keeps its precision through the tick text: 1.1 arrives as below.
      {"1", 1.1f, {{"ESH7", "A", "1.10000002384186", "3", date, time}}},
  };
  for (const auto& c : cases) {
    seen.clear();
    recording.NewQuote(make<FakeQuote>(c.element, c.ask, 3, 1.24f, 5).get());
    EXPECT_EQ(seen, c.ticks) << c.element;
  }
}

TEST_F(StreamFeedAdapterTest, TicksReachTheFeedItem) {
  item->Connected = true;  // (no control: the library is not registered here)
  item->StartAdvise();
  ASSERT_TRUE(item->Advising);
  adapter->Connect(*item);
  adapter->NewQuote(make<FakeQuote>("1", 1.25f, 3, 1.24f, 5).get());
  EXPECT_EQ(item->Symbols[0]->State->AskPrice, 1.25);
}

TEST_F(StreamFeedAdapterTest, SymbolsSetUpInLowerCaseGetTheirQuotesAndSizesStayPositive) {
  testing_support::WriteFile(home / "feeds/DF/symbols.ini",
                             "[ES]\nA=ESH7\nTABLE=ES\nPRIORITY=1\n[YM]\nA=ymh7\nTABLE=YM\nPRIORITY=1\n");
  item->SetupSymbols();
  using Ticks = std::vector<std::string>;
  std::vector<Ticks> seen;
  TStreamFeedAdapter recording(path->Registry(), [&](TFeedItem&, const auto& t) {
    seen.emplace_back(t.begin(), t.end());
  });
  recording.Connect(*item);
  const std::string date = "12/14/2026", time = "09:00:00";
  // 3000000000 left the wire as an unsigned size; the quote object's Long shows it as
  // 3000000000 - 2^32 = -1294967296. 2^31 itself shows as INT32_MIN.
  recording.NewQuote(make<FakeQuote>("1", 1.25f, -1294967296, 1.24f, 5, "YMH7").get());
  recording.NewQuote(make<FakeQuote>("2", 1.25f, 3, 1.24f, INT32_MIN, "ESH7").get());
  recording.NewQuote(make<FakeQuote>("1", 1.25f, 7, 1.24f, 5, "NQH7").get());
  const std::vector<Ticks> expected = {
      {"ymh7", "A", "1.25", "2147483647", date, time},
      {"ESH7", "B", "1.24000000953674", "2147483647", date, time},
      {"NQH7", "A", "1.25", "7", date, time},  // not set up: the feed item refuses it
  };
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace qavix
