// The API object (see kx_api.h).
#include "tradeapi/api/kx_api.h"
#include "tradeapi/activity/activity_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/com/event_sink.h"
#include "platform/locale/date_time.h"
#include "tradecore/folder/library_folder.h"
#include "tradeapi/api/dispatch_args.h"
#include "tradeapi/servers/local_copy.h"
#include "tradeapi/servers/server_list.h"

namespace kestrix {

using platform::com::Args;
using platform::com::DispId;
using platform::com::DispatchTable;
using platform::com::E_FAIL;
using platform::com::E_POINTER;
using platform::com::InvokeKind;
using platform::com::S_OK;

namespace {

// Runs a trading session for a client that calls through a dispatch table on one event loop
// thread. Login walks through commands run by the pool, fills the Dravel containers from the
// server's data and starts the periodic threads; a failed step undoes the session. Dravel's events
// are turned into queue items by the sinks, and the loop timer takes them out, raises the client's
// events and handles lost connections and changed settings itself. The session, the in-progress
// flag and the finalized flag decide what each entry point may do. Finalize ends it all in a fixed
// order and may be called again.
constexpr auto kEventPeriod = std::chrono::milliseconds(50);

// "hh:nn:ss" of a span of days, with a sign when negative.
std::string SpanText(double days) {
  // The sign is taken off first, since the remainders below would come out negative otherwise.
  // Hours are not wrapped at a day: 1.25 days are 108000 seconds and give "30:00:00", and -0.5
  // gives "-12:00:00".
  bool negative = days < 0;
  long long seconds = std::llround(std::fabs(days) * 86400.0);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld", negative ? "-" : "",
                seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buffer;
}

// Server time from "yyyy-mm-dd hh:nn:ss": at minute 59 the next full hour, at 29 the half hour.
std::optional<double> SysDate(const std::string& text) {
  // Fields are read at fixed positions, whatever the separators are. Text that is not a number
  // reads as 0, so a broken month or day fails in TryEncodeDate and gives no value.
  if (text.size() < 19) return std::nullopt;
  auto n = [&](std::size_t at, std::size_t len) { return std::atoi(text.substr(at, len).c_str()); };
  int y = n(0, 4), mo = n(5, 2), d = n(8, 2), h = n(11, 2), mi = n(14, 2), s = n(17, 2);
  auto date = platform::TryEncodeDate(y, mo, d);
  auto time = platform::TryEncodeTime(h, mi, s, 0);
  if (!date || !time) return std::nullopt;
  double when = *date + *time;
  // "14:59:37" becomes 15:00:00 and "14:29:05" becomes 14:30:00; other minutes keep their seconds.
  // At 23:59 the hour is 24, and 24 / 24.0 carries over to midnight of the next day without
  // further care.
  if (mi == 59) when = *date + (h + 1) / 24.0;
  else if (mi == 29) when = *date + (h + 0.5) / 24.0;
  return when;
}

}  // namespace

ComPtr<TKX_API> TKX_API::Create(std::string* error) {
  // The object is tied to the loop of the calling thread: its timer runs there, and Invoke refuses
  // calls from other threads.
  platform::EventLoop* loop = platform::EventLoop::current();
  if (!loop) {
    *error = "KX_API needs an event loop on the thread that creates it";
    return {};
  }
  ComPtr<TKX_API> api(new TKX_API(*loop));
  // A failed Initialize may leave some members unset; Finalize tests each of them, so it can clear
  // up from any point reached.
  if (!api->Initialize(error)) {
    api->Finalize();
    return {};
  }
  return api;
}

TKX_API::TKX_API(platform::EventLoop& loop)
    : loop_(loop), gate_(std::make_shared<TLoopGate>(loop)) {}

TKX_API::~TKX_API() { Finalize(); }

bool TKX_API::Initialize(std::string* error) {
  events_ = platform::com::ConnectionPoint::create(IID_IKX_APIEvents, 1);
  timer_ = loop_.startTimer(kEventPeriod, true, [this] { DeliverEvents(); });
  // Both periodic threads are only made here. Login starts them once a session stands, so their
  // callbacks do not run before the core's objects exist.
  everySecond_ = std::make_unique<TTimerThread>(std::chrono::milliseconds(1000), [this] {
    if (auto* r = core_.receiver.get()) r->EverySecond();
    TActivityLog::Instance().Flush();
  });
  everyMinute_ = std::make_unique<TTimerThread>(std::chrono::minutes(1), [this] {
    if (auto* r = core_.receiver.get()) r->EveryMinute();
    // The keep-alive is only asked for here; DeliverEvents sends it, so that the command is
    // started on the loop's thread.
    if (interfaceServer_) {
      ++minutes_;
      keepAliveWanted_ = true;
    }
  });
  // The handlers are attached to the objects made here, so this has to succeed before
  // InstallHandlers.
  if (!core_.Create(error)) return false;
  pool_ = std::make_unique<TCommandPool>(loop_, gate_);
  historyPool_ = std::make_unique<TCommandPool>(loop_, gate_);
  BuildDispatchTable();
  InstallHandlers();
  return true;
}

namespace {
// "id/code": the identifier and the code (-1 when it is not a number).
std::pair<std::string, std::int32_t> SplitChange(const std::string& text) {
  // "A17/3" gives {"A17", 3}. "A17", "A17/" and "A17/3x" all give the code -1, as the whole rest
  // after the first slash must be a number. Without a slash the full text is the identifier.
  std::size_t slash = text.find('/');
  std::string id = text.substr(0, slash);
  std::int32_t code = -1;
  if (slash != std::string::npos) {
    const std::string rest = text.substr(slash + 1);
    char* end = nullptr;
    long v = std::strtol(rest.c_str(), &end, 10);
    if (!rest.empty() && end && *end == '\0') code = static_cast<std::int32_t>(v);
  }
  return {id, code};
}

// "id/bid/ask/ms since 1970": the rates read with either separator.
bool SplitRate(const std::string& text, TEventItem* item) {
  // "12/1,0850/1.0852/86400000" gives the identifier 12, bid 1.085, ask 1.0852 and the time 25569
  // + 1 = 25570, which is 2 January 1970. Empty parts are kept, so positions do not shift; parts
  // after the fourth are ignored, and fewer than four leave the item untouched.
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.size() < 4) return false;
  auto number = [](std::string t) {
    std::replace(t.begin(), t.end(), ',', '.');
    return std::strtod(t.c_str(), nullptr);
  };
  item->text = parts[0];
  item->bid = number(parts[1]);
  item->ask = number(parts[2]);
  item->time = 25569.0 + number(parts[3]) / 86400000.0;  // days since 1899-12-30
  return true;
}

platform::com::ComPtr<platform::com::EventSink> Sink(platform::com::EventSink::Handler h) {
  return platform::com::make<platform::com::EventSink>(std::move(h));
}
}  // namespace

