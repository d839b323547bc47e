// Where Qavix reads "now": the time service (TUTCDateTime, app/time) once it is started; before
// that, and in a run without it, the computer's own clock (TLocalClockTime, unsynchronised).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/locale/date_time.h"

namespace qavix {

class ITimeSource {
 public:
  virtual ~ITimeSource() = default;
  virtual double CorrectedNow() const = 0;  // local date-time, corrected by the time server
  virtual double UtcNow() const = 0;
  virtual std::int64_t CurrentMinuteKey() const = 0;
  virtual bool Synchronised() const = 0;
  virtual int Difference() const = 0;  // server - local in seconds; -999999999 without a server
};

// The computer's clock as it is (no time server asked). The clocks can be injected for tests.
class TLocalClockTime final : public ITimeSource {
 public:
  TLocalClockTime() : local_(platform::LocalNow), utc_(platform::UtcNow) {}
  TLocalClockTime(std::function<double()> local, std::function<double()> utc)
      : local_(std::move(local)), utc_(std::move(utc)) {}
  double CorrectedNow() const override { return local_(); }
  double UtcNow() const override { return utc_(); }
  std::int64_t CurrentMinuteKey() const override;
  bool Synchronised() const override { return false; }
  int Difference() const override { return -999999999; }

 private:
  std::function<double()> local_, utc_;
};

}  // namespace qavix
