// The automation server's objects and broadcasts (members and events in qvx_com.h).
#include "app/commons.h"
#include "outputs/com/qvx_com.h"

#include <algorithm>
#include <bit>
#include <exception>

#include "feeds/model/feed_registry.h"
#include "outputs/com/qvx_history.h"
#include "outputs/com/qvx_records.h"
#include "platform/com/event_pacing.h"
#include "quotes/db/quote_database.h"

namespace qavix {

using namespace platform::com;

// Shared by the server and its objects, so an object that a client still holds after the server
// ended finds it gone instead of dangling.
struct TQVXComState {
  TFeedRegistry* registry = nullptr;
  TQuoteDatabase* db = nullptr;
  TQVXComHooks hooks;
  std::vector<TQVXCom*> objects;  // live QVXCom objects, in creation order
  std::int16_t clientCounter = 0;
  bool alive = true;
  ComServer* com = nullptr;  // set while serving other processes
  // Holds the writes to clients of this turn of the loop (see HoldWritesForThisTurn).
  std::unique_ptr<ComServer::Burst> turn;
  platform::FloatTexts floatTexts;  // the prices of the broadcasts' texts

  IFeedHost& Host() const { return registry->Host(); }
  void Trace(const std::string& line) const {
    if (Host().TraceEnabled()) Host().Trace(line);
  }
  // The table at position `id`, or null when the id is not valid.
  TTableItem* Table(std::int32_t id) const {
    if (!alive) return nullptr;
    const auto& tables = registry->Tables();
    return id >= 0 && static_cast<std::size_t>(id) < tables.size() ? tables[id].get() : nullptr;
  }
};

namespace {

// The broadcasts of one turn of the loop (every tick of one read of a feed's socket, each to both
// targets) leave with one write per client: the first one holds the writes back, and the loop
// lets them go as soon as what it runs now has returned.
void HoldWritesForThisTurn(const std::shared_ptr<TQVXComState>& state) {
  if (!state->com || state->turn) return;
  state->turn = std::make_unique<ComServer::Burst>(state->com);
  state->Host().Loop().post([state] { state->turn.reset(); });
}

template <std::size_t N>
Variant Bytes(const Packed<N>& packed) {
  return Variant(ByteArray(packed.begin(), packed.end()));
}

// Reads dispatch arguments in order; the first failure sticks.
class ArgReader {
 public:
  explicit ArgReader(Args args) : args_(args) {}
  ArgReader& i32(std::int32_t& v) { return next([&](const Variant& a) { return a.toInt32(&v); }); }
  ArgReader& i64(std::int64_t& v) { return next([&](const Variant& a) { return a.toInt64(&v); }); }
  ArgReader& flag(bool& v) { return next([&](const Variant& a) { return a.toBool(&v); }); }
  ArgReader& text(std::string& v) {
    return next([&](const Variant& a) {
      ComString s;
      HRESULT hr = a.toString(&s);
      v = s.str();
      return hr;
    });
  }
  HRESULT result() const { return hr_; }

