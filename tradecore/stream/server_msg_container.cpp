// The server message container (see server_msg_container.h).
#include "tradecore/stream/server_msg_container.h"

#include <malloc.h>

#include <cstdlib>

#include "platform/locale/date_time.h"
#include "tradecore/receiver/registries.h"
#include "tradecore/receiver/session_state.h"
#include "tradecore/settings/msg_items_list.h"
#include "tradecore/accounts/account_data.h"
#include "tradecore/market/market_data.h"
#include "tradecore/settings/settings_container.h"
#include "tradecore/stream/document_index.h"
#include "tradecore/stream/server_time.h"

namespace dravel {

using platform::com::E_POINTER;
using platform::com::S_OK;

TServerMsgContainer::TServerMsgContainer()
    : xmlsc_(platform::com::make<TStringContainer>()), now_([] { return platform::LocalNow(); }) {
  lastDocument_.Set(Now());
  receiver_ = std::make_unique<TKADataReceiver>(
      [this](const ComPtr<platform::xml::IXmlNode>& root) { OnReply(root); },
      [this](const std::string& why) { OnBadReply(why); });
}

TServerMsgContainer::~TServerMsgContainer() {
  StopT();
  sink_.Set(nullptr);
}

double TServerMsgContainer::Now() const {
  std::lock_guard lock(mutex_);
  return now_();
}

void TServerMsgContainer::SetClock(std::function<double()> now) {
  std::lock_guard lock(mutex_);
  now_ = std::move(now);
}

void TServerMsgContainer::SetCaFile(const std::string& file) { receiver_->SetCaFile(file); }
void TServerMsgContainer::SetTimeout(std::chrono::milliseconds timeout) {
  receiver_->SetTimeout(timeout);
}

#define DRAVEL_GETSET(Name, member, Type)                   \
  HRESULT TServerMsgContainer::get_##Name(Type* value) {    \
    if (!value) return E_POINTER;                           \
    std::lock_guard lock(mutex_);                           \
    *value = member;                                        \
    return S_OK;                                            \
  }                                                         \
  HRESULT TServerMsgContainer::put_##Name(Type value) {     \
    std::lock_guard lock(mutex_);                           \
    member = value;                                         \
    return S_OK;                                            \
  }
DRAVEL_GETSET(Lock, lock_, bool)
DRAVEL_GETSET(LastMsgId, lastMsgId_, std::int64_t)
DRAVEL_GETSET(ValidLastMsgId, validLastMsgId_, bool)
DRAVEL_GETSET(LastBroadCastId, lastBroadCastId_, std::int64_t)
DRAVEL_GETSET(KeepAliveTimeoutS, keepAliveTimeoutS_, std::int32_t)
#undef DRAVEL_GETSET

#define DRAVEL_TEXT(Name, member)                                     \
  HRESULT TServerMsgContainer::get_##Name(ComString* value) {         \
    if (!value) return E_POINTER;                                     \
    std::lock_guard lock(mutex_);                                     \
    *value = ComString(member);                                       \
    return S_OK;                                                      \
  }                                                                   \
  HRESULT TServerMsgContainer::put_##Name(const ComString& value) {   \
    std::lock_guard lock(mutex_);                                     \
    member = value.str();                                             \
    return S_OK;                                                      \
  }
DRAVEL_TEXT(LastMessageId, lastMessageId_)
DRAVEL_TEXT(GetMessagesURL, getMessagesUrl_)
DRAVEL_TEXT(CookieSession, cookieSession_)
#undef DRAVEL_TEXT

HRESULT TServerMsgContainer::get_XMLsc_(ComPtr<IStringContainer>* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(mutex_);
  *value = xmlsc_;
  return S_OK;
}

HRESULT TServerMsgContainer::put_XMLsc_(IStringContainer* value) {
  std::lock_guard lock(mutex_);
  xmlsc_ = ComPtr<IStringContainer>(value);
  return S_OK;
}

HRESULT TServerMsgContainer::SetGoodNetworkDelay(std::int32_t second) {
  std::lock_guard lock(mutex_);
  goodNetworkDelay_ = second;
  return S_OK;
}

HRESULT TServerMsgContainer::SetWaitNetworkTimeout(std::int32_t second) {
  std::lock_guard lock(mutex_);
  waitNetworkTimeout_ = second;
  return S_OK;
}

HRESULT TServerMsgContainer::GetMsgRefreshRate(std::int32_t* res) {
  if (!res) return E_POINTER;
  std::lock_guard lock(mutex_);
  *res = refreshRate_;
  return S_OK;
}

HRESULT TServerMsgContainer::SetMsgRefreshRate(std::int32_t rate) {
  std::lock_guard lock(mutex_);
  refreshRate_ = rate;
  return S_OK;
}

