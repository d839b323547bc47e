// A feed host for the feed model's tests: a real quote database and bar store on a fresh home, a
// manual clock and its loop, and journals of what the feeds reported.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "feeds/model/database_bar_store.h"
#include "feeds/model/feed_host.h"
#include "feeds/model/feed_registry.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix::testing_program {

struct TTestFeedHost : ::testing::Test, IFeedHost {
  explicit TTestFeedHost(const char* homeName) : home(homeName) {}

  testing_support::TempDir home;
  std::string homePath = home.path().string();
  platform::ManualClock clock;
  platform::EpollEventLoop loop{clock};
  TTimerPool timers{loop};
  platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike();
  TDateTime now = platform::EncodeDateTime(2026, 12, 14, 9, 0, 0);
  TOutputTargets targets;
  std::vector<std::string> errors, failures, hints;  // "section number insert", texts, "section number"
  std::unique_ptr<TQuoteDatabase> db;
  std::unique_ptr<TDatabaseBarStore> store;
  TFeedRegistry registry{*this};

  platform::EventLoop& Loop() override { return loop; }
  TDateTime CorrectedNow() const override { return now; }
  const std::string& HomeFolder() const override { return homePath; }
  const TOutputTargets& Targets() const override { return targets; }
  void LogFailure(std::string_view, std::string_view, int, std::string_view text) override {
    failures.push_back(std::string(text));
  }
  const platform::TLocaleSettings& Locale() const override { return locale; }
  void ShowError(std::string_view section, int number, std::string_view insert) override {
    errors.push_back(std::string(section) + " " + std::to_string(number) + " " +
                     std::string(insert));
  }
  void ShowHint(std::string_view section, int number) override {
    hints.push_back(std::string(section) + " " + std::to_string(number));
  }
  TTimerPool& Timers() override { return timers; }
  IBarStore& BarStore() override { return *store; }

  // db.db59 with these tables, its bar store, and the registry told the table names.
  void OpenDatabase(std::initializer_list<const char*> tables) {
    std::string error;
    db = TQuoteDatabase::Open(homePath, locale, &error);
    ASSERT_TRUE(db) << error;
    for (const char* t : tables) db->CreateSymbolTable(t);
    db->RefreshTables();
    store = std::make_unique<TDatabaseBarStore>(*db, [this] { return now; });
    registry.SetTables(db->TableNames());
  }
};

}  // namespace qavix::testing_program
