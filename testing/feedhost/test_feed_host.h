// A program around the feed model for integration tests and benchmarks of feed adapters: a real
// quote database (db.db59) in a temporary home, an epoll event loop on the system clock, the
// English-like locale, a settable "now", and a record of the error boxes and status texts.
//
//   TTestFeedHost host("tws", {"EURUSD"});
//   host.WriteFeed("IB", gui, symbols);
//   TFeedItem& ib = host.Registry().CreateFeedItem("IB", false);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "feeds/model/database_bar_store.h"
#include "feeds/model/feed_registry.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"

namespace testing_support {

class TTestFeedHost final : public qavix::IFeedHost {
 public:
  TTestFeedHost(const std::string& tag, const std::vector<std::string>& tables);
  ~TTestFeedHost() override;

  qavix::TFeedRegistry& Registry() { return *registry_; }
  qavix::TQuoteDatabase& Database() { return *db_; }
  platform::EpollEventLoop& EpollLoop() { return loop_; }
  const std::string& Home() const { return home_; }
  // Writes feeds/<code>/GUI.ini and symbols.ini.
  void WriteFeed(const std::string& code, const std::string& gui, const std::string& symbols);
  // The stored bars of a table, one "<minute key> <open> <high> <low> <close>" each.
  std::vector<std::string> BarRows(const std::string& table);
  // Pumps the loop until `done` holds (at most `seconds` of real time).
  bool PumpUntil(const std::function<bool()>& done, int seconds = 20);

  qavix::TDateTime now = 0;  // the corrected local now; 0: the computer's local now
  std::vector<std::string> errors;    // "<section> <number> <insert>"
  std::vector<std::string> statuses;  // the same, for status bar texts
  std::vector<std::string> failures;

  // IFeedHost
  platform::EventLoop& Loop() override { return loop_; }
  qavix::TDateTime CorrectedNow() const override;
  const std::string& HomeFolder() const override { return home_; }
  const qavix::TOutputTargets& Targets() const override { return targets_; }
  void SetTargets(const qavix::TOutputTargets& targets) { targets_ = targets; }
  void LogFailure(std::string_view sender, std::string_view operation, int step,
                  std::string_view text) override;
  const platform::TLocaleSettings& Locale() const override { return locale_; }
  void ShowError(std::string_view section, int number, std::string_view insert) override;
  void ShowStatus(std::string_view section, int number, std::string_view insert,
                  bool good) override;
  qavix::TTimerPool& Timers() override { return timers_; }
  qavix::IBarStore& BarStore() override { return *store_; }
  std::string SecretKeyPath() const override { return home_ + "/cfg/secret.key"; }

 private:
  TempDir dir_;
  std::string home_;
  platform::EpollEventLoop loop_;
  qavix::TTimerPool timers_{loop_};
  platform::TLocaleSettings locale_ = platform::TLocaleSettings::englishLike();
  qavix::TOutputTargets targets_;
  std::unique_ptr<qavix::TQuoteDatabase> db_;
  std::unique_ptr<qavix::TDatabaseBarStore> store_;
  std::unique_ptr<qavix::TFeedRegistry> registry_;
};

}  // namespace testing_support
