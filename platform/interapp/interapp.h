// Messages between programs of one user: endpoints with handles, messages registered by name,
// synchronous sends (incoming sends are handled while a send waits), broadcast, copy-data and
// global atoms with reference counts. Built on the local IPC transport (platform/ipc), which only
// lets processes of the same user connect.
//
// Handles: positive 32-bit numbers handed out by the counter file `interapp.handles` of the run
// folder (under a file lock), so a handle is never used twice while that folder lives. Endpoint h
// listens on the socket `ia-<h>` of the run folder; a broadcast goes to every such socket.
//
// Registered messages: `interapp.messages` of the run folder, one name per line; a name's number
// is 0xC000 + its line index, so every process gets the same number for the same name.
// Atoms: `interapp.atoms`, one line per atom, "<reference count> <name>" (a freed line is "0 " and
// is used again); the atom is 0xC000 + its line index; names compare without regard to ASCII case.
// Both files are read and written whole under an exclusive flock.
//
// Wire (payload of IPC frames on the connection from sender to target; integers little-endian):
//   kind 1 Send   u32 call, u32 from handle, u32 message, u64 wParam, i64 lParam,
//                 u8 has copy-data, [u64 copy kind (dwData), u32 byte count, bytes]
//   kind 2 Reply  u32 call, i64 result
// A send to oneself or to an endpoint of the same thread calls its procedure directly.
// A malformed frame closes its connection. A send to an endpoint that is gone, whose process ends
// before answering, or that does not answer in time fails quietly (no value).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/event_loop.h"

namespace platform::interapp {

using Handle = std::uint32_t;  // 0 is no endpoint
using MessageId = std::uint32_t;
using Atom = std::uint16_t;  // 0 is no atom

inline constexpr MessageId kCopyData = 0x004A;  // the copy-data message
inline constexpr MessageId kFirstRegistered = 0xC000;
inline constexpr Duration kDefaultTimeout{10'000};
inline constexpr std::size_t kMaxNameLength = 255;

struct CopyData {
  std::uint64_t kind = 0;  // dwData
  std::string_view data;   // valid only while the procedure runs
};

struct Message {
  MessageId id = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
  const CopyData* copy = nullptr;  // set for kCopyData only
  Handle from = 0;                 // the sending endpoint as the transport saw it
};

// The window procedure of an endpoint: handles one message and returns its result.
using Procedure = std::function<std::int64_t(const Message& message)>;

// The number of message `name` for every process of this user; 0 with *error on failure.
MessageId registerMessage(const std::string& name, std::string* error = nullptr);

// Global atoms: add (a new one, or one more reference), delete (one reference less; the atom goes
// at zero), find without adding, and the name of an atom ("" when there is none).
Atom addAtom(const std::string& name, std::string* error = nullptr);
bool deleteAtom(Atom atom);
Atom findAtom(const std::string& name);
std::string atomName(Atom atom);

// The handles of every endpoint listening now (live sockets of the run folder), ascending.
std::vector<Handle> listEndpoints();
// Whether endpoint `handle` listens now.
bool endpointExists(Handle handle);

// Encoding and decoding of the wire frames (exposed for the fuzz target and the tests).
struct SendFrame {
  std::uint32_t call = 0;
  Handle from = 0;
  MessageId id = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
  bool hasCopy = false;
  std::uint64_t copyKind = 0;
  std::string_view copyData;
};
std::string encodeSend(const SendFrame& frame);
bool decodeSend(std::string_view payload, SendFrame& out);
std::string encodeReply(std::uint32_t call, std::int64_t result);
bool decodeReply(std::string_view payload, std::uint32_t& call, std::int64_t& result);

// One endpoint (a hidden window). Loop thread only; it lives on the loop it was created on.
class Endpoint {
 public:
  // Gets a handle and listens; on failure handle() is 0 and *error says why.
  Endpoint(EventLoop& loop, Procedure procedure, std::string* error = nullptr);
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  Handle handle() const;
  bool isOpen() const { return handle() != 0; }

  // Sends synchronously and returns the target's result; while waiting, the loop goes on (so
  // sends to this process are handled). No value when the target is gone or the time-out passes;
  // a zero time-out only sends (nothing else runs meanwhile) and never has a value.
  std::optional<std::int64_t> send(Handle target, MessageId id, std::uint64_t wParam,
                                   std::int64_t lParam, Duration timeout = kDefaultTimeout);
  // The copy-data message: wParam is this endpoint's handle.
  std::optional<std::int64_t> sendCopyData(Handle target, std::uint64_t kind,
                                           std::string_view data,
                                           Duration timeout = kDefaultTimeout);
  // The copy-data message without waiting: `done` runs later on the loop with the target's
  // result, or without one when the target ends or does not answer within `timeout`. Messages to
  // one target arrive in the order they were posted. False when it could not be sent at all (the
  // target is gone); `done` is not called then.
  using Answer = std::function<void(std::optional<std::int64_t> result)>;
  bool postCopyData(Handle target, std::uint64_t kind, std::string_view data, Duration timeout,
                    Answer done);
  // Called by the procedure while it handles a message from another process: the sender's wait is
  // answered not when the procedure returns but when the returned function is called (once, on
  // the loop; a sender that is gone by then is skipped). Empty outside a procedure, for a message
  // of this thread (called directly) or when the reply is already deferred.
  using Reply = std::function<void(std::int64_t result)>;
  Reply deferReply();
  // Sends to every endpoint listening now (this one too), one after the other; returns how many
  // answered.
  int broadcast(MessageId id, std::uint64_t wParam, std::int64_t lParam,
                Duration timeout = kDefaultTimeout);

  struct Impl;  // inside the layer only

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::interapp
