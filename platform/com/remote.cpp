// Out-of-process objects: the client proxy, starting server programs, and ComServer
// (message layout in remote.h).
#include "platform/com/remote.h"

#include "platform/com/event_pacing.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/connection_point.h"
#include "platform/com/wire.h"
#include "platform/ipc/local_socket.h"

namespace platform::com {

namespace {
// These numbers travel between processes, so client and server must agree on them. Requests 1 to 5
// start with a call number that the reply repeats; a release carries nothing and gets no reply.
enum Kind : std::uint16_t {
  kCreate = 1,
  kInvoke = 2,
  kGetIds = 3,
  kAdvise = 4,
  kUnadvise = 5,
  kRelease = 6,
  kReply = 10,
  kEvent = 11,
};

// Atomic because the setter and createRemoteInstance() may run on different threads.
std::atomic<Duration::rep> gStartTimeoutMs{10'000};

// The default result stands for "no answer came", so request() can return an untouched Reply when
// the connection is gone.
struct Reply {
  HRESULT hr = RPC_E_DISCONNECTED;
  std::optional<ErrorInfo> error;
  Variant value;
};

// Takes this thread's error info when `hr` failed, so it must run right after the call it reports
// on, before another call clears or replaces that info.
std::string encodeReply(std::uint32_t call, HRESULT hr, const Variant& value) {
  wire::Writer w;
  w.u32(call);
  auto error = failed(hr) ? takeErrorInfo() : std::nullopt;
  Variant v = value;
  // The result code precedes the value in the message, yet an unencodable value may change the
  // code. A trial run in a scratch writer settles that before anything is written to `w`.
  wire::Writer probe;
  if (failed(probe.variant(v))) {  // a result that cannot cross (an object)
    // A call that had already failed keeps its own code and error; just a success is turned into a
    // type mismatch.
    if (succeeded(hr)) {
      hr = DISP_E_TYPEMISMATCH;
      error = ErrorInfo{"automation", "the result cannot be passed to another process"};
    }
    // The value field is still written, as an empty variant, because the client reads one in every
    // reply.
    v = Variant();
  }
  w.i32(hr);
  w.u8(error ? 1 : 0);
  if (error) {
    w.str(error->source);
    w.str(error->description);
  }
  w.variant(v);
  return std::move(w.data());
}

bool decodeArgs(wire::Reader& r, std::vector<Variant>* args) {
  std::uint32_t count;
  // The count comes from the other process, so it is bounded before it sizes the vector: 1024
  // passes, 1025 is refused.
  if (!r.u32(&count) || count > 1024) return false;
  args->resize(count);
  for (auto& a : *args) {
    if (!r.variant(&a)) return false;
  }
  // The arguments must be the last field of the message; leftover bytes make it malformed.
  return r.atEnd();
}

// The values of the arguments, after their count.
HRESULT encodeArgValues(wire::Writer& w, Args args) {
  // On failure `w` keeps the values written before the bad one, so callers must not send it.
  for (const auto& a : args) {
    if (HRESULT hr = w.variant(a); failed(hr)) {
      return fail(hr, "automation", "an object argument cannot be passed to another process");
    }
  }
  return S_OK;
}

HRESULT encodeArgs(wire::Writer& w, Args args) {
  w.u32(static_cast<std::uint32_t>(args.size()));
  return encodeArgValues(w, args);
}

// ---- client side ----

class RemoteObject final : public Object<IDispatch, IConnectionPointContainer> {
 public:
  RemoteObject(EventLoop& loop, std::shared_ptr<ipc::Connection> connection)
      : loop_(loop), connection_(std::move(connection)) {
    // The callbacks hold a plain `this`: the proxy owns the connection, and a counted reference
    // here would form a cycle that keeps both alive.
    connection_->start([this](ipc::Frame& f) { onFrame(f); },
                       [this](const std::string&) { closed_ = true; });
  }
  ~RemoteObject() override {
    if (connection_->isOpen()) connection_->send(kRelease, {});
    connection_->close();
  }

  // Sends one message and pumps the loop until onFrame() has stored the reply with the same call
  // number. Calls may nest: if a sink run during call 1 makes call 2, a reply to 1 that arrives
  // first stays in replies_ until the outer wait resumes.
  Reply request(std::uint16_t kind, wire::Writer& body) {
    Reply reply;
    if (closed_ || !connection_->isOpen()) {
      reply.error = ErrorInfo{"automation", "the server has gone"};
      return reply;
    }
    // The reply and sink tables have no lock, so calls from other threads are turned away before
    // they touch them.
    if (!loop_.isLoopThread()) {
      reply.hr = RPC_E_WRONG_THREAD;
      return reply;
    }
    std::uint32_t call = nextCall_++;
    wire::Writer w;
    w.u32(call);
    w.data() += body.data();
    connection_->send(kind, w.data());
    ComPtr<IDispatch> keep(this);  // sinks called meanwhile may drop the caller's reference
    // The minute limits one pump, not the call. When it runs out the loop pumps again, so a slow
    // server is waited for until it replies or the connection ends.
    while (!replies_.count(call) && !closed_)
      loop_.pumpUntil([&] { return replies_.count(call) || closed_; }, Duration(60'000));
    // The table is searched before the closed state counts, so a reply that arrived just before
    // the connection ended is still returned.
    auto it = replies_.find(call);
    if (it == replies_.end()) {
      reply.error = ErrorInfo{"automation", "the server closed the connection"};
      return reply;
    }
    reply = std::move(it->second);
    replies_.erase(it);
    return reply;
  }

  // Makes the server's error this thread's error info, as if the object were local. Without an
  // error the old info is cleared, so the caller cannot mistake it for this call's. It moves the
  // error out of `reply`, so call it once, last.
  static HRESULT finish(Reply& reply) {
    if (reply.error) {
      setErrorInfo(std::move(*reply.error));
    } else {
      clearErrorInfo();
    }
    return reply.hr;
  }

  HRESULT GetIDsOfNames(const std::string& name, DispId* id) override {
    if (!id) return E_POINTER;
    wire::Writer w;
    w.str(name);
    Reply r = request(kGetIds, w);
    // A success whose value is not a 32-bit number breaks the protocol and is reported as a
    // failure.
    if (succeeded(r.hr) && failed(r.value.toInt32(id))) r.hr = E_UNEXPECTED;
    return finish(r);
  }

  HRESULT Invoke(DispId id, InvokeKind kind, Args args, Variant* result) override {
    wire::Writer w;
    w.i32(id);
    w.u8(static_cast<std::uint8_t>(kind));
    // Arguments that cannot be encoded end the call here, before anything has been sent.
    if (HRESULT hr = encodeArgs(w, args); failed(hr)) return hr;
    Reply r = request(kInvoke, w);
    // Set on failure too: `result` then holds whatever the reply carried, or an empty variant when
    // no reply came.
    if (result) *result = std::move(r.value);
    return finish(r);
  }

  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override;

  HRESULT advise(const Guid& iid, IUnknown* sink, std::uint32_t* cookie) {
    if (!sink || !cookie) return E_POINTER;
    ComPtr<IDispatch> disp;
    // Events are delivered through IDispatch, so a sink without it is refused before the server
    // makes a connection for it.
    if (failed(sink->QueryInterface(IDispatch::kIid, disp.putVoid())))
      return CONNECT_E_CANNOTCONNECT;
    wire::Writer w;
    w.guid(iid);
    Reply r = request(kAdvise, w);
    std::int64_t c = 0;
    // The cookie travels as a signed 64-bit number but is an unsigned 32-bit one: 1 to 4294967295
    // pass, while 0 and 4294967296 are refused.
    if (succeeded(r.hr) && (failed(r.value.toInt64(&c)) || c <= 0 || c > UINT32_MAX))
      r.hr = E_UNEXPECTED;
    if (succeeded(r.hr)) {
      *cookie = static_cast<std::uint32_t>(c);
      sinks_[*cookie] = disp;
    }
    return finish(r);
  }

  HRESULT unadvise(std::uint32_t cookie) {
    wire::Writer w;
    w.u32(cookie);
    Reply r = request(kUnadvise, w);
    // The sink stays in the table until the server confirms, so events that arrive during the wait
    // still reach it. If the server refuses, it stays connected.
    if (succeeded(r.hr)) sinks_.erase(cookie);
    return finish(r);
  }

  // Must be the first request on a connection: until an object exists the server answers the other
  // calls with E_UNEXPECTED.
  HRESULT create(const Guid& clsid) {
    wire::Writer w;
    w.guid(clsid);
    Reply r = request(kCreate, w);
    return finish(r);
  }

 private:
  // Runs from inside the loop's pump. Replies are just stored for the waiting request(), while
  // events call their sink at once, which keeps them in the order sent.
  void onFrame(ipc::Frame& f) {
    wire::Reader r(f.payload);
    if (f.kind == kReply) {
      std::uint32_t call = 0;
      Reply reply;
      std::uint8_t hasError = 0;
      r.u32(&call);
      r.i32(&reply.hr);
      r.u8(&hasError);
      if (hasError) {
        ErrorInfo e;
        r.str(&e.source);
        r.str(&e.description);
        reply.error = std::move(e);
      }
      r.variant(&reply.value);
      // A reply must answer a call already made: with nextCall_ at 3, numbers 1 and 2 pass and 3
      // closes the connection.
      if (!r.atEnd() || call >= nextCall_ || hasError > 1) return protocolError("malformed reply");
      replies_[call] = std::move(reply);
      return;
    }
    if (f.kind == kEvent) {
      std::uint32_t cookie;
      DispId id;
      // The last event's argument list is reused; taken out, so that an event that comes while
      // the sink runs (a nested pump) gets one of its own.
      std::vector<Variant> args = std::move(spareArgs_);
      if (!r.u32(&cookie) || !r.i32(&id) || !decodeArgs(r, &args))
        return protocolError("malformed event");
      auto it = sinks_.find(cookie);
      if (it == sinks_.end()) return;  // unadvised while the event was under way
      // The sink may unadvise itself or drop the last reference to this proxy. These two
      // references keep both alive until Invoke returns and spareArgs_ has been written.
      ComPtr<IDispatch> keepSelf(this);
      ComPtr<IDispatch> sink = it->second;
      sink->Invoke(id, InvokeKind::kMethod, args, nullptr);
      // Clearing releases the argument values now but keeps the vector's storage for the next
      // event.
      args.clear();
      spareArgs_ = std::move(args);
      return;
    }
    protocolError("unexpected message " + std::to_string(f.kind));
  }

  void protocolError(const std::string& what) {
    ipc::log("automation client: " + what + ", closing the connection");
    connection_->close();
    // Ends the wait in request(), whose loop tests this flag.
    closed_ = true;
  }

  EventLoop& loop_;
  std::shared_ptr<ipc::Connection> connection_;
  bool closed_ = false;
  std::uint32_t nextCall_ = 1;
  // Replies that have arrived but not been collected, by call number.
  std::map<std::uint32_t, Reply> replies_;
  // Connected sinks by the cookie the server gave out, which each event message names.
  std::map<std::uint32_t, ComPtr<IDispatch>> sinks_;
  std::vector<Variant> spareArgs_;  // the room of the last event's arguments
};

// Holds no connection state of its own; cookies and sinks live in the proxy. Its counted reference
// keeps the proxy, and so the server's object, alive while a client holds the point.
class RemoteConnectionPoint final : public Object<IConnectionPoint> {
 public:
  RemoteConnectionPoint(ComPtr<RemoteObject> owner, const Guid& iid)
      : owner_(std::move(owner)), iid_(iid) {}
  HRESULT GetConnectionInterface(Guid* iid) override {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
  }
  HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override {
    return owner_->advise(iid_, sink, cookie);
  }
  HRESULT Unadvise(std::uint32_t cookie) override { return owner_->unadvise(cookie); }

 private:
  ComPtr<RemoteObject> owner_;
  Guid iid_;
};

// Answers without asking the server, so an event interface the object lacks shows up at Advise.
// Each call makes a new point, and the reference added here belongs to the caller.
HRESULT RemoteObject::FindConnectionPoint(const Guid& iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = new RemoteConnectionPoint(ComPtr<RemoteObject>(this), iid);
  (*out)->AddRef();
  return S_OK;
}

// Starts `program --automation` detached (its parent becomes init), so it outlives the client.
bool startServer(const std::string& program, std::string* error) {
  // Forks twice: the middle process exits at once, which orphans the server. True means that the
  // first fork worked; if exec fails, the caller learns it when no endpoint appears in time.
  pid_t child = ::fork();
  if (child < 0) {
    *error = "cannot fork";
    return false;
  }
  if (child == 0) {
    ::setsid();
    if (::fork() == 0) {
      // The server outlives the client: it does not write into the client's terminal or pipes.
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        // If a standard descriptor was closed, open() may have returned 0, 1 or 2. That number is
        // then one of the three slots and must stay open.
        if (null > 2) ::close(null);
      }
      const char* argv[] = {program.c_str(), "--automation", nullptr};
      ::execv(program.c_str(), const_cast<char* const*>(argv));
      ::_exit(127);
    }
    ::_exit(0);
  }
  int status = 0;
  // Reaps the middle process, which would otherwise remain a zombie; a signal during the wait just
  // restarts it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}
}  // namespace

std::string endpointForClass(const Guid& clsid) {
  return "com-" + clsid.toString();
}

void setServerStartTimeout(Duration timeout) {
  gStartTimeoutMs = timeout.count();
}

HRESULT createRemoteInstance(const Guid& clsid, const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  EventLoop* loop = EventLoop::current();
  if (!loop) return fail(CO_E_NOTINITIALIZED, "automation", "this thread has no event loop");
  std::string endpoint = endpointForClass(clsid);
  std::string error;
  auto connection = ipc::Connection::connect(*loop, endpoint, &error);
  // The registry is consulted after the first attempt fails, so a server that is already listening
  // needs no entry there.
  if (!connection) {
    auto entry = Registry::find(clsid);
    if (!entry || entry->server.empty()) {
      return fail(REGDB_E_CLASSNOTREG, "registry",
                  "class " + clsid.toString() + " has no server program registered");
    }
    if (!startServer(entry->server, &error))
      return fail(CO_E_SERVER_EXEC_FAILURE, entry->server, error);
    // Each test of the condition is a new connection attempt. The loop runs meanwhile, so the
    // caller's timers and sinks may fire before this function returns.
    loop->pumpUntil(
        [&] {
          connection = ipc::Connection::connect(*loop, endpoint, &error);
          return connection != nullptr;
        },
        Duration(gStartTimeoutMs.load()));
    if (!connection) {
      return fail(CO_E_SERVER_EXEC_FAILURE, entry->server,
                  "the server program did not start: " + error);
    }
  }
  ComPtr<RemoteObject> proxy(new RemoteObject(*loop, std::move(connection)));
  // On failure the local pointer drops the proxy, whose destructor sends the release and closes
  // the connection.
  if (HRESULT hr = proxy->create(clsid); failed(hr)) return hr;
  return proxy->QueryInterface(iid, out);
}

// ---- server side ----

// The replies of one client connection that wait for a paced answer to be complete, in order.
struct HeldReplies {
  // Paced answers still going out. The session and all its forwarders share this count, so one
  // unfinished answer holds back the replies to later calls too.
  int holds = 0;
  std::vector<std::string> waiting;
  // Weak, so that a forwarder the object still keeps does not hold a closed client's connection.
  std::weak_ptr<ipc::Connection> connection;
};

// The sink the server connects for a client: every call becomes a one-way Event message; its
// pacing follows the connection's unsent output.
class EventForwarder final : public Object<IDispatch, IEventPacer> {
 public:
  EventForwarder(std::weak_ptr<ipc::Connection> connection, std::uint32_t cookie,
                 std::shared_ptr<HeldReplies> held)
      : connection_(std::move(connection)), cookie_(cookie), held_(std::move(held)) {}
  // A lost connection counts as backlogged, which leads the sender to WhenDrained(), where it is
  // told that the connection is gone.
  bool Backlogged() override {
    auto c = connection_.lock();
    return !c || !c->isOpen() || c->backlogged();
  }
  void WhenDrained(std::function<void(bool open)> fn) override {
    if (auto c = connection_.lock()) return c->whenDrained(std::move(fn));
    fn(false);
  }
  void HoldReply() override { ++held_->holds; }
  void LetReplyGo() override {
    // Replies leave when the last hold ends: with two holds the first release changes 2 to 1 and
    // sends nothing, the second sends them all in order. If the connection has gone they are
    // discarded.
    if (--held_->holds > 0) return;
    auto c = held_->connection.lock();
    for (const std::string& reply : std::exchange(held_->waiting, {}))
      if (c) c->send(kReply, reply);
  }
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId id, InvokeKind, Args args, Variant* result) override {
    auto c = connection_.lock();
    if (!c || !c->isOpen()) return RPC_E_DISCONNECTED;
    // The buffer is taken out while in use, so an event fired from inside send() gets its own.
    wire::Writer w(std::move(spare_));
    // The order must match what the client's onFrame() reads: cookie, id, count. The cast keeps a
    // negative id's bits, so -1 is sent as 4294967295 and read back as -1.
    w.u32x3(cookie_, static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(args.size()));
    HRESULT hr = encodeArgValues(w, args);
    if (succeeded(hr) && !c->send(kEvent, w.data())) hr = RPC_E_DISCONNECTED;
    // A rare large event does not keep its memory for the life of the connection.
    if (w.data().capacity() <= 4096) spare_ = w.release();
    return hr;
  }

 private:
  std::weak_ptr<ipc::Connection> connection_;
  std::uint32_t cookie_;
  std::shared_ptr<HeldReplies> held_;
  std::string spare_;  // the last event's buffer, reused so that encoding does not allocate
};

// One client connection and the single object it may hold. The map owns it, and endSession()
// destroys it.
struct ComServer::Session {
  std::uint64_t id;
  Guid clsid;
  std::shared_ptr<ipc::Connection> connection;
  ComPtr<IUnknown> object;
  struct Advised {
    ComPtr<IConnectionPoint> point;
    // The object's own cookie for the forwarder. Two points may both hand out 1, so clients get
    // numbers from nextCookie, unique within the connection.
    std::uint32_t pointCookie;
  };
  std::map<std::uint32_t, Advised> advised;
  std::uint32_t nextCookie = 1;
  std::shared_ptr<HeldReplies> held = std::make_shared<HeldReplies>();
};

ComServer::ComServer(EventLoop& loop) : loop_(loop) {}

ComServer::~ComServer() {
  // The order matters: stop listening first so no session is added, then drop the release callback
  // so that ending the sessions does not quit the program, and expire `alive_` so that tasks still
  // queued do nothing.
  servers_.clear();
  for (auto c : classCookies_) revokeClassObject(c);
  onLastRelease_ = nullptr;
  alive_.reset();
  while (!sessions_.empty()) endSession(sessions_.begin()->first);
}

ComServer::Burst::Burst(ComServer* server) {
  if (!server) return;
  for (const auto& [id, session] : server->sessions_) {
    // The shared pointers let uncork() run on a connection whose session ends during the burst.
    // Clients that connect later are not collected.
    session->connection->cork();
    corked_.push_back(session->connection);
  }
}

ComServer::Burst::~Burst() {
  for (const auto& c : corked_) c->uncork();
}

std::size_t ComServer::unsentOutput() const {
  std::size_t total = 0;
  for (const auto& server : servers_) total += server->budget().heldOutput;
  return total;
}

// Call before start(), which listens for the classes known at that moment.
void ComServer::offer(const Guid& clsid, ComPtr<IClassFactory> factory) {
  classCookies_.push_back(registerClassObject(clsid, factory));
  factories_[clsid] = std::move(factory);
}

void ComServer::quitWhenUnused(Duration grace) {
  quitWhenUnused(grace, [this] { loop_.quit(); });
}

void ComServer::quitWhenUnused(Duration grace, std::function<void()> quit) {
  grace_ = grace;
  quit_ = quit;
  // Replaces a callback set earlier with setOnLastRelease(). Call this before start(), which reads
  // the grace period to set its timer.
  setOnLastRelease(std::move(quit));
}

bool ComServer::start(std::string* error) {
  if (grace_ > Duration::zero()) {
    std::weak_ptr<int> alive = alive_;
    loop_.startTimer(grace_, false, [this, alive] {
      // `everUsed_` stays true once an object was made, so a server used and released within the
      // grace period is not ended by this timer.
      if (alive.lock() && !everUsed_ && quit_) quit_();
    });
  }
  for (const auto& [clsid, factory] : factories_) {
    Guid id = clsid;
    auto server = ipc::Server::listen(
        loop_, endpointForClass(id),
        [this, id](std::shared_ptr<ipc::Connection> c) { accept(id, std::move(c)); }, error);
    if (!server) {
      // All or nothing: if one endpoint cannot be opened, those already listening are closed.
      servers_.clear();
      return false;
    }
    servers_.push_back(std::move(server));
  }
  return true;
}

void ComServer::accept(const Guid& clsid, std::shared_ptr<ipc::Connection> connection) {
  auto session = std::make_unique<Session>();
  Session* s = session.get();
  s->id = nextSession_++;
  s->clsid = clsid;
  s->connection = std::move(connection);
  s->held->connection = s->connection;
  // Stored before the connection starts, because the callbacks refer to the session and
  // endSession() looks it up by id.
  sessions_[s->id] = std::move(session);
  // The connection ends inside a send as well (a client that stopped reading), deep inside the
  // object's own call: the session is ended later, from the loop, never under the object's feet.
  std::weak_ptr<int> alive = alive_;
  std::uint64_t id = s->id;
  s->connection->start([this, s](ipc::Frame& f) { onFrame(*s, f.kind, f.payload); },
                       [this, alive, id](const std::string&) {
                         loop_.post([this, alive, id] {
                           if (alive.lock()) endSession(id);
                         });
                       });
}

void ComServer::endSession(std::uint64_t id) {
  auto it = sessions_.find(id);
  // A session can be ended by a release, by a malformed message and again by the task posted when
  // its connection closes; the later calls find nothing.
  if (it == sessions_.end()) return;
  std::unique_ptr<Session> session = std::move(it->second);
  // Out of the map before anything is called, so that a nested call for the same id returns at
  // once.
  sessions_.erase(it);
  session->connection->close();
  // Disconnects the forwarders before the object is released, so that an object others still hold
  // stops firing at this client.
  for (auto& [cookie, a] : session->advised) a.point->Unadvise(a.pointCookie);
  session->advised.clear();
  bool had = session->object != nullptr;
  session->object.reset();
  // Sessions that never got an object do not count. The callback comes last, when the session's
  // object has already been released.
  if (had && --objects_ == 0 && onLastRelease_) onLastRelease_();
}

void ComServer::onFrame(Session& s, std::uint16_t kind, const std::string& payload) {
  wire::Reader r(payload);
  std::uint32_t call = 0;
  auto reject = [&](const std::string& why) {
    ipc::log("automation server: " + why + " from pid " + std::to_string(s.connection->peer().pid) +
             ", closing the connection");
    endSession(s.id);  // `s` is gone after this
  };
  if (kind == kRelease) {
    if (!r.atEnd()) return reject("malformed release");
    endSession(s.id);
    return;
  }
  if (!r.u32(&call)) return reject("message without a call number");
  // Without this, an error left by an earlier call could be sent with this call's failure.
  clearErrorInfo();
  Variant value;
  HRESULT hr = S_OK;
  switch (kind) {
    case kCreate: {
      Guid clsid;
      if (!r.guid(&clsid) || !r.atEnd()) return reject("malformed create");
      if (s.object) {
        hr = fail(E_UNEXPECTED, "automation", "this connection already holds an object");
      } else if (clsid != s.clsid) {
        hr = fail(CLASS_E_CLASSNOTAVAILABLE, "automation",
                  "this endpoint serves " + s.clsid.toString());
      } else {
        // The entry exists: the id equals the session's class, which start() took from this same
        // table.
        hr = factories_[clsid]->CreateInstance(nullptr, IUnknown::kIid, s.object.putVoid());
        if (succeeded(hr)) {
          ++objects_;
          everUsed_ = true;
        }
      }
      break;
    }
    case kInvoke: {
      DispId id;
      std::uint8_t k;
      std::vector<Variant> args;
      if (!r.i32(&id) || !r.u8(&k) || !decodeArgs(r, &args)) return reject("malformed call");
      if (k != 1 && k != 2 && k != 4) return reject("malformed call kind");
      auto disp = s.object.query<IDispatch>(&hr);
      if (disp) hr = disp->Invoke(id, static_cast<InvokeKind>(k), args, &value);
      break;
    }
    case kGetIds: {
      std::string name;
      if (!r.str(&name) || !r.atEnd()) return reject("malformed name lookup");
      auto disp = s.object.query<IDispatch>(&hr);
      DispId id = 0;
      if (disp) hr = disp->GetIDsOfNames(name, &id);
      if (succeeded(hr)) value = Variant(id);
      break;
    }
    case kAdvise: {
      Guid iid;
      if (!r.guid(&iid) || !r.atEnd()) return reject("malformed advise");
      auto container = s.object.query<IConnectionPointContainer>(&hr);
      ComPtr<IConnectionPoint> point;
      if (container) hr = container->FindConnectionPoint(iid, point.put());
      if (succeeded(hr)) {
        // The forwarder needs its number before Advise, so a failed Advise leaves a gap in the
        // cookies.
        std::uint32_t cookie = s.nextCookie++;
        ComPtr<EventForwarder> forwarder(new EventForwarder(s.connection, cookie, s.held));
        std::uint32_t pointCookie = 0;
        hr = point->Advise(forwarder->unknown(), &pointCookie);
        if (succeeded(hr)) {
          s.advised[cookie] = Session::Advised{point, pointCookie};
          value = Variant(static_cast<std::int64_t>(cookie));
        }
      }
      break;
    }
    case kUnadvise: {
      std::uint32_t cookie;
      if (!r.u32(&cookie) || !r.atEnd()) return reject("malformed unadvise");
      auto it = s.advised.find(cookie);
      if (it == s.advised.end()) {
        hr = CONNECT_E_NOCONNECTION;
      } else {
        auto a = std::move(it->second);
        // Removed before Unadvise, so that endSession() does not disconnect it a second time.
        s.advised.erase(it);
        hr = a.point->Unadvise(a.pointCookie);
      }
      break;
    }
    default:
      return reject("unknown message kind " + std::to_string(kind));
  }
  // Overrides whatever the missing object gave above. A failed create keeps its own error.
  if (!s.object && kind != kCreate) {
    hr = fail(E_UNEXPECTED, "automation", "no object was created on this connection");
  }
  // A hold taken during the call above delays that call's own reply, and later replies queue
  // behind it to keep their order. Each is encoded now, because the next call clears the error
  // info.
  if (s.held->holds > 0 || !s.held->waiting.empty()) {
    s.held->waiting.push_back(encodeReply(call, hr, value));  // a paced answer is still going out
    return;
  }
  s.connection->send(kReply, encodeReply(call, hr, value));
}

}  // namespace platform::com
