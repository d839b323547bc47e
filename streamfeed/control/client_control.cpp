// The Client control (see client_control.h).
#include "streamfeed/control/client_control.h"

#include <cstring>
#include <functional>

#include "platform/com/connection_point.h"
#include "platform/com/control.h"
#include "platform/com/marshal.h"
#include "platform/loop/event_loop.h"
#include "streamfeed/control/control_drawing.h"
#include "streamfeed/link/transport_engine.h"
#include "streamfeed/objects/quote_objects.h"
#include "streamfeed/processor/client_sink_proxy.h"
#include "streamfeed/processor/feed_processor.h"

namespace pavondo {

using namespace platform::com;

namespace {

// Implements a COM control that turns data from a feed processor into events for its host and
// answers properties and methods through a dispatch table. InitNew or Load connects in run mode: a
// forwarder and a channel are made on the thread's event loop, marshaled, and passed to
// AcquireFeedProcessor, which fills in the processor and a cookie. Data returns through channel
// and forwarder to the control's sink methods, which fire the events 101 to 105. An unadvise or
// the destructor disconnects, dropping the channel before the processor is released. In design
// mode nothing is connected and property values stay in local members.
class Client;

// The sink the feed processor reaches: forwards to the control while it lives. The control
// detaches it when it disconnects or ends, so the processor never holds the control itself.
class SinkForwarder final : public Object<IClientSink> {
 public:
  // Takes no reference: the control owns the forwarder, and a counted pointer back would keep both
  // alive for ever.
  explicit SinkForwarder(Client* control) : control_(control) {}
  // After this each call returns RPC_E_DISCONNECTED, even if someone still holds the forwarder.
  void detach() { control_ = nullptr; }
  HRESULT Timestamp(double date) override;
  HRESULT NewQuote(IStream* stream) override;
  HRESULT NewBookQuote(IStream* stream) override;
  HRESULT NewMessage(const ComString& text) override;
  HRESULT Error(ErrorConstants code) override;

 private:
  // The common path of the five sink methods: checks that the control is attached, keeps it alive
  // and makes the call.
  template <class Fn>
  HRESULT forward(Fn fn);
  Client* control_;  // the control's thread only
};

// The control's one connection point; an unadvise disconnects the control first.
class EventsPoint final : public Object<IConnectionPoint> {
 public:
  EventsPoint(std::function<void()> onUnadvise)
      : inner_(ConnectionPoint::create(kIidClientEvents)), onUnadvise_(std::move(onUnadvise)) {}
  // Drops the callback, which holds a plain pointer to the control. A host may keep the connection
  // point longer than the control.
  void detach() { onUnadvise_ = nullptr; }
  HRESULT GetConnectionInterface(Guid* iid) override { return inner_->GetConnectionInterface(iid); }
  HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override {
    return inner_->Advise(sink, cookie);
  }
  // The control is disconnected before the sink is removed, so no feed data arrives for a sink on
  // its way out. The callback runs for any cookie, before the inner point has looked at it.
  HRESULT Unadvise(std::uint32_t cookie) override {
    if (onUnadvise_) onUnadvise_();
    return inner_->Unadvise(cookie);
  }
  void fire(DispId id, Variant arg) { inner_->fire(id, Args(&arg, 1)); }

 private:
  ComPtr<ConnectionPoint> inner_;
  std::function<void()> onUnadvise_;
};

// A new control is idle: it has its events point and its dispatch table, but reaches for the
// processor only in InitNew, Load or a service-mode put of ConnectionMode. Its methods and the
// calls from the forwarder run on the same thread, so its members have no lock.
class Client final
    : public Object<IClient, IClientSink, IConnectionPointContainer, IPersistStreamInit, IOleObject,
                    IViewObject> {
 public:
  Client() : events_(make<EventsPoint>([this] { Disconnect(); })) { BuildTable(); }
  // The events point is detached first, so an unadvise that comes later cannot call into a
  // destroyed control.
  ~Client() override {
    events_->detach();
    Disconnect();
  }

  // IDispatch
  HRESULT GetIDsOfNames(const std::string& name, DispId* id) override {
    return table_.find(name, id);
  }
  HRESULT Invoke(DispId id, InvokeKind kind, Args args, Variant* result) override {
    return table_.invoke(id, kind, args, result);
  }

  // IConnectionPointContainer
  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A null id is accepted as well and gives the one point there is. The caller receives a
    // reference of its own and must release it.
    if (!iid.isNull() && iid != kIidClientEvents) return CONNECT_E_NOCONNECTION;
    *out = ComPtr<IConnectionPoint>(events_.get()).detach();
    return S_OK;
  }

