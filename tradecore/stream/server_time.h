// The server's time as Dravel stamps its message-list entries: local time minus the difference
// the host set (ICore::SetServerTimeShift), shared by the whole process.
#pragma once

#include "platform/com/variant.h"

namespace dravel {

void SetServerTimeShift(double shift);
double ServerTimeShift();
platform::com::Date ServerNow();

}  // namespace dravel