 private:
  template <class F>
  ArgReader& next(F read) {
    if (succeeded(hr_)) hr_ = pos_ < args_.size() ? read(args_[pos_++]) : DISP_E_BADPARAMCOUNT;
    return *this;
  }
  Args args_;
  std::size_t pos_ = 0;
  HRESULT hr_ = S_OK;
};

}  // namespace

class TQVXCom final : public Object<IQVXCom, IConnectionPointContainer> {
 public:
  explicit TQVXCom(std::shared_ptr<TQVXComState> state)
      : state_(std::move(state)), events_(ConnectionPoint::create(kIID_IQVXComEvents)) {
    state_->objects.push_back(this);
    table_ = DispatchTable{
        {1, "GetSymbID", [this](Args, Variant*) { return GetSymbID(); }, 0},
        {2, "GetSymbProperties",
         [this](Args a, Variant*) {
           std::int32_t id;
           return Run(ArgReader(a).i32(id), [&] { return GetSymbProperties(id); });
         },
         1},
        {3, "GetUTCDiff", [this](Args, Variant*) { return GetUTCDiff(); }, 0},
        {4, "AdviseRT",
         [this](Args a, Variant*) {
           std::int32_t id, type;
           bool advise;
           return Run(ArgReader(a).i32(id).flag(advise).i32(type),
                      [&] { return AdviseRT(id, advise, type); });
         },
         3},
        {5, "GetHistByLast",
         [this](Args a, Variant*) {
           std::int32_t id, count, compression;
           return Run(ArgReader(a).i32(id).i32(count).i32(compression), [&] {
             return SendHistory(id, LastRange(count, compression), compression);
           });
         },
         3},
        {7, "GetHistByPeriod",
         [this](Args a, Variant*) {
           std::int32_t id, compression;
           std::int64_t from, to;
           return Run(ArgReader(a).i32(id).i64(from).i64(to).i32(compression),
                      [&] { return SendHistory(id, PeriodRange(from, to), compression); });
         },
         4},
        {8, "GetSimQuotes",
         [this](Args a, Variant*) {
           std::int32_t id, compression, speed;
           std::int64_t from, to;
           return Run(ArgReader(a).i32(id).i64(from).i64(to).i32(compression).i32(speed),
                      [&] { return GetSimQuotes(id, from, to, compression, speed); });
         },
         5},
        {9, "SetSymbProperties",
         [this](Args a, Variant*) {
           std::int32_t id, compression;
           bool exp, eop;
           return Run(ArgReader(a).i32(id).flag(exp).flag(eop).i32(compression),
                      [&] { return SetSymbProperties(id, exp, eop, compression); });
         },
         4},
        {6, "ConnectQVX",
         [this](Args a, Variant*) {
           std::string brand;
           return Run(ArgReader(a).text(brand), [&] { return ConnectQVX(brand); });
         },
         1},
        {10, "DisconnectQVX",
         [this](Args a, Variant*) {
           std::string brand;
           return Run(ArgReader(a).text(brand), [&] { return DisconnectQVX(brand); });
         },
         1},
    };
  }

  ~TQVXCom() override {
    StopReplay();
    std::erase(state_->objects, this);
  }