void TKX_API::InstallHandlers() {
  // Handlers run on whichever thread raises the event, so they just queue. The message number
  // travels as text and is turned back into a number by DrainEvents.
  core_.messages->put_Events(Sink([this](DispId id, Args args) {
    if (id != dravel::kOnAddMessage) return;
    TEventItem item;
    item.kind = kEvNewServerMessage;
    item.text = std::to_string(IntAt(args, 0));
    Queue(std::move(item), true);
  }).get());
  // The sinks take copies of this function, because the local one ends with InstallHandlers while
  // the sinks live on.
  auto lost = [this](DispId id, Args args, DispId lostId) {
    if (id != lostId) return;
    TEventItem item;
    item.kind = kEvLostConnection;
    item.value = IntAt(args, 0);
    // Queued even without a client sink: the session has to be logged out whether or not somebody
    // listens.
    Queue(std::move(item), true);
  };
  core_.receiver->put_Events(
      Sink([lost](DispId id, Args args) { lost(id, args, dravel::kOnConnectionLost); }).get());
  core_.serverMessages->put_Events(Sink([this, lost](DispId id, Args args) {
    if (id == dravel::kOnConnectionLostSmc) lost(id, args, dravel::kOnConnectionLostSmc);
    if (id == dravel::kOnChangesStart) Queue({.kind = kEvChangesStart});
    if (id == dravel::kOnChangesComplete) Queue({.kind = kEvChangesComplete});
  }).get());
  core_.settings->put_Events(Sink([this](DispId id, Args args) {
    if (id != dravel::kOnSettingsChange) return;
    // Queued in any case too, since SettingChanged also writes log messages.
    Queue({.kind = kEvSettingChange, .text = StrAt(args, 0), .text2 = StrAt(args, 2)}, true);
  }).get());
  core_.rates->put_Events(Sink([this](DispId id, Args args) {
    if (id == dravel::kOnInstrumentsUpdated) {
      Queue({.kind = kEvInstrumentsChange});
    } else if (id == dravel::kOnInstrumentUpdate) {
      TEventItem item;
      if (!SplitRate(StrAt(args, 0), &item)) return;
      // The candle history takes the rate at once, before queueing and without regard to a client
      // sink, so it does not depend on how fast the client's thread empties the queue.
      history_.Update(item.text, item.time, item.bid, item.ask);
      item.kind = kEvInstrumentChange;
      // One rate makes two items that differ in kind. The first is queued as a copy because the
      // item is used again; the second is moved.
      Queue(item, true);
      item.kind = kEvInstrumentChangeEx;
      Queue(std::move(item));
    }
  }).get());
  // Shared by accounts, positions and orders, whose single changes all arrive as "id/code".
  auto change = [this](std::int32_t kind, Args args) {
    auto [id, code] = SplitChange(StrAt(args, 0));
    Queue({.kind = kind, .text = id, .value = code});
  };
  core_.accounts->put_Events(Sink([this, change](DispId id, Args args) {
    if (id == dravel::kOnAccountChange) change(kEvAccountChange, args);
    if (id == dravel::kOnAccountsChange) Queue({.kind = kEvAccountsChange});
  }).get());
  core_.positions->put_Events(Sink([this, change](DispId id, Args args) {
    if (id == dravel::kOnPositionChange) change(kEvPositionChange, args);
    if (id == dravel::kOnPositionsChange) Queue({.kind = kEvPositionsChange});
  }).get());
  core_.orders->put_Events(Sink([this, change](DispId id, Args args) {
    if (id == dravel::kOnOrderChange) change(kEvOrderChange, args);
    if (id == dravel::kOnOrdersChange) Queue({.kind = kEvOrdersChange});
  }).get());
}

