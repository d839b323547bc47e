// Cuts the bytes received on the feed link into messages.
//
// Wire layout: line-based modes carry one message per line, ended by LF; CRs that end a line are
// not part of it; empty lines are no messages. In the datagram modes (UDP client and listener) a
// chunk is a datagram, and an unterminated rest of it is one message as well. In the TCP
// listener mode a rest after the last line is scanned for SOH ... ETX messages (SOH and ETX kept);
// bytes outside them are dropped, an SOH followed by another SOH before any ETX is a broken
// message and dropped too, and an SOH without its ETX waits for the next chunk.
//
// The pending rest is bounded: when it would pass the bound it is dropped (and reported), and
// framing starts again after the next line end (in the TCP listener mode also at the next SOH),
// so a broken message never reaches the decoder.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pavondo {

enum class Framing { kDatagram, kLines, kLinesThenSohEtx };

class MessageFramer {
 public:
  using Sink = std::function<void(std::string_view message)>;
  static constexpr std::size_t kDefaultMaxPending = 64 * 1024;

  explicit MessageFramer(std::size_t maxPending = kDefaultMaxPending) : maxPending_(maxPending) {}

  // Frames one received chunk; each complete message goes to `sink`. Returns the number of
  // bytes dropped by the bound in this call (0 normally).
  std::size_t feed(Framing framing, std::string_view chunk, const Sink& sink);
  // Forgets the pending rest (a new connection starts clean).
  void reset();
  std::size_t pendingSize() const { return pending_.size(); }
  std::size_t maxPending() const { return maxPending_; }
  bool resynchronising() const { return skipToLineEnd_; }

 private:
  std::size_t maxPending_;
  std::string pending_;
  bool skipToLineEnd_ = false;
};

}  // namespace pavondo