  HRESULT GetIDsOfNames(const std::string& name, DispId* id) override {
    return table_.find(name, id);
  }
  HRESULT Invoke(DispId id, InvokeKind kind, Args args, Variant* result) override {
    try {
      return table_.invoke(id, kind, args, result);
    } catch (const std::exception& e) {
      return fail(E_UNEXPECTED, "QVXCom", e.what());
    }
  }
  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != kIID_IQVXComEvents && !iid.isNull()) return CONNECT_E_NOCONNECTION;
    *out = ComPtr<IConnectionPoint>(events_).detach();
    return S_OK;
  }

  // One event with one argument to every captured sink, or to the pairs of events per sink.
  void FireEach(std::initializer_list<std::pair<DispId, const Variant*>> events) {
    for (const auto& sink : sinks_) {
      const auto disp = sink.query<IDispatch>();  // what fireTo asks for, once for all events
      if (!disp) continue;
      for (const auto& [id, arg] : events)
        disp->Invoke(id, InvokeKind::kMethod, Args(arg, 1), nullptr);
    }
  }
  bool HasSinkList() const { return !sinks_.empty(); }

 private:
  template <class F>
  static HRESULT Run(const ArgReader& args, F&& body) {
    if (failed(args.result())) return args.result();
    return body();
  }

  HRESULT ConnectQVX(const std::string& brand) {
    state_->Trace("BrandID " + brand);
    if (state_->hooks.ClientListChanged) state_->hooks.ClientListChanged(brand + " [COM]", true);
    sinks_ = events_->sinks();
    brand_ = brand;
    ++state_->clientCounter;
    Variant counter(static_cast<std::int32_t>(state_->clientCounter));
    for (const auto& sink : sinks_) {
      if (failed(ConnectionPoint::fireTo(sink, kOnConnect, Args(&counter, 1))))
        state_->Trace("OnConnect Error");
    }
    return S_OK;
  }

  HRESULT DisconnectQVX(const std::string& brand) {
    sinks_ = events_->sinks();
    if (state_->hooks.ClientListChanged) state_->hooks.ClientListChanged(brand + " [COM]", false);
    return S_OK;
  }

  HRESULT GetSymbID() {
    state_->Trace("QVXCom.GetSymbID");
    if (!state_->alive) return S_OK;
    const auto& tables = state_->registry->Tables();
    const Variant end("END");
    for (std::size_t i = 0; i < tables.size(); ++i) {
      const std::string text = tables[i]->Name + ";" + std::to_string(i);
      state_->Trace("S: " + text);
      const Variant arg(text);
      const bool last = i + 1 == tables.size();
      for (const auto& sink : sinks_) {
        if (last && brand_ == "WL5-Symbols") ConnectionPoint::fireTo(sink, kOnSymbID, Args(&end, 1));
        ConnectionPoint::fireTo(sink, kOnSymbID, Args(&arg, 1));
      }
    }
    return S_OK;
  }

  HRESULT GetSymbProperties(std::int32_t id) {
    TTableItem* table = state_->Table(id);
    if (!table) return S_OK;
    const TOutput& o = table->Output;
    TSyRec rec{id, o.UTCDiff, o.Compression, ToVariantBool(o.Active),
               ToVariantBool(o.Mode == TOutput::kModeEoP)};
    const Variant bytes = Bytes(Pack(rec));
    const Variant text(SyRecText(rec, table->Name));
    FireEach({{kOnSymbProperties, &bytes}, {kOnSymbPropertiesAsStr, &text}});
    return S_OK;
  }

  HRESULT GetUTCDiff() {
    const int diff = state_->hooks.ClockDifference ? state_->hooks.ClockDifference() : -999999999;
    const Variant arg(static_cast<std::int32_t>(diff));
    for (const auto& sink : sinks_) {
      if (failed(ConnectionPoint::fireTo(sink, kOnUTCDiff, Args(&arg, 1))) && state_->alive)
        state_->Host().LogFailure("QVX_COM_Library", "GetUTCDiff", 1, "OnUTCDiff Error");
    }
    return S_OK;
  }

  HRESULT AdviseRT(std::int32_t id, bool advise, std::int32_t type) {
    TTableItem* table = state_->Table(id);
    if (!table) return S_OK;
    state_->Trace("QVXCom.AdviseRT " + std::to_string(id));
    // Three digits: real-time bars (1 = change the subscription), then two that are read but
    // have no effect yet.
    const std::string digits = std::to_string(type);
    if (!digits.empty() && digits[0] == '1') table->Output.SendToCOM = advise;
    if (digits.size() < 3)
      return fail(E_UNEXPECTED, "QVXCom", "AdviseRT: the type " + digits + " has fewer than three digits");
    return S_OK;
  }

  HRESULT SetSymbProperties(std::int32_t id, bool exp, bool eop, std::int32_t compression) {
    TTableItem* table = state_->Table(id);
    if (!table) return S_OK;
    TOutput& o = table->Output;
    o.Compression = std::max(0, compression);  // a negative length would build no sound bar
    o.Active = exp;
    o.Mode = eop ? TOutput::kModeEoP : TOutput::kModeRT;
    std::string error;
    if (!o.SaveSettings(&error)) {
      state_->Host().LogFailure("QVX_COM_Library", "SetSymbProperties", 4,
                                "Params: " + std::to_string(id) + ": " + error);
      return fail(E_FAIL, "QVXCom", "SetSymbProperties: the settings were not saved: " + error);
    }
    return S_OK;
  }

  HRESULT SendHistory(std::int32_t id, const THistoryRange& range, std::int32_t compression) {
    TTableItem* table = state_->Table(id);
    if (!table) return S_OK;
    auto answer = std::make_shared<THistoryAnswer>();
    answer->items = BuildHistoryItems(*state_->db, table->Name, id, range, compression);
    answer->start = Variant(table->Name + "_" + std::to_string(answer->items.size()));
    answer->end = Variant(id);
    answer->sinks = sinks_;
    StreamHistory(std::move(answer));
    return S_OK;
  }

  // A history answer on its way to the sinks, one sink after the other; each gets its events as
  // fast as it reads them (a client in another process waits for its reply until the last one).
  struct THistoryAnswer {
    std::vector<THiRec> items;
    Variant start, end;
    std::vector<ComPtr<IUnknown>> sinks;
    std::size_t sink = 0;
    std::size_t next = 0;  // 0: the start event; then entries 2 to n-1; then the end event
    bool ended = false;
  };
  static void StreamHistory(std::shared_ptr<THistoryAnswer> a) {
    if (a->sink >= a->sinks.size()) return;
    a->next = 0;
    a->ended = false;
    auto next = [a](const ComPtr<IUnknown>& sink) {
      if (a->next == 0) {
        a->next = 1;
        ConnectionPoint::fireTo(sink, kOnHistStart, Args(&a->start, 1));
      } else if (a->next + 1 < a->items.size()) {
        const Variant quote = Bytes(Pack(a->items[a->next++]));
        ConnectionPoint::fireTo(sink, kOnHistQuote, Args(&quote, 1));
      } else if (!a->ended) {
        a->ended = true;
        ConnectionPoint::fireTo(sink, kOnHistEnd, Args(&a->end, 1));
      } else {
        return false;
      }
      return true;
    };
    platform::com::fireStream(a->sinks[a->sink], next, [a] {
      ++a->sink;
      StreamHistory(a);
    });
  }

  HRESULT GetSimQuotes(std::int32_t id, std::int64_t from, std::int64_t to,
                       std::int32_t compression, std::int32_t speed) {
    if (speed <= 0)
      return fail(E_INVALIDARG, "QVXCom", "GetSimQuotes: the speed must be at least 1 ms");
    TTableItem* table = state_->Table(id);
    if (!table) return S_OK;
    StopReplay();
    replayCompression_ = compression;
    replayId_ = id;
    items_ = BuildHistoryItems(*state_->db, table->Name, id, PeriodRange(from, to), compression);
    if (sinks_.empty()) return S_OK;
    replaySink_ = sinks_.back();  // the replay goes to the last sink only
    replayNext_ = 1;
    replayTimer_ = state_->Host().Loop().startTimer(platform::Duration(speed), true,
                                                    [this] { ReplayTick(); });
    return S_OK;
  }

  // One replayed bar per tick: entries 2 to n; the empty last entry ends the replay.
  void ReplayTick() {
    if (replayNext_ + 1 >= items_.size()) return StopReplay();
    const THiRec& h = items_[replayNext_++];
    if (h.UnixEnd <= 0) return;
    TRtRec rec{replayId_, 1, replayCompression_, kVariantTrue, h.UnixStart, h.UnixEnd,
               h.Open, h.High, h.Low, h.Last, h.Volume};
    const Variant bytes = Bytes(Pack(rec));
    const Variant text(RtRecText(rec, state_->Host().Locale()));
    ComPtr<IUnknown> sink = replaySink_;
    ConnectionPoint::fireTo(sink, kOnRTChange, Args(&bytes, 1));
    ConnectionPoint::fireTo(sink, kOnRTChangeAsStr, Args(&text, 1));
  }

  void StopReplay() {
    if (replayTimer_ != 0 && state_->alive) state_->Host().Loop().stopTimer(replayTimer_);
    replayTimer_ = 0;
    replaySink_.reset();
  }

  std::shared_ptr<TQVXComState> state_;
  ComPtr<ConnectionPoint> events_;
  DispatchTable table_;
  std::vector<ComPtr<IUnknown>> sinks_;  // SinkList: captured at ConnectQVX / DisconnectQVX
  std::string brand_;
  std::vector<THiRec> items_;  // HistoryItems
  platform::EventLoop::TimerId replayTimer_ = 0;
  std::size_t replayNext_ = 0;
  std::int32_t replayCompression_ = 0;
  std::int32_t replayId_ = 0;
  ComPtr<IUnknown> replaySink_;
};

