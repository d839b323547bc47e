// TOutput: the output settings and target switches of one table, its compressed bar, and the
// dispatch of that bar to the client targets, at once on every quote ("RT") or once per finished
// period ("EoP").
//
// init/output.ini (below the Qavix home), one section per table name:
//   [<table>]
//   Active=1        ; 0 off, 1 on
//   UTCDiff=0       ; hours, -23..23, only stored and reported
//   Compression=5   ; bar length in minutes; 0 = no bar is built or sent
//   Mode=0          ; 0 "RT", 1 "EoP"
// Missing file, section or key: 0.
//
// Targets are called in a fixed order: DDE, COM, bridge, MT4, Wave59 and (RT only) AmiBroker;
// then, in both modes, the COM ask/bid broadcast. A target that fails is logged (once until it
// succeeds again) and the others still receive the bar.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/event_loop.h"
#include "quotes/records/quote_records.h"

namespace qavix {

class TOutput;

// One client program the bars of every table go to.
class TOutputTarget {
 public:
  virtual ~TOutputTarget() = default;
  // Hands over output.Bar; false with *error when the target could not take it.
  virtual bool SendBar(TOutput& output, std::string* error) = 0;
};

// The targets of the program; a null entry is a target that does not exist (always off).
struct TOutputTargets {
  TOutputTarget* DDE = nullptr;        // DDE server items
  TOutputTarget* COM = nullptr;        // COM real-time broadcast
  TOutputTarget* OrvDLL = nullptr;     // trading platform bridge
  TOutputTarget* MT4 = nullptr;        // MT4 history writer
  TOutputTarget* W59 = nullptr;        // Wave59 writer
  TOutputTarget* AmiBroker = nullptr;  // AmiBroker real-time line (RT only)
  TOutputTarget* COMAskBid = nullptr;  // COM ask/bid broadcast (every quote, both modes)
};

// What the outputs need from the program.
class IOutputHost {
 public:
  virtual ~IOutputHost() = default;
  virtual platform::EventLoop& Loop() = 0;
  virtual TDateTime CorrectedNow() const = 0;  // the time service's corrected local now
  virtual const std::string& HomeFolder() const = 0;
  virtual const TOutputTargets& Targets() const = 0;
  virtual void LogFailure(std::string_view sender, std::string_view operation, int step,
                          std::string_view text) = 0;
  // Console trace; lines are only built while it is enabled.
  virtual bool TraceEnabled() const { return false; }
  virtual void Trace(std::string_view line) {}
  // The program-wide target switches (MT4, bridge, Elwave) that an output attached to its table
  // takes over, so that a table a feed attaches after the user switched a target on gets it too.
  virtual void ApplySwitches(TOutput& output) {}
};

// One DDE server item fed from a table.
struct TDDERecord {
  std::string Connection, Server, Topic, Item;
  std::int32_t ValueIx = 0;
  std::int32_t RelationIx = 0;
  std::int32_t DateFormatIx = 0;
};

class TOutput {
 public:
  enum Mode : std::int32_t { kModeRT = 0, kModeEoP = 1 };

  explicit TOutput(IOutputHost& host) : host_(host) {}
  ~TOutput();
  TOutput(const TOutput&) = delete;
  TOutput& operator=(const TOutput&) = delete;

  // Nothing while Loaded; else clears the switches (Wave59, AmiBroker and the DDE server's client
  // records keep theirs), reloads the settings and creates the bar on first use.
  void ResetOutput(const std::string& tableName, std::int32_t tableIndex);
  void LoadSettings();
  // Writes the four keys; false with *error when output.ini cannot be written.
  bool SaveSettings(std::string* error = nullptr);
  // After every quote the table accepted (its one-minute bar already updated).
  void SendQuote();
  // The one-second tick of EoP mode (run by the output's own timer).
  void EoPTick();
  void SendEoP();

  std::string IniFileName;
  std::string Section;
  bool Active = false;
  bool Loaded = false;
  std::int32_t UTCDiff = 0;
  std::int32_t Mode = kModeRT;
  std::int32_t Compression = 0;
  bool SendToDDE = false;
  std::vector<TDDERecord> DDEItems;
  bool SendToCOM = false;
  bool SendToOrvDLL = false;
  bool SendToW59 = false;
  bool SendToAmiBroker = false;
  bool SendToMT4 = false;
  bool SendToElwave = false;
  TCompressedQuote Bar;
  bool HasBar = false;
  // Seconds in 64 bits: Unix seconds leave 32 bits in January 2038.
  std::int64_t LagSeconds = 0;
  std::int64_t ClockSeconds = 0;
  std::int32_t LastEoPBarEnd = 0;
  bool EoPTimerRunning() const { return eopTimer_ != 0; }

 private:
  enum TargetSlot { kDDE, kCOM, kOrvDLL, kMT4, kW59, kAmiBroker, kCOMAskBid, kSlots };
  void Dispatch(bool endOfPeriod);
  void Call(TargetSlot slot, TOutputTarget* target, std::string_view operation);
  void SetEoPTimer(bool on);

  IOutputHost& host_;
  platform::EventLoop::TimerId eopTimer_ = 0;
  std::string error_;                           // reused for target failures
  std::array<std::string, kSlots> lastFailure_;  // a failure is logged once until a success
};

}  // namespace qavix
