// TGlobal: the one object that owns the services of a run (TCommons, TQavixApplication, the time
// source, and whatever later start-up steps add) and runs the start-up.
//
// Start-up seam. Start() runs the steps below in order. Steps marked "hook" do nothing of their
// own: the modules that own them register a hook for that stage before Start(), and hooks of one
// stage run in the order they were added. A hook returns false when its step failed; the start
// goes on with the next steps (each failure is in the report and in the run log) and Start()
// returns false at the end.
//
//   Seed       copy missing shipped data files into the home (never overwrites)
//   Commons    steps 2-4: separator lookup, TGlobal reachable, TCommons wired
//   Application step 5: paths, language, feed lists, folders, reserved table names
//   Version    step 6: "1.0.1.1"
//   Locale     step 7: the locale settings given in TStartupOptions are in force
//   TimeService  hook, step 8: the time service (app/time) calls SetTimeSource(...)
//   Timers     hook, step 9: the main window's timers and pages (app/ui)
//   Database   hook, step 10: open or create db.db59, TCommons::SetDatabase, table refresh
//   DdeServer  hook, step 11: register the DDE services configured in the database
//   Captions   hook, step 12: window height and language texts (app/ui)
//   Environment step 13: the start folder of the file-open dialog (the user's home folder)
//   StatusVersion step 14: status panel 3 = caption FrmCore/3 + " " + version
//
// Example (app/time):  global.AddStartupHook(TStartupStage::TimeService, "time service",
//     [](TGlobal& g, TStartupReport& r) { g.SetTimeSource(std::make_unique<TUTCDateTime>(g)); ...
//     });
// Objects that later steps create and that must live as long as the run (the database, the DDE
// manager, table items) can be handed to Adopt(); they are destroyed in reverse order, before
// the services above.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/commons.h"
#include "app/qavix_application.h"
#include "app/time_source.h"
#include "app/ui_services.h"
#include "platform/locale/locale_settings.h"
#include "platform/loop/event_loop.h"

namespace qavix {

enum class TStartupStage {
  Seed,
  Commons,
  Application,
  Version,
  Locale,
  TimeService,
  Timers,
  Database,
  DdeServer,
  Captions,
  Environment,
  StatusVersion,
};
const char* StageName(TStartupStage stage);

// What the start did, one line per step or hook; failures marked.
struct TStartupReport {
  struct Entry {
    TStartupStage stage;
    bool ok;
    std::string text;
  };
  std::vector<Entry> entries;
  void Add(TStartupStage stage, std::string text, bool ok = true) {
    entries.push_back({stage, ok, std::move(text)});
  }
  bool ok() const;
  std::string Text() const;  // "stage: text" lines, failed ones prefixed with "FAILED "
};

struct TStartupOptions {
  std::string home;      // the Qavix home (required)
  std::string shareDir;  // the shipped data files; "" skips seeding
  platform::TLocaleSettings locale = platform::TLocaleSettings::capture();
  bool trace = false;         // console traces also when standard output is not a terminal
  IUiServices* ui = nullptr;  // nullptr: headless services writing to stderr
  platform::EventLoop* loop = nullptr;  // timers of the status text and timed label
  std::function<double()> localNow;     // the clock of the start stamp (default: the computer's)
  bool automation = false;  // started by an automation client: ends when the last one lets go
};

using TStartupHook = std::function<bool(class TGlobal&, TStartupReport&)>;

class TGlobal {
 public:
  explicit TGlobal(TStartupOptions options);
  ~TGlobal();
  TGlobal(const TGlobal&) = delete;
  TGlobal& operator=(const TGlobal&) = delete;

  void AddStartupHook(TStartupStage stage, std::string name, TStartupHook hook);
  // Runs every step once; false when a step or hook failed (see the report).
  bool Start(TStartupReport& report);

  TCommons& Commons() { return *commons_; }
  TQavixApplication& Application() { return *app_; }
  const ITimeSource& Time() const { return *time_; }
  void SetTimeSource(std::unique_ptr<ITimeSource> time);
  IUiServices& Ui() { return *ui_; }
  platform::EventLoop* Loop() const { return options_.loop; }
  const platform::TLocaleSettings& Locale() const { return options_.locale; }
  const TStartupOptions& Options() const { return options_; }
  // The language list (language file names without ".ini", sorted by name).
  const std::vector<std::string>& Languages() const { return app_->languages; }
  // "," -> "." and "." -> ",": the other decimal separator.
  const std::map<std::string, std::string>& SeparatorLookup() const { return separators_; }

  // Keeps `object` alive until the TGlobal ends; returns it.
  template <class T>
  T* Adopt(std::shared_ptr<T> object) {
    T* raw = object.get();
    adopted_.push_back(std::move(object));
    return raw;
  }

 private:
  TStartupOptions options_;
  std::unique_ptr<IUiServices> ownUi_;
  IUiServices* ui_ = nullptr;
  std::unique_ptr<TCommons> commons_;
  std::unique_ptr<TQavixApplication> app_;
  std::unique_ptr<ITimeSource> time_;
  std::map<std::string, std::string> separators_;
  std::multimap<TStartupStage, std::pair<std::string, TStartupHook>> hooks_;
  std::vector<std::shared_ptr<void>> adopted_;
  bool started_ = false;
};

}  // namespace qavix
