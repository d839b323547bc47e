// The feeds of the last run connected again (see feed_session.h).
#include "adapters/wiring/feed_session.h"

#include "platform/ini/ini_file.h"

namespace qavix {
namespace {
// Records which feeds are connected and started, and brings them back at the next start. Restore
// makes a TTry for each saved feed, registers a state listener and calls Attempt, which connects
// and then either ends in Finish or schedules itself again on the try's timer. A connection
// reported later reaches Finish through the listener instead. The done flag closes a try on both
// ways, and the quiet callback follows the number of open tries.
constexpr const char* kSection = "FeedSession";
const char* Group(bool endOfDay) { return endOfDay ? "EoD" : "RT"; }
}  // namespace

TFeedSession::TFeedSession(TFeedRegistry& registry, std::function<void(bool)> quiet)
    : registry_(registry), quiet_(std::move(quiet)) {}

std::string TFeedSession::SessionFile() const {
  return registry_.Host().HomeFolder() + "/init/session.ini";
}

bool TFeedSession::RestoreEnabled() const {
  return platform::IniFile(registry_.Host().HomeFolder() + "/init/global.ini")
             .readInteger("Start", "RESTOREFEEDS", 1) != 0;
}

bool TFeedSession::Save(std::string* error) const {
  std::string text = "; The feeds connected (1) and started (2) when Qavix last ended.\n";
  for (bool endOfDay : {false, true}) {
    text += std::string("[") + Group(endOfDay) + "]\n";
    for (const auto& item : registry_.FeedItems())
      if (item->EndOfDay == endOfDay && item->Connected)
        text += item->Code + "=" + (item->Advising ? "2" : "1") + "\n";
  }
  // The whole file is replaced, so a feed that is no longer connected drops out of it.
  return platform::IniFile::writeFileAtomically(SessionFile(), text, error);
}

int TFeedSession::Restore() {
  if (!RestoreEnabled()) return 0;
  platform::IniFile file(SessionFile());
  for (bool endOfDay : {false, true}) {
    for (const auto& [code, state] : file.sectionValues(Group(endOfDay))) {
      if (state != "1" && state != "2") continue;
      auto t = std::make_unique<TTry>(registry_.Host().Loop());
      t->code = code;
      t->endOfDay = endOfDay;
      t->start = state == "2";
      // Held by unique_ptr so that the reference captured by a try's timer stays valid when the
      // vector grows.
      tries_.push_back(std::move(t));
    }
  }
  // Registered before the first Attempt, so that a connection reported during Connect is seen;
  // listening_ keeps a second Restore from adding another listener.
  if (!listening_ && !tries_.empty()) {
    listening_ = true;
    // Adapters that connect later report it here.
    registry_.AddStateListener([this, alive = std::weak_ptr<int>(alive_)](TFeedItem& item) {
      // Must come before any use of this, which may be gone by then.
      if (alive.expired()) return;
      for (auto& t : tries_)
        if (!t->done && t->code == item.Code && t->endOfDay == item.EndOfDay && item.Connected)
          Finish(*t, item);
    });
  }
  for (auto& t : tries_) Attempt(*t);
  UpdateQuiet();
  return static_cast<int>(tries_.size());
}

void TFeedSession::Attempt(TTry& t) {
  if (t.done) return;
  TFeedItem& item = registry_.CreateFeedItem(t.code, t.endOfDay);
  if (!item.Connected) {
    item.LoadSettings();
    item.SetupSymbols();
    t.settings = TReconnectSettings::Read(item.GUIFile);
    SetQuiet(true);  // errors of this try go to the status bar
    item.Connect();
  }
  if (item.Connected) return Finish(t, item);
  if (t.done) return;  // a state listener saw it connected during the call
  t.timer.Schedule(t.settings, [this, &t] {
    Attempt(t);
    UpdateQuiet();
  });
  registry_.Host().ShowStatus(kSection, 1, t.code, false);
}

void TFeedSession::Finish(TTry& t, TFeedItem& item) {
  // Set before StartAdvise, so that a state change reported from within it does not enter Finish
  // again through the listener.
  t.done = true;
  t.timer.Cancel();
  if (t.start && !item.Advising) item.StartAdvise();
  UpdateQuiet();
}

int TFeedSession::Pending() const {
  int n = 0;
  for (const auto& t : tries_) n += t->done ? 0 : 1;
  return n;
}

void TFeedSession::UpdateQuiet() { SetQuiet(Pending() > 0); }

void TFeedSession::SetQuiet(bool on) {
  // Passes on changes only, so repeated attempts do not call the callback again with the same
  // value.
  if (on == quietOn_) return;
  quietOn_ = on;
  if (quiet_) quiet_(on);
}

}  // namespace qavix