// Accepts the calls of a Photon client and does nothing with them.
class TPhoton2QVX final : public Object<IPh2QVX, IConnectionPointContainer> {
 public:
  TPhoton2QVX()
      : events_(ConnectionPoint::create(kIID_IPh2QVXEvents)),
        table_{{1, "InstrumentListStart", Accept, 1}, {2, "NewInstrument", Accept, 1},
               {3, "InstrumentListEnd", Accept, 1},   {4, "ConnectionState", Accept, 1},
               {6, "InstrumentProps", Accept, 5},     {5, "DataChange", Accept, 4}} {}
  HRESULT GetIDsOfNames(const std::string& name, DispId* id) override {
    return table_.find(name, id);
  }
  HRESULT Invoke(DispId id, InvokeKind kind, Args args, Variant* result) override {
    return table_.invoke(id, kind, args, result);
  }
  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != kIID_IPh2QVXEvents && !iid.isNull()) return CONNECT_E_NOCONNECTION;
    *out = ComPtr<IConnectionPoint>(events_).detach();
    return S_OK;
  }

 private:
  static HRESULT Accept(Args, Variant*) { return S_OK; }
  ComPtr<ConnectionPoint> events_;
  DispatchTable table_;
};

namespace {

// The objects that have a sink list, each held for the broadcast: in process a sink may release
// its object while it is being called.
std::vector<ComPtr<TQVXCom>> ObjectsWithSinks(const TQVXComState& state) {
  std::vector<ComPtr<TQVXCom>> out;
  for (TQVXCom* o : state.objects)
    if (o->HasSinkList()) out.emplace_back(o);
  return out;
}

// The real-time broadcast: one record and one text, built once, to every sink of every object.
class TRTTarget final : public TOutputTarget {
 public:
  explicit TRTTarget(std::shared_ptr<TQVXComState> state) : state_(std::move(state)) {}
  bool SendBar(TOutput& output, std::string*) override {
    const TCompressedQuote& bar = output.Bar;
    if (bar.TableIndex < 0) {
      state_->Trace("SendRTAsStr: ");
      return true;
    }
    TRtRec rec{bar.TableIndex, static_cast<std::int8_t>(output.Mode), bar.Compression,
               ToVariantBool(bar.NewPeriod), static_cast<std::int64_t>(bar.PeriodStart) * 60,
               TCommons::UnixSeconds(bar.LastTick), bar.Open, bar.High, bar.Low, bar.Close,
               bar.Volume};
    const Variant bytes = Bytes(Pack(rec));
    const Variant text(RtRecText(rec, state_->Host().Locale(), &state_->floatTexts));
    HoldWritesForThisTurn(state_);
    for (const auto& object : ObjectsWithSinks(*state_))
      object->FireEach({{kOnRTChange, &bytes}, {kOnRTChangeAsStr, &text}});
    return true;
  }

