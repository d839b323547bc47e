// The bridge output (see orv_target.h).
#include "outputs/orv/orv_target.h"

#include <cstdio>

#include "outputs/mt4/mt4_export.h"
#include "outputs/dispatch/export_range.h"
#include "platform/locale/date_time.h"
#include "quotes/db/compression.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"

namespace qavix {

// Turns table bars into calls of the bridge library. Live bars come in through SendBar and go out
// as last, ask and bid price; ExportToOrv reads stored bars as text lines and hands them to
// SendHistoryBar, which plays four last prices. Both paths need a bound library, which Switch or
// ExportToOrv sees to. Both write their times into the shared stamp_, so a stamp holds just until
// the next one is written.
void FormatPlaybackStamp(TDateTime dt, char (&out)[15]) {
  const auto d = platform::DecodeDate(dt);
  const auto t = platform::DecodeTime(dt);
  // The remainders hold the fields to their widths: 4 + 5 x 2 = 14 digits, which with the
  // terminator fill the 15 bytes exactly.
  std::snprintf(out, sizeof out, "%04d%02d%02d%02d%02d%02d", d.year % 10000, d.month % 100,
                d.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
}

std::string TOrvTarget::LibraryPath() const {
  return path_.empty() || path_ == "0" ? DefaultBridgeLibrary() : path_;
}

bool TOrvTarget::Switch(std::string* error) {
  // The state changes just when the bridge answers 0. With another answer on_ keeps its value and
  // the result is still true, so callers read On() afterwards.
  if (on_) {
    if (bridge_.TearDown() == 0) on_ = false;
    return true;
  }
  if (!bridge_.Open(LibraryPath(), error)) return false;
  on_ = bridge_.Connected(1) == 0;
  return true;
}

bool TOrvTarget::SendBar(TOutput& output, std::string* error) {
  const TCompressedQuote& b = output.Bar;
  if (!bridge_.IsOpen() || !b.Source) {
    if (error) *error = bridge_.IsOpen() ? "the bar has no source" : "the bridge library is not loaded";
    return false;
  }
  const TQuote& q = *b.Source;
  const TBidAskQuote& s = *q.Source;
  const bool trace = host_.TraceEnabled();
  FormatPlaybackStamp(b.LastTick, stamp_);
  LastResult = bridge_.LastPlayback(b.Symbol.c_str(), b.Close, q.LastVolume, stamp_);
  if (trace) {
    host_.Trace(b.Symbol + " " + FloatText(b.Close, locale_) + " " + std::to_string(q.LastVolume) +
                " " + stamp_);
    host_.Trace("RTError: " + std::to_string(LastResult));
  }
  // The day comes from one field and the time of day from another; their sum is the moment of the
  // ask. stamp_ can be overwritten here because LastPlayback has returned.
  FormatPlaybackStamp(platform::DatePart(s.AskDate) + platform::TimePart(s.AskTime), stamp_);
  AskResult = bridge_.AskPlayback(b.Symbol.c_str(), s.AskPrice, s.AskVolume, stamp_);
  if (trace) host_.Trace("AskError: " + std::to_string(AskResult));
  FormatPlaybackStamp(platform::DatePart(s.BidDate) + platform::TimePart(s.BidTime), stamp_);
  BidResult = bridge_.BidPlayback(b.Symbol.c_str(), s.BidPrice, s.BidVolume, stamp_);
  if (trace) host_.Trace("BidError: " + std::to_string(BidResult));
  return true;  // a failed call only shows in the trace; the next dispatch tries again
}

// Calls straight through the bound functions, so the library must be open first. The volume rides
// on the close; given to all four prices it would be played four times.
void TOrvTarget::SendHistoryBar(const TCompressedQuote& b) {
  FormatPlaybackStamp(b.LastTick, stamp_);
  const char* symbol = b.Symbol.c_str();
  LastResult = bridge_.LastPlayback(symbol, b.Open, 0, stamp_);
  LastResult = bridge_.LastPlayback(symbol, b.High, 0, stamp_);
  LastResult = bridge_.LastPlayback(symbol, b.Low, 0, stamp_);
  LastResult = bridge_.LastPlayback(symbol, b.Close, b.Volume, stamp_);
}

TOrvExportResult ExportToOrv(TQuoteDatabase& db, TOrvTarget& target, const TOrvExportRequest& r,
                             const std::function<void(bool running)>& running) {
  TOrvExportResult result;
  if (int number = CheckExportRange(r.fromKey, r.toKey, r.barLength, &result.error)) {
    result.errorNumber = number > 0 ? number : 0;
    return result;
  }
  if (!target.Bridge().Open(target.LibraryPath(), &result.error)) return result;
  TCompressedQuote bar;
  std::string lineError;
  bool unreached = false;
  const bool read = ExportHistory(
      db, r.symbol, r.fromKey, r.toKey, r.barLength, [&](std::string_view line) {
        if (line.find("START") != std::string_view::npos ||
            line.find("END") != std::string_view::npos) {
          if (running) running(line.find("START") != std::string_view::npos);
          return;
        }
        if (!ReadBarLine(line, db.Locale(), bar)) {
          if (lineError.empty()) lineError = "bar line not readable: " + std::string(line);
          return;
        }
        if (unreached) return;
        bar.Compression = 1;
        bar.Symbol = r.symbol;
        target.SendHistoryBar(bar);
        // -1 is the bridge's answer when the platform's client object cannot be created; the
        // bars went nowhere, so the export stops and says so instead of counting them.
        if (target.LastResult == -1) {
          unreached = true;
          return;
        }
        ++result.bars;
      });
  if (unreached)
    result.error = "the trading platform's client object was not reached (the bridge wrote why "
                   "on a line \"Error: ...\"); is it registered with qavix-regsvr?";
  if (!read) result.error = "table " + r.symbol + " could not be read";
  if (!lineError.empty()) result.error = lineError;
  return result;
}

}  // namespace qavix
