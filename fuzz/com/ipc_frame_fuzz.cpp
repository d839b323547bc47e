// Fuzz target for the IPC frame decoder: arbitrary bytes, fed in pieces whose sizes come from the
// input itself, must yield frames within the limit or a clean error, never a crash.
#include <cstddef>
#include <cstdint>

#include "platform/ipc/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t chunk = 1 + data[0] % 17;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  std::size_t left = size - 1;
  platform::ipc::FrameDecoder decoder(4096);
  platform::ipc::Frame frame;
  std::size_t pos = 0;
  while (pos < left) {
    std::size_t n = decoder.feed(bytes + pos, std::min(chunk, left - pos));
    pos += n;
    auto status = decoder.next(frame);
    if (status == platform::ipc::FrameDecoder::Status::kError) break;
    if (status == platform::ipc::FrameDecoder::Status::kFrame && frame.payload.size() > 4096)
      __builtin_trap();
    if (n == 0 && status == platform::ipc::FrameDecoder::Status::kNeedMore) __builtin_trap();
  }
  return 0;
}
