// The test TWS workstation (see tws_test_server.h).
#include "testing/tws/tws_test_server.h"

#include <algorithm>
#include <ctime>

namespace testing_tws {

using namespace qavix::tws;

// The state of one connection. Handlers and posted tasks hold its address, so it lives behind a
// unique_ptr and must not be moved.
struct TTestTwsServer::Session {
  explicit Session(platform::EventLoop& loop) : socket(loop), reader(true) {}
  platform::net::TcpSocket socket;
  TFrameReader reader;
  std::vector<std::string_view> fields;
  // Zero means the handshake is still to come; afterwards it holds the agreed version and steers
  // how messages are built.
  int version = 0;
  long long clientId = -1;
  std::vector<long long> open;  // ticker ids with market data
};

TTestTwsServer::TTestTwsServer(platform::EventLoop& loop, int maxVersion)
    : loop_(loop), maxVersion_(maxVersion), listener_(loop) {}

TTestTwsServer::~TTestTwsServer() { Close(); }

int TTestTwsServer::Listen(std::uint16_t port) {
  sockaddr_in at{};
  platform::net::parseIpv4("127.0.0.1", port, &at);
  return listener_.listen(at, 16, [this](int fd) { OnAccept(fd); });
}

void TTestTwsServer::Close() {
  // The timer stops before the sessions go, because its callback holds this server and walks
  // through them.
  SetInterval(platform::Duration(0));
  listener_.close();
  DropConnections();
}

void TTestTwsServer::DropConnections() { sessions_.clear(); }

void TTestTwsServer::OnAccept(int fd) {
  sessions_.push_back(std::make_unique<Session>(loop_));
  // The raw pointer stays valid when the vector grows, since growth moves the unique_ptrs and not
  // the sessions.
  Session* s = sessions_.back().get();
  platform::net::TcpSocket::Handlers h;
  h.onData = [this, s](const char* d, std::size_t n) { OnData(*s, d, n); };
  // Removal is posted, not done at once: erasing here would destroy the socket while its own
  // callback is still running.
  h.onClosed = [this, s](int) { loop_.post([this, s] { Remove(s); }); };
  s->socket.adopt(fd, std::move(h));
}

void TTestTwsServer::Remove(Session* s) {
  // Only addresses are compared, so the pointer may belong to a session that is already gone.
  std::erase_if(sessions_, [s](const auto& p) { return p.get() == s; });
}

void TTestTwsServer::Send(Session& s, const std::string& frame) {
  // Every outgoing frame passes here, so this one test silences the server. Frames held back by a
  // stall are dropped, not queued.
  if (!stalled_) s.socket.send(frame);
}

// A read may hold part of a frame or several frames, so the reader collects bytes and the loop
// takes out whatever is complete. The loop checks the socket each time because a failed handshake
// closes it in OnMessage.
void TTestTwsServer::OnData(Session& s, const char* data, std::size_t n) {
  if (!s.reader.Append(data, n)) {
    s.socket.close();
    loop_.post([this, p = &s] { Remove(p); });
    return;
  }
  while (s.socket.isOpen() && s.reader.Next(s.fields)) OnMessage(s, s.fields);
}

void TTestTwsServer::OnMessage(Session& s, const std::vector<std::string_view>& f) {
  if (s.version == 0) {  // the handshake: agree on the highest version both speak
    auto range = f.empty() ? std::nullopt : ParseVersionRange(f[0]);
    // The client's range must overlap the server's; otherwise the connection is closed without a
    // reply.
    if (!range || range->first > maxVersion_ || range->second < kMinServerVersion) {
      s.socket.close();
      loop_.post([this, p = &s] { Remove(p); });
      return;
    }
    // With a server maximum of 176, a client offering up to 150 gets 150 and one offering up to
    // 200 gets 176. A version other than 0 sends the next message to the switch below.
    s.version = std::min(range->second, maxVersion_);
    ++handshakes_;
    Send(s, TMessage().Add(s.version).Add("20261214 09:00:00 UTC").Frame());
    return;
  }
  // An empty or non-numeric id becomes -1 and is ignored like an unknown message.
  const long long id = f.empty() ? -1 : ToInt(f[0]).value_or(-1);
  // Both helpers turn a missing field into an empty text or 0, so a short message is recorded and
  // not read out of range.
  auto text = [&](std::size_t i) { return i < f.size() ? std::string(f[i]) : std::string(); };
  auto number = [&](std::size_t i) { return i < f.size() ? ToInt(f[i]).value_or(0) : 0; };
  switch (id) {
    case kStartApi:
      s.clientId = number(2);
      Send(s, TMessage().Add(kNextValidId).Add(1).Add(1).Frame());
      Send(s, TMessage().Add(kManagedAccounts).Add(1).Add("DU0000001").Frame());
      break;
    case kReqMktData: {
      TRequest r;
      r.clientId = s.clientId;
      r.tickerId = number(2);
      TTwsContract& c = r.contract;
      c.Symbol = text(4);
      c.SecType = text(5);
      c.Expiry = text(6);
      c.Strike = f.size() > 7 ? ToDouble(f[7]).value_or(0) : 0;
      c.Right = text(8);
      c.Multiplier = text(9);
      c.Exchange = text(10);
      c.PrimaryExchange = text(11);
      c.Currency = text(12);
      c.LocalSymbol = text(13);
      requests_.push_back(r);
      // The id stays open until it is cancelled or the connection ends, and SendTick and the timer
      // reach it through this list.
      s.open.push_back(r.tickerId);
      for (const TScriptTick& t : script_) SendTickTo(s, r.tickerId, t);
      break;
    }
    case kCancelMktData:
      cancels_.push_back(number(2));
      // Removes all entries with this id. The cancel is recorded above even if the id was not
      // open.
      std::erase(s.open, number(2));
      break;
    case kReqCurrentTime:
      Send(s, TMessage().Add(kCurrentTime).Add(1).Add(static_cast<long long>(std::time(nullptr))).Frame());
      break;
    default:
      break;
  }
}

void TTestTwsServer::SendTickTo(Session& s, long long tickerId, const TScriptTick& t) {
  Send(s, TMessage().Add(kTickPrice).Add(3).Add(tickerId).Add(t.type).Add(t.price).Add(t.size).Add(0).Frame());
  // Price types 1, 2 and 4 pair with size types 0, 3 and 5. Other types give -1 and get no
  // separate size tick.
  const int sizeType = t.type == 1 ? 0 : t.type == 2 ? 3 : t.type == 4 ? 5 : -1;
  if (sizeType >= 0) Send(s, TMessage().Add(kTickSize).Add(6).Add(tickerId).Add(sizeType).Add(t.size).Frame());
}

void TTestTwsServer::SendTick(const TScriptTick& tick) {
  for (auto& s : sessions_)
    for (long long id : s->open) SendTickTo(*s, id, tick);
}

void TTestTwsServer::SendRaw(const std::string& frames) {
  for (auto& s : sessions_) Send(*s, frames);
}

void TTestTwsServer::SendError(long long id, int code, const std::string& message) {
  for (auto& s : sessions_) {
    // Built anew for each session, because clients of a newer version expect one more field, sent
    // empty.
    TMessage m;
    m.Add(kErrMsg).Add(2).Add(id).Add(code).Add(message);
    if (s->version >= kVerAdvancedReject) m.Add("");
    Send(*s, m.Frame());
  }
}

void TTestTwsServer::SetInterval(platform::Duration interval) {
  // Any running timer is stopped first, so a new interval replaces the old one and does not add a
  // second stream of ticks.
  if (timer_) loop_.stopTimer(timer_);
  timer_ = 0;
  if (interval.count() <= 0) return;
  timer_ = loop_.startTimer(interval, true, [this] {
    // The generator starts at 0 and wraps as unsigned arithmetic, so each run gives the same
    // prices. The first value is 12345, whose upper bits are 0, so the step is (0 - 10) / 10000 =
    // -0.001. Ticker 1 then has a mid of 1.099, a bid of 1.0989 and an ask of 1.0991.
    walk_ = walk_ * 1103515245u + 12345u;
    // The remainder becomes an int before 10 is subtracted, since an unsigned result would wrap
    // below zero.
    const double step = static_cast<double>(static_cast<int>((walk_ >> 16) % 21) - 10) / 10000;
    for (auto& s : sessions_)
      for (long long id : s->open) {
        const double mid = 1 + static_cast<double>(id) / 10 + step;
        SendTickTo(*s, id, {1, mid - 0.0001, 100});
        SendTickTo(*s, id, {2, mid + 0.0001, 100});
      }
  });
}

int TTestTwsServer::OpenRequests() const {
  int n = 0;
  for (const auto& s : sessions_) n += static_cast<int>(s->open.size());
  return n;
}

}  // namespace testing_tws