  // IOleObject
  HRESULT SetClientSite(IUnknown* site) override {
    site_ = ComPtr<IUnknown>(site);
    return S_OK;
  }
  HRESULT GetClientSite(IUnknown** site) override {
    // The caller gets its own reference to the site, or null when none was set.
    if (!site) return E_POINTER;
    *site = ComPtr<IUnknown>(site_).detach();
    return S_OK;
  }

  // IViewObject: the same drawing in run and design mode.
  HRESULT Draw(ICanvas* canvas, const Rect& bounds) override {
    if (!canvas) return E_POINTER;
    return DrawControl(*canvas, bounds, &ControlIcon());
  }

  // IPersistStreamInit: no setting is persisted; Save writes the extent only.
  HRESULT InitNew() override { return Initialize(); }
  // The stream is not read; loading does the same as starting new.
  HRESULT Load(IStream*) override { return Initialize(); }
  HRESULT Save(IStream* stream, bool) override {
    if (!stream) return E_POINTER;
    const char form[] = "_cx=600\n_cy=600\n";
    std::uint32_t written = 0;
    // The closing zero of the literal is left out: the array has 17 bytes and 16 are written. A
    // short write counts as a failure even if the stream reports success.
    HRESULT hr = stream->Write(form, sizeof form - 1, &written);
    return succeeded(hr) && written == sizeof form - 1 ? S_OK : E_FAIL;
  }

  // IClientSink, on the control's thread (through the forwarder).
  HRESULT Timestamp(double date) override {
    // Stored before the event fires, so a host that reads the Timestamp property in its handler
    // sees the new value.
    timestamp_ = date;
    events_->fire(101, Variant(Date{date}));
    return S_OK;
  }
  HRESULT NewQuote(IStream* stream) override {
    return Deliver(stream, Reusable(quote_, CreateQuote), 102);
  }
  HRESULT NewBookQuote(IStream* stream) override {
    return Deliver(stream, Reusable(book_, CreateBookQuote), 103);
  }
  HRESULT NewMessage(const ComString& text) override {
    events_->fire(104, Variant(text));
    return S_OK;
  }
  HRESULT Error(ErrorConstants code) override {
    events_->fire(105, Variant(static_cast<std::int32_t>(code)));
    return S_OK;
  }

 private:
  template <class I>
  HRESULT Deliver(IStream* stream, ComPtr<I> object, DispId event) {
    if (!stream) return E_POINTER;
    // The object is filled completely before the event; if loading fails the host gets no event
    // and the caller gets the error.
    HRESULT hr = object.template query<ISerializable>()->Load(stream);
    if (succeeded(hr)) events_->fire(event, Variant(ComPtr<IUnknown>(object.get())));
    return hr;
  }

  // The object of the last event when no host kept it (it is filled anew), else a new one: a
  // host that lets go of each quote makes the control allocate none.
  template <class I>
  static ComPtr<I> Reusable(ComPtr<I>& last, ComPtr<I> (*create)()) {
    // The member's own reference must be the only one. If the host kept the last object, refilling
    // it would change data the host still holds, so a new one is created and the old one is left
    // to the host.
    if (!last || !onlyReference(last.get())) last = create();
    return last;
  }

  // Design mode when the site says the user mode is off; run mode otherwise.
  bool RunMode() const {
    auto site = site_.query<IDispatch>();
    Variant mode;
    // Starts as true, so a missing site or a failed query also counts as run mode.
    bool run = true;
    if (site && succeeded(site->Invoke(kDispIdAmbientUserMode, InvokeKind::kPropertyGet, {},
                                       &mode)))
      mode.toBool(&run) /* unreadable answers count as run mode */;
    return run;
  }

  // Allows one connect per cycle: a second InitNew or Load gives E_UNEXPECTED until Disconnect
  // clears the flag. In design mode the flag is set too, although nothing is connected.
  HRESULT Initialize() {
    if (initialized_) return E_UNEXPECTED;
    initialized_ = true;
    return Connect();
  }

