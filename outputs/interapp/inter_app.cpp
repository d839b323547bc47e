// The receiver and sender components (see inter_app.h).
#include "outputs/interapp/inter_app.h"

#include <cstring>

namespace qavix {

using platform::interapp::Message;

// Lets programs find each other by handshake messages and exchange texts, numbers and data blocks.
// The base class registers the three messages, opens the endpoint and passes each message that
// arrives there to the WindowProc of the receiver or sender. A sender's call is broadcast with its
// own handle; receivers send their answer to that handle, and the sender's WindowProc turns it
// into an event. Copy-data then goes straight to one receiver, which decodes it by kind. Handle 0
// means there is no endpoint, and broadcasts are skipped.
TInterApp::TInterApp(platform::EventLoop& loop) {
  handshake_ = platform::interapp::registerMessage("InterAppHandshake", &error_);
  byName_ = platform::interapp::registerMessage("InterAppHandshakeByName", &error_);
  byNameSilent_ = platform::interapp::registerMessage("InterAppHandshakeByNameSilent", &error_);
  endpoint_ = std::make_unique<platform::interapp::Endpoint>(
      loop, [this](const Message& m) { return WindowProc(m); }, &error_);
}

TInterApp::~TInterApp() = default;

void TInterApp::Broadcast(std::int64_t code, platform::Duration timeout) {
  if (GetHandle() != 0) endpoint_->broadcast(handshake_, GetHandle(), code, timeout);
}

// ---- receiver ----

TInterAppReceiver::~TInterAppReceiver() {
  if (atom_) platform::interapp::deleteAtom(atom_);
  // Without waiting: the program may be ending, and nothing else should run meanwhile.
  Broadcast(kDestroyed, platform::Duration::zero());
}

void TInterAppReceiver::Loaded() { Broadcast(kCreated); }

void TInterAppReceiver::SetEnabled(bool enabled) {
  // Setting the same state again is not announced; only a change is broadcast.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Broadcast(enabled ? kEnabled : kDisabled);
}

void TInterAppReceiver::SetGroupName(const std::string& name) {
  // Cut before the comparison, so a long name that differs only after byte 255 counts as unchanged
  // and keeps its atom. CallGroup cuts the same way, so both sides look up the same text.
  const std::string cut = name.substr(0, kMaxText);
  if (cut == groupName_) return;
  // The old atom is given back before a new one is taken, so the receiver holds at most one.
  if (atom_) platform::interapp::deleteAtom(atom_);
  groupName_ = cut;
  atom_ = cut.empty() ? 0 : platform::interapp::addAtom(cut, &error_);
}

std::int64_t TInterAppReceiver::WindowProc(const Message& m) {
  // A disabled receiver stays silent to calls and drops data, though the message itself still gets
  // its 0.
  if (!enabled_) return 0;
  const Handle from = Handle(m.wParam);
  // A by-name answer is the same message as its request: answering a sender that names our own
  // handle would call us again without end.
  if (from == GetHandle() && m.id != platform::interapp::kCopyData) return 0;
  if (m.id == handshake_) {
    if (m.lParam == kCall) {
      // The event runs before the reply is sent, so a slow handler delays the answer to the
      // caller.
      if (OnReceiveCall) OnReceiveCall(*this, from);
      Endpoint().send(from, handshake_, GetHandle(), kReply, kAnswerTimeout);
    } else if (m.lParam == kSilentCall) {
      Endpoint().send(from, handshake_, GetHandle(), kSilentReply, kAnswerTimeout);
    }
  } else if ((m.id == byName_ || m.id == byNameSilent_) && atom_ != 0 && m.lParam == atom_) {
    // A silent call by name skips the event but is answered like the other.
    if (m.id == byName_ && OnReceiveCall) OnReceiveCall(*this, from);
    Endpoint().send(from, m.id, GetHandle(), atom_, kAnswerTimeout);
  } else if (m.id == platform::interapp::kCopyData && m.copy) {
    ReceiveCopyData(from, *m.copy);
  }
  return 0;
}

void TInterAppReceiver::ReceiveCopyData(Handle from, const platform::interapp::CopyData& copy) {
  const std::string_view data = copy.data;
  switch (copy.kind) {
    case kData:
      if (OnReceiveData) OnReceiveData(*this, from, data.data(), data.size());
      break;
    case kString:
      // Longer texts are cut at 255 bytes (not taken modulo 256, which would lose most of them).
      if (OnReceiveString) OnReceiveString(*this, from, std::string(data.substr(0, kMaxText)));
      break;
    case kInteger:
      // Bytes after the fourth are ignored. The loop starts at the highest byte: 01 02 00 00 gives
      // 0x0201 = 513. The unsigned cast keeps a byte such as ff from being sign-extended over the
      // others.
      if (data.size() >= 4 && OnReceiveInteger) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
        OnReceiveInteger(*this, from, static_cast<std::int32_t>(v));
      }
      break;
    case kReal:
      if (data.size() >= 8 && OnReceiveReal) {
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(data[i]);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        OnReceiveReal(*this, from, value);
      }
      break;
    default:
      break;
  }
}

