// The services the feed model needs from the program: the output services, the locale, error
// messages, the main window's quote grid and timer pool and the quote database.
// The program implements them on top of its common services; tests and the replay tool with
// their own small hosts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/frame/timer_pool.h"
#include "feeds/output/output.h"
#include "quotes/records/quote_records.h"
#include "platform/locale/locale_settings.h"

namespace qavix {

class TTableItem;

// The main window's quote grid (row 0 is the header row).
class IQuoteGrid {
 public:
  virtual ~IQuoteGrid() = default;
  virtual void SetRowCount(int rows) = 0;
  virtual void SetCell(int row, int column, const std::string& text) = 0;
  virtual void SetCellColour(int row, int column, std::int32_t colour) = 0;
  // The freshness of a row's quotes; a stale row is shown greyed with the reason.
  enum TStale : std::int32_t { kFresh = 0, kDisconnected = 1, kIdle = 2 };
  virtual void SetRowStale(int row, std::int32_t stale) {}
  // A price cell changed: shown up (direction > 0, green) or down (red) for a moment.
  virtual void FlashCell(int row, int column, int direction) {}
};

// The quote database as the tick path uses it.
class IBarStore {
 public:
  virtual ~IBarStore() = default;
  // Writes the table's bars that could not be stored before, then its current bar (insert when
  // new, else update), and updates its statistics. A bar that cannot be stored stays in the
  // table's Unstored list for the next store. Without `waitIfBusy` a database locked by another
  // program fails at once instead of holding the caller.
  virtual bool StoreBar(TTableItem& table, bool waitIfBusy) = 0;
  // Continues today's last stored bar of the table, if there is one.
  virtual void LoadLastBar(TTableItem& table) = 0;
  // Loads the table's yearly and 52-week extremes.
  virtual void LoadStatistics(TTableItem& table) = 0;
  // Writes bars of past minutes that the table does not hold yet (a gap filled from a source's
  // history; the bars in minute order, none of the current minute). Rows already stored are
  // left as they are. The number of bars written, or -1 when the store failed.
  virtual std::int64_t FillGap(TTableItem& table, const std::vector<TQuote>& bars) { return -1; }

  // The close of the table's last bar before today (the local day of the corrected clock).
  virtual bool PreviousClose(const TTableItem& table, double& close) { return false; }
  // Waits until the bars handed to a store that writes them on a thread of its own are written,
  // so that the tables' Unstored lists are the caller's again.
  virtual void Drain() {}
};

class IFeedHost : public IOutputHost {
 public:
  virtual const platform::TLocaleSettings& Locale() const = 0;
  // A localised error message of a screen section (number and insert); never holds a secret.
  virtual void ShowError(std::string_view section, int number, std::string_view insert) = 0;
  // A localised warning the user confirms (OK true, Cancel false); hosts without a window say no.
  virtual bool AskWarning(std::string_view section, int number, std::string_view insert) {
    return false;
  }
  // The same text in the status bar instead of a box, for news that needs no answer (a feed lost
  // its connection or has it back): red, or green when `good`.
  virtual void ShowStatus(std::string_view section, int number, std::string_view insert,
                          bool good) {}
  // A localised hint of a screen section (a note, no answer needed).
  virtual void ShowHint(std::string_view section, int number) {}
  virtual TTimerPool& Timers() = 0;
  virtual IBarStore& BarStore() = 0;
  virtual IQuoteGrid* QuoteGrid() { return nullptr; }
  // The run's language file (feed names in [FeedNames]); empty: the names of feeds.ini.
  virtual std::string LanguageFile() const { return {}; }
  // Where the user's password protection key lives (empty: the per-user default).
  virtual std::string SecretKeyPath() const { return {}; }
};

}  // namespace qavix
