// Fuzz target for the calls that automation clients make: any member id with any arguments
// reaches a QVXCom object on three tables with a few rows; nothing may crash, read out of range
// or hang (a replay started by a call is stopped by the next one).
//
// Input: repeated [i32 DISPID][wire-form argument list: u32 count, variants].
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "feeds/model/database_bar_store.h"
#include "feeds/model/feed_registry.h"
#include "fuzz/support/scratch_folder.h"
#include "outputs/com/qvx_com.h"
#include "platform/com/wire.h"
#include "platform/loop/epoll_event_loop.h"

using namespace platform::com;

namespace {

class Sink final : public Object<IDispatch> {
 public:
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId, InvokeKind, Args, Variant*) override { return S_OK; }
};

struct World : qavix::IFeedHost {
  fuzz_support::ScratchFolder folder{"qvx_args"};  // settings written by calls land here
  std::string home = folder.path().string();
  platform::ManualClock clock;
  platform::EpollEventLoop loop{clock};
  qavix::TTimerPool timers{loop};
  platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike();
  qavix::TOutputTargets targets;
  std::unique_ptr<qavix::TQuoteDatabase> db;
  std::unique_ptr<qavix::TDatabaseBarStore> store;
  qavix::TFeedRegistry registry{*this};
  std::unique_ptr<qavix::TQVXComServer> server;

  World() {
    std::filesystem::create_directories(home + "/init");
    std::string error;
    db = qavix::TQuoteDatabase::OpenFile(":memory:", locale, &error);
    for (const char* t : {"A", "B", "C"}) db->CreateSymbolTable(t);
    db->RefreshTables();
    for (int k = 0; k < 40; k += 3) {
      qavix::TQuote q;
      q.Minutes = 29953980 + k;
      q.Open = q.High = q.Low = q.Close = 100 + k;
      q.NewBar = true;
      db->StoreBar("B", q);
    }
    store = std::make_unique<qavix::TDatabaseBarStore>(*db, [] { return 46000.0; });
    registry.SetTables(db->TableNames());
    server = std::make_unique<qavix::TQVXComServer>(registry, *db);
  }
  platform::EventLoop& Loop() override { return loop; }
  qavix::TDateTime CorrectedNow() const override { return 46000; }
  const std::string& HomeFolder() const override { return home; }
  const qavix::TOutputTargets& Targets() const override { return targets; }
  void LogFailure(std::string_view, std::string_view, int, std::string_view) override {}
  const platform::TLocaleSettings& Locale() const override { return locale; }
  void ShowError(std::string_view, int, std::string_view) override {}
  qavix::TTimerPool& Timers() override { return timers; }
  qavix::IBarStore& BarStore() override { return *store; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  ComPtr<qavix::IQVXCom> obj = world.server->CreateQVXCom();
  ComPtr<IConnectionPoint> point;
  obj.query<IConnectionPointContainer>()->FindConnectionPoint(Guid{}, point.put());
  std::uint32_t cookie;
  point->Advise(make<Sink>()->unknown(), &cookie);
  Variant brand("fuzz");
  obj->Invoke(6, InvokeKind::kMethod, Args(&brand, 1), nullptr);

  wire::Reader r(std::string_view(reinterpret_cast<const char*>(data), size));
  std::int32_t id;
  std::uint32_t count;
  while (r.i32(&id) && r.u32(&count) && count <= 16) {
    std::vector<Variant> args(count);
    for (auto& a : args)
      if (!r.variant(&a)) return 0;
    if (id == 8 && args.size() == 5) {  // keep replays short: they run on the manual clock
      std::int32_t speed = 0;
      if (succeeded(args[4].toInt32(&speed)) && speed > 0) args[4] = Variant(std::int32_t{1});
    }
    obj->Invoke(id, InvokeKind::kMethod, args, nullptr);
  }
  for (int i = 0; i < 50; ++i) {
    world.clock.advance(std::chrono::milliseconds(1));
    world.loop.pump(std::chrono::milliseconds(0));
  }
  return 0;
}
