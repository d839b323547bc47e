// Reconnecting a broker feed by itself: the settings in the feed's GUI.ini and the growing pause.
//
//   [RECONNECT]
//   AUTO=1       ; 1: reconnect and resubscribe after a lost connection; 0: stay disconnected
//   PAUSE=1      ; seconds before the first try; each failed try doubles it ...
//   MAXPAUSE=60  ; ... up to this many seconds
//   SILENCE=30   ; seconds without a word from the peer before it counts as lost; 0: never
//
// Missing keys take these defaults.
#pragma once

#include <functional>
#include <string>

#include "platform/loop/event_loop.h"

namespace qavix {

struct TReconnectSettings {
  bool Auto = true;
  int FirstPause = 1;
  int MaxPause = 60;
  int Silence = 30;
  static TReconnectSettings Read(const std::string& guiFile);
};

class TReconnectTimer {
 public:
  explicit TReconnectTimer(platform::EventLoop& loop) : loop_(loop) {}
  ~TReconnectTimer() { Cancel(); }
  TReconnectTimer(const TReconnectTimer&) = delete;
  TReconnectTimer& operator=(const TReconnectTimer&) = delete;

  // Runs `retry` after the current pause and doubles the pause for the next time (up to the
  // maximum). Returns the pause in seconds.
  int Schedule(const TReconnectSettings& settings, std::function<void()> retry);
  void Cancel();
  // A connection held: the next loss starts again with the first pause.
  void Reset() { pause_ = 0; }
  bool Pending() const { return timer_ != 0; }

 private:
  platform::EventLoop& loop_;
  platform::EventLoop::TimerId timer_ = 0;
  int pause_ = 0;  // seconds of the next pause; 0: the first one
};

}  // namespace qavix
