// The program's tick path on its common services (see tick_path.h).
#include "feeds/wiring/tick_path.h"

#include "app/global.h"

namespace qavix {

// Connects the feed registry to the program: calls from the feed side are passed on to the shared
// services, and table name changes in the database are passed to the registry. The home folder
// loses its trailing slashes, but a lone "/" stays.
TTickPath::TTickPath(TGlobal& global, TQuoteDatabase& db, TTimerPool& timers, IQuoteGrid* grid)
    : global_(global), db_(db), timers_(timers), grid_(grid),
      home_(global.Options().home),
      store_(db, [this] { return CorrectedNow(); }, global.Loop()) {
  while (home_.size() > 1 && home_.back() == '/') home_.pop_back();
  // Every refresh of the table names (a table imported, created or deleted on a screen) rebuilds
  // the table items.
  tablesListener_ = db_.AddTablesChanged([this] { registry_.SetTables(db_.TableNames()); });
  // Must follow the registration of the listener, which puts the first set of names into the
  // registry.
  RefreshTables();
}

TTickPath::~TTickPath() {
  // The listener captures this, so it has to go while the object still exists. The bars are stored
  // here because registry_ and store_ are alive until the body ends.
  db_.RemoveTablesChanged(tablesListener_);
  registry_.StoreCurrentBars();
}

void TTickPath::RefreshTables() { db_.RefreshTables(); }

platform::EventLoop& TTickPath::Loop() { return *global_.Loop(); }

TDateTime TTickPath::CorrectedNow() const {
  // A corrected time of zero or below counts as not available, and the local clock stands in.
  const double now = global_.Time().CorrectedNow();
  return now > 0 ? now : platform::LocalNow();
}

void TTickPath::LogFailure(std::string_view sender, std::string_view operation, int step,
                           std::string_view text) {
  global_.Commons().LogError(sender, operation, text, step);
}

bool TTickPath::TraceEnabled() const { return global_.Commons().TraceEnabled(); }

void TTickPath::Trace(std::string_view line) { global_.Commons().Trace(line); }

const platform::TLocaleSettings& TTickPath::Locale() const { return global_.Locale(); }

void TTickPath::ShowError(std::string_view section, int number, std::string_view insert) {
  // Shown in red through ShowStatus, so the caller is not held up.
  if (errorsToStatus_) return ShowStatus(section, number, insert, false);
  global_.Commons().ShowError(section, number, insert);
}

// Not affected by errorsToStatus_, since the caller needs an answer.
bool TTickPath::AskWarning(std::string_view section, int number, std::string_view insert) {
  return global_.Commons().AskWarning(section, number, insert);
}

void TTickPath::ShowStatus(std::string_view section, int number, std::string_view insert,
                           bool good) {
  TCommons& c = global_.Commons();
  c.ShowStatus(TCommons::FormatMessage(c.GetErrorText(section, number), insert),
               good ? kColourGreen : kColourRed);
}

std::string TTickPath::LanguageFile() const { return global_.Application().languageFile; }

void TTickPath::ShowHint(std::string_view section, int number) {
  global_.Commons().ShowHint(section, number);
}

}  // namespace qavix