  HRESULT Connect() {
    if (!RunMode()) return S_OK;
    // The channel brings the processor's calls to this loop, so the host thread must have one.
    platform::EventLoop* loop = platform::EventLoop::current();
    if (!loop) return fail(E_UNEXPECTED, "Pavondo.Client", "the host thread runs no event loop");
    forwarder_ = make<SinkForwarder>(this);
    channel_ = ClientSinkChannel::create(*loop, ComPtr<IClientSink>(forwarder_.get()));
    ComPtr<IStream> stream = MarshalClientSink(channel_);
    HRESULT hr = stream ? AcquireFeedProcessor(stream.get(), &processor_, &cookie_) : E_FAIL;
    if (failed(hr)) {
      // A failed connect gives back the marshaled data and drops channel and forwarder, so none of
      // them remains from the attempt. The host sees E_FAIL whatever the inner error was.
      if (stream) releaseMarshalData(stream.get());
      DropChannel();
      return E_FAIL;
    }
    return S_OK;
  }

  // Cuts the way back to the control at both places: the channel stops delivering, and the
  // forwarder refuses calls that still reach it. Works as well when nothing was connected.
  void DropChannel() {
    if (channel_) channel_->cancel();  // calls still queued are dropped
    if (forwarder_) forwarder_->detach();
    channel_.reset();
    forwarder_.reset();
  }

  void Disconnect() {
    // Makes repeated calls harmless, as an unadvise is usually followed by the destructor.
    // Clearing the flag at the end lets the control be initialized again.
    if (!initialized_) return;
    DropChannel();
    if (processor_) ReleaseFeedProcessor(processor_, cookie_);
    cookie_ = 0;
    initialized_ = false;
  }

  bool Connected() const { return processor_ && RunMode(); }

  // A text property: `set` and `get` reach the processor when connected.
  using TextSetter = HRESULT (IFeedProcessor::*)(const ComString&);
  using TextGetter = HRESULT (IFeedProcessor::*)(ComString*);
  // Builds one handler for both directions: a result pointer means get, none means put. The
  // handler keeps a reference to the local member, which is valid because the dispatch table
  // belongs to the same object.
  DispatchTable::Handler Setting(std::string& local, TextSetter set, TextGetter get) {
    return [this, &local, set, get](Args a, Variant* r) -> HRESULT {
      bool design = !RunMode();
      if (r) {  // get
        if (design) return *r = Variant(local), S_OK;
        // In run mode without a processor a get fails, while a put is accepted and leaves the
        // local value unchanged.
        if (!processor_) return E_POINTER;
        ComString v;
        HRESULT hr = (processor_.get()->*get)(&v);
        if (succeeded(hr)) *r = Variant(v);
        return hr;
      }
      ComString v;
      if (HRESULT hr = a[0].toString(&v); failed(hr)) return hr;
      if (design) return local = v.str(), S_OK;
      if (!processor_) return S_OK;
      HRESULT hr = (processor_.get()->*set)(v);
      // The local copy follows only after the processor took the value, so a rejected put leaves
      // the old one.
      if (succeeded(hr)) local = v.str();
      return hr;
    };
  }

  // Symbols and Exchanges: the local copy becomes the processor's canonical text.
  using ListSetter = HRESULT (IFeedProcessor::*)(std::uint32_t, const ComString&);
  using ListGetter = HRESULT (IFeedProcessor::*)(std::uint32_t, ComString*);
  // Unlike Setting, a get answers from the local copy in both modes. The calls carry the cookie,
  // because these lists belong to one client of the processor.
  DispatchTable::Handler List(std::string& local, ListSetter set, ListGetter get) {
    return [this, &local, set, get](Args a, Variant* r) -> HRESULT {
      if (r) return *r = Variant(local), S_OK;
      ComString v;
      if (HRESULT hr = a[0].toString(&v); failed(hr)) return hr;
      if (!RunMode()) return local = v.str(), S_OK;
      if (!processor_) return S_OK;
      HRESULT hr = (processor_.get()->*set)(cookie_, v);
      ComString canonical;
      if (succeeded(hr)) hr = (processor_.get()->*get)(cookie_, &canonical);
      // The processor's own form is read back after the put, so the host sees that and not its
      // input. If either call fails the local copy becomes empty.
      local = succeeded(hr) ? canonical.str() : std::string();
      return hr;
    };
  }

