// TReplaySession: runs recorded tick lists through the feed item of a Qavix home exactly as a live
// feed delivers them: the tick path, db.db59, the statistics and the outputs of output.ini (with
// the MT4 writer or the bridge output when asked for). The clock follows the ticks' own dates and
// times: before each tick, time moves on second by second to the tick's time, so idle checks and
// end-of-period timers run as they would have; once they have nothing left to do, the clock jumps
// the rest of a gap in one step. A tick dated more than the feed's MAXAHEAD after the clock moves
// it only when the next tick confirms the jump; else it is rejected as the live tick path rejects
// it. At the end the current bars are stored.
//
// With --serve the session also serves automation clients (QVXCom) and the texts of other
// programs (the AmiBroker plug-in) while it replays, and a FILE
// of "-" is read from standard input as the lines arrive: a demo source for chart programs.
//
// Replay file: UTF-8 text, one tick list per line, the six texts separated by ';':
//   <feed-side symbol>;<A|B|M|->;<price>;<volume>;<date>;<time>
// numbers, dates and times in the locale's forms; empty lines are skipped. A line longer than
// platform::LineReader::kDefaultMaxLength is rejected by its number, without its text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/model/database_bar_store.h"
#include "feeds/model/feed_registry.h"
#include "feeds/model/tick_stamp.h"
#include "program/replay/replay_command.h"
#include "outputs/dispatch/mt4_target.h"
#include "outputs/orv/orv_target.h"
#include "platform/file/progress_line.h"
#include "platform/loop/epoll_event_loop.h"

namespace qavix {

struct TReplaySummary {
  static constexpr std::size_t kListedRejections = 100;  // the first ones are listed, all counted
  long long accepted = 0;
  long long ignored = 0;
  long long rejectedCount = 0;
  std::vector<std::pair<long long, std::string>> rejected;  // line number, reason (the first ones)
  long long barsStored = 0;
  long long barsNotStored = 0;  // still unstored at the end (a locked or full database)
  bool Ok() const { return rejectedCount == 0 && barsNotStored == 0; }
  std::string Text() const;
};

class TReplaySession final : public IFeedHost {
 public:
  struct Options {
    std::string home;
    std::string code;
    platform::TLocaleSettings locale = platform::TLocaleSettings::capture();
    bool mt4 = false;         // switch the MT4 target on for every table (HSTPATH of global.ini)
    std::string mt4Folder;    // overrides HSTPATH
    bool orv = false;         // switch the bridge output on for every table ([Orv] DLL of global.ini)
    std::string orvLibrary;   // overrides [Orv] DLL
    std::ostream* log = nullptr;  // failures, errors and traces; null: dropped
    bool trace = false;
    const platform::Clock* commitClock = nullptr;  // of the commits; null: the real time
    // Bars are written by a thread of the store while the ticks go on (see TDatabaseBarStore):
    // for replays whose database nobody reads meanwhile (no clients) and whose log holds no
    // traces, which would come out of order. A stream (ReplayStream) stores in the tick path.
    bool storeBehind = false;
  };

  explicit TReplaySession(Options options);
  ~TReplaySession() override;
  // Opens db.db59 and the feed; false with *error when the home, the database or the feed is
  // not usable.
  bool Open(std::string* error);
  // One line of a replay file, for the session's feed or another feed code of the home (so that
  // ticks of several feeds can be interleaved).
  void ReplayLine(std::string_view line, long long lineNumber, std::string_view code = {});
  // Runs a whole file; false with *error when it cannot be read. `progress` learns how far.
  bool ReplayFile(const std::string& path, std::string* error,
                  platform::ProgressLine* progress = nullptr);
  // Sets the feed up before the first tick (tables attached, outputs loaded), so that what a
  // client subscribes to before the ticks come is kept.
  void Prepare();
  // Replays the lines of file descriptor `fd` as they arrive, on the loop, until its end; then
  // runs `done`. For a pipe or standard input while clients are served.
  void ReplayStream(int fd, std::function<void()> done);
  void SetTargets(const TOutputTargets& targets) { targets_ = targets; }
  // Stores the current bars; the summary is complete afterwards.
  void Finish();
  const TReplaySummary& Summary() const { return summary_; }

