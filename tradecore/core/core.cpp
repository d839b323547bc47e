// The core object (see core.h).
#include "tradecore/core/core.h"

#include <cstdlib>

#include "tradecore/receiver/registries.h"
#include "tradecore/receiver/session_state.h"
#include "tradecore/settings/msg_items_list.h"
#include "tradecore/settings/settings_container.h"
#include "tradecore/stream/mem_msg_list.h"
#include "tradecore/stream/server_time.h"

namespace dravel {

using platform::com::E_POINTER;
using platform::com::S_OK;

namespace {
// Guards gCores and gSlots together, so the count and the filled slots change as one step. It is
// not recursive: code that holds it must not call Slots().
std::mutex gSlotsMutex;
int gCores = 0;
TProcessSlots gSlots;

// ClearData's order: instruments, reference rates, dealing rates, orders, positions, accounts.
void ClearAllData(const TProcessSlots& slots) {
  // Each slot may be null, as after the last core has emptied gSlots, so each is tested on its
  // own.
  if (slots.market.instruments) slots.market.instruments->ClearAll();
  if (slots.market.referenceRates) slots.market.referenceRates->ClearAll();
  if (slots.market.dealingRates) slots.market.dealingRates->ClearAll();
  if (slots.accounts.orders) slots.accounts.orders->ClearAll();
  if (slots.accounts.positions) slots.accounts.positions->ClearAll();
  if (slots.accounts.accounts) slots.accounts.accounts->ClearAll();
}

// A null out pointer is the one error here. An empty object still gives S_OK with a null result,
// so callers must test the pointer as well as the code.
template <class T>
HRESULT Hand(const ComPtr<T>& object, ComPtr<IUnknown>* out) {
  if (!out) return E_POINTER;
  *out = object ? ComPtr<IUnknown>(object->unknown()) : ComPtr<IUnknown>();
  return S_OK;
}
}  // namespace

TCore::TCore() {
  std::lock_guard lock(gSlotsMutex);
  // Only the step from 0 to 1 fills the slots. With two cores, the second sees 1, raises the count
  // to 2 and shares what the first one set up.
  if (gCores++ > 0) return;
  gSlots.market = MarketData();
  gSlots.accounts = AccountData();
  gSlots.serverMsg = platform::com::make<TServerMsgContainer>();
}

TCore::~TCore() {
  TProcessSlots released;
  {
    // The last core moves the slots out under the lock and tears them down after leaving it, so
    // code reached from StopT or ClearAll can call Slots() without deadlock; it then gets empty
    // slots.
    std::lock_guard lock(gSlotsMutex);
    if (--gCores > 0) return;
    released = std::move(gSlots);
    gSlots = {};
  }
  if (released.serverMsg) released.serverMsg->StopT();
  ClearAllData(released);
  if (released.market.currencies) released.market.currencies->ClearAll();
  // Drops these references before the two release calls, which run in the reverse of the
  // constructor's order: accounts, then market.
  released = {};
  ReleaseAccountData();
  ReleaseMarketData();
}

// Returns a copy, whose ComPtr members keep the containers alive for the caller even if the last
// core goes away meanwhile.
TProcessSlots TCore::Slots() {
  std::lock_guard lock(gSlotsMutex);
  return gSlots;
}

// The first three ids go to their getters, while most other getters come back here with an id.
// Route a new container one way only, or the two call each other without end. An unknown id gives
// null with S_OK.
HRESULT TCore::GetContainer(std::int32_t containerId, ComPtr<IUnknown>* res) {
  switch (containerId) {
    case kSettingsContainerId: return get_SettingsContainer(res);
    case kMsgItemsListId: return get_MsgItemsList(res);
    case kServerMsgContainerId: return get_ServerMsgContainer(res);
    case kCurrencyListId: return Hand(Slots().market.currencies, res);
    case kInstrumentContainerId: return Hand(Slots().market.instruments, res);
    case kCurrencyReferenceRatesContainerId: return Hand(Slots().market.referenceRates, res);
    case kDealingRatesContainerId: return Hand(Slots().market.dealingRates, res);
    case kOrderListContainerId: return Hand(Slots().accounts.orders, res);
    case kAccountContainerId: return Hand(Slots().accounts.accounts, res);
    case kAccountTRGroupContainerId: return Hand(Slots().accounts.groups, res);
    case kOpenPositionContainerId: return Hand(Slots().accounts.positions, res);
    default:
      if (!res) return E_POINTER;
      *res = {};
      return S_OK;
  }
}

HRESULT TCore::get_MsgItemsList(ComPtr<IUnknown>* value) {
  return Hand(TMsgItemsList::Library(), value);
}
HRESULT TCore::get_SettingsContainer(ComPtr<IUnknown>* value) {
  return Hand(TSettingsContainer::Current(), value);
}
HRESULT TCore::get_ServerMsgContainer(ComPtr<IUnknown>* value) {
  return Hand(Slots().serverMsg, value);
}
HRESULT TCore::get_CurrencyList(ComPtr<IUnknown>* value) {
  return GetContainer(kCurrencyListId, value);
}
HRESULT TCore::get_CurrencyReferenceRatesContainer(ComPtr<IUnknown>* value) {
  return GetContainer(kCurrencyReferenceRatesContainerId, value);
}
HRESULT TCore::get_DealingRatesContainer(ComPtr<IUnknown>* value) {
  return GetContainer(kDealingRatesContainerId, value);
}
HRESULT TCore::get_OrderListContainer(ComPtr<IUnknown>* value) {
  return GetContainer(kOrderListContainerId, value);
}
HRESULT TCore::get_AccountContainer(ComPtr<IUnknown>* value) {
  return GetContainer(kAccountContainerId, value);
}
HRESULT TCore::get_AccountTRGroupContainer(ComPtr<IUnknown>* value) {
  return GetContainer(kAccountTRGroupContainerId, value);
}
HRESULT TCore::get_OpenPositionContainer(ComPtr<IUnknown>* value) {
  return GetContainer(kOpenPositionContainerId, value);
}
HRESULT TCore::get_InstrumentContainer(ComPtr<IUnknown>* value) {
  return GetContainer(kInstrumentContainerId, value);
}

// Currencies, account groups and server messages are left alone. The containers stay in their
// slots, so pointers handed out earlier remain the current ones.
HRESULT TCore::ClearData() {
  ClearAllData(Slots());
  return S_OK;
}

HRESULT TCore::ResetManagers() {
  TRegistries::Instance().Reset();
  TMsgItemsList::Library()->Clear();
  return S_OK;
}

HRESULT TCore::SetServerTimeShift(platform::com::Date* timeshift) {
  if (!timeshift) return E_POINTER;
  // The qualifier is needed: inside the class the plain name finds this method, not the free
  // function.
  dravel::SetServerTimeShift(timeshift->days);
  return S_OK;
}

HRESULT TCore::getMessages(std::int32_t id, std::int32_t brcId, ComString* res) {
  if (!res) return E_POINTER;
  std::string session = TSessionState::Instance().Session(kMailboxSession);
  TMemMsgList cache;
  std::string error;
  const char* suffix = std::getenv("DRAVEL_REGISTRY_SUFFIX");
  // The order matters: Open needs a session, and Lock an opened list. Any failure ends as empty
  // text with S_OK, and the error text is dropped.
  if (session.empty() || !cache.Open(session, suffix ? suffix : "", &error) || !cache.Lock()) {
    *res = ComString("");
    return S_OK;
  }
  *res = ComString(cache.BuildReply(id, brcId));
  // Released only after the reply has been built from the locked list.
  cache.Unlock();
  return S_OK;
}

// Sets the session that getMessages reads; an empty value makes it answer with empty text.
HRESULT TCore::put_MessagingSession(const ComString& value) {
  TSessionState::Instance().SetSession(kMailboxSession, value.str());
  return S_OK;
}

}  // namespace dravel
