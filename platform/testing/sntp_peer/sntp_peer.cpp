#include "platform/testing/sntp_peer/sntp_peer.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace testing_peers {

namespace {
void PutNtpTime(std::uint8_t* p, double unixSeconds) {
  const double ntp = unixSeconds + 2208988800.0;
  const auto seconds = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ntp) & 0xffffffffu);
  const auto fraction = static_cast<std::uint32_t>((ntp - std::floor(ntp)) * 4294967296.0);
  const std::uint32_t words[2] = {seconds, fraction};
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 4; ++i) p[4 * w + i] = static_cast<std::uint8_t>(words[w] >> (24 - 8 * i));
}
}  // namespace

bool SntpTestPeer::start() {
  platform::UdpEndpoint local;
  if (!platform::UdpEndpoint::resolve("127.0.0.1", 0, local)) return false;
  return socket_.open(local, [this](const std::uint8_t* d, std::size_t n,
                                    const platform::UdpEndpoint& from) { onRequest(d, n, from); });
}

std::string SntpTestPeer::address() const {
  return "127.0.0.1:" + std::to_string(socket_.localEndpoint().port());
}

void SntpTestPeer::onRequest(const std::uint8_t* data, std::size_t size,
                             const platform::UdpEndpoint& from) {
  if (size < 48 || (data[0] & 7) != 3) return;  // only client requests
  ++requests;
  if (behaviour == Behaviour::kSilent) return;
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() +
      offsetSeconds;
  std::uint8_t reply[48] = {};
  const int leap = behaviour == Behaviour::kUnsynchronised ? 3 : 0;
  reply[0] = static_cast<std::uint8_t>(leap << 6 | 4 << 3 | 4);  // version 4, server
  reply[1] = behaviour == Behaviour::kKissOfDeath ? 0 : 2;
  reply[3] = static_cast<std::uint8_t>(-20);
  std::memcpy(reply + 12, behaviour == Behaviour::kKissOfDeath ? "RATE" : "TEST", 4);
  PutNtpTime(reply + 16, now - 10);
  std::memcpy(reply + 24, data + 40, 8);  // originate = the client's transmit time
  if (behaviour == Behaviour::kForeignOriginate) reply[31] ^= 0x5a;
  PutNtpTime(reply + 32, now);
  PutNtpTime(reply + 40, now);
  socket_.sendTo(from, reply, sizeof reply);
}

}  // namespace testing_peers
