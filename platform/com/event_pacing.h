// Paced events. A sink that forwards events to another process tells when its reader is behind,
// so that a long answer (a history of thousands of bars) is produced as fast as the client reads
// it, never piled up unread, and the reply to the client's call waits until the answer is
// complete (the client still sees every event of a call before its reply). Sinks in this process
// take every event at once. Loop thread of the owning object only.
#pragma once

#include <functional>

#include "platform/com/connection_point.h"

namespace platform::com {

struct IEventPacer : IUnknown {
  static constexpr Guid kIid = guid("{B0EEDA24-9325-46B5-9C1C-84DFED14676E}");
  using Base = IUnknown;
  // True while the reader has more than a few hundred events unread, or is gone.
  virtual bool Backlogged() = 0;
  // Runs `fn` once, on the loop, when the reader has caught up (true) or is gone (false).
  virtual void WhenDrained(std::function<void(bool open)> fn) = 0;
  // While held (counted), the reply to the client's current call waits.
  virtual void HoldReply() = 0;
  virtual void LetReplyGo() = 0;
};

// Fires to `sink` the events that `next` makes: each call of next fires one (or a few) and says
// whether there were any left. To a paced sink only as fast as its reader takes them; `done`
// runs after the last one, or once the sink has gone.
using NextEvent = std::function<bool(const ComPtr<IUnknown>& sink)>;
void fireStream(ComPtr<IUnknown> sink, NextEvent next, std::function<void()> done = {});

}  // namespace platform::com