void TKX_API::Queue(TEventItem item, bool always) {
  // Without a sink, ordinary items are dropped at once and not kept for a sink that is set later;
  // otherwise the queue would grow with events that nobody takes.
  if (always || HasSink()) queue_.Push(std::move(item));
}

void TKX_API::Raise(DispId id, std::vector<Variant> args) {
  if (events_) events_->fire(id, Args(args.data(), args.size()));
}

void TKX_API::DeliverEvents() {
  // Login and Logout also call this while they pump the loop, so it must do nothing harmful when
  // entered outside the timer.
  if (finalized_) return;
  // A client can connect through the connection point without calling SetMsgRefresh; reading the
  // state anew each time notices such a sink at the next tick.
  sinkConnected_ = events_ && !events_->empty();
  // The server message container is timed from its host's thread, once a second.
  if (++ticks_ % 20 == 0 && everySecond_->Enabled() && core_.serverMessages)
    core_.serverMessages->EverySecond();
  // The wish is taken back before the session is tested. One that comes up during a logon or after
  // a logout is therefore discarded and not sent late.
  if (keepAliveWanted_.exchange(false) && session_.loggedIn && !loginInProgress_)
    pool_->RunAsync(std::make_shared<TKeepAliveCommand>(*this));
  DrainEvents();
}

bool TKX_API::InstrumentEventsWanted(const std::string& id) {
  // The switch of the whole collection goes first: when it is off, the instrument's own switch is
  // not asked. An instrument without a record counts as wanted.
  if (instruments_ && !instruments_->ThrowsItemsEvent()) return false;
  dravel::ComPtr<dravel::ICurrencyReferenceRatesModel> record;
  if (core_.rates) core_.rates->GetCurrencyReferenceRatesByStr(ComString(id), &record);
  bool own = true;
  if (record) record->get_ThrowsEvent(&own);
  return own;
}

void TKX_API::DrainEvents() {
  // Each item is taken out under the queue's lock, but handled after the lock is released, so
  // client code called from here can cause new items without a deadlock. Those are handled in the
  // same run.
  while (auto item = queue_.Pop()) {
    const std::string& id = item->text;
    switch (item->kind) {
      case kEvNewServerMessage:
        // Undoes the std::to_string of the message handler.
        Raise(kOnNewServerMessage, {Variant(std::int32_t(std::atoi(id.c_str())))});
        break;
      case kEvOrderChange:
        Raise(kOnOrderChange, {Variant(id), Variant(item->value)});
        break;
      case kEvPositionChange:
        Raise(kOnPositionChange, {Variant(id), Variant(item->value)});
        break;
      case kEvInstrumentChange:
        // Asked at delivery and not when queueing, so a switch turned off in the meantime also
        // holds back rates that were already waiting.
        if (InstrumentEventsWanted(id)) Raise(kOnInstrumentChange, {Variant(id)});
        break;
      case kEvInstrumentChangeEx:
        if (InstrumentEventsWanted(id))
          Raise(kOnInstrumentChangeEx, {Variant(id), Variant(item->bid), Variant(item->ask),
                                        Variant(platform::com::Date{item->time})});
        break;
      case kEvCandleUpdated:
        Raise(kOnCandleUpdated, {Variant(id), Variant(item->value), Variant(item->flag)});
        break;
      case kEvInstrumentsChange:
        if (!instruments_ || instruments_->ThrowsGroupEvent()) Raise(kOnInstrumentsChange);
        break;
      case kEvAccountChange:
        Raise(kOnAccountChange, {Variant(id), Variant(item->value)});
        break;
      case kEvAccountsChange:
        Raise(kOnAccountsChange);
        break;
      case kEvOrdersChange:
        Raise(kOnOrdersChange);
        break;
      case kEvPositionsChange:
        Raise(kOnPositionsChange);
        break;
      case kEvLostConnection:
        // The logout runs commands and raises events, which is why the sinks leave it to this
        // thread.
        ConnectionLost(item->value);
        break;
      case kEvSettingChange:
        SettingChanged(item->text, item->text2);
        break;
      case kEvConnectionLost:
        Raise(kOnConnectionLost);
        break;
      case kEvChangesStart:
        Raise(kOnChangesStart);
        break;
      case kEvChangesComplete:
        Raise(kOnChangesComplete);
        break;
      default:
        break;
    }
    // A client may call Finalize from its event handler; the containers are gone then, and no
    // further item may be touched.
    if (finalized_) return;
  }
}

HRESULT TKX_API::FindConnectionPoint(const Guid& iid, platform::com::IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An all-zero identifier is accepted as a request for the one event interface there is.
  if (!events_ || (iid != IID_IKX_APIEvents && iid != Guid{}))
    return platform::com::CONNECT_E_NOCONNECTION;
  return events_->QueryInterface(platform::com::IConnectionPoint::kIid,
                                 reinterpret_cast<void**>(out));
}

