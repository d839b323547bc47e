// A small SNTP server for tests (RFC 4330 server side) on an EventLoop, bound to 127.0.0.1 on a
// free port. It answers each 48-byte client request with its clock = system clock + offset, or
// stays silent, or answers with chosen faults (kiss-o'-death, unsynchronised, foreign originate).
// Packet layout: byte 0 LI/VN/Mode, 1 stratum, 2 poll, 3 precision, 4-15 root delay, dispersion,
// reference id, then the reference, originate, receive and transmit timestamps (seconds since
// 1900 and a 32-bit fraction, big-endian) at offsets 16, 24, 32 and 40.
#pragma once

#include <string>

#include "platform/loop/event_loop.h"
#include "platform/net/udp_socket.h"

namespace testing_peers {

class SntpTestPeer {
 public:
  enum class Behaviour { kAnswer, kSilent, kKissOfDeath, kUnsynchronised, kForeignOriginate };

  explicit SntpTestPeer(platform::EventLoop& loop) : socket_(loop) {}
  bool start();
  // "127.0.0.1:<port>", usable as a time server setting.
  std::string address() const;

  double offsetSeconds = 0;
  Behaviour behaviour = Behaviour::kAnswer;
  int requests = 0;

 private:
  void onRequest(const std::uint8_t* data, std::size_t size, const platform::UdpEndpoint& from);
  platform::UdpSocket socket_;
};

}  // namespace testing_peers