HRESULT TServerMsgContainer::RefreshProxySettings(const ComString& server, std::int32_t port,
                                                  const ComString& user, const ComString& pwd) {
  receiver_->SetProxy(server.str(), port, user.str(), pwd.str());
  return S_OK;
}

HRESULT TServerMsgContainer::get_Events(ComPtr<IDispatch>* value) {
  if (!value) return E_POINTER;
  *value = sink_.Get();
  return S_OK;
}

HRESULT TServerMsgContainer::put_Events(IDispatch* sink) {
  sink_.Set(sink);
  return S_OK;
}

HRESULT TServerMsgContainer::SetLastMsgId(std::int64_t v, std::int64_t lastBroadCastId,
                                          const ComString& lastMessageId) {
  std::lock_guard lock(mutex_);
  lastMsgId_ = v;
  lastBroadCastId_ = lastBroadCastId;
  lastMessageId_ = lastMessageId.str();
  validLastMsgId_ = true;
  return S_OK;
}

std::string TServerMsgContainer::PollUrl() const {
  std::lock_guard lock(mutex_);
  return getMessagesUrl_ + "?lid=" + std::to_string(lastMsgId_) +
         "&lidbrc=" + std::to_string(lastBroadCastId_) + "&zip=Z";
}

HRESULT TServerMsgContainer::Refresh() {
  std::string url, cookie;
  std::int64_t seenLast, seenBroadcast;
  ComPtr<IStringContainer> target;
  {
    std::lock_guard lock(mutex_);
    if (!validLastMsgId_ || stopped_) return platform::com::S_FALSE;
    seenLast = lastMsgId_;
    seenBroadcast = lastBroadCastId_;
    cookie = cookieSession_;
    target = xmlsc_;
  }
  url = PollUrl();
  std::size_t eq = cookie.find('=');
  std::string name = cookie.substr(0, eq);
  std::string value = eq == std::string::npos ? std::string() : cookie.substr(eq + 1);
  outstanding_.Increment();
  lastPollSent_.Set(Now());
  if (receiver_->Request(url, seenLast, seenBroadcast, name, value, target)) return S_OK;
  outstanding_.Decrement();  // the thread is still busy with the last one: nothing was sent
  return platform::com::S_FALSE;
}

HRESULT TServerMsgContainer::EverySecond() {
  malloc_trim(0);
  if (CheckConnection()) return S_OK;
  double now = Now();
  if (now - lastDocument_.Get() > kDocumentTimeoutDays && sink_.Installed()) {
    ReleaseCurrentSession(kMailboxSession);
    sink_.Fire(kOnConnectionLostSmc, {Variant(static_cast<std::int32_t>(SMC_TIMEOUT))});
    return S_OK;
  }
  bool poll = false;
  {
    std::lock_guard lock(mutex_);
    if (countdown_ > 0) {
      --countdown_;
    } else if (outstanding_.Get() <= 0) {
      countdown_ = refreshRate_ - 1;
      poll = true;
    } else if ((now - lastPollSent_.Get()) * 86400.0 > waitNetworkTimeout_) {
      poll = true;
    }
  }
  if (poll) Refresh();
  return S_OK;
}

bool TServerMsgContainer::CheckConnection() {
  std::vector<std::int32_t> reasons = TakeConnectionLosses(kMailboxSession, SMC_401, SMC_NON_401);
  for (std::int32_t reason : reasons) sink_.Fire(kOnConnectionLostSmc, {Variant(reason)});
  return !reasons.empty();
}

HRESULT TServerMsgContainer::AfterLogin() {
  std::string session = TSessionState::Instance().Session(kMailboxSession);
  if (session.empty()) {
    std::lock_guard lock(mutex_);
    std::size_t eq = cookieSession_.find('=');
    session = eq == std::string::npos ? cookieSession_ : cookieSession_.substr(eq + 1);
  }
  std::shared_ptr<TMemMsgList> cache;
  if (!session.empty()) {
    const char* suffix = std::getenv("DRAVEL_REGISTRY_SUFFIX");
    cache = std::make_shared<TMemMsgList>();
    std::string error;
    if (!cache->Open(session, suffix ? suffix : "", &error)) {
      LogSkipped("message cache", error);
      cache.reset();
    }
  }
  receiver_->SetCache(std::move(cache));
  lastDocument_.Set(Now());
  return S_OK;
}

HRESULT TServerMsgContainer::AfterLogout() {
  {
    std::lock_guard lock(mutex_);
    validLastMsgId_ = false;
  }
  receiver_->Interrupt();
  if (auto settings = TSettingsContainer::Current()) settings->ClearAll();
  TMarketData market = MarketData();
  TAccountData accounts = AccountData();
  market.instruments->ClearAll();
  accounts.accounts->ClearAll();
  market.dealingRates->ClearAll();
  market.referenceRates->ClearAll();
  accounts.orders->ClearAll();
  accounts.positions->ClearAll();
  return S_OK;
}

