// SNTP client (RFC 4330, version 4, client mode) on an EventLoop: one request to a time server,
// one answer or a time-out. Wire format (48 bytes, big-endian): byte 0 = LI(2 bits) VN(3) Mode(3),
// byte 1 stratum, 2 poll, 3 precision, 4-7 root delay, 8-11 root dispersion, 12-15 reference id,
// then four 64-bit timestamps (32-bit seconds since 1900 + 32-bit fraction): reference (16),
// originate (24), receive (32), transmit (40). The answer is accepted only from the address asked,
// in server mode, with a stratum of 1 to 15, a clock that is not "unsynchronised" (LI 3), and our
// transmit timestamp echoed as originate timestamp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/time/wall_clock.h"
#include "platform/loop/event_loop.h"
#include "platform/net/udp_socket.h"

namespace qavix {

struct SntpResult {
  bool answered = false;
  double offsetSeconds = 0;  // server clock minus local clock
  double delaySeconds = 0;   // round trip minus server processing
  int stratum = 0;
  std::string error;  // why there was no usable answer
};

// Splits a time server setting into host and port: "host", "host:port", "[v6]:port", "v6".
// False for an unset server (empty or "0") or a bad port.
bool ParseTimeServer(const std::string& text, std::uint16_t defaultPort, std::string& host,
                     std::uint16_t& port);

// Checks one datagram against the request (our transmit timestamp `sent`, sent at Unix time
// `t1`, received at `t4`). False when the datagram is not the answer to it (ignored); otherwise
// true with `result` filled: an offset, or why the server's answer is unusable.
bool ReadSntpAnswer(const std::uint8_t* data, std::size_t size, const std::uint8_t sent[8],
                    double t1, double t4, SntpResult& result);

class SntpClient {
 public:
  using Done = std::function<void(const SntpResult&)>;
  static constexpr platform::Duration kDefaultTimeout{3000};
  static constexpr std::uint16_t kPort = 123;

  SntpClient(platform::EventLoop& loop, const WallClock& wall = WallClock::system());
  ~SntpClient();

  // Sends one request; `done` runs exactly once, on the loop thread (possibly before query returns
  // when the server cannot be resolved). A new query cancels one still running.
  void query(const std::string& server, platform::Duration timeout, Done done);
  void cancel();
  bool busy() const { return static_cast<bool>(done_); }

 private:
  void onDatagram(const std::uint8_t* data, std::size_t size, const platform::UdpEndpoint& from);
  void finish(const SntpResult& result);

  platform::EventLoop& loop_;
  const WallClock& wall_;
  platform::UdpSocket socket_;
  platform::UdpEndpoint server_;
  platform::EventLoop::TimerId timeout_ = 0;
  std::uint8_t sentTransmit_[8] = {};
  double sentAt_ = 0;  // T1, Unix seconds
  Done done_;
};

}  // namespace qavix