std::function<void()> TInterAppReceiver::DeferReply() {
  auto reply = Endpoint().deferReply();
  if (!reply) return {};
  return [reply = std::move(reply)] { reply(0); };  // what WindowProc answers a copy-data with
}

// ---- sender ----

bool TInterAppSender::SendString(Handle target, std::string_view text,
                                 platform::Duration timeout) {
  // The length cut comes first, then the cut at a zero byte; without one, find returns npos and
  // the text stays whole.
  text = text.substr(0, kMaxText);
  text = text.substr(0, text.find('\0'));
  return SendCopyData(target, kString, text, timeout);
}

bool TInterAppSender::PostString(Handle target, std::string_view text, platform::Duration timeout,
                                 std::function<void(bool answered)> answered) {
  text = text.substr(0, kMaxText);
  text = text.substr(0, text.find('\0'));
  return Endpoint().postCopyData(
      target, kString, text, timeout,
      [answered = std::move(answered)](std::optional<std::int64_t> result) {
        // An empty result means no answer came in time, and is passed on as false.
        if (answered) answered(result.has_value());
      });
}

bool TInterAppSender::SendCopyData(Handle target, std::uint64_t kind, std::string_view data,
                                   platform::Duration timeout) {
  return Endpoint().sendCopyData(target, kind, data, timeout).has_value();
}

bool TInterAppSender::SendInteger(Handle target, std::int32_t value) {
  char bytes[4];
  // Shifting the unsigned value gives the lowest byte first, also for negatives: -2 is sent as fe
  // ff ff ff.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
  return SendCopyData(target, kInteger, std::string_view(bytes, 4));
}

bool TInterAppSender::SendReal(Handle target, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
  return SendCopyData(target, kReal, std::string_view(bytes, 8));
}

int TInterAppSender::Call(bool silent) {
  if (GetHandle() == 0) return 0;
  // Replies come in separately through WindowProc; silent ones raise no event, so a silent call
  // yields only this count.
  return Endpoint().broadcast(handshake_, GetHandle(), silent ? kSilentCall : kCall, kAnswerTimeout);
}

int TInterAppSender::CallGroup(const std::string& groupName, bool silent) {
  // Only looks the atom up and creates none, so an unknown group ends here without a broadcast.
  const platform::interapp::Atom atom = platform::interapp::findAtom(groupName.substr(0, kMaxText));
  if (GetHandle() == 0 || atom == 0) return 0;  // no receiver holds that group
  return Endpoint().broadcast(silent ? byNameSilent_ : byName_, GetHandle(), atom, kAnswerTimeout);
}

std::int64_t TInterAppSender::WindowProc(const Message& m) {
  const Handle from = Handle(m.wParam);
  auto raise = [&](const auto& event) {
    // Disabling a sender mutes its events only; it can still call and send.
    if (enabled_ && event) event(*this, from);
  };
  if (m.id == handshake_) {
    switch (m.lParam) {
      case kReply: raise(OnReceiverReply); break;
      case kCreated: raise(OnReceiverCreated); break;
      case kDestroyed: raise(OnReceiverDestroyed); break;
      case kDisabled: raise(OnReceiverDisabled); break;
      case kEnabled: raise(OnReceiverEnabled); break;
      default: break;  // calls, and the silent reply, raise nothing here
    }
  } else if (m.id == byName_ && from != GetHandle()) {
    // The sender's own handle is excluded above, because its broadcast request has the same id as
    // an answer. Silent answers by name match no branch and raise nothing.
    raise(OnReceiverReply);
  }
  return 0;
}

}  // namespace qavix
