// Web feeds benchmarks.
//  ReadRealTimePage/<KB>: collapse a page and read the ask and bid side with every rule of a
//    real-time settings file (dates and times through samples, a volume unit). 2 KB is the
//    baseline of the 200 KB page.
//  PollSymbols/<n>/<minutes>: n real-time symbols with pages on one nginx; each round every page
//    changes, the clock moves one interval, and the round ends when every reply is in. With
//    minutes = 1 each round is a later minute, so every tick also writes the finished bar into
//    db.db59; with 0 only the prices change. Counters: ticks per second delivered into the tick
//    path, and the longest time the main loop was held by handling one reply (goal: under 5 ms).
//    n = 1 is the baseline.
#include <benchmark/benchmark.h>

#include "adapters/web/web_feeds.h"
#include "app/commons.h"
#include "app/global.h"
#include "feeds/wiring/tick_path.h"
#include "platform/locale/date_time.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"
#include "platform/testing/web/nginx_server.h"

namespace qavix {
namespace {

using namespace std::chrono_literals;

// The quote page of a round: the price changes every round, the minute only when `minutes`.
std::string QuotePage(int round, int symbol, bool minutes = true) {
  std::string page =
      testing_support::ReadFile(testing_web::FixturePages() + "/rt/eurusd.html");
  const int m = minutes ? round % 60 : 30;
  const std::string minute = (m < 10 ? "0" : "") + std::to_string(m);
  for (auto at = page.find("09:30:"); at != std::string::npos; at = page.find("09:30:", at + 6))
    page.replace(at, 6, "09:" + minute + ":");
  page.replace(page.find("1,0852"), 6, "1," + std::to_string(1000 + (round + symbol) % 900));
  return page;
}


void ReadRealTimePage(benchmark::State& state) {
  THeadlessUiServices ui;
  TCommons commons(platform::TLocaleSettings::germanLike(), ui);
  const std::string quote = QuotePage(0, 0);
  std::string page;
  const std::string filler = "<div class=\"news\">\n  <a href=\"/a\">Meldung</a> <span>12:00</span>\n</div>\n";
  while (page.size() + quote.size() < static_cast<std::size_t>(state.range(0)) * 1024) page += filler;
  page.insert(page.size() / 2, quote);  // the quote somewhere in the middle of the page
  testing_support::TempDir dir("webbench");
  const std::string path = dir / "s.ini";
  testing_support::WriteFile(path, testing_web::FixtureRealTimeSettings("http://x/"));
  const TWebRules rules = LoadWebSettings(path, false).Rules;
  for (auto _ : state) {
    const std::string collapsed = TCommons::CollapseBlanks(page);
    TWebSide a = ReadWebSide(collapsed, rules, 'A', commons, 0);
    TWebSide b = ReadWebSide(collapsed, rules, 'B', commons, 0);
    if (!a.Send() || !b.Send()) state.SkipWithError("the rules found nothing");
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(ReadRealTimePage)->Arg(2)->Arg(200)->Unit(benchmark::kMicrosecond);

void PollSymbols(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool minutes = state.range(1) != 0;
  testing_web::NginxServer nginx;
  if (!nginx.running()) {
    state.SkipWithError(("nginx: " + nginx.error()).c_str());
    return;
  }
  testing_support::TempDir home("webbench_home");
  platform::ManualClock clock;
  platform::EpollEventLoop loop(clock);
  THeadlessUiServices ui;
  TStartupOptions o;
  o.home = home.path().string();
  o.shareDir = QAVIX_SOURCE_DIR "/share/qavix";
  o.locale = platform::TLocaleSettings::germanLike();
  o.ui = &ui;
  o.loop = &loop;
  TGlobal global(std::move(o));
  TStartupReport report;
  global.Start(report);
  std::string error;
  auto db = TQuoteDatabase::Open(home.path().string(), global.Locale(), &error);
  std::string symbols;
  for (int i = 0; i < n; ++i) {
    const std::string name = "S" + std::to_string(i);
    db->CreateSymbolTable(name);
    symbols += "[" + name + "]\nA=" + name + "\nTABLE=" + name + "\nPRIORITY=1\nMAXIDLE=600\n";
    nginx.writePage("rt/" + name + ".html", QuotePage(0, i));
    testing_support::WriteFile(home / ("web/settings/" + name + ".ini"),
                               testing_web::FixtureRealTimeSettings(nginx.url("/rt/" + name + ".html")));
  }
  testing_support::WriteFile(home / "feeds/WE/GUI.ini", "[DEFAULT]\nCT=7\nSYMB=A\n");
  testing_support::WriteFile(home / "feeds/WE/symbols.ini", symbols);
  TTimerPool timers(loop);
  auto path = std::make_unique<TTickPath>(global, *db, timers, nullptr);
  TWebFeeds feeds(path->Registry(), global.Commons());
  TFeedItem& item = path->Registry().CreateFeedItem("WE", false);
  item.SetupSymbols();
  item.Connect();
  item.StartAdvise();
  const TWebFeedStats& stats = feeds.RealTime().Stats();
  int round = 0;
  double seconds = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 0; i < n; ++i) nginx.writePage("rt/S" + std::to_string(i) + ".html", QuotePage(round, i, minutes));
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t want = stats.Replies + n;
    clock.advance(5000ms);
    if (!loop.pumpUntil([&] { return stats.Replies >= want; }, 60s)) {
      state.SkipWithError("replies missing");
      break;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ticks_per_s"] = static_cast<double>(stats.Ticks) / seconds;
  state.counters["longest_reply_ms"] = static_cast<double>(stats.LongestReplyNs) / 1e6;
  state.counters["failures"] = static_cast<double>(stats.Failures);
  item.StopAdvise();
}
BENCHMARK(PollSymbols)->Args({1, 1})->Args({500, 1})->Args({500, 0})->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qavix
