// The per-table output dispatcher (file layout and target order in output.h).
#include <filesystem>

#include "app/commons.h"
#include "feeds/output/output.h"

#include <algorithm>

#include "platform/ini/ini_file.h"
#include "quotes/db/compression.h"

namespace qavix {

namespace {
constexpr platform::Duration kEoPInterval{1000};
constexpr std::string_view kTraceNames[] = {"", "", "Output.SendToOrvDLL ", "Output.SendToMT4 ",
                                            "Output.SendToW59 ", "", ""};
constexpr std::string_view kSlotNames[] = {"DDE",    "COM",       "OrvDLL",   "MT4",
                                           "W59",    "AmiBroker", "COMAskBid"};
}  // namespace

TOutput::~TOutput() { SetEoPTimer(false); }

void TOutput::ResetOutput(const std::string& tableName, std::int32_t tableIndex) {
  if (Loaded) return;
  Section = tableName;
  Active = false;
  IniFileName = host_.HomeFolder() + "/init/output.ini";
  // SendToDDE and DDEItems stay: they belong to the DDE clients connected now, which the DDE
  // server adds and drops, and a feed symbol attached later must not cut those clients off.
  SendToCOM = SendToOrvDLL = SendToMT4 = SendToElwave = false;
  host_.ApplySwitches(*this);
  LoadSettings();
  if (!HasBar) {
    HasBar = true;
    Bar.Compression = Compression;
    Bar.Symbol = tableName;
    Init(Bar, nullptr, host_.CorrectedNow());
    Bar.TableIndex = tableIndex;  // after Init, which clears it
  }
  LagSeconds = ClockSeconds = LastEoPBarEnd = 0;
}

void TOutput::LoadSettings() {
  if (Loaded) return;
  platform::IniFile ini(IniFileName);
  auto read = [&](std::string_view key) {
    return static_cast<std::int32_t>(std::clamp<long long>(ini.readInteger(Section, key, 0),
                                                           INT32_MIN, INT32_MAX));
  };
  Active = read("Active") == 1;
  UTCDiff = read("UTCDiff");
  Compression = std::max(0, read("Compression"));  // a negative length builds no bar
  Mode = read("Mode") == kModeEoP ? kModeEoP : kModeRT;
  if (Mode == kModeEoP) SetEoPTimer(true);
  Loaded = true;
}

bool TOutput::SaveSettings(std::string* error) {
  // A home made without the window (import, replay) may have no init/ yet.
  std::error_code ec;
  const auto folder = std::filesystem::path(IniFileName).parent_path();
  if (!std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directory(folder, ec)) {
    if (error) *error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  platform::IniFile ini(IniFileName);
  bool ok = ini.writeString(Section, "Active", Active ? "1" : "0", error) &&
            ini.writeInteger(Section, "UTCDiff", UTCDiff, error) &&
            ini.writeInteger(Section, "Compression", Compression, error) &&
            ini.writeInteger(Section, "Mode", Mode, error);
  SetEoPTimer(Mode == kModeEoP);
  return ok;
}

void TOutput::SetEoPTimer(bool on) {
  if (on && eopTimer_ == 0) {
    eopTimer_ = host_.Loop().startTimer(kEoPInterval, true, [this] { EoPTick(); });
  } else if (!on && eopTimer_ != 0) {
    host_.Loop().stopTimer(eopTimer_);
    eopTimer_ = 0;
  }
}

void TOutput::SendQuote() {
  Bar.Compression = Compression;
  const TDateTime now = host_.CorrectedNow();
  // A tick of a later period before the timer sent the finished bar: that bar goes out first.
  if (Mode == kModeEoP && Compression > 0 && Bar.Source && Bar.LastSourceMinutes != 0 &&
      PeriodEndOf(Bar.Source->Minutes, Compression) > Bar.PeriodEnd)
    SendEoP();
  Update(Bar, now);
  if (Compression > 0 && Bar.Source) {
    ClockSeconds = TCommons::UnixSeconds(Bar.LastTick);
    LagSeconds = TCommons::UnixSeconds(now) - ClockSeconds;
    if (Mode == kModeRT) Dispatch(false);
  }
  if (SendToCOM) Call(kCOMAskBid, host_.Targets().COMAskBid, "SendQuote");
}

void TOutput::EoPTick() {
  if (ClockSeconds == 0) return;
  ++ClockSeconds;
  // The bar holds its last minute too: it is finished once that minute has passed.
  if (ClockSeconds - LagSeconds >= (static_cast<std::int64_t>(Bar.PeriodEnd) + 1) * 60)
    SendEoP();
}

void TOutput::SendEoP() {
  if (Bar.PeriodEnd == LastEoPBarEnd || Compression <= 0) return;
  Dispatch(true);
  LastEoPBarEnd = Bar.PeriodEnd;
}

void TOutput::Dispatch(bool endOfPeriod) {
  const TOutputTargets& t = host_.Targets();
  const std::string_view op = endOfPeriod ? "SendEoP" : "SendQuote";
  if (SendToDDE) Call(kDDE, t.DDE, op);
  if (SendToCOM) Call(kCOM, t.COM, op);
  if (SendToOrvDLL) Call(kOrvDLL, t.OrvDLL, op);
  if (SendToMT4) Call(kMT4, t.MT4, op);
  if (SendToW59) Call(kW59, t.W59, op);
  if (!endOfPeriod && SendToAmiBroker) Call(kAmiBroker, t.AmiBroker, op);
}

void TOutput::Call(TargetSlot slot, TOutputTarget* target, std::string_view operation) {
  if (!target) return;
  if (!kTraceNames[slot].empty() && host_.TraceEnabled()) {
    host_.Trace(std::string(kTraceNames[slot]) + (slot == kOrvDLL ? Section : Bar.Symbol));
  }
  error_.clear();
  if (target->SendBar(*this, &error_)) {
    if (!lastFailure_[slot].empty()) lastFailure_[slot].clear();
    return;
  }
  if (error_.empty()) error_ = "failed";
  if (error_ == lastFailure_[slot]) return;  // the same failure again: logged already
  lastFailure_[slot] = error_;
  host_.LogFailure("TOutput", operation, slot + 1,
                   std::string(kSlotNames[slot]) + " " + Section + ": " + error_);
}

}  // namespace qavix
