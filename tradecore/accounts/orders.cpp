// The orders (see orders.h).
#include "tradecore/accounts/orders.h"

#include <algorithm>
#include <cmath>

#include "platform/locale/date_time.h"
#include "tradecore/accounts/account_data.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/market/model_members.h"
#include "tradecore/market/xml_attributes.h"
#include "tradecore/settings/setting.h"

namespace dravel {

using platform::com::E_FAIL;
using platform::com::E_INVALIDARG;
using platform::com::E_POINTER;
using platform::com::S_OK;

namespace {

// Keeps the list of entry, stop and limit orders read from XML and answers lookups, rate checks
// and filtered views on it. Load refreshes known orders in place by identifier, appends new ones
// and sweeps out those no longer sent. Recalculate then works out the lots and ties stops and
// limits to their entry orders. Lookups give raw pointers into the shared list, so the data lock
// has to be held from the lookup until the result is used or wrapped in a ComPtr. BumpDataEpoch
// accompanies changes to the list, and positions learn from it that their links are out of date.
TOrderListModel* OrderOf(IOrderListModel* model) {
  return dynamic_cast<TOrderListModel*>(model);
}

}  // namespace

TOrderListModel::TOrderListModel() {
  // Open gives the same default when the "execution" attribute is missing, so a fresh order and a
  // loaded one agree.
  f.sexecution.assign(1, '0');
}

bool TOrderListModel::Open(pugi::xml_node order, std::string* error) {
  // Kept before the load overwrites it, since MarketDirection compares the old rate text with the
  // new one.
  std::string previous = f.SRate;
  TXMLValidatorList v;
  v.Str("order_id", &f.sorder_id)
      .Str("order_n", &f.sorder_n)
      .Str("acct_id", &f.sacct_id)
      .Str("ccy1", &f.sccy1)
      .Str("ccy2", &f.sccy2)
      .Str("sb", &f.ssb)
      .Str("rate", &f.SRate)
      .Str("time", &f.sJavaMSec)
      .Str("amount", &f.samount)
      .Str("cond_type", &f.scond_type)
      .Str("trade_id", &f.strade_id)
      .Str("duration", &f.sduration)
      .Str("execution", &f.sexecution, "0")
      .Str("if_executed_order_id", &f.sif_executed_order_id)
      .Str("oco_order_id", &f.soco_order_id);
  if (!v.Load(order, error)) return false;
  TInstrumentModel* instrument = MarketDataLocked().instruments->ByCur(f.sccy1, f.sccy2);
  // An unknown pair is not a failure here: the texts are loaded and the derived fields keep their
  // values. The container's Load makes its own check and drops such an order.
  if (!instrument) return true;
  f.InstrumentId = instrument->f.Id;
  // Brought to the decimals of the pair before the comparison below, so that "1.25" sent after
  // "1.2500" does not count as a move.
  if (auto rate = ReadNumber(f.SRate)) f.SRate = FixedText(*rate, instrument->f.AfterPoint);
  // A first lot text in whole units of 10000: 120000 gives 12. Recalculate replaces it with one
  // made from the pair's own lot size when that is known and not 0.
  if (auto amount = ReadNumber(f.samount)) f.sLot = FixedText(std::nearbyint(*amount / 10000), 0);
  // The first load has no earlier rate and gives 0; later loads give 1 for a rise, -1 for a fall
  // and 0 for no change.
  f.MarketDirection = previous.empty() ? 0 : previous < f.SRate ? 1 : previous > f.SRate ? -1 : 0;
  // A time that can't be read leaves the three time fields as they were.
  if (auto t = ServerTime(f.sJavaMSec)) {
    f.OpenTime = Date{*t};
    f.stime = platform::FormatDateTime("yyyymmddhhnnsszzz", *t, DravelLocale());
    f.sftime = platform::FormatDateTime("yyyy/mm/dd hh:nn", *t, DravelLocale());
  }
  return true;
}

// Needs sLot, SRate and the identifiers in place, so callers run it last. A stop 12 on trade 34
// gives "Stop 12 E 34  1.2500 Acct 7"; an entry stop gives "ES 12 2.0B 1.2500 Acct 7".
void TOrderListModel::MakeLabel() {
  std::string& l = f.OrderLabel;
  if (f.scond_type == "S" || f.scond_type == "L")
    l = (f.scond_type == "S" ? "Stop " : "Limit ") + f.sorder_id + " E " + f.strade_id + "  " +
        f.SRate;
  else
    l = f.scond_type + " " + f.sorder_id + " " + f.sLot + f.ssb + " " + f.SRate;
  l += " Acct " + f.sacct_id;
}

// Tells whether the order could be moved to this rate, given the market, the minimum distances
// from the settings and the orders tied to it. Without a dealing rate or a reference rate for the
// pair the answer is false.
bool TOrderListModel::CheckRate(double rate) const {
  const TMarketData& m = MarketDataLocked();
  const TDealingRatesModel* d = m.dealingRates->ByCCY(f.sccy1, f.sccy2);
  const TCurrencyReferenceRatesModel* q = m.referenceRates->ByCCY(f.sccy1, f.sccy2);
  if (!d || !q) return false;
  double spread = d->f.buy - d->f.sell;
  // The settings hold distances in points: 5 points at a point size of 0.0001 make 0.0005. A
  // setting that can't be read counts as 0.
  auto distance = [&](const char* name) {
    return ReadInt(SettingValue(name)).value_or(0) * q->f.point_size;
  };
  double ds = distance("STOP_RATE_FROM_MARKET"), dl = distance("LIMIT_RATE_FROM_MARKET");
  bool sell = f.ssb != "B";
  const std::string& kind = f.scond_type;
  // Starts as refused, so a kind without a branch below, or a stop whose entry order and position
  // are both unknown, stays refused.
  bool ok = false;
  if (kind == "ES" || kind == "EL") {
    // An entry stop lies beyond the market and an entry limit on its better side. With sell
    // 1.2500, buy 1.2503 and distances of 0.0005, a buy stop must be above 1.2508 and a buy limit
    // below 1.2498; a sell stop must be below 1.2495 and a sell limit above 1.2505.
    if (kind == "ES")
      ok = sell ? rate < d->f.sell - ds : rate > d->f.buy + ds;
    else
      ok = sell ? rate > d->f.sell + dl : rate < d->f.buy - dl;
    // Moving the entry must not bring it too close to its own stop. A sell entry moved to 1.2400
    // with spread 0.0003 and distance 0.0005 needs its stop above 1.2408. A stop rate that is no
    // number is not checked.
    if (stopModel)
      if (auto t = ReadNumber(stopModel->f.SRate))
        if (sell ? rate + spread + ds >= *t : rate - spread - ds <= *t) ok = false;
    // The limit is tested on the other side: the same sell entry with a limit distance of 0.0005
    // needs its limit below 1.2398.
    if (limitModel)
      if (auto t = ReadNumber(limitModel->f.SRate))
        if (sell ? rate + spread - dl <= *t : rate - spread + dl >= *t) ok = false;
  } else if (kind == "S") {
    const TAccountData& a = AccountDataLocked();
    // A stop belongs to an entry order or to a position, and the entry order is tried first. Its
    // own rate is the base there, because the entry has not been filled and the market rate says
    // nothing about its price.
    if (const TOrderListModel* entry = a.orders->ById(f.sif_executed_order_id)) {
      bool entrySell = entry->f.ssb != "B";
      // The numeric rate, which the container's Load sets from SRate. For a sell entry at 1.2400,
      // spread 0.0003 and distance 0.0005, the stop must be above 1.2408.
      double r = entry->f.OpenValue;
      ok = entrySell ? rate > r + spread + ds : rate < r - spread - ds;
    } else if (const TOpenPositionModel* p = a.positions->ById(f.strade_id)) {
      // An open position is measured from the market instead: the stop of a sell must lie above
      // the buy rate by more than the distance.
      bool positionSell = p->f.ssb != "B";
      ok = positionSell ? rate > d->f.buy + ds : rate < d->f.sell - spread - ds;
    }
  }
  return ok;
}

HRESULT TOrderListModel::get_StopModel(ComPtr<IOrderListModel>* value) {
  return ReadLocked(stopModel, value);
}
// A null or foreign model clears the link. For an order in the list, the container's Recalculate
// looks the stop up again and replaces what was set here.
HRESULT TOrderListModel::put_StopModel(IOrderListModel* value) {
  return WriteLocked(stopModel, ComPtr<TOrderListModel>(OrderOf(value)));
}
HRESULT TOrderListModel::get_LimitModel(ComPtr<IOrderListModel>* value) {
  return ReadLocked(limitModel, value);
}
HRESULT TOrderListModel::put_LimitModel(IOrderListModel* value) {
  return WriteLocked(limitModel, ComPtr<TOrderListModel>(OrderOf(value)));
}

// Copies the fields and shares the stop and limit objects instead of cloning them, so a later
// change to the stop shows in both orders. Null or another implementation of the interface is
// refused before the lock is taken.
HRESULT TOrderListModel::Assign_(IOrderListModel* model) {
  TOrderListModel* other = OrderOf(model);
  if (!other) return E_INVALIDARG;
  TDataGuard lk(DataLock());
  f = other->f;
  stopModel = other->stopModel;
  limitModel = other->limitModel;
  // The identifiers and links came over with the fields, so what was found by the old ones must be
  // looked up again.
  BumpDataEpoch();
  return S_OK;
}

// Fills what Open fills. OpenValue, which get_Rate returns, and the label are set by the
// container's Load.
HRESULT TOrderListModel::OpenFromXML(IUnknown* node) {
  return LoadLocked(node, "OrderListModel",
                    [&](pugi::xml_node n, std::string* error) { return Open(n, error); });
}

HRESULT TOrderListModel::CheckRateChange(double rate, bool* value) {
  return ComputeLocked(value, [&] { return CheckRate(rate); });
}

HRESULT TOrderListModel::get_Id(ComString* v) {
  return get_sorder_id(v);
}
HRESULT TOrderListModel::get_AccountId(ComString* v) {
  return get_sacct_id(v);
}
HRESULT TOrderListModel::get_OrderType(ComString* v) {
  return get_scond_type(v);
}
HRESULT TOrderListModel::get_Hedge(ComString* v) {
  return get_sexecution(v);
}
// Returns the number made from the rate text when the container loaded the order, 0 if that text
// was no number.
HRESULT TOrderListModel::get_Rate(double* v) {
  return get_OpenValue(v);
}
HRESULT TOrderListModel::get_Time(Date* v) {
  return get_OpenTime(v);
}
HRESULT TOrderListModel::get_LotSize(double* v) {
  return get_Lot(v);
}
HRESULT TOrderListModel::get_StopOrder(ComPtr<IOrderListModel>* v) {
  return get_StopModel(v);
}
HRESULT TOrderListModel::get_LimitOrder(ComPtr<IOrderListModel>* v) {
  return get_LimitModel(v);
}

HRESULT TOrderListModel::get_Account(ComPtr<IAccountModel>* value) {
  // Held over both the lookup and the handover: ById returns a bare pointer that another thread
  // could otherwise invalidate in between.
  TDataGuard lk(DataLock());
  return HandLocked(AccountDataLocked().accounts->ById(f.sacct_id), value);
}

HRESULT TOrderListModel::get_InstumentId(ComString* value) {
  return ComputeLocked(value, [&] { return ComString(std::to_string(f.InstrumentId)); });
}

HRESULT TOrderListModel::get_Instument(ComPtr<ICurrencyReferenceRatesModel>* value) {
  TDataGuard lk(DataLock());
  return HandLocked(MarketDataLocked().referenceRates->ByCCY(f.sccy1, f.sccy2), value);
}

HRESULT TOrderListModel::get_BuySell(bool* value) {
  // True means sell, and a side text other than "B" counts as sell, as in CheckRate.
  return ComputeLocked(value, [&] { return f.ssb != "B"; });
}

HRESULT TOrderListModel::get_Stop(double* value) {
  // Gives 0 for an empty or unreadable text, so 0 stands for no stop.
  return ComputeLocked(value, [&] { return ReadNumber(f.sStop).value_or(0); });
}

HRESULT TOrderListModel::get_Limit(double* value) {
  return ComputeLocked(value, [&] { return ReadNumber(f.sLimit).value_or(0); });
}

HRESULT TOrderListModel::get_Duration(bool* value) {
  return ComputeLocked(value, [&] { return f.sduration != "0"; });
}

// ---- TOrderListContainer

// Stops and limits by kind and the position or entry order they belong to.
TOrderListModel* TOrderListContainer::StopFor(std::string_view tradeId) const {
  // Kind and trade identifier form one key, so stops and limits share the byTrade_ index. The key
  // function here and in LossFor must stay the same, or one lookup would read an index built with
  // the other's keys.
  return byTrade_.Find(items, JoinKey("S", tradeId), byTrade_.kLast, [](const TOrderListModel& o) {
    return JoinKey(o.f.scond_type, o.f.strade_id);
  });
}
TOrderListModel* TOrderListContainer::LossFor(std::string_view tradeId) const {
  return byTrade_.Find(items, JoinKey("L", tradeId), byTrade_.kLast, [](const TOrderListModel& o) {
    return JoinKey(o.f.scond_type, o.f.strade_id);
  });
}
TOrderListModel* TOrderListContainer::StopForOrder(std::string_view orderId) const {
  // The same scheme over the entry order's identifier, with byEntry_ shared by this lookup and
  // LossForOrder.
  return byEntry_.Find(items, JoinKey("S", orderId), byEntry_.kLast, [](const TOrderListModel& o) {
    return JoinKey(o.f.scond_type, o.f.sif_executed_order_id);
  });
}
TOrderListModel* TOrderListContainer::LossForOrder(std::string_view orderId) const {
  return byEntry_.Find(items, JoinKey("L", orderId), byEntry_.kLast, [](const TOrderListModel& o) {
    return JoinKey(o.f.scond_type, o.f.sif_executed_order_id);
  });
}
TOrderListModel* TOrderListContainer::ById(std::string_view orderId) const {
  return byId_.Find(items, std::string(orderId), byId_.kLast,
                    [](const TOrderListModel& o) { return o.f.sorder_id; });
}

// An unknown identifier changes nothing. Entry orders still tied to the removed order hold a
// reference to it until the next Recalculate.
void TOrderListContainer::Remove(std::string_view orderId) {
  if (TOrderListModel* o = ById(orderId)) {
    BumpDataEpoch();
    // The pointer is compared but not followed, so it does no harm that erasing may release the
    // order during the pass.
    std::erase_if(items, [o](const auto& item) { return item.get() == o; });
  }
}

// Works by mark and sweep: known orders are marked as gone, those found in the XML are marked as
// present, and the rest are erased. An order already known is loaded into the same object, so
// references held elsewhere see the new values.
void TOrderListContainer::Load(pugi::xml_node orders, std::vector<std::string>* log) {
  BumpDataEpoch();
  for (const auto& o : items) o->f.IsExists = false;
  for (pugi::xml_node element : orders.children("order")) {
    ComPtr<TOrderListModel> order(ById(element.attribute("order_id").value()));
    bool added = !order;
    if (added) order = platform::com::make<TOrderListModel>();
    // Set before Open, so a known order whose element fails to load stays in the list; a new one
    // isn't added, as the append comes last.
    order->f.IsExists = true;
    std::string failure;
    if (!order->Open(element, &failure)) {
      log->push_back("order container error: " + failure);
      continue;
    }
    TOrderListModel::TFields& f = order->f;
    if (!MarketDataLocked().instruments->ByCur(f.sccy1, f.sccy2)) {
      log->push_back("order container error: unknown instrument");
      // Unlike a failed load, an unknown pair or account takes a known order out of the list in
      // the sweep below.
      f.IsExists = false;
      continue;
    }
    if (!AccountDataLocked().accounts->ById(f.sacct_id)) {
      log->push_back("order container error: unknown account " + f.sacct_id);
      f.IsExists = false;
      continue;
    }
    f.OpenValue = ReadNumber(f.SRate).value_or(0);
    if (added) items.push_back(order);
  }
  // Must come before the lookups below, so that no order gets tied to a stop that is about to go.
  std::erase_if(items, [](const auto& o) { return !o->f.IsExists; });
  BumpDataEpoch();  // kinds and links of orders loaded again may have changed
  for (const auto& o : items) {
    TOrderListModel* stop = StopFor(o->f.sorder_id);
    TOrderListModel* limit = LossFor(o->f.sorder_id);
    o->f.sStop = stop ? stop->f.SRate : std::string();
    o->f.sLimit = limit ? limit->f.SRate : std::string();
    o->MakeLabel();
  }
  // Ties stops and limits by entry order and, for orders of known accounts, makes the stop and
  // limit texts, the lots and the label anew.
  Recalculate();
}

void TOrderListContainer::Recalculate() {
  const TMarketData& m = MarketDataLocked();
  const TAccountContainer& accounts = *AccountDataLocked().accounts;
  for (const auto& o : items) {
    TOrderListModel::TFields& f = o->f;
    // An order of an unknown account keeps its last figures and links.
    if (!accounts.ById(f.sacct_id)) continue;
    if (auto amount = ReadNumber(f.samount)) {
      f.amount = *amount;
      const TCurrencyReferenceRatesModel* q = m.referenceRates->ByCCY(f.sccy1, f.sccy2);
      // A lot size of 0 would make the division useless, so the earlier lot stays. An amount of
      // 25000 with lot size 10000 gives 2.5 lots.
      if (q && q->f.lot_size != 0) {
        f.Lot = f.amount / q->f.lot_size;
        FixedText(f.Lot, 1, 12, &f.sLot);
      }
    }
    // The ComPtr takes a reference, so the stop outlives its removal from the list for as long as
    // it is tied here.
    o->stopModel = ComPtr<TOrderListModel>(StopForOrder(f.sorder_id));
    o->limitModel = ComPtr<TOrderListModel>(LossForOrder(f.sorder_id));
    f.sStop = o->stopModel ? o->stopModel->f.SRate : std::string();
    f.sLimit = o->limitModel ? o->limitModel->f.SRate : std::string();
    // Comes after the lot text, which is part of the label.
    o->MakeLabel();
  }
}

HRESULT TOrderListContainer::get_List(std::intptr_t* value) {
  // Hands out the address of the list itself, not a copy. The reader must hold the data lock while
  // using it and must not outlive the container.
  if (!value) return E_POINTER;
  *value = reinterpret_cast<std::intptr_t>(&items);
  return S_OK;
}

HRESULT TOrderListContainer::get_Count(std::int32_t* value) {
  return CountLocked(items, value);
}

HRESULT TOrderListContainer::get_Orders(std::int32_t index, ComPtr<IOrderListModel>* value) {
  return ItemLocked(items, index, value);
}

HRESULT TOrderListContainer::put_Orders(std::int32_t index, IOrderListModel* value) {
  TOrderListModel* order = OrderOf(value);
  TDataGuard lk(DataLock());
  // Replaces an existing place and can't append: with three orders, index 3 is refused. The size
  // is read under the lock because a load may change it.
  if (!order || index < 0 || index >= static_cast<std::int32_t>(items.size())) return E_INVALIDARG;
  items[static_cast<std::size_t>(index)] = ComPtr<TOrderListModel>(order);
  BumpDataEpoch();
  return S_OK;
}

HRESULT TOrderListContainer::ClearAll() {
  TDataGuard lk(DataLock());
  BumpDataEpoch();
  // Drops the list's references; an order still held by a client or by a position lives on.
  items.clear();
  return S_OK;
}

HRESULT TOrderListContainer::GetStopFor(const ComString& sid, ComPtr<IOrderListModel>* value) {
  TDataGuard lk(DataLock());
  return HandLocked(StopFor(sid.str()), value);
}
HRESULT TOrderListContainer::GetLossFor(const ComString& sid, ComPtr<IOrderListModel>* value) {
  TDataGuard lk(DataLock());
  return HandLocked(LossFor(sid.str()), value);
}
HRESULT TOrderListContainer::GetOrderById(const ComString& id, ComPtr<IOrderListModel>* value) {
  TDataGuard lk(DataLock());
  return HandLocked(ById(id.str()), value);
}
HRESULT TOrderListContainer::GetStopForOrder(const ComString& sid, ComPtr<IOrderListModel>* value) {
  TDataGuard lk(DataLock());
  return HandLocked(StopForOrder(sid.str()), value);
}
HRESULT TOrderListContainer::GetLossForOrder(const ComString& sid, ComPtr<IOrderListModel>* value) {
  TDataGuard lk(DataLock());
  return HandLocked(LossForOrder(sid.str()), value);
}

// Succeeds for an unknown identifier too, so a caller can't tell whether an order was removed.
HRESULT TOrderListContainer::RemoveOrder(const ComString& id) {
  TDataGuard lk(DataLock());
  Remove(id.str());
  return S_OK;
}

HRESULT TOrderListContainer::OpenFromXML(IUnknown* node) {
  return LoadLogged(node, [&](pugi::xml_node n, std::vector<std::string>* log) { Load(n, log); });
}

HRESULT TOrderListContainer::ReCalculate() {
  TDataGuard lk(DataLock());
  Recalculate();
  return S_OK;
}

HRESULT TOrderListContainer::AfterRefresh() {
  return S_OK;
}

namespace {
// Brings `target` in step with the orders that `wanted` accepts: others removed, missing ones
// appended.
template <class Wanted>
void ApplyState(const std::vector<ComPtr<TOrderListModel>>& items, TOrderList* target,
                Wanted wanted) {
  // An entry stays if the same object is still in the list and still wanted; identity counts, not
  // the order identifier. Entries that stay keep their place, and new ones follow in list order.
  std::erase_if(*target, [&](const ComPtr<IOrderListModel>& entry) {
    return std::none_of(items.begin(), items.end(), [&](const auto& o) {
      return static_cast<IOrderListModel*>(o.get()) == entry.get() && wanted(o->f);
    });
  });
  for (const auto& o : items)
    if (wanted(o->f) && std::none_of(target->begin(), target->end(),
                                     [&](const auto& entry) { return entry.get() == o.get(); }))
      target->push_back(ComPtr<IOrderListModel>(o.get()));
}
}  // namespace

HRESULT TOrderListContainer::ApplyStateL(TOrderList* target, std::int32_t instrId) {
  if (!target) return E_POINTER;
  TDataGuard lk(DataLock());
  ApplyState(items, target, [&](const auto& f) { return f.InstrumentId == instrId; });
  return S_OK;
}

HRESULT TOrderListContainer::ApplyStateLSLAcc(TOrderList* target, std::int32_t instrId,
                                              const ComString& sacctId) {
  if (!target) return E_POINTER;
  TDataGuard lk(DataLock());
  ApplyState(items, target, [&](const auto& f) {
    // Leaves out these five kinds, so "S" and "L" orders of the pair and account pass, as would a
    // kind not named here.
    static const char* const kEntryKinds[] = {"ES", "EL", "I", "R", "C"};
    return f.InstrumentId == instrId && f.sacct_id == sacctId.str() &&
           std::none_of(std::begin(kEntryKinds), std::end(kEntryKinds),
                        [&](const char* k) { return f.scond_type == k; });
  });
  return S_OK;
}

HRESULT TOrderListContainer::get_Events(ComPtr<IDispatch>* value) {
  return ReadLocked(events, value);
}

// Null clears the sink.
HRESULT TOrderListContainer::put_Events(IDispatch* sink) {
  return WriteLocked(events, ComPtr<IDispatch>(sink));
}

}  // namespace dravel