void TKX_API::Log(std::int32_t sender, MessageLevel level, const std::string& text,
                  const std::string& hash) {
  // The environment is read once per process, at the first message; setting the variable later has
  // no effect.
  static const bool trace = std::getenv("KESTRIX_LOG") != nullptr;
  if (trace) std::fprintf(stderr, "kestrix: [%d] %d %s\n", sender, level, text.c_str());
  // The list is missing before Create has got it from the core and after Finalize. Messages of
  // those moments reach the trace at most.
  if (!core_.messages) return;
  core_.messages->AddMessage(sender, platform::com::Date{platform::LocalNow()}, level, -1,
                             Variant(text), ComString(hash));
}

std::string TKX_API::LibraryFolder() { return dravel::DravelLibraryFolder(); }

std::string TKX_API::GetServerList() {
  servers_ = ReadServerList(LibraryFolder() + "/" + kServerListFile);
  return ServerListXml(servers_);
}

ERRORS TKX_API::Login(const std::string& user, const std::string& password, std::int32_t index) {
  if (finalized_) return UNKNOWN_ERROR;
  // Test and set are one step, so a second Login that comes in while this one waits is turned
  // away. From here on every way out has to clear the flag: directly, through ResetSession, or
  // through LogoutWithReason, which ends in ResetSession.
  if (loginInProgress_.exchange(true)) return LOGIN_IN_PROGRESS;
  if (session_.loggedIn) {
    loginInProgress_ = false;
    return ALREADY_LOGGED_ERROR;
  }
  ERRORS result = NO_ERROR;
  try {
    core_.core->ResetManagers();
    // Items left over from an earlier session must not reach the client as events of the new one.
    queue_.Clear();
    // Read again here, so the index counts in the file as it is now and not in the list that
    // GetServerList last returned.
    servers_ = ReadServerList(LibraryFolder() + "/" + kServerListFile);
    if (index < 0 || static_cast<std::size_t>(index) >= servers_.size()) {
      loginInProgress_ = false;
      return INVALID_SERVER_INDEX;
    }
    // A copy, because GetServerList replaces the list while the session goes on using its server.
    server_ = servers_[static_cast<std::size_t>(index)];
    urls_.Reset(&server_);
    core_.receiver->RefreshProxySettings(ComString(server_.proxyAddress), server_.proxyPort,
                                         ComString(server_.proxyUser),
                                         ComString(server_.proxyPassword));
    std::string error;
    // False both when there is no copy of that kind for this server and user and when the copy
    // cannot be loaded.
    auto fromCopy = [&](TProtocolKind kind) {
      auto copy = LoadLocalCopy(LibraryFolder(), server_.address, user, kind, &error);
      if (!copy) return false;
      return kind == kInterfaceDocument
                 ? urls_.LoadInterfaceDocument(copy->Node(), &server_, &error)
                 : urls_.LoadVersionDocument(copy->Node(), &server_);
    };
    auto getInterface = std::make_shared<TGetDocumentCommand>(*this, kInterfaceDocument, user);
    result = pool_->RunSync(getInterface);
    // Kept for the decision below, which needs the server's own answer even after the local copy
    // was tried.
    std::int32_t status = getInterface->HttpStatus();
    if (result != NO_ERROR && fromCopy(kInterfaceDocument)) {
      result = NO_ERROR;
      Log(0, ML_MESSAGE, "Interface data loaded from local copy.");
    }
    // Only 404 leads to the older way with the version document; a timeout, for example, ends the
    // logon. A usable local copy of the interface document has already cleared the error, so it
    // takes precedence over this step.
    if (result != NO_ERROR && status == 404) {
      auto getVersion = std::make_shared<TGetDocumentCommand>(*this, kVersionDocument, user);
      result = pool_->RunSync(getVersion);
      if (result == NO_ERROR) versionText_ = getVersion->VersionText();
      // A document that was fetched but leaves the server with another protocol kind counts as
      // failed. The local copy gets its chance after this check too.
      if (result == NO_ERROR && server_.protocolKind != kVersionDocument) result = PROTOCOL_ERROR;
      if (result != NO_ERROR && fromCopy(kVersionDocument)) {
        result = NO_ERROR;
        Log(0, ML_MESSAGE, "Version data loaded from local copy.");
      }
    }
    if (result != NO_ERROR) {
      ResetSession();
      return result;
    }
    auto login = std::make_shared<TLoginCommand>(*this, user, password);
    result = pool_->RunSync(login);
    if (result != NO_ERROR) {
      // Only the status tells a refused password from other failures of the command.
      if (login->HttpStatus() == 403) result = WRONG_PASSWORD;
      ResetSession();
      return result;
    }
    if (server_.protocolKind == kInterfaceDocument) {
      result = pool_->RunSync(std::make_shared<TActivateMailBoxCommand>(*this));
      if (result != NO_ERROR) {
        // With this reason LogoutWithReason sends the logout but leaves out the mailbox's
        // deactivation, which fits here as the activation has just failed.
        LogoutWithReason(dravel::SMC_401);
        return result;
      }
    }
    // Address, cookie, proxy and timeout are all set before the container is unlocked and told of
    // the logon further down.
    dravel::IServerMsgContainer* smc = core_.serverMessages.get();
    smc->put_GetMessagesURL(ComString(urls_.URL(kGetMessagesCommand)));
    // The cookie's name depends on the protocol, while its value comes from the same session field
    // in both cases.
    smc->put_CookieSession(ComString(
        (server_.protocolKind == kInterfaceDocument ? "bmssi=" : "ssi=") + session_.bmssi));
    smc->RefreshProxySettings(ComString(server_.proxyAddress), server_.proxyPort,
                              ComString(server_.proxyUser), ComString(server_.proxyPassword));
    smc->put_KeepAliveTimeoutS(server_.timeout);
    auto getData = std::make_shared<TGetDataCommand>(*this);
    result = pool_->RunSync(getData);
    dataText_ = getData->DataText();
    if (result != NO_ERROR) {
      // The reason -1 makes LogoutWithReason do the full teardown although the logon is still in
      // progress.
      LogoutWithReason(-1);
      return result;
    }
    // The current candle of every instrument and interval seeds the cache.
    if (urls_.HasCommand(kGetOpenCandlesCommand)) {
      // Has to follow the data request: the identifiers come from the history, which DataReceived
      // starts from the loaded rates.
      result = pool_->RunSync(std::make_shared<TGetOpenCandlesCommand>(
          *this, history_, history_.Ids(), [this](int index) { return SpreadOf(index); }));
      if (result != NO_ERROR) {
        LogoutWithReason(-1);
        return result;
      }
    }
    smc->put_Lock(false);
    smc->AfterLogin();
    // These are the numbers that DataReceived took from the data document; 0 stands for an
    // attribute that was missing.
    smc->SetLastMsgId(lastPersonalMsg_, lastBroadcastMsg_, ComString(""));
    // Events that the logon itself caused go out before the client hears of the session.
    loop_.pumpUntil([this] { return DeliverEvents(), queue_.Empty(); },
                    std::chrono::seconds(5));
    minutes_ = 0;
    // Set before the threads start, because the minute callback reads it from its own thread.
    interfaceServer_ = server_.protocolKind == kInterfaceDocument;
    everySecond_->Start();
    everyMinute_->Start();
    everySecond_->SetEnabled(true);
    everyMinute_->SetEnabled(true);
    loginInProgress_ = false;
    // A client that logs on while the market is closed gets the event and the message at once,
    // without waiting for a change. It comes after the flag is cleared, so a handler already sees
    // a finished logon.
    if (MarketStatusValue() == MS_CLOSE) SettingChanged("MARKET_STATUS", "1");
    return NO_ERROR;
  } catch (const std::exception& e) {
    Log(0, ML_ERROR, std::string("UNKNOWN_ERROR: \"") + e.what() + "\"");
    // Also clears the in-progress flag; without it, every later Login would be refused.
    ResetSession();
    return UNKNOWN_ERROR;
  }
}

