// Fuzz target for the feed link's framing: the input is a stream of chunks in one mode.
// Layout: byte 0 picks the framing (mod 3); then repeated [length byte][that many bytes] chunks.
// Checks: every message is non-empty and carries no line feed, line modes yield no CR-ended
// message, and the pending buffer never passes its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "streamfeed/link/message_framer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static constexpr pavondo::Framing kFramings[] = {
      pavondo::Framing::kDatagram, pavondo::Framing::kLines, pavondo::Framing::kLinesThenSohEtx};
  const pavondo::Framing framing = kFramings[data[0] % 3];
  pavondo::MessageFramer framer(256);  // a small bound, so inputs reach it
  auto sink = [&](std::string_view m) {
    if (m.empty() || m.find('\n') != std::string_view::npos) std::abort();
    if (framing == pavondo::Framing::kLines && m.back() == '\r') std::abort();
  };
  std::size_t pos = 1;
  while (pos < size) {
    std::size_t len = data[pos++];
    if (len > size - pos) len = size - pos;
    framer.feed(framing, std::string_view(reinterpret_cast<const char*>(data + pos), len), sink);
    if (framer.pendingSize() > framer.maxPending()) std::abort();
    pos += len;
  }
  return 0;
}
