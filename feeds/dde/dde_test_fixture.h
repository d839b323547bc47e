// A feed host on a real quote database (tables EURUSD and GBPUSD), a manual clock, the DDE feed on
// a client manager and a second manager to serve, for the DDE feed and DDE server tests.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/commons.h"
#include "feeds/dde/dde_feed.h"
#include "testing/program/test_feed_host.h"

namespace qavix {

using testing_support::WriteFile;

struct DdeFeedTest : testing_program::TTestFeedHost {
  DdeFeedTest() : TTestFeedHost("ddefeed") { now = platform::EncodeDateTime(2026, 12, 14, 9, 0, 30); }
  platform::dde::DdeManager client{loop}, server{loop};
  TDDEFeed feed{registry, client};
  std::string service = "QAVIXFEEDTEST" + std::to_string(::getpid());

  void SetUp() override {
    OpenDatabase({"EURUSD", "GBPUSD"});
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