void TKX_API::LoggedOn(const std::string& session) {
  // The folder is named after the login in the session, so that has to be filled in before this
  // call.
  TActivityLog::Instance().Start(LibraryFolder(), server_.address, session_.login);
  core_.core->put_MessagingSession(ComString(session));
  core_.serverMessages->put_Lock(false);
}

void TKX_API::MailboxActivated(const std::string& bmssi) {
  core_.core->put_MessagingSession(ComString(bmssi));
}

ERRORS TKX_API::DataReceived(platform::xml::IXmlNode* all) {
  pugi::xml_node root = all->Node();
  lastPersonalMsg_ = std::atoll(root.attribute("idseq").value());
  lastBroadcastMsg_ = std::atoll(root.attribute("idbrc").value());
  // A missing or unreadable date keeps the shift known so far.
  if (auto when = SysDate(root.attribute("sysdate").value())) {
    // Local minus server time. With 15:00 here and 13:00 there the shift is 2/24, and
    // ServerTimeAsDate takes it off again: at 16:00 local time it gives 14:00.
    serverTimeShift_ = platform::LocalNow() - *when;
    platform::com::Date shift{serverTimeShift_};
    core_.core->SetServerTimeShift(&shift);
  }
  // Wraps one section for the containers. Each use is preceded by a test for the section, so one
  // that is missing leaves its container as it was.
  auto node = [&](const char* name) { return all->At(root.child(name)); };
  // Settings first: the shifts and rules apply to what follows.
  if (root.child("settings")) core_.settings->OpenFromXML(node("settings").get());
  // One section feeds three containers. It has to be loaded before the history starts, which
  // builds its caches from the rates.
  if (root.child("pairs")) {
    auto pairs = node("pairs");
    core_.instruments->LoadFromPair(pairs.get());
    core_.dealingRates->OpenFromPairXML(pairs.get());
    core_.rates->OpenFromXML(pairs.get());
  }
  // One candle cache per instrument of the session; its candle events wait for the 50 ms timer.
  history_.Start(core_.rates.get(), TSessionHistory::CacheLimit(), [this](int instrument, int interval, bool isNew) {
    Queue({.kind = kEvCandleUpdated, .text = std::to_string(instrument), .value = interval, .flag = isNew});
  });
  if (root.child("accounts")) core_.accounts->OpenFromXML(node("accounts").get());
  if (root.child("trades")) core_.positions->OpenFromXML(node("trades").get());
  if (root.child("orders")) core_.orders->OpenFromXML(node("orders").get());
  if (pugi::xml_node users = root.child("users"))
    session_.userId = users.first_child().attribute("user_id").value();
  // Comes after all sections are loaded, as the recalculation covers orders, positions and
  // accounts together.
  RefreshTradingData();
  return NO_ERROR;
}

