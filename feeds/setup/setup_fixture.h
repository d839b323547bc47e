// A headless run for the tests of the feed screens' models: a TGlobal on a fresh home seeded with
// the shipped texts (English-like locale), the quote database and the tick path, and an adapter
// that the tests plug in for connection type 2.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/commons.h"
#include "app/global.h"
#include "feeds/wiring/tick_path.h"
#include "platform/loop/epoll_event_loop.h"
#include "testing/program/headless_program.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {

// Connects and starts at once, as a live source would.
struct TInstantAdapter final : IFeedAdapter {
  void Connect(TFeedItem& item) override { item.Connected = true; }
  void Disconnect(TFeedItem& item) override { item.Connected = item.Advising = false; }
  void StartAdvise(TFeedItem& item) override { item.Advising = true; }
  void StopAdvise(TFeedItem& item) override { item.Advising = false; }
};

struct TSetupFixture : ::testing::Test {
  testing_support::TempDir home{"feedsetup"};
  platform::ManualClock clock;
  platform::EpollEventLoop loop{clock};
  THeadlessUiServices ui;
  std::unique_ptr<TGlobal> global;
  std::unique_ptr<TQuoteDatabase> db;
  std::unique_ptr<TTimerPool> timers;
  std::unique_ptr<TTickPath> path;
  TInstantAdapter adapter;

  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);  // the password key stays here
    global = testing_program::StartHeadless(home.path(), ui, &loop);
    db = testing_program::OpenHomeDatabase(home.path(), *global);
    ASSERT_TRUE(db);
    timers = std::make_unique<TTimerPool>(loop);
    path = std::make_unique<TTickPath>(*global, *db, *timers, nullptr);
    path->Registry().RegisterAdapter(2, &adapter);
  }
  void TearDown() override {
    path.reset();
    unsetenv("XDG_CONFIG_HOME");
  }
  TCommons& C() { return global->Commons(); }
  std::string Last() const { return ui.Journal().empty() ? "" : ui.Journal().back(); }
  // The journal line of an error box as the user sees it.
  std::string Error(const char* section, int number, const std::string& insert = "") {
    std::string text = TCommons::FormatMessage(C().GetErrorText(section, number), insert);
    for (char& c : text)
      if (c == '\n') c = '|';
    return "error: " + text;
  }
  std::string Feeds(const std::string& file) { return home / ("feeds/" + file); }
};

}  // namespace qavix