HRESULT TServerMsgContainer::StopT() {
  if (stopped_.exchange(true)) return S_OK;
  receiver_->Stop();
  return S_OK;
}

void TServerMsgContainer::OnReply(const ComPtr<platform::xml::IXmlNode>& root) {
  outstanding_.Decrement();
  ProcessDocument(root->Node());
}

void TServerMsgContainer::OnBadReply(const std::string& why) {
  outstanding_.Decrement();
  LogSkipped("message document", why);
}

void TServerMsgContainer::LogSkipped(const std::string& what, const std::string& why) {
  TMsgItemsList::Library()->AddMessage(0, ServerNow(), 0, 11,
                                       Variant(" Skipped " + what + ": " + why), ComString(""));
}

void TServerMsgContainer::ProcessDocument(pugi::xml_node root) {
  std::string_view name = root.name();
  if (name == "error") {
    TMsgItemsList::Library()->AddMessage(
        0, ServerNow(), 0, 11,
        Variant(std::string(" Server error: ") + root.attribute("message").value()),
        ComString(""));
    return;
  }
  if (name != "messages") {
    LogSkipped("message document", "unknown document element " + std::string(name));
    return;
  }
  std::lock_guard documentLock(documentMutex_);
  lastDocument_.Set(Now());
  {
    std::lock_guard lock(mutex_);
    if (pugi::xml_attribute a = root.attribute("last_brcast")) lastBroadCastId_ = a.as_llong();
    if (pugi::xml_attribute a = root.attribute("last")) lastMsgId_ = a.as_llong();
  }
  changes_.Clear();
  TDocumentIndex index;
  std::vector<std::function<void()>> deferred;
  TApplyContext context;
  context.sink = &sink_;
  context.changes = &changes_;
  context.index = &index;
  context.deferred = &deferred;
  bool changed = false;
  std::unique_lock data(DataLock());
  // Runs what waits for the lock to be released, in order.
  auto flush = [&] {
    data.unlock();
    for (auto& action : deferred) action();
    deferred.clear();
  };
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    context.skip = [&](const std::string& why) {
      std::string what = std::string("message <") + child.name() + ">";
      context.Later([this, what, why] { LogSkipped(what, why); });
    };
    bool known = false;
    std::unique_ptr<TServerMsg> msg = CreateServerMsg(child, &known);
    if (!known) {
      context.skip("unknown kind");
      continue;
    }
    if (!msg) {
      if (std::string_view(child.name()) == "setting") {
        // The settings call their clients: outside the data lock, yet before the next element,
        // which may depend on the new value (a rate shift).
        flush();
        if (auto settings = TSettingsContainer::Current()) settings->Process(child);
        index.SettingsChanged();
        data.lock();
      }
      continue;
    }
    if (!msg->Apply(context)) continue;
    changed = true;
    if (auto* pair = dynamic_cast<TPairSrvmsg*>(msg.get())) pair->PositionRateStep(context);
  }
  flush();
  if (changed) RaiseChanges();
}

void TServerMsgContainer::RaiseChanges() {
  using platform::com::Args;
  struct TBatch {
    ComPtr<IDispatch> sink;
    std::vector<std::string> entries;
    platform::com::DispId item, collection;
  };
  std::vector<TBatch> batches;
  TAccountData accounts = AccountData();
  {
    TDataGuard data(DataLock());
    RecalculateAll();  // orders, positions, accounts; the rates have nothing to recalculate
    auto add = [&](const ComPtr<IDispatch>& sink, std::vector<std::string>& entries,
                   platform::com::DispId item, platform::com::DispId collection) {
      if (sink && !entries.empty()) batches.push_back({sink, std::move(entries), item, collection});
    };
    add(MarketDataLocked().referenceRates->events, changes_.instruments, kOnInstrumentUpdate,
        kOnInstrumentsUpdated);
    add(accounts.positions->events, changes_.positions, kOnPositionChange, kOnPositionsChange);
    add(accounts.accounts->events, changes_.accounts, kOnAccountChange, kOnAccountsChange);
    add(accounts.orders->events, changes_.orders, kOnOrderChange, kOnOrdersChange);
  }
  accounts.orders->AfterRefresh();
  accounts.positions->AfterRefresh();
  accounts.accounts->AfterRefresh();
  // Every event of the document reaches the client in one task on its loop, in this order.
  sink_.Fire(kOnChangesStart);
  sink_.Run([batches = std::move(batches)] {
    for (const TBatch& b : batches) {
      for (const std::string& entry : b.entries) {
        Variant arg(entry);
        b.sink->Invoke(b.item, platform::com::InvokeKind::kMethod, Args(&arg, 1), nullptr);
      }
      b.sink->Invoke(b.collection, platform::com::InvokeKind::kMethod, {}, nullptr);
    }
  });
  sink_.Fire(kOnChangesComplete);
}

}  // namespace dravel
