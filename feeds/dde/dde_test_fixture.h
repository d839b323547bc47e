// A feed host on a real quote database (tables EURUSD and GBPUSD), a manual clock, the DDE feed on
// a client manager and a second manager to serve, for the DDE feed and DDE server tests.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/commons.h"
#include "feeds/dde/dde_feed.h"
#include "feeds/model/database_bar_store.h"
#include "platform/loop/epoll_event_loop.h"
#include "testing/support/temp_dir.h"

namespace qavix {

using testing_support::WriteFile;

struct DdeFeedTest : ::testing::Test, IFeedHost {
  testing_support::TempDir home{"ddefeed"};
  std::string homePath = home.path().string();
  platform::ManualClock clock;
  platform::EpollEventLoop loop{clock};
  TTimerPool timers{loop};
  platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike();
  TDateTime now = platform::EncodeDateTime(2026, 12, 14, 9, 0, 30);
  TOutputTargets targets;
  std::vector<std::string> failures, hints;
  std::unique_ptr<TQuoteDatabase> db;
  std::unique_ptr<TDatabaseBarStore> store;
  TFeedRegistry registry{*this};
  platform::dde::DdeManager client{loop}, server{loop};
  TDDEFeed feed{registry, client};
  std::string service = "QAVIXFEEDTEST" + std::to_string(::getpid());

  platform::EventLoop& Loop() override { return loop; }
  TDateTime CorrectedNow() const override { return now; }
  const std::string& HomeFolder() const override { return homePath; }
  const TOutputTargets& Targets() const override { return targets; }
  void LogFailure(std::string_view, std::string_view, int, std::string_view text) override {
    failures.push_back(std::string(text));
  }
  const platform::TLocaleSettings& Locale() const override { return locale; }
  void ShowError(std::string_view, int, std::string_view) override {}
  void ShowHint(std::string_view section, int number) override {
    hints.push_back(std::string(section) + " " + std::to_string(number));
  }
  TTimerPool& Timers() override { return timers; }
  IBarStore& BarStore() override { return *store; }

  void SetUp() override {
    std::string error;
    db = TQuoteDatabase::Open(homePath, locale, &error);
    ASSERT_TRUE(db) << error;
    for (const char* t : {"EURUSD", "GBPUSD"}) db->CreateSymbolTable(t);
    db->RefreshTables();
    store = std::make_unique<TDatabaseBarStore>(*db, [this] { return now; });
    registry.SetTables(db->TableNames());
    registry.RegisterAdapter(TDDEFeed::kConnectionType, &feed);
    WriteFile(home / "feeds/feeds.ini",
              "[DDEDataTypes]\nDT=Symbol,BidDate,AskDate,BidAskDate,BidTime,AskTime,BidAskTime,"
              "BidPrice,AskPrice,MidPrice\n");
    WriteFile(home / "feeds/DDE/symbols.ini",
              "[EURUSD]\nA=EURUSD\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=60\n"
              "[GBPUSD]\nA=GBPUSD\nTABLE=GBPUSD\nPRIORITY=1\nMAXIDLE=60\n");
  }
  // A DDE feed with these [DEFAULT] keys, set up and advising (without conversations).
  TFeedItem& Configure(const std::string& keys, TDDEFeedConfig* config = nullptr) {
    WriteFile(home / "feeds/DDE/GUI.ini",
              "[DEFAULT]\nCT=1\nSYMB=A\nSYMBDELIMITER=\nDDES=" + service + "\n" + keys);
    TFeedItem& item = registry.CreateFeedItem("DDE", false);
    item.LoadSettings();
    item.SetupSymbols();
    item.Advising = true;
    registry.RebuildQuoteGrid();  // fills the symbol map
    std::string error;
    if (config) {
      EXPECT_TRUE(config->Load(item.GUIFile, home / "feeds/feeds.ini", &error)) << error;
    }
    return item;
  }
  const TBidAskQuote& State(TFeedItem& item, int i) { return *item.Symbols[i]->State; }
};

}  // namespace qavix
