// TGlobal: ownership of the run's services and the start-up steps (order in global.h).
#include "app/global.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "app/home.h"

namespace qavix {

// The names are string literals, so the pointers stay valid for the whole run. A new stage needs a
// case here, or reports show "?" for it.
const char* StageName(TStartupStage stage) {
  switch (stage) {
    case TStartupStage::Seed:
      return "seed";
    case TStartupStage::Commons:
      return "commons";
    case TStartupStage::Application:
      return "application";
    case TStartupStage::Version:
      return "version";
    case TStartupStage::Locale:
      return "locale";
    case TStartupStage::TimeService:
      return "time service";
    case TStartupStage::Timers:
      return "timers";
    case TStartupStage::Database:
      return "database";
    case TStartupStage::DdeServer:
      return "dde server";
    case TStartupStage::Captions:
      return "captions";
    case TStartupStage::Environment:
      return "environment";
    case TStartupStage::StatusVersion:
      return "status version";
  }
  return "?";
}

// An empty report counts as success.
bool TStartupReport::ok() const {
  for (const auto& e : entries) {
    if (!e.ok) return false;
  }
  return true;
}

// A failed entry of the Database stage with the text "db failed" becomes "FAILED database: db
// failed".
std::string TStartupReport::Text() const {
  std::string out;
  for (const auto& e : entries) {
    out += e.ok ? "" : "FAILED ";
    out += StageName(e.stage);
    out += ": ";
    out += e.text;
    out += '\n';
  }
  return out;
}

// Builds the services without running any step, so hooks can still be added before Start(). The UI
// is settled first because TCommons is given a reference to it; a UI passed in the options is not
// owned and must outlive this object.
TGlobal::TGlobal(TStartupOptions options) : options_(std::move(options)) {
  if (!options_.localNow) options_.localNow = platform::LocalNow;
  ui_ = options_.ui;
  if (!ui_) {
    ownUi_ = std::make_unique<THeadlessUiServices>(&std::cerr);
    ui_ = ownUi_.get();
  }
  commons_ = std::make_unique<TCommons>(options_.locale, *ui_);
  app_ = std::make_unique<TQavixApplication>();
  time_ = std::make_unique<TLocalClockTime>();
}

TGlobal::~TGlobal() {
  while (!adopted_.empty()) adopted_.pop_back();  // last adopted, first gone
  // The time source is declared after commons_ and so is destroyed before it; clearing both
  // pointers here keeps commons_ from holding one to an object that is gone.
  commons_->SetDatabase(nullptr);
  commons_->SetTimeSource(nullptr);
}

// A null source is ignored, so time_ is never empty and Time() can dereference it. The assignment
// destroys the previous source, so a reference taken from Time() earlier must not be used after
// this call.
void TGlobal::SetTimeSource(std::unique_ptr<ITimeSource> time) {
  if (!time) return;
  time_ = std::move(time);
  commons_->SetTimeSource(time_.get());
}

// A multimap inserts an equal key after those already there, which gives the order of adding
// within a stage. Start() looks a stage up when it reaches it, so a hook added for a stage already
// passed does not run.
void TGlobal::AddStartupHook(TStartupStage stage, std::string name, TStartupHook hook) {
  hooks_.emplace(stage, std::make_pair(std::move(name), std::move(hook)));
}

bool TGlobal::Start(TStartupReport& report) {
  // The flag is set before the first step, so a start that had failures cannot be repeated on the
  // same object either.
  if (started_) {
    report.Add(TStartupStage::Commons, "already started", false);
    return false;
  }
  started_ = true;
  const std::string& home = options_.home;
  auto runHooks = [&](TStartupStage stage) {
    auto [from, to] = hooks_.equal_range(stage);
    // Relies on the enumerators from TimeService to Captions being exactly the hook-only stages.
    // Placing a new stage between them changes what is reported here as well as the stage numbers
    // in the run log.
    if (from == to && stage >= TStartupStage::TimeService && stage <= TStartupStage::Captions) {
      report.Add(stage, "nothing registered");
    }
    for (auto it = from; it != to; ++it) {
      // The entry count shows whether the hook reported anything itself. A successful hook that
      // did gets no extra line; a failed one does in either case, so its failure is sure to reach
      // report.ok().
      const std::size_t before = report.entries.size();
      bool ok = it->second.second(*this, report);
      if (report.entries.size() == before || !ok) {
        report.Add(stage, it->second.first + (ok ? " done" : " failed"), ok);
      }
      if (!ok) commons_->LogError("TGlobal", "Start", it->second.first, static_cast<int>(stage));
    }
  };

  // Seed the home with the shipped data files (missing files only).
  runHooks(TStartupStage::Seed);
  // Seeding comes before Application so that the language files and feed list read there already
  // exist on a first start. Errors become failed entries, but the start goes on.
  if (!options_.shareDir.empty()) {
    TSeedResult seed = SeedHome(home, options_.shareDir);
    report.Add(TStartupStage::Seed,
               std::to_string(seed.copied.size()) + " file(s) copied from " + options_.shareDir);
    for (const auto& e : seed.errors) report.Add(TStartupStage::Seed, e, false);
  }

  // Steps 2-4: the separator lookup, TGlobal reachable, TCommons wired to the run.
  separators_ = {{",", "."}, {".", ","}};
  // The loop may be null, as it is by default in the options.
  commons_->SetEventLoop(options_.loop);
  commons_->SetTimeSource(time_.get());
  commons_->SetTraceEnabled(options_.trace || ::isatty(STDOUT_FILENO));
  runHooks(TStartupStage::Commons);

  // Step 5: the application object.
  app_->Initialize(home, *commons_, options_.localNow());
  // Initialize() has filled the fields reported below. It took the clock's value once, so the
  // start stamp and the log file name agree.
  report.Add(TStartupStage::Application, "home " + app_->programFolder);
  report.Add(TStartupStage::Application,
             "start stamp " + app_->startStamp + ", run log " + app_->logFile);
  std::string langs;
  // Joins with ", " only from the second name on: de and en give "languages [de, en], index 0 ->
  // de".
  for (const auto& l : app_->languages) langs += (langs.empty() ? "" : ", ") + l;
  report.Add(TStartupStage::Application, "languages [" + langs + "], index " +
                                             std::to_string(app_->languageIndex) + " -> " +
                                             app_->languageCode);
  std::string created;
  for (const auto& f : app_->createdFolders) created += (created.empty() ? "" : ", ") + f;
  report.Add(TStartupStage::Application, std::to_string(app_->createdFolders.size()) +
                                             " folder(s) created" +
                                             (created.empty() ? "" : ": " + created));
  report.Add(TStartupStage::Application,
             std::to_string(app_->rtFeedCodes.size()) + " real-time and " +
                 std::to_string(app_->eodFeedCodes.size()) + " end-of-day feed(s)");
  runHooks(TStartupStage::Application);

  // Step 6: the version.
  app_->SetVersion();
  report.Add(TStartupStage::Version, app_->version);
  runHooks(TStartupStage::Version);

  // Step 7: the locale settings.
  const auto& loc = options_.locale;
  report.Add(TStartupStage::Locale, std::string("decimal '") + loc.decimalSeparator + "', date " +
                                        loc.shortDateFormat + ", time " + loc.timeFormat);
  runHooks(TStartupStage::Locale);

  // Steps 8-12 belong to the time service, the main window, the database and the DDE server.
  for (auto stage : {TStartupStage::TimeService, TStartupStage::Timers, TStartupStage::Database,
                     TStartupStage::DdeServer, TStartupStage::Captions}) {
    // A failed stage does not stop the later ones, so a hook cannot take for granted that an
    // earlier stage succeeded.
    runHooks(stage);
  }

  // Step 13: the file-open dialog starts in the user's home folder.
  if (const char* h = std::getenv("HOME")) app_->fileDialogFolder = h;
  runHooks(TStartupStage::Environment);

  // Step 14: the version in the fourth status panel.
  ui_->SetStatusPanel(3, commons_->GetCaption("FrmCore", "3") + " " + app_->version, kColourBlack);
  runHooks(TStartupStage::StatusVersion);

  commons_->Trace("Qavix " + app_->version + " started in " + app_->programFolder);
  // Judges the whole report, so failed entries the caller had put in it before the call count too.
  return report.ok();
}

}  // namespace qavix