 private:
  std::shared_ptr<TQVXComState> state_;
};

class TAskBidTarget final : public TOutputTarget {
 public:
  explicit TAskBidTarget(std::shared_ptr<TQVXComState> state) : state_(std::move(state)) {}
  bool SendBar(TOutput& output, std::string*) override {
    const TCompressedQuote& bar = output.Bar;
    if (bar.TableIndex < 0 || !bar.Source || !bar.Source->Source) return true;
    const TBidAskQuote& q = *bar.Source->Source;
    const auto& locale = state_->Host().Locale();
    TAskRec ask{bar.TableIndex, q.AskPrice, q.AskVolume,
                TCommons::UnixSeconds(TCommons::CombineDateTime(q.AskTime, q.AskDate))};
    TBidRec bid{bar.TableIndex, q.BidPrice, q.BidVolume,
                TCommons::UnixSeconds(TCommons::CombineDateTime(q.BidTime, q.BidDate))};
    // Copies: a sink in this process may send another quote through here while it is called.
    const TSent& sentAsk = Refresh(ask_, ask, locale);
    const Variant askBytes = sentAsk.bytes, askText = sentAsk.text;
    const TSent& sentBid = Refresh(bid_, bid, locale);
    const Variant bidBytes = sentBid.bytes, bidText = sentBid.text;
    HoldWritesForThisTurn(state_);
    for (const auto& object : ObjectsWithSinks(*state_)) {
      object->FireEach({{kOnAskChange, &askBytes},
                        {kOnAskChangeAsStr, &askText},
                        {kOnBidChange, &bidBytes},
                        {kOnBidChangeAsStr, &bidText}});
    }
    return true;
  }

