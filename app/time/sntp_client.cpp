/*
 * Asks one time server for the time over UDP and works out how far the local clock is off. query()
 * parses and resolves the server, opens the socket, sends a 48-byte request and starts a timer;
 * the answer, the time-out or an error then ends in finish(), which cleans up and calls the
 * callback. The send time and its eight packet bytes are kept until then, because they identify
 * the answer and enter the calculation. One query runs at a time.
 */
#include "app/time/sntp_client.h"

#include <sys/socket.h>

#include <cmath>
#include <cstring>

namespace qavix {

namespace {
constexpr double kNtpToUnix = 2208988800.0;  // seconds from 1900-01-01 to 1970-01-01
// Both the scale of the 32-bit fraction and the length of an era in seconds.
constexpr double kTwo32 = 4294967296.0;

double UnixSeconds(WallTime t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Writes seconds and fraction, high byte first. For 0.5 the seconds are 2208988800, so the bytes
// are 83 AA 7E 80 80 00 00 00.
void PutTimestamp(std::uint8_t* p, double unixSeconds) {
  double ntp = unixSeconds + kNtpToUnix;
  double whole = std::floor(ntp);
  auto seconds = static_cast<std::uint64_t>(whole) & 0xffffffffu;  // era wraps in 2036
  auto fraction = static_cast<std::uint32_t>((ntp - whole) * kTwo32);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(seconds >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<std::uint8_t>(fraction >> (24 - 8 * i));
}

double GetTimestamp(const std::uint8_t* p) {
  std::uint32_t seconds = 0, fraction = 0;
  for (int i = 0; i < 4; ++i) seconds = seconds << 8 | p[i];
  for (int i = 0; i < 4; ++i) fraction = fraction << 8 | p[4 + i];
  // A cleared top bit means era 1 (from 2036-02-07 on), as RFC 4330 section 3 advises.
  double ntp = seconds + ((seconds & 0x80000000u) ? 0.0 : kTwo32);
  return ntp - kNtpToUnix + fraction / kTwo32;
}

bool SameAddress(const platform::UdpEndpoint& a, const platform::UdpEndpoint& b) {
  if (a.addr.ss_family != b.addr.ss_family || a.port() != b.port()) return false;
  return a.toString() == b.toString();
}
}  // namespace

// "[::1]:123" gives host ::1 and port 123; more than one colon without brackets means a bare IPv6
// address. After false, host and port may already have been changed.
bool ParseTimeServer(const std::string& text, std::uint16_t defaultPort, std::string& host,
                     std::uint16_t& port) {
  std::string t = text;
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.pop_back();
  std::size_t start = 0;
  while (start < t.size() && static_cast<unsigned char>(t[start]) <= ' ') ++start;
  t = t.substr(start);
  if (t.empty() || t == "0") return false;
  port = defaultPort;
  std::string portText;
  if (t.front() == '[') {
    auto close = t.find(']');
    if (close == std::string::npos) return false;
    host = t.substr(1, close - 1);
    if (close + 1 < t.size()) {
      if (t[close + 1] != ':') return false;
      portText = t.substr(close + 2);
    }
  } else if (t.find(':') != std::string::npos && t.find(':') == t.rfind(':')) {
    host = t.substr(0, t.find(':'));
    portText = t.substr(t.find(':') + 1);
  } else {
    host = t;  // a name, an IPv4 address or a bare IPv6 address
  }
  if (host.empty()) return false;
  if (!portText.empty() || t.back() == ':') {
    // At most five digits reach stoul, so it cannot throw.
    if (portText.empty() || portText.size() > 5 ||
        portText.find_first_not_of("0123456789") != std::string::npos)
      return false;
    unsigned long value = std::stoul(portText);
    if (value == 0 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
  }
  return true;
}

SntpClient::SntpClient(platform::EventLoop& loop, const WallClock& wall)
    : loop_(loop), wall_(wall), socket_(loop) {}

SntpClient::~SntpClient() {
  done_ = nullptr;
  cancel();
}

void SntpClient::cancel() {
  if (timeout_) loop_.stopTimer(timeout_);
  timeout_ = 0;
  socket_.close();
  done_ = nullptr;
}

void SntpClient::finish(const SntpResult& result) {
  // Taken out first because cancel() clears done_. The callback runs last, so a query it starts is
  // not cancelled here.
  Done done = std::move(done_);
  cancel();
  if (done) done(result);
}

// A running query is dropped without its callback. Early failures call done before query()
// returns.
void SntpClient::query(const std::string& server, platform::Duration timeout, Done done) {
  cancel();
  done_ = std::move(done);
  SntpResult failed;
  std::string host;
  std::uint16_t port = kPort;
  if (!ParseTimeServer(server, kPort, host, port)) {
    failed.error = "no time server set";
    return finish(failed);
  }
  if (!platform::UdpEndpoint::resolve(host, port, server_, &failed.error)) return finish(failed);
  if (!socket_.openFor(
          server_,
          [this](const std::uint8_t* d, std::size_t n, const platform::UdpEndpoint& from) {
            onDatagram(d, n, from);
          },
          &failed.error))
    return finish(failed);

  std::uint8_t packet[48] = {};
  packet[0] = (0 << 6) | (4 << 3) | 3;  // no leap warning, version 4, client
  sentAt_ = UnixSeconds(wall_.now());
  PutTimestamp(packet + 40, sentAt_);
  // A server copies these bytes into its answer, which is how ReadSntpAnswer knows it.
  std::memcpy(sentTransmit_, packet + 40, 8);
  timeout_ = loop_.startTimer(timeout, false, [this, server] {
    timeout_ = 0;
    SntpResult r;
    r.error = "no answer from " + server;
    finish(r);
  });
  if (!socket_.sendTo(server_, packet, sizeof packet, &failed.error)) finish(failed);
}

// False means "not our answer, keep waiting"; true means r holds a result or an error.
bool ReadSntpAnswer(const std::uint8_t* p, std::size_t size, const std::uint8_t sent[8], double t1,
                    double t4, SntpResult& r) {
  if (size < 48 || std::memcmp(p + 24, sent, 8) != 0) return false;
  const int leap = p[0] >> 6, version = (p[0] >> 3) & 7, mode = p[0] & 7, stratum = p[1];
  r = SntpResult{};
  if (mode != 4 || version < 1 || version > 4) {
    r.error = "not a server answer";
  } else if (stratum == 0) {
    std::string code;  // the kiss code, printable characters only
    for (int i = 12; i < 16; ++i)
      if (p[i] > ' ' && p[i] < 127) code += static_cast<char>(p[i]);
    r.error = "server refused: " + code;
  } else if (leap == 3 || stratum > 15) {
    r.error = "server clock not synchronised";
  } else if (p[40] == 0 && p[41] == 0 && p[42] == 0 && p[43] == 0) {
    r.error = "server sent no time";
  } else {
    const double t2 = GetTimestamp(p + 32), t3 = GetTimestamp(p + 40);
    r.answered = true;
    r.stratum = stratum;
    // With t1=100, t2=105.1, t3=105.2 and t4=100.3 the offset is (5.1+4.9)/2 = 5 s, server ahead,
    // and the delay 0.3-0.1 = 0.2 s.
    r.offsetSeconds = ((t2 - t1) + (t3 - t4)) / 2;
    r.delaySeconds = (t4 - t1) - (t3 - t2);
  }
  return true;
}

void SntpClient::onDatagram(const std::uint8_t* p, std::size_t size,
                            const platform::UdpEndpoint& from) {
  // Read before any checking, so that work does not count as network delay.
  const double receivedAt = UnixSeconds(wall_.now());  // T4
  // Anything not from the server or not answering our request is ignored; the time-out stays.
  SntpResult r;
  if (!SameAddress(from, server_) ||
      !ReadSntpAnswer(p, size, sentTransmit_, sentAt_, receivedAt, r))
    return;
  finish(r);
}

}  // namespace qavix
