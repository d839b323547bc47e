// Fuzzes what a DDE peer may send: a byte stream cut into frames, each payload decoded as a DDE
// message. Nothing may read past a payload or accept more fields than the format allows.
#include <cstdint>
#include <string_view>

#include "platform/dde/dde_wire.h"
#include "platform/ipc/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  platform::ipc::FrameDecoder decoder(1u << 16);
  platform::ipc::Frame frame;
  platform::dde::Message m;
  // The whole input as one payload, then as a stream of frames.
  if (platform::dde::decodeMessage(std::string_view(bytes, size), m) &&
      m.count > platform::dde::kMaxFields)
    __builtin_trap();
  for (std::size_t pos = 0; pos < size;) {
    pos += decoder.feed(bytes + pos, size - pos);
    auto status = decoder.next(frame);
    if (status == platform::ipc::FrameDecoder::Status::kError) break;
    if (status == platform::ipc::FrameDecoder::Status::kNeedMore) break;
    if (platform::dde::decodeMessage(frame.payload, m)) {
      std::size_t total = 4;
      for (std::size_t i = 0; i < m.count; ++i) total += 4 + m.fields[i].size();
      if (total != frame.payload.size()) __builtin_trap();
    }
  }
  return 0;
}
