// The process-wide account data and the loading of a get-data reply (see account_data.h).
#include "tradecore/accounts/account_data.h"

#include "tradecore/market/market_data.h"
#include "tradecore/settings/settings_container.h"

namespace dravel {
namespace {
// Keeps the process's containers in one function-local static, creates them on demand and runs a
// whole reply through them. Loading and recalculation happen under the data lock; accounts come
// last because their sums read the positions' results. Error texts are gathered in a log, and
// logging and change notifications follow once the lock is released.
TAccountData& Slots() {
  static TAccountData slots;
  return slots;
}
// The group table is tested apart because ReleaseAccountData leaves it in place; accounts stands
// for positions and orders too, which are made and dropped with it. Call it under the data lock.
void MakeSlots(TAccountData& s) {
  if (!s.groups) s.groups = platform::com::make<TAccountTRGroupContainer>();
  if (s.accounts) return;
  s.accounts = platform::com::make<TAccountContainer>();
  s.positions = platform::com::make<TOpenPositionContainer>();
  s.orders = platform::com::make<TOrderListContainer>();
}
}  // namespace

TAccountData AccountData() {
  TDataGuard lk(DataLock());
  MakeSlots(Slots());
  return Slots();
}

const TAccountData& AccountDataLocked() {
  MakeSlots(Slots());
  return Slots();
}

void ReleaseAccountData() {
  // Declared outside the guarded block, so the references it takes over are dropped after the lock
  // is released.
  TAccountData old;
  {
    TDataGuard lk(DataLock());
    TAccountData& s = Slots();
    old.accounts = std::move(s.accounts);
    old.positions = std::move(s.positions);
    old.orders = std::move(s.orders);
    BumpDataEpoch();
  }
}

void LoadTradingState(pugi::xml_node all) {
  if (pugi::xml_node settings = all.child("settings"))
    if (ComPtr<TSettingsContainer> container = TSettingsContainer::Current())
      container->Open(settings);
  LoadPairsOfReply(all.child("pairs"));
  std::vector<std::string> log;
  TAccountData a = AccountData();
  {
    TDataGuard lk(DataLock());
    a.accounts->Load(all.child("accounts"), &log);
    a.positions->Load(all.child("trades"), &log);
    a.orders->Load(all.child("orders"), &log);
    a.orders->Recalculate();
    a.positions->Recalculate();
    a.accounts->Recalculate();
  }
  LogModelErrors(log);
  a.accounts->NotifyChange();
  a.positions->AfterRefresh();
}

void RecalculateAfterRates() {
  TDataGuard lk(DataLock());
  const TAccountData& a = AccountDataLocked();
  a.positions->Recalculate();
  a.accounts->Recalculate();
}

void RecalculateAll() {
  TDataGuard lk(DataLock());
  const TAccountData& a = AccountDataLocked();
  a.orders->Recalculate();
  a.positions->Recalculate();
  a.accounts->Recalculate();
}

}  // namespace dravel