 private:
  // The last record of a side and its two event arguments: a tick changes one side of a quote,
  // and the other goes out again as it was.
  struct TSent {
    TPriceRec rec;
    char separator = 0;  // of the text; 0 before the first record
    Variant bytes, text;
  };
  const TSent& Refresh(TSent& sent, const TPriceRec& rec, const platform::TLocaleSettings& locale) {
    if (sent.separator == locale.decimalSeparator && sent.rec.SymbID == rec.SymbID &&
        std::bit_cast<std::uint64_t>(sent.rec.Price) == std::bit_cast<std::uint64_t>(rec.Price) &&
        sent.rec.Volume == rec.Volume && sent.rec.Timestamp == rec.Timestamp)
      return sent;
    sent.rec = rec;
    sent.separator = locale.decimalSeparator;
    sent.bytes = Bytes(Pack(rec));
    sent.text = Variant(PriceRecText(rec, locale, &state_->floatTexts));
    return sent;
  }

  std::shared_ptr<TQVXComState> state_;
  TSent ask_, bid_;
};

}  // namespace

TQVXComServer::TQVXComServer(TFeedRegistry& registry, TQuoteDatabase& db, TQVXComHooks hooks)
    : state_(std::make_shared<TQVXComState>()) {
  state_->registry = &registry;
  state_->db = &db;
  state_->hooks = std::move(hooks);
  rt_ = std::make_unique<TRTTarget>(state_);
  askBid_ = std::make_unique<TAskBidTarget>(state_);
}

TQVXComServer::~TQVXComServer() {
  state_->turn.reset();  // what this turn held back leaves first
  state_->com = nullptr;
  com_.reset();  // releases the objects of the clients
  state_->alive = false;
  state_->hooks = {};
}

TOutputTarget& TQVXComServer::RTTarget() { return *rt_; }
TOutputTarget& TQVXComServer::AskBidTarget() { return *askBid_; }

TOutputTargets TQVXComServer::WithTargets(TOutputTargets targets) {
  targets.COM = rt_.get();
  targets.COMAskBid = askBid_.get();
  return targets;
}

ComPtr<IQVXCom> TQVXComServer::CreateQVXCom() { return make<TQVXCom>(state_); }

std::size_t TQVXComServer::LiveObjects() const { return state_->objects.size(); }

bool TQVXComServer::Serve(std::function<void()> quit, std::string* error) {
  com_ = std::make_unique<ComServer>(state_->Host().Loop());
  std::weak_ptr<TQVXComState> weak = state_;
  com_->offer(kCLSID_QVXCom, ComPtr<IClassFactory>(new ClassFactory([weak]() -> ComPtr<IUnknown> {
                auto state = weak.lock();
                if (!state || !state->alive) return nullptr;
                auto obj = make<TQVXCom>(state);
                return ComPtr<IUnknown>(obj->unknown());
              })));
  com_->offer(kCLSID_Photon2QVX, makeClassFactory<TPhoton2QVX>());
  if (quit) com_->quitWhenUnused(std::chrono::seconds(30), std::move(quit));
  if (!com_->start(error)) {
    com_.reset();
    return false;
  }
  state_->com = com_.get();
  return true;
}

std::vector<ClassEntry> TQVXComServer::ClassEntries(const std::string& program) {
  ClassEntry com{kCLSID_QVXCom, "QVXCom Object", "Qavix.QVXCom.1", "Qavix.QVXCom", "", program,
                 "Apartment", {}};
  ClassEntry photon{kCLSID_Photon2QVX, "Photon2QVX Object", "Qavix.Photon2QVX.1",
                    "Qavix.Photon2QVX", "", program, "Apartment", {}};
  return {com, photon};
}

}  // namespace qavix
