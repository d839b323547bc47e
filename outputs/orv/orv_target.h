// TOrvTarget: the bridge output. It plays the bars of the tables into the trading platform through
// the bridge library (THalvexBridge): on every dispatch the last price with the last tick's volume,
// then the current ask and bid, each with its own time stamp; and history as a stream of last
// prices. Time stamps are 14 digits, yyyyMMddhhmmss of the local date-time (20261213130507).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "feeds/output/output.h"
#include "outputs/orv/halvex_bridge.h"
#include "platform/locale/locale_settings.h"

namespace qavix {

class TQuoteDatabase;

// Writes the 14-digit stamp of `dt` and its terminator into `out`.
void FormatPlaybackStamp(TDateTime dt, char (&out)[15]);

class TOrvTarget final : public TOutputTarget {
 public:
  TOrvTarget(IOutputHost& host, const platform::TLocaleSettings& locale)
      : host_(host), locale_(locale) {}

  // The [Orv] DLL setting; empty or "0" stands for the installed library.
  void SetLibraryPath(const std::string& path) { path_ = path; }
  std::string LibraryPath() const;
  // The on/off button. Off -> on: binds the library (first time) and calls Connected(1), on when it
  // returns 0. On -> off: TearDown(), off when it returns 0. False with *error only when the
  // library cannot be bound (the target stays off).
  bool Switch(std::string* error);
  bool On() const { return on_; }
  THalvexBridge& Bridge() { return bridge_; }

  // Real time: LastPlayback, AskPlayback, BidPlayback for the table's bar, each result traced.
  bool SendBar(TOutput& output, std::string* error) override;
  // History: four LastPlayback calls (open, high, low with size 0, close with the bar's volume).
  void SendHistoryBar(const TCompressedQuote& bar);

  std::int32_t LastResult = 0;
  std::int32_t AskResult = 0;
  std::int32_t BidResult = 0;

 private:
  IOutputHost& host_;
  const platform::TLocaleSettings& locale_;
  THalvexBridge bridge_;
  std::string path_;
  bool on_ = false;
  char stamp_[15] = {};
};

struct TOrvExportRequest {
  std::string symbol;          // the table
  std::int64_t fromKey = -1;   // minute keys; -1 (or 0) = not set
  std::int64_t toKey = -1;
  std::int32_t barLength = 1;  // minutes
};

struct TOrvExportResult {
  int errorNumber = 0;  // 103 a date is not set, 104 from is not before to
  std::string error;    // other failures (library not bound, table not readable)
  long long bars = 0;
};

// Plays the table's stored bars from..to into the bridge; `running` is told true at "START" and
// false at "END" (the screen's export lamp).
TOrvExportResult ExportToOrv(TQuoteDatabase& db, TOrvTarget& target, const TOrvExportRequest& request,
                             const std::function<void(bool running)>& running = {});

}  // namespace qavix