void TKX_API::RefreshTradingData() {
  // Two passes: all three containers are recalculated before the first AfterRefresh, so whatever
  // that sets off finds new figures in each of them. The rates take part in the second pass only.
  core_.orders->ReCalculate();
  core_.positions->ReCalculate();
  core_.accounts->ReCalculate();
  core_.orders->AfterRefresh();
  core_.positions->AfterRefresh();
  core_.accounts->AfterRefresh();
  core_.rates->AfterRefresh();
}

void TKX_API::LogoutSending() {
  // Locked before AfterLogout, the same order as in LogoutWithReason and
  // TCoreContainers::Finalize.
  core_.serverMessages->put_Lock(true);
  core_.serverMessages->AfterLogout();
  everySecond_->SetEnabled(false);
  everyMinute_->SetEnabled(false);
}

void TKX_API::LoggedOut() {
  // The history was started on the core's rates, so it stops before the core's data is cleared.
  history_.Stop();
  core_.core->ClearData();
}

ERRORS TKX_API::Logout() {
  if (!session_.loggedIn) return NOT_LOGGED_ERROR;
  ERRORS result = LogoutWithReason(-1);
  Log(0, ML_MESSAGE, "User not logged in.");
  // The condition itself delivers the events each time it is tested, so the client has received
  // those of the logout when this returns, unless five seconds pass first.
  loop_.pumpUntil([this] { return DeliverEvents(), queue_.Empty(); }, std::chrono::seconds(5));
  return result;
}

ERRORS TKX_API::LogoutWithReason(std::int32_t reason) {
  ERRORS result = NO_ERROR;
  // During a logon, reasons other than these two skip the local teardown and go on to the commands
  // and the reset.
  if (!loginInProgress_ || reason == -1 || reason == dravel::SMC_401) {
    everySecond_->SetEnabled(false);
    everyMinute_->SetEnabled(false);
    core_.serverMessages->put_Lock(true);
    core_.serverMessages->AfterLogout();
    core_.core->ClearData();
  }
  const bool kind2 = server_.protocolKind == kInterfaceDocument;
  // On a server with the interface document, every reason but DRC_401 sends the logout; on the
  // others only -1 does, so a lost connection ends there without a request.
  const bool sendLogout = kind2 ? reason != dravel::DRC_401 : reason == -1;
  if (sendLogout && session_.loggedIn)
    result = pool_->RunSync(std::make_shared<TLogoutCommand>(*this));
  // Deactivation is a separate request with its own condition: SMC_401 leaves it out, as does a
  // session that never got its bmssi. A failed logout does not prevent it.
  if (kind2 && reason != dravel::SMC_401 && !session_.bmssi.empty()) {
    ERRORS r = pool_->RunSync(std::make_shared<TDeActivateMailBoxCommand>(*this));
    // The first error is the one reported.
    if (result == NO_ERROR) result = r;
  }
  // Comes last, because the commands above still need the session's data.
  ResetSession();
  return result;
}

void TKX_API::ResetSession() {
  dataText_.clear();
  // Commands still waiting are cancelled before the session they belong to is emptied. The server
  // and its URLs stay.
  pool_->CancelAll();
  historyPool_->CancelAll();
  session_ = TSession{};
  loginInProgress_ = false;
}

void TKX_API::ConnectionLost(std::int32_t reason) {
  // The receiver and the server messages can both report the same loss. The first item logs the
  // session out, and the second finds nobody logged in and ends here.
  if (loginInProgress_ || !session_.loggedIn) return;
  LogoutWithReason(reason);
  if (HasSink()) {
    Log(0, ML_ERROR, "Connection lost (code #" + std::to_string(reason) + ")!");
    // Raised after the session is reset and the flag cleared, so the client's handler may call
    // Login straight away.
    Raise(kOnConnectionLost);
  }
}

void TKX_API::SettingChanged(const std::string& name, const std::string& value) {
  // Any value of the market status raises the event, but only "0" and "1" have a message. For the
  // trading day nothing happens unless the value is "2".
  if (name == "MARKET_STATUS") {
    Raise(kOnMarketStatusChange);
    if (value == "0") Log(0, ML_MESSAGE, "Market is open for trading");
    if (value == "1") Log(0, ML_MESSAGE, "Market is closed for trading");
  } else if (name == "TRADING_DAY_STATUS" && value == "2") {
    Raise(kOnTradingDayClosed);
    Log(0, ML_MESSAGE, "Trading day is closed. Interests are updated");
  }
}

