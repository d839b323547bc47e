#include "app/time/utc_date_time.h"

#include "app/commons.h"

#include <cmath>
#include <ctime>

namespace qavix {

namespace {
constexpr double kSecondsPerDay = 86400.0;
}  // namespace

TUTCDateTime::TUTCDateTime(platform::EventLoop& loop, const WallClock& wall)
    : loop_(loop), wall_(wall) {}

std::int32_t TUTCDateTime::ZoneBiasAt(WallTime at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  return static_cast<std::int32_t>(-local.tm_gmtoff);
}

double TUTCDateTime::LocalDateTime(WallTime at) {
  double unixSeconds = std::chrono::duration<double>(at.time_since_epoch()).count();
  return kEpoch + (unixSeconds - ZoneBiasAt(at)) / kSecondsPerDay;
}

void TUTCDateTime::BeginInitialise(const std::string& server, platform::Duration timeout,
                                   std::function<void()> done) {
  server_ = server;
  zoneBias_ = ZoneBiasAt(wall_.now());
  sntp_ = std::make_unique<SntpClient>(loop_, wall_);
  sntp_->query(server, timeout, [this, done = std::move(done)](const SntpResult& result) {
    ApplyAnswer(result);  // the client has closed its socket: there is no second query
    Tick();
    if (done) done();
  });
}

void TUTCDateTime::Initialise(const std::string& server, platform::Duration timeout) {
  bool over = false;
  BeginInitialise(server, timeout, [&over] { over = true; });
  // The time-out timer ends the query; the extra second only guards against a stuck loop.
  if (!loop_.pumpUntil([&over] { return over; }, timeout + platform::Duration(1000))) {
    sntp_->cancel();  // a manual clock that nobody moves: give up without an answer
    ApplyAnswer(SntpResult{false, 0, 0, 0, "no answer from " + server});
    Tick();
  }
}

void TUTCDateTime::ApplyAnswer(const SntpResult& result) {
  synchronised_ = result.answered;
  queryError_ = result.error;
  if (!result.answered) {
    direction_ = 0;
    difference_ = kNoAnswer;
    return;
  }
  // Whole seconds between the clocks, rounded so that 89.9996 s of network jitter still reads 90.
  const double seconds = std::round(std::fabs(result.offsetSeconds));
  direction_ = seconds == 0 ? 0 : (result.offsetSeconds > 0 ? 1 : -1);
  difference_ = direction_ * static_cast<std::int32_t>(std::min(seconds, 2.0e9));
}

void TUTCDateTime::Tick() {
  const WallTime wall = wall_.now();
  double local = LocalDateTime(wall);
  correctedNow_ = synchronised_ ? local + difference_ / kSecondsPerDay : local;
  currentMinuteKey_ = TCommons::MinuteKey(correctedNow_);
  utcNow_ = correctedNow_ + zoneBias_ / kSecondsPerDay;
  for (const auto& listener : listeners_) listener(correctedNow_, utcNow_);
}

}  // namespace qavix
