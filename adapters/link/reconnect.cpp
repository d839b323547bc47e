// Reconnect settings and the growing pause (see reconnect.h).
#include "adapters/link/reconnect.h"

#include <algorithm>

#include "platform/ini/ini_file.h"

namespace qavix {

// Read turns the text of GUI.ini into bounded seconds, and Schedule and Cancel keep at most one
// retry timer running on the loop. The pause outlives each timer, and Cancel leaves it alone, so
// only Reset goes back to the first pause.
TReconnectSettings TReconnectSettings::Read(const std::string& guiFile) {
  platform::IniFile gui(guiFile);
  TReconnectSettings s;
  s.Auto = gui.readInteger("RECONNECT", "AUTO", 1) != 0;
  s.FirstPause = static_cast<int>(std::clamp<long long>(gui.readInteger("RECONNECT", "PAUSE", 1), 1, 3600));
  // FirstPause is the lower bound, so PAUSE=10 with MAXPAUSE=5 gives a maximum of 10.
  s.MaxPause = static_cast<int>(
      std::clamp<long long>(gui.readInteger("RECONNECT", "MAXPAUSE", 60), s.FirstPause, 3600));
  s.Silence = static_cast<int>(std::clamp<long long>(gui.readInteger("RECONNECT", "SILENCE", 30), 0, 3600));
  return s;
}

int TReconnectTimer::Schedule(const TReconnectSettings& settings, std::function<void()> retry) {
  Cancel();
  const int pause = pause_ == 0 ? settings.FirstPause : std::min(pause_, settings.MaxPause);
  pause_ = std::min(pause * 2, settings.MaxPause);
  timer_ = loop_.startTimer(platform::Duration(pause * 1000LL), false, [this, retry = std::move(retry)] {
    // Zeroed before the call, so that retry may schedule again.
    timer_ = 0;
    retry();
  });
  return pause;
}

void TReconnectTimer::Cancel() {
  if (timer_) loop_.stopTimer(timer_);
  timer_ = 0;
}

}  // namespace qavix
