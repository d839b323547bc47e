// A stand-in for the trading platform's client object, the only one there is on Linux. It is a
// component library (class {9F5B9722-E3DE-3B14-A974-977E021C215C}, registered in the registry file
// of the test or with qavix-regsvr) whose interface is declared here on its own, slot by slot, as
// plain pure virtual functions, so that a caller with a wrong slot order hits the wrong slot.
// Every call is recorded (slot, arguments, the out value as it was handed in) and answered with
// the scripted reply of its slot. A test reaches the recorder of the loaded library through the
// export OrvaneStandInRecorder (dlopen of the same path gives the same library).
//
// With $QAVIX_ORVANE_STANDIN_LOG naming a file, each recorded call is also appended to it as a
// line "slot <n> <arguments>", so a user can watch what reaches the client.
//
// Rendering of recorded values: a text as 'text' or null, integers in decimal, numbers with %.17g.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/com/com_string.h"
#include "platform/com/result.h"

namespace orvane_standin {

using platform::com::ComString;
using platform::com::HRESULT;

struct Call {
  int slot = 0;
  std::vector<std::string> args;  // without the out parameter
  std::string preset;             // the out value on entry
};

struct Reply {
  HRESULT hr = 0;
  bool write = true;  // false: the out value is left as it came
  std::int32_t integer = 0;
  double number = 0;
  ComString text;
};

struct Recorder {
  std::vector<Call> calls;
  std::map<int, Reply> replies;  // by slot; a slot without one writes 0, 0.0 or a null text
  HRESULT creationResult = 0;    // a failure code makes creation fail with it
  bool createNothing = false;    // creation succeeds without an object
  bool record = true;            // false: calls are answered but not kept (benchmarks)
  int created = 0;
  int destroyed = 0;
  void Reset() { *this = Recorder{}; }
};

using RecorderFn = Recorder* (*)();
inline constexpr const char* kRecorderSymbol = "OrvaneStandInRecorder";

}  // namespace orvane_standin
