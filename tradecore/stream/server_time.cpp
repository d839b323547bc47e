// The process's server time shift (see server_time.h).
#include "tradecore/stream/server_time.h"

#include <atomic>

#include "platform/locale/date_time.h"

namespace dravel {

namespace {
std::atomic<double> gShift{0};
}

void SetServerTimeShift(double shift) { gShift = shift; }
double ServerTimeShift() { return gShift; }
platform::com::Date ServerNow() { return {platform::LocalNow() - gShift}; }

}  // namespace dravel
