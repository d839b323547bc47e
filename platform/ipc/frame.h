// Frames of the local IPC transport and their incremental decoder.
//
// Wire layout of one frame (all integers little-endian):
//   offset 0  u16  magic 0x5158 ("XQ" on the wire), rejects peers speaking something else
//   offset 2  u16  kind, chosen by the protocol above (DDE, messaging, automation, ...)
//   offset 4  u32  payload length in bytes, at most the decoder's limit
//   offset 8  payload bytes
// A frame with a wrong magic or a payload longer than the limit is malformed: the decoder stops
// for good and the connection carrying it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::ipc {

inline constexpr std::uint16_t kFrameMagic = 0x5158;
inline constexpr std::size_t kFrameHeaderSize = 8;
inline constexpr std::uint32_t kDefaultMaxPayload = 4u << 20;  // 4 MiB

struct Frame {
  std::uint16_t kind = 0;
  std::string payload;
};

// Appends the encoded frame to `out`.
void encodeFrame(std::uint16_t kind, std::string_view payload, std::string& out);

// Turns a byte stream into frames. Holds at most one header plus one payload of the limit, and
// only as much of it as has arrived.
class FrameDecoder {
 public:
  enum class Status { kNeedMore, kFrame, kError };

  explicit FrameDecoder(std::uint32_t maxPayload = kDefaultMaxPayload) : maxPayload_(maxPayload) {}

  // Takes bytes from `data` (up to `size`) and returns how many it consumed; it stops consuming
  // at the end of a complete frame or at an error, so call next() and feed the rest again.
  std::size_t feed(const char* data, std::size_t size);
  // kFrame moves the completed frame into `out` and resets for the next one; kError stays.
  Status next(Frame& out);
  // Why the stream was rejected (empty unless next() returned kError).
  const std::string& error() const { return error_; }
  // Memory held for the frame being received (a partial frame grows with the bytes that came,
  // not with the length its header announces).
  std::size_t held() const { return payload_.capacity(); }

 private:
  std::uint32_t maxPayload_;
  char header_[kFrameHeaderSize] = {};
  std::size_t headerHave_ = 0;
  bool haveHeader_ = false;
  std::uint16_t kind_ = 0;
  std::uint32_t length_ = 0;
  std::string payload_;
  std::string error_;
};

}  // namespace platform::ipc
