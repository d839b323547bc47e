// A stand-in for the TaiPan real-time server object: a component library (class
// {3E5B1C0D-7A2F-4B8E-9C61-0D4F2A7B9E35}, ProgID "Qavix.TaiPanStandIn") whose server gives one
// data stream; the stream records registrations and raises the stream events to its sinks when
// told to. A test reaches the controls of the loaded library through the export
// TaiPanStandInControl (dlopen of the same path gives the same library).
//
// Scripted events: when $QAVIX_TAIPAN_SCRIPT names a file and the calling thread has an event
// loop, the first registration starts firing its lines, one every 200 ms, then from the top again:
//   <Bezahlt|Brief|Geld>;<symbol number>;<Kurs>;<Volume>;<yyyy-mm-dd hh:mm:ss>   or   Status;<n>
// The time of a line is taken as today's when its date is 0000-00-00.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/dispatch.h"

namespace taipan_standin {

struct Control {
  std::vector<std::int32_t> registered;  // (number, flag) pairs flattened: number, flag, ...
  int clears = 0;
  int servers = 0;
  bool noStream = false;           // the server gives no data stream
  bool noConnectionPoint = false;  // the stream offers no point for the events
  // Raises event `id` with `args` to every sink of the latest stream; the number of sinks reached
  // (-1 when there is no stream).
  std::function<int(platform::com::DispId id, platform::com::Args args)> fire;
  void Reset() {
    auto keep = fire;
    *this = Control{};
    fire = keep;
  }
};

using ControlFn = Control* (*)();
inline constexpr const char* kControlSymbol = "TaiPanStandInControl";

}  // namespace taipan_standin
