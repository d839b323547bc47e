// Out-of-process objects over the local IPC transport.
//
// A server program offers class factories with ComServer; each offered class listens on the
// endpoint "com-{CLSID}" of the run folder. A client creates an object with createInstance (or
// createRemoteInstance): it connects to that endpoint, starting the program registered as the
// class's Server (with the argument --automation) when nobody listens. Each client connection
// holds exactly one object. The client side is a proxy that offers IDispatch (calls by DISPID
// with variant arguments, names looked up like dispatch names) and IConnectionPointContainer
// (event sinks); events travel as one-way messages, in the order the server fired them.
// A long answer is paced (event_pacing.h): its events go out as fast as the client reads them,
// and the reply to the call follows the last one. The server releases the object when the
// client releases its proxy or disconnects; a client that reads none of its answer for 30 s, or
// holds more than its share once the clients' unsent events pass 64 MiB, is cut off.
//
// Calls are synchronous: while a call waits for its reply the caller's EventLoop keeps pumping,
// so events that the call causes reach the sinks before the call returns (as they were fired),
// and timers and other sockets of that thread go on. Proxies belong to their creating thread.
//
// Messages (IPC frame kind, then payload in the wire.h form):
//   1 Create     u32 call, guid clsid
//   2 Invoke     u32 call, i32 dispid, u8 kind (InvokeKind), u32 count, count variants
//   3 GetIDs     u32 call, string name
//   4 Advise     u32 call, guid event interface (null guid: the default events)
//   5 Unadvise   u32 call, u32 cookie
//   6 Release    (empty) the server drops the object and closes the connection
//   10 Reply     u32 call, i32 result, u8 has error info, [string source, string description],
//                variant value (Invoke: the result; GetIDs: the DISPID; Advise: the cookie)
//   11 Event     u32 cookie, i32 dispid, u32 count, count variants
// Anything malformed closes that connection (and releases its object) with a logged reason.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/com/class_factory.h"
#include "platform/loop/event_loop.h"

namespace platform::ipc {
class Server;
class Connection;
}  // namespace platform::ipc

namespace platform::com {

// The endpoint name of class `clsid`.
std::string endpointForClass(const Guid& clsid);

// Creates an object of `clsid` in its server program (see above).
HRESULT createRemoteInstance(const Guid& clsid, const Guid& iid, void** out);

// How long a client waits for a server program it started to listen (default 10 s).
void setServerStartTimeout(Duration timeout);

class ComServer {
 public:
  explicit ComServer(EventLoop& loop);
  ~ComServer();
  ComServer(const ComServer&) = delete;
  ComServer& operator=(const ComServer&) = delete;

  // Offers `clsid` to other processes (and to this one through registerClassObject).
  void offer(const Guid& clsid, ComPtr<IClassFactory> factory);
  // Listens on the endpoints of all offered classes. Fails when one is taken by a live server.
  bool start(std::string* error);
  // Objects held for clients now.
  std::size_t objectCount() const { return objects_; }
  // Bytes of events and replies that clients have not read yet, of all endpoints together.
  std::size_t unsentOutput() const;
  // While a Burst lives, the events fired to clients are collected and leave with one write per
  // client when it ends (a broadcast of several events to many clients).
  class Burst {
   public:
    explicit Burst(ComServer* server);
    ~Burst();
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;

   private:
    std::vector<std::shared_ptr<ipc::Connection>> corked_;
  };
  // Runs when the count of objects held for clients falls to zero (a server started for
  // automation quits its loop here).
  void setOnLastRelease(std::function<void()> fn) { onLastRelease_ = std::move(fn); }
  // For a program started for automation: quits the loop when the last object is released, and
  // also when no client has made an object within `grace` of start() (the client that started
  // the program may have died), so no orphaned server stays behind.
  void quitWhenUnused(Duration grace);
  // The same with another way to end the program (a loop that is not run by run()).
  void quitWhenUnused(Duration grace, std::function<void()> quit);

 private:
  struct Session;
  void accept(const Guid& clsid, std::shared_ptr<ipc::Connection> connection);
  void onFrame(Session& session, std::uint16_t kind, const std::string& payload);
  void endSession(std::uint64_t id);

  EventLoop& loop_;
  std::map<Guid, ComPtr<IClassFactory>> factories_;
  std::vector<std::uint32_t> classCookies_;
  std::vector<std::unique_ptr<ipc::Server>> servers_;
  std::map<std::uint64_t, std::unique_ptr<Session>> sessions_;
  std::uint64_t nextSession_ = 1;
  // Tasks posted to the loop hold a weak copy; it expires when the server ends.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::size_t objects_ = 0;
  std::function<void()> onLastRelease_;
  Duration grace_{0};
  std::function<void()> quit_;
  bool everUsed_ = false;
};

}  // namespace platform::com
