// The quote records of the instruments (see reference_rates.h).
#include "tradecore/market/reference_rates.h"

#include <atomic>
#include <cmath>

#include "platform/locale/date_time.h"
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

// Holds the quote records, one for each "pair" element, and the container that loads and finds
// them. The container's Load makes a record, lets its Open read the texts, link the instrument and
// apply the trader's shifts, then finishes the numbers and appends it. Open, Load and the By...
// lookups take no lock themselves and rely on the caller holding the data lock, which the
// component members do. Bid and ask are not read from the record but from the pair's dealing rates
// model at each call. Records and containers draw their self numbers from one counter that starts
// at 1.
std::int32_t NextSelfNumber() {
  static std::atomic<std::int32_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// The texts listed below start as "0", so they read as a number before anything is loaded. Texts
// not listed, such as SBuy_rate and SSell_rate, start empty.
TCurrencyReferenceRatesModel::TCurrencyReferenceRatesModel() : self_(NextSelfNumber()) {
  for (std::string* s :
       {&f.ssort_order, &f.slast_buy_rate, &f.slast_sell_rate, &f.sext_buy_rate, &f.sext_sell_rate,
        &f.shigh_rate, &f.slow_rate, &f.sbuy_cnt, &f.ssell_cnt, &f.stime, &f.slot_size,
        &f.sccy_contract, &f.spoint_size, &f.sleft_intr, &f.sright_intr})
    s->assign(1, '0');
  f.ThrowsEvent = f.Subscribed = true;
}

// The order matters: the texts are loaded first, then point_size is derived, then the shifts that
// need it are applied, and the last rates are copied at the end. It does not bump the data epoch;
// OpenFromXML and the container's Load do that.
bool TCurrencyReferenceRatesModel::Open(pugi::xml_node pair, std::string* error) {
  TXMLValidatorList v;
  v.Str("ccy1", &f.sccy1)
      .Str("ccy2", &f.sccy2)
      .Str("sort_order", &f.ssort_order)
      .Str("last_buy_rate", &f.slast_buy_rate)
      .Str("last_sell_rate", &f.slast_sell_rate)
      .Str("lot_size", &f.slot_size)
      .Str("ccy_contract", &f.sccy_contract)
      .Str("point_size", &f.spoint_size)
      .Str("left_intr", &f.sleft_intr)
      .Str("right_intr", &f.sright_intr)
      .Str("buy_rate", &f.SBuy_rate)
      .Str("sell_rate", &f.SSell_rate)
      .Str("datetime", &f.sdatetime)
      .Str("high_buy_rate", &f.shigh_buy_rate)
      .Str("high_sell_rate", &f.shigh_sell_rate)
      .Str("low_buy_rate", &f.slow_buy_rate)
      .Str("low_sell_rate", &f.slow_sell_rate);
  // On failure the derived fields below, such as InstrumentId, point_size and datetime, keep the
  // values they had.
  if (!v.Load(pair, error)) return false;
  const TMarketData& m = MarketDataLocked();
  TInstrumentModel* instrument = m.instruments->ByCur(f.sccy1, f.sccy2);
  // Pairs without an instrument all share id 0, and "0" as its text, so an id lookup cannot tell
  // them apart.
  f.InstrumentId = instrument ? instrument->f.Id : 0;
  f.SInstrumentId = std::to_string(f.InstrumentId);
  // An unreadable point size becomes 0, which makes both shifts below 0.
  f.point_size = ReadNumber(f.spoint_size).value_or(0);
  // Copied before the shifts, so shigh_rate and slow_rate, and with them Max and Min, stay at the
  // buy side's high and low as received.
  f.shigh_rate = f.shigh_buy_rate;
  f.slow_rate = f.slow_buy_rate;
  // Rates with the trader's shifts, as rate texts of the pair. A rate that is not a number keeps
  // its text as received.
  double sellShift = SellShiftPoints() * f.point_size, buyShift = BuyShiftPoints() * f.point_size;
  // With a point size of 0.0001 and a shift of 2 points, "1.1000" is passed on as 1.1 + 0.0002 =
  // 1.1002. The text also stays as it was when RateTextForPair gives nothing.
  auto shifted = [&](std::string* text, double shift) {
    if (auto v = ReadNumber(*text))
      if (auto t = RateTextForPair(*v + shift, f.sccy1, f.sccy2)) *text = *t;
  };
  shifted(&f.SSell_rate, sellShift);
  shifted(&f.shigh_sell_rate, sellShift);
  shifted(&f.slow_sell_rate, sellShift);
  shifted(&f.SBuy_rate, buyShift);
  shifted(&f.shigh_buy_rate, buyShift);
  shifted(&f.slow_buy_rate, buyShift);
  // Copied after the shifts so that the last rates include them. This replaces the texts read from
  // last_buy_rate and last_sell_rate.
  f.slast_buy_rate = f.SBuy_rate;
  f.slast_sell_rate = f.SSell_rate;
  // An unreadable time becomes day 0, so stime shows midnight.
  f.datetime = Date{ServerTime(f.sdatetime).value_or(0)};
  f.stime = platform::FormatDateTime("hh:nn:ss", f.datetime.days, DravelLocale());
  // Text that is no integer leaves the previous sort_order in place.
  if (auto order = ReadInt(f.ssort_order)) f.sort_order = *order;
  return true;
}

// LoadLocked bumps the data epoch before Open runs, so cached links are made again even when the
// load fails. The failure comes back as E_FAIL with the error text.
HRESULT TCurrencyReferenceRatesModel::OpenFromXML(IUnknown* node) {
  return LoadLocked(node, "CurrencyReferenceRatesModel",
                    [&](pugi::xml_node n, std::string* error) { return Open(n, error); });
}

HRESULT TCurrencyReferenceRatesModel::get_self(std::int32_t* value) {
  if (!value) return E_POINTER;
  *value = self_;
  return S_OK;
}

namespace {
// The pair's dealing rates model, or null.
TDealingRatesModel* DealingRatesOf(const TCurrencyReferenceRatesModel::TFields& f) {
  // Looked up at each call and not cached. The pointer carries no reference, so the caller keeps
  // the data lock until it has finished reading.
  return MarketDataLocked().dealingRates->ByCCY(f.sccy1, f.sccy2);
}
// Lets the number getters report unreadable text as 0 instead of as an error.
double NumberOr0(const std::string& text) {
  return ReadNumber(text).value_or(0);
}
}  // namespace

// This and the next three getters are second names for field getters, which do the null check and
// the locking.
HRESULT TCurrencyReferenceRatesModel::get_Currency1(ComString* v) {
  return get_sccy1(v);
}
HRESULT TCurrencyReferenceRatesModel::get_Currency2(ComString* v) {
  return get_sccy2(v);
}
HRESULT TCurrencyReferenceRatesModel::get_Id(ComString* v) {
  return get_SInstrumentId(v);
}
HRESULT TCurrencyReferenceRatesModel::get_Time(ComString* v) {
  return get_stime(v);
}

// A pair without dealing rates is an error and leaves *value untouched, whereas an unreadable rate
// succeeds with 0. A caller can therefore tell the two apart.
HRESULT TCurrencyReferenceRatesModel::get_BID(double* value) {
  if (!value) return E_POINTER;
  // Taken before the lookup and held through the read, because d is a plain pointer into the
  // shared data.
  TDataGuard lk(DataLock());
  TDealingRatesModel* d = DealingRatesOf(f);
  if (!d) return platform::com::fail(E_FAIL, "CurrencyReferenceRatesModel", "no dealing rates");
  *value = NumberOr0(d->f.strate_sell);
  return S_OK;
}

// Same rules as get_BID, reading the other side of the dealing rates.
HRESULT TCurrencyReferenceRatesModel::get_ASK(double* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  TDealingRatesModel* d = DealingRatesOf(f);
  if (!d) return platform::com::fail(E_FAIL, "CurrencyReferenceRatesModel", "no dealing rates");
  *value = NumberOr0(d->f.strate_by);
  return S_OK;
}

HRESULT TCurrencyReferenceRatesModel::get_Max(double* value) {
  return ComputeLocked(value, [&] { return NumberOr0(f.shigh_rate); });
}

HRESULT TCurrencyReferenceRatesModel::get_Min(double* value) {
  return ComputeLocked(value, [&] { return NumberOr0(f.slow_rate); });
}

// The buy side takes the right_intr text and the sell side the left_intr text; keep this crossing
// when touching either getter.
HRESULT TCurrencyReferenceRatesModel::get_IntBuy(double* value) {
  return ComputeLocked(value, [&] { return NumberOr0(f.sright_intr); });
}

HRESULT TCurrencyReferenceRatesModel::get_IntSell(double* value) {
  return ComputeLocked(value, [&] { return NumberOr0(f.sleft_intr); });
}

// ---- TCurrencyReferenceRatesContainer

TCurrencyReferenceRatesContainer::TCurrencyReferenceRatesContainer() : self_(NextSelfNumber()) {}

// Returns a borrowed pointer, or null when the pair is absent; component members wrap it in a
// ComPtr before releasing the lock. The lambda has to build its key exactly as the search key is
// built, with ccy1 first.
TCurrencyReferenceRatesModel* TCurrencyReferenceRatesContainer::ByCCY(std::string_view ccy1,
                                                                      std::string_view ccy2) const {
  return byCCY_.Find(
      items, JoinKey(ccy1, ccy2), byCCY_.kFirst,
      [](const TCurrencyReferenceRatesModel& r) { return JoinKey(r.f.sccy1, r.f.sccy2); });
}

TCurrencyReferenceRatesModel* TCurrencyReferenceRatesContainer::ById(std::int32_t id) const {
  return byId_.Find(items, id, byId_.kFirst,
                    [](const TCurrencyReferenceRatesModel& r) { return r.f.InstrumentId; });
}

// Compares texts, not numbers. Open writes the id with std::to_string, so 7 is stored as "7" and
// "007" is a different key.
TCurrencyReferenceRatesModel* TCurrencyReferenceRatesContainer::ByStr(std::string_view id) const {
  return byStr_.Find(items, std::string(id), byStr_.kFirst,
                     [](const TCurrencyReferenceRatesModel& r) { return r.f.SInstrumentId; });
}

// Replaces the whole list. Failures are gathered in `log` instead of being reported here, because
// the caller still holds the data lock and must not call out.
void TCurrencyReferenceRatesContainer::Load(pugi::xml_node pairs, std::vector<std::string>* log) {
  BumpDataEpoch();
  // Drops only the container's references; a record that a client still holds lives on outside the
  // list.
  items.clear();
  for (pugi::xml_node pair : pairs.children("pair")) {
    auto record = platform::com::make<TCurrencyReferenceRatesModel>();
    std::string failure;
    // A failed record is not skipped: it still passes through the steps below and joins the list.
    // Load sets the error flag but does not reset it, so it carries over to later loads until
    // put_Error clears it.
    if (!record->Open(pair, &failure)) {
      error = true;  // kept as far as it was loaded
      log->push_back("quote record error: " + failure);
    }
    TCurrencyReferenceRatesModel::TFields& f = record->f;
    // Open left shigh_rate and slow_rate as received, so they get the pair's rate format here,
    // without a shift. Pairs with no instrument keep the server's text.
    if (MarketDataLocked().instruments->ByCur(f.sccy1, f.sccy2)) {
      auto retext = [&](std::string* text) {
        if (text->empty()) return;
        if (auto v = ReadNumber(*text))
          if (auto t = RateTextForPair(*v, f.sccy1, f.sccy2)) *text = *t;
      };
      retext(&f.shigh_rate);
      retext(&f.slow_rate);
    }
    // A lot size that is no number, or one beyond 32 bits, keeps the last sound value.
    if (auto lot = ReadNumber(f.slot_size); lot && std::fabs(*lot) < 2e9)
      f.lot_size = static_cast<std::int32_t>(std::nearbyint(*lot));
    // Matters after a failed Open, which returns before it derives point_size; after a successful
    // one this gives the same number again.
    f.point_size = ReadNumber(f.spoint_size).value_or(f.point_size);
    items.push_back(record);
  }
}

HRESULT TCurrencyReferenceRatesContainer::get_Error(bool* value) {
  return ComputeLocked(value, [&] { return error; });
}

HRESULT TCurrencyReferenceRatesContainer::put_Error(bool value) {
  TDataGuard lk(DataLock());
  error = value;
  return S_OK;
}

HRESULT TCurrencyReferenceRatesContainer::get_CurrencyReferenceRatesCount(std::int32_t* value) {
  return ComputeLocked(value, [&] { return static_cast<std::int32_t>(items.size()); });
}

HRESULT TCurrencyReferenceRatesContainer::get_CurrencyReferenceRatess(
    std::int32_t index, ComPtr<ICurrencyReferenceRatesModel>* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  // The index is tested under the lock, so the list cannot shrink between the test and the access.
  if (index < 0 || index >= static_cast<std::int32_t>(items.size())) return E_INVALIDARG;
  *value = items[index];
  return S_OK;
}

HRESULT TCurrencyReferenceRatesContainer::ClearAll() {
  TDataGuard lk(DataLock());
  // Cached links may still point to the records about to go, so they have to be made again.
  BumpDataEpoch();
  items.clear();
  return S_OK;
}

HRESULT TCurrencyReferenceRatesContainer::RefreshList() {
  return S_OK;
}

HRESULT TCurrencyReferenceRatesContainer::AfterRefresh() {
  return S_OK;
}

// An unknown pair is not an error: the result is S_OK with an empty pointer, so callers test the
// pointer and not only the code.
HRESULT TCurrencyReferenceRatesContainer::GetCurrencyReferenceRatesByCCY(
    const ComString& ccy1, const ComString& ccy2, ComPtr<ICurrencyReferenceRatesModel>* res) {
  if (!res) return E_POINTER;
  TDataGuard lk(DataLock());
  *res = ComPtr<ICurrencyReferenceRatesModel>(ByCCY(ccy1.str(), ccy2.str()));
  return S_OK;
}

// Id 0 asks for a pair that had no instrument when it was loaded.
HRESULT TCurrencyReferenceRatesContainer::GetCurrencyReferenceRatesById(
    std::int32_t instrumentId, ComPtr<ICurrencyReferenceRatesModel>* res) {
  if (!res) return E_POINTER;
  TDataGuard lk(DataLock());
  *res = ComPtr<ICurrencyReferenceRatesModel>(ById(instrumentId));
  return S_OK;
}

HRESULT TCurrencyReferenceRatesContainer::GetCurrencyReferenceRatesByStr(
    const ComString& instrumentId, ComPtr<ICurrencyReferenceRatesModel>* res) {
  if (!res) return E_POINTER;
  TDataGuard lk(DataLock());
  *res = ComPtr<ICurrencyReferenceRatesModel>(ByStr(instrumentId.str()));
  return S_OK;
}

// Returns S_OK even if some pairs failed; get_Error tells. LoadLogged sends the log lines to the
// message list once the lock is released.
HRESULT TCurrencyReferenceRatesContainer::OpenFromXML(IUnknown* node) {
  return LoadLogged(node, [&](pugi::xml_node n, std::vector<std::string>* log) { Load(n, log); });
}

HRESULT TCurrencyReferenceRatesContainer::get_self(std::int32_t* value) {
  if (!value) return E_POINTER;
  *value = self_;
  return S_OK;
}

// The caller gets its own reference, so the sink stays alive even if put_Events replaces it
// meanwhile.
HRESULT TCurrencyReferenceRatesContainer::get_Events(ComPtr<IDispatch>* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  *value = events;
  return S_OK;
}

HRESULT TCurrencyReferenceRatesContainer::put_Events(IDispatch* sink) {
  TDataGuard lk(DataLock());
  // The container holds a reference to the sink until another is put; putting null lets it go.
  events = ComPtr<IDispatch>(sink);
  return S_OK;
}

}  // namespace dravel
