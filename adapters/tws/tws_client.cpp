// Our TWS API client on the event loop (see tws_client.h).
#include "adapters/tws/tws_client.h"

#include <cstring>

namespace qavix::tws {

// Forwards decoded messages to the listener and notes the one that ends the handshake.
class TTwsClient::Decoder final : public ITwsEvents {
 public:
  explicit Decoder(TTwsClient& c) : c_(c) {}
  void OnTickPrice(long long id, int type, double price, double size) override {
    c_.listener_.OnTickPrice(id, type, price, size);
  }
  void OnTickSize(long long id, int type, double size) override {
    c_.listener_.OnTickSize(id, type, size);
  }
  void OnError(long long id, int code, std::string_view message) override {
    c_.listener_.OnError(id, code, message);
  }
  void OnNextValidId(long long orderId) override {
    // The flag is only noted here and acted on in OnMessage after decoding, so the listener hears
    // the order id before OnConnected.
    nextValidId = true;
    c_.listener_.OnNextValidId(orderId);
  }
  void OnCurrentTime(long long seconds) override { c_.listener_.OnCurrentTime(seconds); }
  bool nextValidId = false;

 private:
  TTwsClient& c_;
};

TTwsClient::TTwsClient(platform::EventLoop& loop, IListener& listener)
    : loop_(loop), listener_(listener), socket_(loop) {}

TTwsClient::~TTwsClient() { Disconnect(); }

bool TTwsClient::Connect(const std::string& host, std::uint16_t port, long long clientId,
                         platform::Duration timeout, std::string* error) {
  // Dropping the old connection first also stops its timers, and leaves the client idle if the
  // host cannot be resolved.
  Disconnect();
  sockaddr_in to{};
  if (platform::net::resolveIpv4(host, port, &to) != 0) {
    if (error) *error = "the host \"" + host + "\" is not known";
    return false;
  }
  clientId_ = clientId;
  // Bytes of an unfinished frame from the previous connection would otherwise be read as the start
  // of the new stream.
  reader_.Clear();
  // Set before the socket starts, because Fail ignores everything while the state is idle.
  state_ = State::kConnecting;
  platform::net::TcpSocket::Handlers h;
  h.onConnected = [this] {
    state_ = State::kHandshake;
    Send(HandshakeRequest(kMinServerVersion, kMaxServerVersion));
  };
  h.onData = [this](const char* data, std::size_t n) { OnData(data, n); };
  h.onClosed = [this](int e) {
    Fail(e == 0 ? std::string("closed by the server") : std::string(std::strerror(e)));
  };
  // A failure at this point is reported through the return value and *error, and the state goes
  // back to idle; later failures arrive as OnDisconnected.
  if (int e = socket_.connect(to, timeout, std::move(h)); e != 0) {
    state_ = State::kIdle;
    if (error) *error = std::strerror(e);
    return false;
  }
  // The connect has its own time-out; this one covers the whole handshake.
  handshakeTimer_ = loop_.startTimer(timeout, false, [this] {
    // The timer has fired, so its id is cleared before Fail, whose StopTimers would otherwise stop
    // it again.
    handshakeTimer_ = 0;
    Fail("no answer to the handshake");
  });
  return true;
}

void TTwsClient::Disconnect() {
  StopTimers();
  socket_.close();
  state_ = State::kIdle;
  // Version 0 tells OnMessage that the next frame is the server's version, so it must be reset for
  // each new handshake.
  serverVersion_ = 0;
}

void TTwsClient::StopTimers() {
  if (handshakeTimer_) loop_.stopTimer(handshakeTimer_);
  if (watchTimer_) loop_.stopTimer(watchTimer_);
  handshakeTimer_ = watchTimer_ = 0;
}

void TTwsClient::Fail(const std::string& reason) {
  // A connection already closed reports nothing more, so one loss gives one event. Disconnect runs
  // before the event, so the listener finds the client idle and may call Connect from inside it.
  if (state_ == State::kIdle) return;
  Disconnect();
  listener_.OnDisconnected(reason);
}

void TTwsClient::Send(const std::string& frame) {
  // A failed send closes the connection and tells the listener at once, so after Send the client
  // may already be idle.
  if (!socket_.send(frame)) Fail("the send buffer is full");
}

void TTwsClient::OnData(const char* data, std::size_t n) {
  // Received bytes count as a sign of life even when they do not complete a message.
  heardSinceCheck_ = true;
  if (!reader_.Append(data, n)) return Fail("the server broke the message framing");
  while (state_ != State::kIdle && reader_.Next(fields_)) OnMessage(fields_);
  // Next returns false both for an incomplete frame and for a broken stream; only this check tells
  // them apart.
  if (reader_.Broken()) Fail("the server sent a message beyond the protocol's bounds");
}

void TTwsClient::OnMessage(const std::vector<std::string_view>& fields) {
  // The first frame has no message id: its field 0 is the version itself, so it must not reach
  // DecodeServerMessage.
  if (state_ == State::kHandshake && serverVersion_ == 0) {
    auto version = fields.empty() ? std::nullopt : ToInt(fields[0]);
    if (!version || *version < kMinServerVersion || *version > kMaxServerVersion)
      return Fail("the server speaks an unsupported version");
    serverVersion_ = static_cast<int>(*version);
    Send(StartApi(clientId_));
    return;
  }
  Decoder decoder(*this);
  if (!DecodeServerMessage(fields, serverVersion_, decoder))
    return Fail("the server sent a malformed message");
  // The state is checked again because a later order id must not announce the connection twice,
  // and the listener may have disconnected during decoding.
  if (decoder.nextValidId && state_ == State::kHandshake) {
    if (handshakeTimer_) loop_.stopTimer(handshakeTimer_);
    handshakeTimer_ = 0;
    // The state must be ready before OnConnected, or market data requested from inside that call
    // would be dropped.
    state_ = State::kReady;
    StartWatch();
    listener_.OnConnected();
  }
}

void TTwsClient::RequestMarketData(long long tickerId, const TTwsContract& contract) {
  // Outside the ready state the request is dropped without a word, not queued, so it must be made
  // again after a reconnect.
  if (Connected()) Send(ReqMktData(tickerId, contract, serverVersion_));
}

void TTwsClient::CancelMarketData(long long tickerId) {
  if (Connected()) Send(tws::CancelMktData(tickerId));
}

void TTwsClient::SetSilenceLimit(platform::Duration limit) {
  silenceLimit_ = limit;
  if (Connected()) StartWatch();
}

void TTwsClient::StartWatch() {
  if (watchTimer_) loop_.stopTimer(watchTimer_);
  watchTimer_ = 0;
  heardSinceCheck_ = probeSent_ = false;
  if (silenceLimit_.count() <= 0) return;
  // One repeating timer does both steps. With a limit of 10 s and the last message at 2 s, the
  // check at 10 s clears the flag, the one at 20 s sends the probe and the one at 30 s gives up. A
  // loss is thus noticed between two and three limits after the last message.
  watchTimer_ = loop_.startTimer(silenceLimit_, true, [this] {
    if (heardSinceCheck_) {
      heardSinceCheck_ = probeSent_ = false;
    } else if (!probeSent_) {
      probeSent_ = true;
      Send(ReqCurrentTime());
    } else {
      Fail("the server stopped answering");
    }
  });
}

}  // namespace qavix::tws