  using SnapshotFn = HRESULT (IFeedProcessor::*)(const ComString&, IStream*);
  // Builds the handler of a method that fetches data for one symbol: the processor writes it into
  // a memory stream and a new object loads itself from there. Each call creates a fresh object, so
  // the host may keep the result.
  DispatchTable::Handler Snapshot(SnapshotFn fn, std::function<ComPtr<IUnknown>()> create) {
    return [this, fn, create](Args a, Variant* r) -> HRESULT {
      if (!processor_) return E_POINTER;
      ComString symbol;
      if (HRESULT hr = a[0].toString(&symbol); failed(hr)) return hr;
      ComPtr<IStream> stream = createMemoryStream();
      if (!stream) return E_FAIL;
      *r = Variant(ComPtr<IUnknown>());
      // Symbols are looked up in upper case: "dax" asks for "DAX". The result already holds a null
      // object here, so the early return is a success with nothing in it.
      if (failed((processor_.get()->*fn)(ComString(UpperAscii(symbol.str())), stream.get())))
        return S_OK;  // a symbol without data gives no object
      ComPtr<IUnknown> object = create();
      if (succeeded(object.query<ISerializable>()->Load(stream.get()))) *r = Variant(object);
      return S_OK;
    };
  }

  HRESULT PutConnectionMode(std::int32_t v) {
    // In run mode the service flag doubles as a request to connect, allowed only while the control
    // is neither initialized nor holding a processor.
    if ((v & pvdNTService) && RunMode()) {
      if (initialized_ || processor_) return E_INVALIDARG;
      if (HRESULT hr = Initialize(); failed(hr)) return hr;
    }
    // Removes the flags above the low byte: 256 + 2 leaves 2. The flags themselves are tested on
    // v, not on mode.
    std::int32_t mode = v % 256;
    if (!RunMode()) return connectionMode_ = mode, S_OK;
    if (!processor_) return S_OK;
    std::int32_t current = 0;
    HRESULT hr = processor_->GetConnectionMode(&current);
    // A mode already set in the processor is replaced only with the override flag; a current mode
    // of 0 counts as not set.
    if (succeeded(hr) && ((v & pvdOverride) || current == 0) &&
        succeeded(processor_->SetConnectionMode(mode)))
      return connectionMode_ = mode, S_OK;
    // The wish was not applied, so the mode in force is read and stored, and the put still
    // succeeds if that read does.
    hr = processor_->GetConnectionMode(&current);
    connectionMode_ = current;
    return hr;
  }

