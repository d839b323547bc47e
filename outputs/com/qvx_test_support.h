// Test helpers of the automation server: an event sink that records what it receives, and a
// decoder of packed records that reads the fields at their offsets, apart from the packing code.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"

namespace qavix::qvx_testing {

using namespace platform::com;

class RecordingSink final : public Object<IDispatch> {
 public:
  struct Event {
    DispId id;
    Variant arg;
  };
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId id, InvokeKind, Args args, Variant*) override {
    events.push_back(Event{id, args.empty() ? Variant() : args[0]});
    if (onEvent) onEvent();
    return S_OK;
  }
  std::vector<DispId> Ids() const {
    std::vector<DispId> out;
    for (const auto& e : events) out.push_back(e.id);
    return out;
  }
  std::vector<Event> events;
  std::function<void()> onEvent;
};

inline constexpr std::int64_t kBase = 29953980;  // a minute key divisible by 5

inline std::string Text(const Variant& v) {
  ComString s;
  v.toString(&s);
  return s.str();
}

// Little-endian fields of a byte array.
struct Fields {
  const ByteArray& b;
  std::uint64_t U(std::size_t at, int size) const {
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
    return v;
  }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U(at, 4)); }
  std::int16_t I16(std::size_t at) const { return static_cast<std::int16_t>(U(at, 2)); }
  std::int8_t I8(std::size_t at) const { return static_cast<std::int8_t>(U(at, 1)); }
  std::int64_t I64(std::size_t at) const { return static_cast<std::int64_t>(U(at, 8)); }
  double F64(std::size_t at) const {
    std::uint64_t bits = U(at, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
};

}  // namespace qavix::qvx_testing
