// TTickPath: the program's tick path. It owns the feed registry (feed items, table items with their
// outputs), the output targets (the client programs' targets, set with SetTargets) and the bar store on the quote database, and serves them the program's common
// services: texts and the run log (TCommons), the corrected clock (the time source), the event
// loop, the main window's timer pool and quote grid. When it ends (program end) the current bars
// of every table are stored, so the last minute of a run is not lost.
#pragma once

#include <memory>
#include <string>

#include "feeds/model/database_bar_store.h"
#include "feeds/model/feed_registry.h"

namespace qavix {

class TGlobal;

class TTickPath final : public IFeedHost {
 public:
  // `grid` may be null (no window).
  TTickPath(TGlobal& global, TQuoteDatabase& db, TTimerPool& timers, IQuoteGrid* grid);
  ~TTickPath() override;
  TTickPath(const TTickPath&) = delete;
  TTickPath& operator=(const TTickPath&) = delete;

  TFeedRegistry& Registry() { return registry_; }
  TQuoteDatabase& Database() { return db_; }
  // Rebuilds the table names list; the table items follow every such rebuild.
  void RefreshTables();
  // The targets of the client programs (null entries: no such target).
  void SetTargets(const TOutputTargets& targets) { targets_ = targets; }
  // While on, error messages go to the status bar (red) instead of a box: a feed connected again
  // by itself at start must not stop the user with a box per failed try.
  void SetErrorsToStatus(bool on) { errorsToStatus_ = on; }
  // The target switches as the client screens set them; every output attached later takes them.
  struct TSwitches {
    bool MT4 = false, OrvDLL = false, Elwave = false;
  };
  TSwitches& Switches() { return switches_; }

  // IFeedHost
  platform::EventLoop& Loop() override;
  TDateTime CorrectedNow() const override;
  const std::string& HomeFolder() const override { return home_; }
  const TOutputTargets& Targets() const override { return targets_; }
  void LogFailure(std::string_view sender, std::string_view operation, int step,
                  std::string_view text) override;
  bool TraceEnabled() const override;
  void Trace(std::string_view line) override;
  const platform::TLocaleSettings& Locale() const override;
  void ShowError(std::string_view section, int number, std::string_view insert) override;
  bool AskWarning(std::string_view section, int number, std::string_view insert) override;
  void ShowStatus(std::string_view section, int number, std::string_view insert,
                  bool good) override;
  void ShowHint(std::string_view section, int number) override;
  TTimerPool& Timers() override { return timers_; }
  IBarStore& BarStore() override { return store_; }
  IQuoteGrid* QuoteGrid() override { return grid_; }
  std::string LanguageFile() const override;
  void ApplySwitches(TOutput& output) override {
    output.SendToMT4 = switches_.MT4;
    output.SendToOrvDLL = switches_.OrvDLL;
    output.SendToElwave = switches_.Elwave;
  }

 private:
  TGlobal& global_;
  TQuoteDatabase& db_;
  TTimerPool& timers_;
  IQuoteGrid* grid_;
  std::string home_;
  TDatabaseBarStore store_;
  TOutputTargets targets_;
  TFeedRegistry registry_{*this};
  int tablesListener_ = 0;
  bool errorsToStatus_ = false;
  TSwitches switches_;
};

}  // namespace qavix
