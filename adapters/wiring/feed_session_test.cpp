// The feeds of the last run come back: saved at the end, connected and started at the next start,
// a failed connect tried again after the growing pause (fake clock), nothing when switched off.
#include "adapters/wiring/feed_session.h"

#include <gtest/gtest.h>

#include <fstream>

#include "feeds/setup/setup_fixture.h"
#include "platform/ini/ini_file.h"

namespace qavix {
namespace {

using namespace std::chrono_literals;

// Fails the first `failures` connects; connects later (as a socket would) when `later` is set.
struct TScriptedAdapter final : IFeedAdapter {
  // Drives TFeedSession with a scripted adapter, registered for connection type 2, that can refuse
  // connects or leave them open. The tests write session.ini, call Restore, and then check the
  // item's flags, the number of connects and the values passed to the quiet callback. Pass moves
  // the fake clock and pumps the loop, so retry pauses are tested without real waiting. Tests that
  // build a second session keep the same registry, so feed state carries over between sessions.
  TFeedRegistry* registry = nullptr;
  int failures = 0;
  bool later = false;
  int connects = 0;
  TFeedItem* waiting = nullptr;
  void Connect(TFeedItem& item) override {
    ++connects;
    if (failures > 0) {
      --failures;
      item.Connected = false;
      // Reports a state change with Connected still false, which the session's listener has to
      // ignore.
      registry->FeedStateChanged(item);
      return;
    }
    // Returns unconnected and without a report, so the session schedules a retry while the
    // connection is still open.
    if (later) {
      waiting = &item;
      return;
    }
    // The adapter makes no report of its own here; Attempt finds the flag set once Connect
    // returns.
    item.Connected = true;
  }
  // Needs an earlier Connect with later set, since waiting is null until then.
  void Arrive() {
    waiting->Connected = true;
    registry->FeedStateChanged(*waiting);
  }
  void Disconnect(TFeedItem& item) override { item.Connected = item.Advising = false; }
  void StartAdvise(TFeedItem& item) override { item.Advising = true; }
  void StopAdvise(TFeedItem& item) override { item.Advising = false; }
};

struct FeedSession : TSetupFixture {
  TScriptedAdapter scripted;
  std::vector<bool> quiet;
  void SetUp() override {
    TSetupFixture::SetUp();
    scripted.registry = &path->Registry();
    path->Registry().RegisterAdapter(2, &scripted);
  }
  // Each call stands for a new program start; the sessions share the quiet record.
  std::unique_ptr<TFeedSession> Session() {
    return std::make_unique<TFeedSession>(path->Registry(), [this](bool on) { quiet.push_back(on); });
  }
  std::string Read(const std::string& file) {
    std::ifstream in(home / file);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Write(const std::string& file, const std::string& text) { std::ofstream(home / file) << text; }
  TFeedItem* IB() { return path->Registry().FeedItem("IB"); }
  // Timers that fall due within d run in the pump after the clock has moved, and a pump of 0 ms
  // does not wait.
  void Pass(std::chrono::milliseconds d) {
    clock.advance(d);
    loop.pump(0ms);
  }
};

TEST_F(FeedSession, SavesConnectedAndStartedFeeds) {
  TFeedItem& ib = path->Registry().CreateFeedItem("IB", false);
  ib.Connected = ib.Advising = true;
  TFeedItem& gc = path->Registry().CreateFeedItem("GC", false);
  gc.Connected = true;
  path->Registry().CreateFeedItem("DF", false);  // not connected: not remembered
  TFeedItem& yh = path->Registry().CreateFeedItem("YH", true);
  yh.Connected = yh.Advising = true;
  ASSERT_TRUE(Session()->Save());
  platform::IniFile saved(home / "init/session.ini");
  // Feeds appear in the order they were created, with 2 for started and 1 for connected only; YH
  // goes to the other section because it is an end-of-day item.
  EXPECT_EQ(saved.sectionValues("RT"),
            (std::vector<std::pair<std::string, std::string>>{{"IB", "2"}, {"GC", "1"}}));
  EXPECT_EQ(saved.sectionValues("EoD"),
            (std::vector<std::pair<std::string, std::string>>{{"YH", "2"}}));
}

TEST_F(FeedSession, ConnectsAndStartsAgainAtTheNextStart) {
  Write("init/session.ini", "[RT]\nIB=2\n");
  auto session = Session();
  EXPECT_EQ(session->Restore(), 1);
  ASSERT_TRUE(IB());
  EXPECT_TRUE(IB()->Connected);
  EXPECT_TRUE(IB()->Advising);
  EXPECT_EQ(session->Pending(), 0);
  EXPECT_EQ(scripted.connects, 1);

  // Connected only: stays stopped.
  path->Registry().FeedItem("IB")->Disconnect();
  // IB was disconnected first, because Attempt would otherwise find it connected and skip the
  // connect.
  Write("init/session.ini", "[RT]\nIB=1\n");
  auto again = Session();
  again->Restore();
  EXPECT_TRUE(IB()->Connected);
  EXPECT_FALSE(IB()->Advising);
}

TEST_F(FeedSession, AFailedConnectIsTriedAgainAfterTheGrowingPause) {
  Write("init/session.ini", "[RT]\nIB=2\n");
  // Two refusals make three connects: at 0 s, after a pause of 1 s, and after a further 2 s, so at
  // 3 s in total.
  scripted.failures = 2;
  auto session = Session();
  session->Restore();
  EXPECT_EQ(scripted.connects, 1);
  EXPECT_FALSE(IB()->Connected);
  EXPECT_EQ(session->Pending(), 1);
  // The failure shows in the status bar, not in a box.
  EXPECT_EQ(quiet, (std::vector<bool>{true}));
  Pass(999ms);
  EXPECT_EQ(scripted.connects, 1);
  Pass(1ms);  // first pause: 1 s
  EXPECT_EQ(scripted.connects, 2);
  Pass(1999ms);
  EXPECT_EQ(scripted.connects, 2);
  Pass(1ms);  // then 2 s
  EXPECT_EQ(scripted.connects, 3);
  EXPECT_TRUE(IB()->Connected);
  EXPECT_TRUE(IB()->Advising);
  EXPECT_EQ(session->Pending(), 0);
  EXPECT_EQ(quiet, (std::vector<bool>{true, false}));
  Pass(60s);
  EXPECT_EQ(scripted.connects, 3);  // nothing tries once connected
}

TEST_F(FeedSession, AConnectionMadeLaterStartsTheFeed) {
  Write("init/session.ini", "[RT]\nIB=2\n");
  scripted.later = true;
  auto session = Session();
  session->Restore();
  EXPECT_FALSE(IB()->Advising);
  scripted.Arrive();
  EXPECT_TRUE(IB()->Advising);
  EXPECT_EQ(session->Pending(), 0);
  // Finish cancelled the retry that Restore had scheduled, so the count stays at 1 however long
  // the clock runs.
  Pass(60s);
  EXPECT_EQ(scripted.connects, 1);
}

TEST_F(FeedSession, AStateReportedAfterTheSessionEndedReachesNoOne) {
  Write("init/session.ini", "[RT]\nIB=2\n");
  scripted.later = true;
  {
    // The inner scope destroys the session, and its alive_ token with it, before the connection
    // arrives.
    auto session = Session();
    session->Restore();
  }
  scripted.Arrive();  // the registry still calls the listener the session left behind
  EXPECT_TRUE(IB()->Connected);
  // The adapter set Connected itself; starting the feed would have been the session's work, and
  // its listener returned early.
  EXPECT_FALSE(IB()->Advising);
}

TEST_F(FeedSession, SwitchedOffInGlobalIniNothingConnects) {
  Write("init/session.ini", "[RT]\nIB=2\n");
  ASSERT_TRUE(C().WriteGlobalInteger("Start", "RESTOREFEEDS", 0));
  auto session = Session();
  EXPECT_FALSE(session->RestoreEnabled());
  // Returns before session.ini is read, so the saved IB=2 creates no try.
  EXPECT_EQ(session->Restore(), 0);
  EXPECT_EQ(scripted.connects, 0);
  ASSERT_TRUE(C().WriteGlobalInteger("Start", "RESTOREFEEDS", 1));
  EXPECT_TRUE(Session()->RestoreEnabled());
}

}  // namespace
}  // namespace qavix
