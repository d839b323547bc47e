// The test rates server (see rates_test_server.h).
#include "testing/rates/rates_test_server.h"

#include <cstdio>

namespace testing_rates {

// Serves rate lines over loopback TCP on the caller's event loop, with no thread or lock of its
// own. A session collects bytes until its login line is complete; if that matches the token,
// Pace() sends it the script chunk by chunk. Send() and the SetInterval() timer write to all
// logged-in sessions alongside the script. A session's destructor stops its pace timer, whose
// callback holds a pointer to it.
struct TTestRatesServer::Session {
  explicit Session(platform::EventLoop& loop) : socket(loop) {}
  ~Session() {
    if (paceTimer) loop->stopTimer(paceTimer);
  }
  platform::net::TcpSocket socket;
  platform::EventLoop* loop = nullptr;
  std::string login;
  bool loggedIn = false;
  platform::EventLoop::TimerId paceTimer = 0;
};

TTestRatesServer::TTestRatesServer(platform::EventLoop& loop, std::string token)
    : loop_(loop), token_(std::move(token)), listener_(loop) {}

TTestRatesServer::~TTestRatesServer() {
  SetInterval(platform::Duration(0), "");
  listener_.close();
  sessions_.clear();
}

int TTestRatesServer::Listen(std::uint16_t port) {
  sockaddr_in at{};
  platform::net::parseIpv4("127.0.0.1", port, &at);
  return listener_.listen(at, 16, [this](int fd) { OnAccept(fd); });
}

void TTestRatesServer::OnAccept(int fd) {
  sessions_.push_back(std::make_unique<Session>(loop_));
  // The pointer stays good while sessions_ grows, since the vector moves only the unique_ptrs.
  Session* s = sessions_.back().get();
  s->loop = &loop_;
  platform::net::TcpSocket::Handlers h;
  h.onData = [this, s](const char* d, std::size_t n) { OnData(*s, d, n); };
  // Posted, because removing the session here would destroy the socket inside its own handler.
  h.onClosed = [this, s](int) { loop_.post([this, s] { Remove(s); }); };
  s->socket.adopt(fd, std::move(h));
}

void TTestRatesServer::Remove(Session* s) {
  std::erase_if(sessions_, [s](const auto& p) { return p.get() == s; });
}

void TTestRatesServer::OnData(Session& s, const char* data, std::size_t n) {
  if (s.loggedIn) return;  // the client says nothing after its login line
  s.login.append(data, n);
  const std::size_t end = s.login.find("\n\r");
  if (end == std::string::npos) {
    if (s.login.size() > 4096) s.socket.close();
    return;
  }
  loginLines_.push_back(s.login.substr(0, end + 2));
  // The terminator is left out of this comparison but kept in loginLines_.
  if (s.login.substr(0, end) != token_ + "\\COMPACT") {
    ++refused_;
    s.socket.close();
    loop_.post([this, p = &s] { Remove(p); });
    return;
  }
  ++logins_;
  s.loggedIn = true;
  Pace(&s, 0);
}

// Sends script chunk `next`, then the following one a few milliseconds later.
void TTestRatesServer::Pace(Session* s, std::size_t next) {
  // No timer is pending now, so the destructor must not stop the old id.
  s->paceTimer = 0;
  if (next >= script_.size()) return;
  // While stalled, chunks are skipped, not held back: the script still advances.
  if (!stalled_) s->socket.send(script_[next]);
  s->paceTimer = loop_.startTimer(platform::Duration(5), false, [this, s, next] { Pace(s, next + 1); });
}

void TTestRatesServer::Send(const std::string& chunk) {
  if (stalled_) return;
  for (auto& s : sessions_)
    if (s->loggedIn) s->socket.send(chunk);
}

void TTestRatesServer::DropConnections() { sessions_.clear(); }

int TTestRatesServer::Open() const {
  int n = 0;
  for (const auto& s : sessions_) n += s->loggedIn ? 1 : 0;
  return n;
}

// Replaces the running timer; an interval of zero or less only stops it, as the destructor does.
void TTestRatesServer::SetInterval(platform::Duration interval, std::string codes) {
  if (timer_) loop_.stopTimer(timer_);
  timer_ = 0;
  if (interval.count() <= 0) return;
  timer_ = loop_.startTimer(interval, true, [this, codes] {
    std::string chunk;
    char line[96];
    for (std::size_t i = 0; i < codes.size(); ++i) {
      walk_ = walk_ * 1103515245u + 12345u;
      // The walk adds -10 to 10 steps of 0.0001. For the second code with remainder 15, mid is 1.2
      // + 0.0005, and the line carries 1.20060 and 1.20040.
      const double mid = 1.1 + static_cast<double>(i) / 10 +
                         static_cast<double>(static_cast<int>((walk_ >> 16) % 21) - 10) / 10000;
      std::snprintf(line, sizeof line, "R%c\\%.5f\\%.5f\\0\r\n", codes[i], mid + 0.0001, mid - 0.0001);
      chunk += line;
    }
    Send(chunk);
  });
}

}  // namespace testing_rates
