// The two components other programs reach Qavix with: a receiver (TInterAppReceiver), which other
// programs find by a handshake and send texts, numbers and data blocks to, and a sender
// (TInterAppSender), which finds receivers and sends texts. Both own an endpoint (their hidden
// window) and use the three handshake messages registered by name.
//
// "InterAppHandshake": wParam the sending endpoint, lParam a code:
//   0 call (receivers answer 2)        1 silent call (receivers answer 3)
//   2 reply to a call                  3 reply to a silent call
//   4 receiver created  5 receiver destroyed  6 receiver disabled  7 receiver enabled
//   (4 to 7 are broadcast to every endpoint)
// "InterAppHandshakeByName" / "...Silent": wParam the sending endpoint, lParam a group atom; only
// receivers of that group answer, with the same message and their own atom.
// Copy-data kinds: 0 any bytes, 1 text (at most 255 bytes), 2 int32, 3 double (little-endian);
// a number with too few bytes is ignored. Every handled message answers 0.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/interapp/interapp.h"

namespace qavix {

using platform::interapp::Handle;

class TInterApp {
 public:
  enum HandshakeCode : std::int64_t {
    kCall = 0,
    kSilentCall = 1,
    kReply = 2,
    kSilentReply = 3,
    kCreated = 4,
    kDestroyed = 5,
    kDisabled = 6,
    kEnabled = 7
  };
  enum DataKind : std::uint64_t { kData = 0, kString = 1, kInteger = 2, kReal = 3 };
  static constexpr std::size_t kMaxText = 255;
  // Broadcasts and answers wait at most this long for each endpoint.
  static constexpr platform::Duration kAnswerTimeout{2'000};

  virtual ~TInterApp();
  // The component's endpoint (0 when it could not be opened, see Error()).
  Handle GetHandle() const { return endpoint_->handle(); }
  const std::string& Error() const { return error_; }
  platform::interapp::MessageId HandshakeMessage() const { return handshake_; }
  platform::interapp::MessageId ByNameMessage() const { return byName_; }
  platform::interapp::MessageId ByNameSilentMessage() const { return byNameSilent_; }

 protected:
  explicit TInterApp(platform::EventLoop& loop);
  virtual std::int64_t WindowProc(const platform::interapp::Message& message) = 0;
  platform::interapp::Endpoint& Endpoint() { return *endpoint_; }
  // To every endpoint; a zero time-out sends without waiting for the answers.
  void Broadcast(std::int64_t code, platform::Duration timeout = kAnswerTimeout);

  platform::interapp::MessageId handshake_ = 0, byName_ = 0, byNameSilent_ = 0;
  std::string error_;

 private:
  std::unique_ptr<platform::interapp::Endpoint> endpoint_;
};

class TInterAppReceiver final : public TInterApp {
 public:
  explicit TInterAppReceiver(platform::EventLoop& loop) : TInterApp(loop) {}
  // Says goodbye (code 5) to every endpoint and gives the group atom back.
  ~TInterAppReceiver() override;
  // After the owner has set the properties: broadcasts code 4.
  void Loaded();

  bool Enabled() const { return enabled_; }
  // A change is broadcast (7 enabled, 6 disabled).
  void SetEnabled(bool enabled);
  const std::string& GroupName() const { return groupName_; }
  platform::interapp::Atom GroupAtom() const { return atom_; }
  // Cut to 255 bytes; an empty name has no atom (no call by name is answered).
  void SetGroupName(const std::string& name);
  // Called from an event of a string or data that another program sent: its send returns when the
  // returned function is called, not when the event ends (so answers posted meanwhile are all in
  // when it returns). Empty when there is nothing to hold back (a send of this thread).
  std::function<void()> DeferReply();

  std::function<void(TInterAppReceiver& sender, Handle senderHandle)> OnReceiveCall;
  std::function<void(TInterAppReceiver& sender, Handle senderHandle, const std::string& text)>
      OnReceiveString;
  std::function<void(TInterAppReceiver& sender, Handle senderHandle, std::int32_t value)>
      OnReceiveInteger;
  std::function<void(TInterAppReceiver& sender, Handle senderHandle, double value)> OnReceiveReal;
  // The data is valid only during the event.
  std::function<void(TInterAppReceiver& sender, Handle senderHandle, const char* data,
                     std::size_t size)>
      OnReceiveData;

 private:
  std::int64_t WindowProc(const platform::interapp::Message& message) override;
  void ReceiveCopyData(Handle from, const platform::interapp::CopyData& copy);

  bool enabled_ = true;
  std::string groupName_;
  platform::interapp::Atom atom_ = 0;
};

class TInterAppSender final : public TInterApp {
 public:
  explicit TInterAppSender(platform::EventLoop& loop) : TInterApp(loop) {}

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  // A kind 1 text (cut to 255 bytes, and at its first zero byte) to `target`, synchronously.
  // False when the target is gone or did not answer within `timeout` (a request that the target
  // answers with a long stream needs a long one; answers themselves take a short one).
  bool SendString(Handle target, std::string_view text,
                  platform::Duration timeout = platform::interapp::kDefaultTimeout);
  // The same text without waiting: `answered` runs later with whether the target answered
  // within `timeout`. False when the target is gone (`answered` is not called then).
  bool PostString(Handle target, std::string_view text, platform::Duration timeout,
                  std::function<void(bool answered)> answered);
  // Any kind with its bytes (numbers: 4-byte int32 or 8-byte double, little-endian).
  bool SendCopyData(Handle target, std::uint64_t kind, std::string_view data,
                    platform::Duration timeout = platform::interapp::kDefaultTimeout);
  bool SendInteger(Handle target, std::int32_t value);
  bool SendReal(Handle target, double value);
  // Handshakes: calls every receiver (OnReceiverReply for each answer), silently, or the
  // receivers of a group. Returns how many endpoints took the call.
  int Call(bool silent = false);
  int CallGroup(const std::string& groupName, bool silent = false);

  std::function<void(TInterAppSender& sender, Handle receiver)> OnReceiverReply;
  std::function<void(TInterAppSender& sender, Handle receiver)> OnReceiverCreated;
  std::function<void(TInterAppSender& sender, Handle receiver)> OnReceiverDestroyed;
  std::function<void(TInterAppSender& sender, Handle receiver)> OnReceiverEnabled;
  std::function<void(TInterAppSender& sender, Handle receiver)> OnReceiverDisabled;

 private:
  std::int64_t WindowProc(const platform::interapp::Message& message) override;

  bool enabled_ = true;
};

}  // namespace qavix
