// Frame encoding and the incremental frame decoder (layout in frame.h).
#include "platform/ipc/frame.h"

#include <algorithm>

namespace platform::ipc {

namespace {
std::uint32_t getLE(const char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}
constexpr std::size_t kInitialReserve = 64 * 1024;

}  // namespace

void encodeFrame(std::uint16_t kind, std::string_view payload, std::string& out) {
  // The header is put together first and appended in one go: frames are sent per event.
  const auto size = static_cast<std::uint32_t>(payload.size());
  const char header[kFrameHeaderSize] = {
      static_cast<char>(kFrameMagic & 0xff),  static_cast<char>(kFrameMagic >> 8),
      static_cast<char>(kind & 0xff),         static_cast<char>(kind >> 8),
      static_cast<char>(size & 0xff),         static_cast<char>((size >> 8) & 0xff),
      static_cast<char>((size >> 16) & 0xff), static_cast<char>(size >> 24)};
  out.append(header, sizeof header);
  out.append(payload);
}

std::size_t FrameDecoder::feed(const char* data, std::size_t size) {
  if (!error_.empty()) return 0;
  std::size_t used = 0;
  if (!haveHeader_) {
    std::size_t take = std::min(size, kFrameHeaderSize - headerHave_);
    std::copy(data, data + take, header_ + headerHave_);
    headerHave_ += take;
    used += take;
    if (headerHave_ < kFrameHeaderSize) return used;
    if (getLE(header_, 2) != kFrameMagic) {
      error_ = "bad frame magic";
      return used;
    }
    kind_ = static_cast<std::uint16_t>(getLE(header_ + 2, 2));
    length_ = getLE(header_ + 4, 4);
    if (length_ > maxPayload_) {
      error_ = "frame of " + std::to_string(length_) + " bytes exceeds the limit of " +
               std::to_string(maxPayload_);
      return used;
    }
    haveHeader_ = true;
    payload_.clear();
    // A header is cheap to send: reserve for what is likely to come, grow with what does.
    payload_.reserve(std::min<std::size_t>(length_, kInitialReserve));
  }
  // Takes no more than the frame still lacks: with length 10, 6 bytes held and 9 offered, it takes
  // 4 and leaves 5 for the next frame.
  std::size_t take = std::min(size - used, static_cast<std::size_t>(length_) - payload_.size());
  payload_.append(data + used, take);
  return used + take;
}

FrameDecoder::Status FrameDecoder::next(Frame& out) {
  if (!error_.empty()) return Status::kError;
  if (!haveHeader_ || payload_.size() < length_) return Status::kNeedMore;
  out.kind = kind_;
  // The swap avoids a copy but brings in the caller's old buffer, which is why it is cleared and,
  // if large, released below.
  out.payload.swap(payload_);
  payload_.clear();
  if (payload_.capacity() > kInitialReserve) payload_ = std::string();  // hold no large buffer
  haveHeader_ = false;
  headerHave_ = 0;
  return Status::kFrame;
}

}  // namespace platform::ipc
