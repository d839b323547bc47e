// For benchmarks of the automation server's real-time events in a client: the monotonic clock in
// nanoseconds (the same in every process of the machine) and a sink that hands each OnRTChange
// record to a function.
#pragma once

#include <time.h>

#include <functional>
#include <string>
#include <utility>

#include "outputs/com/qvx_com.h"
#include "outputs/com/qvx_records.h"
#include "platform/com/com.h"

namespace qavix_bench {

inline double MonotonicNs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

class RtRecordSink final : public platform::com::Object<platform::com::IDispatch> {
 public:
  explicit RtRecordSink(std::function<void(const qavix::TRtRec&)> onRecord)
      : onRecord_(std::move(onRecord)) {}
  platform::com::HRESULT GetIDsOfNames(const std::string&, platform::com::DispId*) override {
    return platform::com::DISP_E_UNKNOWNNAME;
  }
  platform::com::HRESULT Invoke(platform::com::DispId id, platform::com::InvokeKind, platform::com::Args args,
                 platform::com::Variant*) override {
    qavix::TRtRec rec;
    const platform::com::ByteArray* b = args.size() == 1 ? args[0].bytes() : nullptr;
    if (id == qavix::kOnRTChange && b && qavix::Unpack(b->data(), b->size(), &rec)) onRecord_(rec);
    return platform::com::S_OK;
  }

 private:
  std::function<void(const qavix::TRtRec&)> onRecord_;
};

}  // namespace qavix_bench