  void BuildTable() {
    // Brings the different object types to IUnknown, so one Snapshot signature serves all three
    // methods.
    auto unknownOf = [](auto object) { return ComPtr<IUnknown>(object.get()); };
    table_.add({1, "Timestamp",
                [this](Args, Variant* r) {
                  // No result pointer means a put, and this property can only be read.
                  if (!r) return DISP_E_MEMBERNOTFOUND;
                  return *r = Variant(Date{timestamp_}), S_OK;
                },
                -1, true});
    table_.add({2, "GetQuote",
                Snapshot(&IFeedProcessor::GetQuote, [=] { return unknownOf(CreateQuote()); }), 1});
    table_.add({3, "GetBookQuote",
                Snapshot(&IFeedProcessor::GetBookQuote,
                         [=] { return unknownOf(CreateBookQuote()); }),
                1});
    table_.add({4, "GetCumulativeVolume",
                Snapshot(&IFeedProcessor::GetCumulativeVolume,
                         [=] { return unknownOf(CreateCumulativeVolume()); }),
                1});
    table_.add({5, "Symbols", List(symbols_, &IFeedProcessor::SetSymbols,
                                   &IFeedProcessor::GetSymbols), -1, true});
    table_.add({6, "Exchanges", List(exchanges_, &IFeedProcessor::SetExchanges,
                                     &IFeedProcessor::GetExchanges), -1, true});
    table_.add({7, "ConnectionMode",
                [this](Args a, Variant* r) -> HRESULT {
                  // A put goes through PutConnectionMode; a run-mode get asks the processor, since
                  // the mode may differ from what this control last stored.
                  if (!r) {
                    std::int32_t v = 0;
                    if (HRESULT hr = a[0].toInt32(&v); failed(hr)) return hr;
                    return PutConnectionMode(v);
                  }
                  if (!RunMode()) return *r = Variant(connectionMode_), S_OK;
                  if (!processor_) return E_POINTER;
                  std::int32_t mode = 0;
                  HRESULT hr = processor_->GetConnectionMode(&mode);
                  if (succeeded(hr)) *r = Variant(mode);
                  return hr;
                },
                -1, true});
    table_.add({8, "Username", Setting(username_, &IFeedProcessor::SetUsername,
                                       &IFeedProcessor::GetUsername), -1, true});
    table_.add({9, "Password", Setting(password_, &IFeedProcessor::SetPassword,
                                       &IFeedProcessor::GetPassword), -1, true});
    table_.add({10, "Server", Setting(server_, &IFeedProcessor::SetServer,
                                      &IFeedProcessor::GetServer), -1, true});
    table_.add({11, "Port",
                [this](Args a, Variant* r) -> HRESULT {
                  if (r) {
                    if (!RunMode()) return *r = Variant(port_), S_OK;
                    if (!processor_) return E_POINTER;
                    std::int32_t port = 0;
                    HRESULT hr = processor_->GetPort(&port);
                    if (succeeded(hr)) *r = Variant(port);
                    return hr;
                  }
                  std::int32_t v = 0;
                  if (HRESULT hr = a[0].toInt32(&v); failed(hr)) return hr;
                  // The range is checked before the mode, so design mode rejects 65536 as well.
                  if (v < 0 || v > 65535) return E_INVALIDARG;
                  if (!RunMode()) return port_ = v, S_OK;
                  if (!processor_) return S_OK;
                  HRESULT hr = processor_->SetPort(v);
                  if (succeeded(hr)) port_ = v;
                  return hr;
                },
                -1, true});
    table_.add({12, "Filter",
                [this](Args a, Variant* r) -> HRESULT {
                  // Answered from the local copy in both modes; a run-mode put changes that copy
                  // only after the processor accepted the value for this cookie.
                  if (r) return *r = Variant(filter_), S_OK;
                  std::int32_t v = 0;
                  if (HRESULT hr = a[0].toInt32(&v); failed(hr)) return hr;
                  if (!RunMode()) return filter_ = v, S_OK;
                  if (!processor_) return S_OK;
                  HRESULT hr = processor_->SetFilter(cookie_, v);
                  if (succeeded(hr)) filter_ = v;
                  return hr;
                },
                -1, true});
  }

  DispatchTable table_;
  ComPtr<EventsPoint> events_;
  ComPtr<IUnknown> site_;
  ComPtr<IFeedProcessor> processor_;
  ComPtr<SinkForwarder> forwarder_;
  std::shared_ptr<ClientSinkChannel> channel_;
  bool initialized_ = false;
  // Names this control to the processor; reset to 0 on disconnect.
  std::uint32_t cookie_ = 0;
  double timestamp_ = 0;
  ComPtr<IQuote> quote_;  // the objects of the last events (see Reusable)
  ComPtr<IBookQuote> book_;
  std::string symbols_, exchanges_, username_, password_, server_;
  std::int32_t port_ = 0;
  std::int32_t connectionMode_ = pvdUDPClient;
  std::int32_t filter_ = pvdFiltered;
};

// Defined after Client because the cast to IClientSink needs the complete class.
template <class Fn>
HRESULT SinkForwarder::forward(Fn fn) {
  if (!control_) return RPC_E_DISCONNECTED;
  // A host may release the control from inside an event: it stays alive until the call is done.
  ComPtr<IClientSink> keep(static_cast<IClientSink*>(control_));
  return fn(*keep);
}
HRESULT SinkForwarder::Timestamp(double date) {
  return forward([&](IClientSink& c) { return c.Timestamp(date); });
}
HRESULT SinkForwarder::NewQuote(IStream* stream) {
  return forward([&](IClientSink& c) { return c.NewQuote(stream); });
}
HRESULT SinkForwarder::NewBookQuote(IStream* stream) {
  return forward([&](IClientSink& c) { return c.NewBookQuote(stream); });
}
HRESULT SinkForwarder::NewMessage(const ComString& text) {
  return forward([&](IClientSink& c) { return c.NewMessage(text); });
}
HRESULT SinkForwarder::Error(ErrorConstants code) {
  return forward([&](IClientSink& c) { return c.Error(code); });
}

}  // namespace

// The control comes back unconnected; the host sets its site before InitNew or Load if design mode
// is to be recognized there.
ComPtr<IClient> CreateClientControl() { return make<Client>(); }

}  // namespace pavondo