ERRORS TKX_API::SetMsgRefresh(IUnknown* sink) {
  if (!sink) return UNKNOWN_ERROR;
  // One sink at a time. A sink connected through the connection point counts as well, since the
  // same list is tested.
  if (!events_->empty()) return INTERFACE_ALREADY_SET_ERROR;
  if (platform::com::failed(events_->Advise(sink, &ownCookie_))) return UNKNOWN_ERROR;
  sinkConnected_ = true;
  return NO_ERROR;
}

ERRORS TKX_API::UnSetMsgRefresh() {
  if (events_->empty()) return INTERFACE_NOT_SET_ERROR;
  // Removes every connected sink, including those that did not come through SetMsgRefresh.
  events_->clear();
  ownCookie_ = 0;
  sinkConnected_ = false;
  return NO_ERROR;
}

std::int32_t TKX_API::MarketStatusValue() {
  if (!LoggedIn()) return MS_UNKNOWN;
  // Unknown is both the preset and the default passed on, so a missing setting reads the same as
  // no session.
  std::int32_t v = MS_UNKNOWN;
  core_.settings->GetAvailibleInt(ComString("MARKET_STATUS"), ComString(""), MS_UNKNOWN, &v);
  return v;
}

std::int32_t TKX_API::GetSetting(std::int32_t setting) {
  if (!LoggedIn()) return -1;
  const char* name = setting == LIMIT_RATE_FROM_MARKET   ? "LIMIT_RATE_FROM_MARKET"
                     : setting == STOP_RATE_FROM_MARKET ? "STOP_RATE_FROM_MARKET"
                                                         : nullptr;
  // -1 means not logged on or a setting that is not offered here; a setting offered but without a
  // value reads as 0.
  if (!name) return -1;
  std::int32_t v = 0;
  core_.settings->GetAvailibleInt(ComString(name), ComString(""), 0, &v);
  return v;
}

std::string TKX_API::ServerTimeText() const {
  return platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", ServerTimeAsDate(), platform::TLocaleSettings{});
}

double TKX_API::ServerTimeAsDate() const { return platform::LocalNow() - serverTimeShift_; }

void TKX_API::SetForceDisableSSL(bool value) {
  if (value == urls_.ForceDisableSSL()) return;
  urls_.SetForceDisableSSL(value);
  // Without a session the flag is enough, since Login loads the URLs anew.
  if (!session_.loggedIn) return;
  std::string error;
  TProtocolKind kind = server_.protocolKind;
  // During a session the URLs are loaded again from the local copy, with no request to the server.
  // If there is no copy, only the flag changes here.
  if (auto copy = LoadLocalCopy(LibraryFolder(), server_.address, session_.login, kind, &error)) {
    if (kind == kInterfaceDocument)
      urls_.LoadInterfaceDocument(copy->Node(), &server_, &error);
    else
      urls_.LoadVersionDocument(copy->Node(), &server_);
  }
}

std::int32_t TKX_API::SendChangePassword(const std::string& user, const std::string& oldPassword,
                                         const std::string& newPassword) {
  // No logon is required here: the user and the old password go along as arguments.
  return pool_->RunSync(
      std::make_shared<TChangePasswordCommand>(*this, user, oldPassword, newPassword));
}

HRESULT TKX_API::Finalize() {
  if (finalized_) return S_OK;
  // The logout runs while the object still counts as alive, because its requests need the pool and
  // the containers. The pool is missing when Initialize failed early.
  if (session_.loggedIn && pool_) LogoutWithReason(-1);
  finalized_ = true;
  // The periodic threads use the receiver, so they stop before the containers are released.
  if (everySecond_) everySecond_->Stop();
  if (everyMinute_) everyMinute_->Stop();
  if (pool_) pool_->CancelAll();
  if (historyPool_) historyPool_->CancelAll();
  // The identifier is set to 0 in the same step, so the timer cannot be stopped twice.
  if (timer_) loop_.stopTimer(std::exchange(timer_, 0));
  core_.Finalize();  // joins Dravel's exchanges: nothing posts after this
  // Closed only after Dravel's threads have been joined, and the queue is emptied after that, so
  // nothing can be added behind it.
  gate_->Close();
  queue_.Clear();
  if (events_) events_->clear();
  return S_OK;
}

HRESULT TKX_API::GetIDsOfNames(const std::string& name, DispId* id) {
  return table_.find(name, id);
}

HRESULT TKX_API::Invoke(DispId id, InvokeKind kind, Args args, Variant* result) {
  // The session's members are used without a lock, which holds only as long as all calls come from
  // the loop's thread.
  if (!loop_.isLoopThread())
    return platform::com::fail(platform::com::RPC_E_WRONG_THREAD, kKX_APIProgId,
                               "KX_API is called on the thread that created it");
  // A C++ exception must not leave a dispatch call, so it becomes an error result that carries its
  // text.
  try {
    return table_.invoke(id, kind, args, result);
  } catch (const std::exception& e) {
    return platform::com::fail(E_FAIL, kKX_APIProgId, e.what());
  }
}