  TFeedItem* Feed() { return feed_; }
  TFeedRegistry& Registry() { return registry_; }
  // The database, with every bar handed to the store written.
  TQuoteDatabase& Database() {
    if (store_) store_->Drain();
    return *db_;
  }
  // Moves the clock to `t` (never back), second by second while timers still have work. Every
  // kCommitPollCalls calls it also commits the bars stored more than a real second ago.
  static constexpr int kCommitPollCalls = 128;
  void AdvanceTo(TDateTime t) {
    // Most ticks share their second with the one before: nothing to do but count the call.
    if (commitPoll_ > 1 && !(t > now_)) {
      --commitPoll_;
      return;
    }
    MoveClockTo(t);
  }

  // IFeedHost
  platform::EventLoop& Loop() override { return loop_; }
  TDateTime CorrectedNow() const override { return now_; }
  const std::string& HomeFolder() const override { return options_.home; }
  const TOutputTargets& Targets() const override { return targets_; }
  void LogFailure(std::string_view sender, std::string_view operation, int step,
                  std::string_view text) override;
  bool TraceEnabled() const override { return options_.trace && options_.log; }
  void Trace(std::string_view line) override;
  const platform::TLocaleSettings& Locale() const override { return options_.locale; }
  void ShowError(std::string_view section, int number, std::string_view insert) override;
  TTimerPool& Timers() override { return timers_; }
  IBarStore& BarStore() override { return *store_; }

 private:
  Options options_;
  platform::ManualClock clock_;
  platform::EpollEventLoop loop_{clock_};
  TTimerPool timers_{loop_};
  TDateTime now_ = 0;
  std::unique_ptr<TQuoteDatabase> db_;
  std::unique_ptr<TDatabaseBarStore> store_;
  TMT4Target mt4_;
  std::unique_ptr<TOrvTarget> orv_;
  TOutputTargets targets_;
  TFeedRegistry registry_{*this};
  TFeedItem* feed_ = nullptr;
  TFeedItem& SetUpFeed(const std::string& code);
  void MoveClockTo(TDateTime t);  // AdvanceTo's work
  int feedsSetUp_ = 0;
  TQuoteRecord tick_;  // ReplayFile's usual ticks  // feeds set up so far: each builds the symbol maps of all feeds again
  // A split tick list; `values` its numbers, date and time converted ahead, or null.
  void ReplayTick(std::span<const std::string_view> fields, const TFeedItem::TTickValues* values,
                  long long lineNumber, std::string_view code = {});
  // The feed of a code of the home (empty: the session's), set up on its first tick.
  TFeedItem& FeedOf(std::string_view code) {
    return feed_ && code.empty() ? *feed_ : SetUpFeedOf(code);
  }
  TFeedItem& SetUpFeedOf(std::string_view code);
  void Reject(long long lineNumber, std::string reason);
  // Runs the tick through its feed; with a stamp the clock first moves there.
  void Apply(std::span<const std::string_view> fields, const TFeedItem::TTickValues* values,
             long long lineNumber, std::string_view code, const TDateTime* stamp);
  // A tick dated more than the feed's MAXAHEAD after the clock waits here for the next tick: if
  // that one is dated near it or later, the clock really jumped (a night, a weekend) and both are
  // replayed; if not, it was a stray date and is rejected as the live tick path rejects it.
  struct THeldTick {
    std::string line, code;
    long long lineNumber = 0;
    TDateTime stamp = 0;
    std::int32_t maxAhead = 0;
  };
  std::optional<THeldTick> held_;
  void ReleaseHeld(bool clockJumped);

  std::string pending_;  // ReplayStream: the start of a line not yet complete
  long long streamLine_ = 0;
  bool streamBusy_ = false;
  bool skippingLongLine_ = false;  // ReplayStream: the rest of an over-long line is dropped
  platform::EventLoop::WatchId streamWatch_ = 0;
  int commitTimerFd_ = -1;  // ReplayStream: wakes the loop when the open batch of bars is due
  platform::EventLoop::WatchId commitWatch_ = 0;
  void ArmCommitTimer();
  const platform::Clock& commitClock() const {
    return options_.commitClock ? *options_.commitClock : platform::Clock::system();
  }
  std::mutex logMutex_;  // failures also come from the store's thread
  TReplaySummary summary_;
  std::array<std::string_view, 7> fields_;  // the texts of the current line
  TTickStamp stamp_;  // the clock's view of the ticks' dates and times
  int commitPoll_ = kCommitPollCalls;
  bool finished_ = false;
};

}  // namespace qavix