void TKX_API::BuildDispatchTable() {
  // Callers that do not want the result pass null. The return value only says that the call took
  // place; the API's own error codes travel in the result.
  auto set = [](Variant* r, Variant v) {
    if (r) *r = std::move(v);
    return S_OK;
  };
  auto code = [set](Variant* r, std::int32_t v) { return set(r, Variant(v)); };
  auto notYet = [code](Args, Variant* r) { return code(r, NOT_IMPLEMENTED); };
  table_ = DispatchTable{
      {kDispConstants, "constants",
       [set](Args, Variant* r) {
         return set(r, Variant(platform::com::VariantArray{
                           Variant(true), Variant(false), Variant(false), Variant(true),
                           Variant(true), Variant(false), Variant("S"), Variant("L"),
                           Variant("ES"), Variant("EL"), Variant(true), Variant(false)}));
       },
       0, true},
      {kDispGetServerList, "GetServerList",
       [this, set](Args, Variant* r) { return set(r, Variant(GetServerList())); }, 0},
      {kDispLogin, "Login",
       [this, code](Args a, Variant* r) {
         // An index that is left out reads as 0 and selects the first server of the list.
         return code(r, Login(StrAt(a, 0), StrAt(a, 1), IntAt(a, 2)));
       },
       3},
      {kDispLogout, "Logout", [this, code](Args, Variant* r) { return code(r, Logout()); }, 0},
      {kDispGetServerTime, "GetServerTime",
       [this, set](Args, Variant* r) {
         return set(r, Variant(ServerTimeText()));
       },
       0},
      {kDispGetServerTimeShift, "GetServerTimeShift",
       [this, set](Args, Variant* r) { return set(r, Variant(SpanText(serverTimeShift_))); }, 0},
      {kDispGetServerTimeAsDate, "GetServerTimeAsDate",
       [this, set](Args, Variant* r) {
         return set(r, Variant(platform::com::Date{ServerTimeAsDate()}));
       },
       0},
      {kDispSetMsgRefresh, "SetMsgRefresh",
       [this, code](Args a, Variant* r) {
         // Null when the argument is missing or holds no object; SetMsgRefresh answers that with
         // UNKNOWN_ERROR.
         const auto* object = ArgAt(a, 0).get<ComPtr<IUnknown>>();
         return code(r, SetMsgRefresh(object ? object->get() : nullptr));
       },
       1},
      {kDispUnSetMsgRefresh, "UnSetMsgRefresh",
       [this, code](Args, Variant* r) { return code(r, UnSetMsgRefresh()); }, 0},
      {kDispLoggedIn, "LoggedIn", [this, set](Args, Variant* r) { return set(r, LoggedIn()); }, 0,
       true},
      {kDispLoginInProgress, "LoginInProgress",
       [this, set](Args, Variant* r) { return set(r, LoginInProgress()); }, 0, true},
      {kDispMarketStatus, "MarketStatus",
       [this, code](Args, Variant* r) { return code(r, MarketStatusValue()); }, 0, true},
      {kDispGetSetting, "GetSetting",
       [this, code](Args a, Variant* r) { return code(r, GetSetting(IntAt(a, 0))); }, 1},
      {kDispSetForceDisableSSL, "setForceDisableSSL",
       [this](Args a, Variant*) {
         SetForceDisableSSL(BoolAt(a, 0));
         return S_OK;
       },
       1},
      {kDispGetForceDisableSSL, "getForceDisableSSL",
       [this, set](Args, Variant* r) { return set(r, urls_.ForceDisableSSL()); }, 0},
      {kDispSendAnnouncement, "SendAnnouncement",
       [code](Args, Variant* r) { return code(r, COMMAND_UNSUPPORTED); }, 1},
      {kDispSendChangePassword, "SendChangePassword",
       [this, code](Args a, Variant* r) {
         return code(r, SendChangePassword(StrAt(a, 0), StrAt(a, 1), StrAt(a, 2)));
       },
       3},
      {kDispGetHistoryCacheLimit, "getHistoryCacheLimit",
       [code](Args, Variant* r) { return code(r, TSessionHistory::CacheLimit()); }, 0},
      {kDispSetHistoryCacheLimit, "setHistoryCacheLimit",
       [](Args a, Variant*) {
         // A negative limit means nothing; it is refused and the limit stays.
         if (a.size() != 1) return platform::com::DISP_E_BADPARAMCOUNT;
         std::int32_t limit = 0;
         // Here a bad argument is reported and not read as 0, as 0 would pass the check below and
         // change the limit.
         if (platform::com::failed(a[0].toInt32(&limit))) return platform::com::DISP_E_TYPEMISMATCH;
         if (limit < 0) return platform::com::E_INVALIDARG;
         // DataReceived reads the limit when it starts the history of a session.
         TSessionHistory::SetCacheLimit(limit);
         return S_OK;
       },
       1},
      {kDispFinalize, "Finalize",
       [this](Args, Variant*) {
         Finalize();
         return S_OK;
       },
       0},
  };
  AddTradingMembers();
  // Then the collections and the rest, each member only where there is none of that id yet.
  AddTextAndWindowMembers();
  AddInstrumentMembers();
  AddCollectionMembers();
  AddWebServicesMember();
  (void)notYet;
}

}  // namespace kestrix
