// The open positions (see positions.h).
#include "tradecore/accounts/positions.h"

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

// Turns trade elements into open positions with profit and loss, and makes their display texts on
// demand. Load checks and fills the records, then Recalculate computes the figures from the
// dealing rates through links to the account, the pair, the stop and the limit, which each
// position caches. A link epoch tells when those cached links must be looked up again.
// Recalculation merely marks the texts as stale, and the next read formats them from the numbers.
// Both steps use the shared account and market data, so the data lock has to be held.
TOpenPositionModel* PositionOf(IOpenPositionModel* model) {
  return dynamic_cast<TOpenPositionModel*>(model);
}

}  // namespace

// Gives one number that changes when something Link depends on may have changed. The settings
// count because the conversion plan reads the default currency from them, and the list sizes
// because a record added or removed can alter a lookup. A record replaced with the sizes unchanged
// shows through the data epoch, so such a change has to bump it.
std::uint64_t LinkEpoch() {
  const TMarketData& m = MarketDataLocked();
  const TAccountData& a = AccountDataLocked();
  std::uint64_t h = DataEpoch();
  // Multiplying after each XOR makes the order matter: one list growing while another shrinks does
  // not simply cancel out. Unsigned overflow wraps and is harmless here.
  for (std::uint64_t v :
       {SettingsVersion(), std::uint64_t{a.accounts->items.size()},
        std::uint64_t{a.orders->items.size()}, std::uint64_t{m.instruments->items.size()},
        std::uint64_t{m.referenceRates->items.size()}, std::uint64_t{m.dealingRates->items.size()},
        std::uint64_t{m.currencies->items.size()}})
    h = (h ^ v) * 0x100000001B3ull;
  return h;
}

// ---- conversion plans

double TConversionPlan::Ratio(bool sellSide) const {
  // The factor for one step. A pair quoted the right way round multiplies by its rate; a reversed
  // pair divides, and takes the opposite side because selling one currency is buying the other.
  // With USD/JPY at buy 125, JPY to USD on the sell side is 1 / 125 = 0.008.
  auto leg = [&](const TLeg& l) -> double {
    if (l.identity) return 1;
    // No pair for this step gives 0, which makes the converted amount 0 instead of passing it on
    // in the wrong currency.
    if (!l.model) return 0;
    if (!l.reversed) {
      double v = sellSide ? l.model->f.sell : l.model->f.buy;
      return std::isfinite(v) ? v : 0;
    }
    double v = sellSide ? l.model->f.buy : l.model->f.sell;
    // A rate of 0 or a broken number gives 0 too, so no infinity gets into the figures.
    return v != 0 && std::isfinite(v) ? 1 / v : 0;
  };
  // Two steps multiply, so one step without a rate makes the whole ratio 0.
  return twoLegs ? leg(first) * leg(second) : leg(first);
}

// Chooses the pairs that lead from one currency to the other. The plan refers to rate records, not
// to prices, so Ratio reads the current rates on each call and the plan lasts as long as the
// records do.
TConversionPlan PlanConversion(const TDealingRatesContainer& rates, std::string_view from,
                               std::string_view to) {
  // Tries the same currency first, then the pair as named, then the pair turned round. The step is
  // left without a model when none fits.
  auto direct = [&](std::string_view a, std::string_view b) {
    TConversionPlan::TLeg l;
    if (a == b)
      l.identity = true;
    else if ((l.model = rates.ByCCY(a, b)))
      l.reversed = false;
    else if ((l.model = rates.ByCCY(b, a)))
      l.reversed = true;
    return l;
  };
  TConversionPlan plan;
  plan.first = direct(from, to);
  if (plan.first.identity || plan.first.model) return plan;
  std::string pivot = SettingValue("DEFAULT_CURRENCY");
  // Going through the pivot can't help when it is one of the two currencies: one step would be the
  // identity and the other the pair just not found. The plan then has no rate and its ratio is 0.
  if (pivot.empty() || pivot == from || pivot == to) return plan;
  // Without a direct pair the way leads through the default currency: with USD as default, GBP to
  // JPY becomes GBP to USD and USD to JPY.
  plan.first = direct(from, pivot);
  plan.second = direct(pivot, to);
  plan.twoLegs = true;
  return plan;
}

// ---- TOpenPositionModel

TOpenPositionModel::TOpenPositionModel() {
  f.strade_id = f.sacct_id = f.samount = f.sopen_rate = f.sopen_time = f.scomm = f.sInterest = "0";
  // The value that Recalculate takes for an unknown instrument.
  f.InstrumentId_ = -1;
}

// The field may be a key that Link searches by, such as the account or the trade identifier. The
// bump makes the next Recalculate link again.
void TOpenPositionModel::OnFieldPut() {
  BumpDataEpoch();
}

// Makes the texts up to date before a field is read. Recalculations between two reads thus cost
// one formatting, not several.
void TOpenPositionModel::BeforeFieldGet() {
  if (textsStale_) FormatTexts();
}

// Fills the texts alone; the numbers behind them, such as OpenValue, comm and amount, are set by
// the container's Load.
bool TOpenPositionModel::Open(pugi::xml_node trade, std::string* error) {
  TXMLValidatorList v;
  v.Str("trade_id", &f.strade_id)
      .Str("trade_n", &f.strade_n)
      .Str("acct_id", &f.sacct_id)
      .Str("ccy1", &f.sccy1)
      .Str("ccy2", &f.sccy2)
      .Str("amount", &f.samount)
      .Str("sb", &f.ssb)
      .Str("open_rate", &f.sopen_rate)
      .Str("open_time", &f.sopen_time)
      .Str("comm", &f.scomm)
      .Str("interest", &f.sInterest);
  return v.Load(trade, error);
}

// Looks up what the figures need and keeps it until the epoch changes, so a recalculation under
// the same epoch does no searching.
void TOpenPositionModel::Link(std::uint64_t linkEpoch) {
  const TMarketData& m = MarketDataLocked();
  const TAccountData& a = AccountDataLocked();
  // The decimals stay known when the instrument or currency is gone: the texts of the last
  // figures are still made with them.
  const int afterPoint = links.afterPoint, amountDecimals = links.amountDecimals;
  // Starts from empty links, so a pointer to a record that has since been removed can't survive in
  // a field that isn't set again below.
  links = TLinks{};
  links.afterPoint = afterPoint;
  links.amountDecimals = amountDecimals;
  links.account = a.accounts->ById(f.sacct_id);
  links.quote = m.referenceRates->ByCCY(f.sccy1, f.sccy2);
  links.rates = m.dealingRates->ByCCY(f.sccy1, f.sccy2);
  // These two hold references, unlike the record pointers above, so a stop erased from the order
  // list stays valid here until the next link.
  stopModel = ComPtr<TOrderListModel>(a.orders->StopFor(f.strade_id));
  limitModel = ComPtr<TOrderListModel>(a.orders->LossFor(f.strade_id));
  f.InstrumentId_ = m.instruments->IdByName(f.sccy1 + "/" + f.sccy2);
  if (const TInstrumentModel* instrument = m.instruments->ByCur(f.sccy1, f.sccy2))
    links.afterPoint = instrument->f.AfterPoint;
  // The scale that rounds the closing rate: 4 decimals give 10000.
  if (const TInstrumentModel* instrument = m.instruments->ById(f.InstrumentId_))
    links.closeScale = std::pow(10.0, instrument->f.AfterPoint);
  // A side other than "S" counts as a buy, which matches the choice of the closing rate in Load.
  links.buy = f.ssb != "S";
  // Turns open minus close into a profit for the right side. A buy has -1, so a rising rate gives
  // a plus, and a sell has 1; both flip when the first currency of the pair is not its contract
  // currency.
  if (links.quote)
    links.sign = (links.buy ? -1.0 : 1.0) * (f.sccy1 == links.quote->f.sccy_contract ? 1.0 : -1.0);
  // With the account unknown, the last account texts and decimals stay, and Recalculate stops
  // early.
  if (links.account) {
    f.sAcctN = links.account->f.sacct_n;
    f.sAcctCur = links.account->f.sbase_currency;
    // Profit arises in the second currency of the pair and has to be shown in the currency of the
    // account.
    links.conversion = PlanConversion(*m.dealingRates, f.sccy2, f.sAcctCur);
    const TCurrency* currency = m.currencies->Find(f.sAcctCur);
    links.amountDecimals = currency ? currency->f.AfterPoint : 2;
    links.plConversion = links.account->Rules().plConversion;
  }
  links.epoch = linkEpoch;
}

bool TOpenPositionModel::Recalculate() {
  return Recalculate(LinkEpoch());
}

// Takes the epoch from the caller so that a pass over the whole list computes it once. Returns
// true when new figures were stored; otherwise the earlier ones stand.
bool TOpenPositionModel::Recalculate(std::uint64_t linkEpoch) {
  if (links.epoch != linkEpoch) Link(linkEpoch);
  // Set before the early returns, because a new link alone can change the stop, limit or account
  // texts.
  textsStale_ = true;
  if (!links.account) return false;  // an unknown account: left as it is
  if (f.InstrumentId_ == -1) f.isNull = true;
  if (links.rates) {
    // A buy closes at the sell rate (the bid), a sell at the buy rate, with the pair's decimals.
    double close = links.buy ? links.rates->f.sell : links.rates->f.buy;
    // With scale 10000, a rate of 1.23456 becomes 12345.6, then 12346, and ends as 1.2346. The
    // figures below thus use the same rate that is displayed.
    if (links.closeScale != 0) close = std::nearbyint(close * links.closeScale) / links.closeScale;
    if (std::isfinite(close)) {
      f.CloseRate_ = close;
      hasClose_ = true;
    }
    f.MarketDirection = links.rates->f.MarketDirection;
  }
  // The closing rate is already up to date here; lots and profit also need the lot size and point
  // size of the reference rate.
  if (!links.rates || !links.quote) return false;
  const double L = links.quote->f.lot_size, P = links.quote->f.point_size;
  const double K = links.account->f.ContractSizeRatio;
  const double A = f.amount, O = f.OpenValue, C = f.CloseRate_, s = links.sign;
  // The profit in points times lots. A buy of 20000 with lot size 10000, ratio 1 and point size
  // 0.0001 is 2 lots; opened at 1.2500 and closing at 1.2510 it makes 2 * -10 * -1 = 20.
  const double lot = A / (L * K), pl = A / (K * L) * ((O - C) / P) * s;
  // The same buy earns 20000 * -0.0010 * -1 = 20 in the second currency, before conversion.
  double gross = A * (O - C) * s;
  // A profit converts at the sell side and a loss at the buy side, unless the account's
  // plConversion setting asks for the sell side in both cases. With USD/JPY at sell 124 and buy
  // 125, a profit of 2000 JPY is 16 USD and a loss of 2480 JPY is 20 USD.
  gross *= links.conversion.Ratio(gross > 0 || links.plConversion != 0);
  // Load stores the commission with its sign turned, so adding it takes a charge off: interest
  // 1.5, commission -4 and gross 20 give 17.5.
  const double net = f.Interest_ + f.comm + gross;
  // A lot size, point size or ratio of 0, or a broken number, keeps the last sound figures.
  if (!Finite(lot) || !Finite(pl) || !Finite(net)) return false;
  // From here on FormatTexts may replace the loaded texts with formatted figures.
  hasFigures_ = true;
  f.Lot = lot;
  f.pl_ = pl;
  f.GrossPL_ = gross;
  f.NetPL_ = net;
  return true;
}

// Makes the display texts from the numbers. Runs under the data lock, as it may link again and
// reads the stop and limit orders.
void TOpenPositionModel::FormatTexts() {
  textsStale_ = false;
  // Read long after the recalculation, the records linked then may be gone.
  if (const std::uint64_t epoch = LinkEpoch(); links.epoch != epoch) Link(epoch);
  // The opening time rarely changes, so its three texts are made again only when the number
  // differs from the one they were made from.
  if (textsOfTime_ != f.OpenTime.days) {
    const platform::TLocaleSettings& locale = DravelLocale();
    f.stime = platform::FormatDateTime("mm\"/\"dd\"/\"yy hh:nn", f.OpenTime.days, locale);
    f.sOpenDTDate = platform::FormatDateTime("mm\"/\"dd\"/\"yy", f.OpenTime.days, locale);
    f.sOpenDTTime = platform::FormatDateTime("hh:nn", f.OpenTime.days, locale);
    textsOfTime_ = f.OpenTime.days;
  }
  // A rate text of the pair (the text as it is when it is no number or the pair is unknown).
  auto rateText = [&](const std::string& text, std::string* out) {
    // Decimals below 0 mean that the pair was not known at any link so far, and the text is passed
    // on unchanged.
    std::optional<double> v = ReadNumber(text);
    if (v && links.afterPoint >= 0)
      FixedText(*v, links.afterPoint, 12, out);
    else
      *out = text;
  };
  // The stop text comes from the linked order, so it is emptied when the stop is gone.
  if (stopModel)
    rateText(stopModel->f.SRate, &f.sStop);
  else
    f.sStop.clear();
  if (limitModel)
    rateText(limitModel->f.SRate, &f.sLimit);
  else
    f.sLimit.clear();
  // The closing rate is the pair's rate text, which is the rounded number CloseRate_ holds.
  if (hasClose_ && links.afterPoint >= 0) FixedText(f.CloseRate_, links.afterPoint, 12, &f.sclose);
  // Before the first sound figures the texts of the trade element stay, instead of zeros that look
  // like results.
  if (hasFigures_) {
    FixedText(f.pl_, 1, 12, &f.sPL);
    FixedText(f.GrossPL_, links.amountDecimals, 14, &f.sGrossPL);
    FixedText(f.NetPL_, links.amountDecimals, 14, &f.sNetPL);
    FixedText(f.comm, links.amountDecimals, 14, &f.scomm);
    FixedText(f.Interest_, links.amountDecimals, 14, &f.sInterest);
  }
  // Uses the profit text made above, so it has to come last. Trade 34 with 2 lots bought at 1.2500
  // gives "MO,34,2.0B,1.2500,P/L20.0,AC." and the account number. Without an account the old label
  // stays.
  if (links.account) {
    std::string& l = f.PositionLabel;  // made in place: its memory is reused
    l.assign("MO,").append(f.strade_id).append(",").append(FixedText(f.Lot, 1)).append(f.ssb);
    l.append(",").append(f.sopen_rate).append(",P/L").append(f.sPL).append(",AC.").append(f.sAcctN);
  }
}

HRESULT TOpenPositionModel::get_StopModel(ComPtr<IOrderListModel>* value) {
  return ReadLocked(stopModel, value);
}
// A null or foreign model clears the link. What is set here lasts until the next Link, which takes
// the stop from the order list.
HRESULT TOpenPositionModel::put_StopModel(IOrderListModel* value) {
  return WriteLocked(stopModel, ComPtr<TOrderListModel>(dynamic_cast<TOrderListModel*>(value)));
}
HRESULT TOpenPositionModel::get_LimitModel(ComPtr<IOrderListModel>* value) {
  return ReadLocked(limitModel, value);
}
HRESULT TOpenPositionModel::put_LimitModel(IOrderListModel* value) {
  return WriteLocked(limitModel, ComPtr<TOrderListModel>(dynamic_cast<TOrderListModel*>(value)));
}

HRESULT TOpenPositionModel::Assign_(IOpenPositionModel* model) {
  TOpenPositionModel* other = PositionOf(model);
  if (!other) return E_INVALIDARG;
  TDataGuard lk(DataLock());
  // The other position's texts may be stale. They are made first, so the copied fields are
  // complete and this object can mark its own texts as current.
  other->BeforeFieldGet();
  f = other->f;
  stopModel = other->stopModel;
  limitModel = other->limitModel;
  textsStale_ = false;
  // The cached links are not copied and still belong to the old trade; the new epoch makes the
  // next Recalculate look them up again.
  BumpDataEpoch();
  return S_OK;
}

// Loads the texts of the element without the checks, the numbers and the sign change of the
// commission that the container's Load adds.
HRESULT TOpenPositionModel::OpenFromXML(IUnknown* node) {
  return LoadLocked(node, "OpenPositionModel",
                    [&](pugi::xml_node n, std::string* error) { return Open(n, error); });
}

HRESULT TOpenPositionModel::get_Id(ComString* v) {
  return get_strade_id(v);
}
HRESULT TOpenPositionModel::get_AccountId(ComString* v) {
  return get_sacct_id(v);
}
HRESULT TOpenPositionModel::get_LotSize(double* v) {
  return get_Lot(v);
}
HRESULT TOpenPositionModel::get_OpenRate(double* v) {
  return get_OpenValue(v);
}
// Returns the last finite closing rate, which stays when the pair loses its rate.
HRESULT TOpenPositionModel::get_CloseRate(double* v) {
  return get_CloseRate_(v);
}
HRESULT TOpenPositionModel::get_pl(double* v) {
  return get_pl_(v);
}
HRESULT TOpenPositionModel::get_GrossPL(double* v) {
  return get_GrossPL_(v);
}
// The sign is turned against the trade element: a charge sent as 4.5 reads as -4.5.
HRESULT TOpenPositionModel::get_Commision(double* v) {
  return get_comm(v);
}
HRESULT TOpenPositionModel::get_Interest(double* v) {
  return get_Interest_(v);
}
HRESULT TOpenPositionModel::get_NetPL(double* v) {
  return get_NetPL_(v);
}
HRESULT TOpenPositionModel::get_Time(Date* v) {
  return get_OpenTime(v);
}
HRESULT TOpenPositionModel::get_StopOrder(ComPtr<IOrderListModel>* v) {
  return get_StopModel(v);
}
HRESULT TOpenPositionModel::get_LimitOrder(ComPtr<IOrderListModel>* v) {
  return get_LimitModel(v);
}

HRESULT TOpenPositionModel::get_Account(ComPtr<IAccountModel>* value) {
  TDataGuard lk(DataLock());
  return HandLocked(AccountDataLocked().accounts->ById(f.sacct_id), value);
}

HRESULT TOpenPositionModel::get_InstrumentId(ComString* value) {
  // An unknown instrument reads as "-1".
  return ComputeLocked(value, [&] { return ComString(std::to_string(f.InstrumentId_)); });
}

HRESULT TOpenPositionModel::get_Instrument(ComPtr<ICurrencyReferenceRatesModel>* value) {
  TDataGuard lk(DataLock());
  return HandLocked(MarketDataLocked().referenceRates->ByCCY(f.sccy1, f.sccy2), value);
}

HRESULT TOpenPositionModel::get_BuySell(bool* value) {
  // True means sell.
  return ComputeLocked(value, [&] { return f.ssb != "B"; });
}

HRESULT TOpenPositionModel::get_Stop(double* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  // The stop text is made on demand, so without this call the value could belong to an earlier
  // stop. An absent stop gives 0.
  BeforeFieldGet();
  *value = ReadNumber(f.sStop).value_or(0);
  return S_OK;
}

HRESULT TOpenPositionModel::get_Limit(double* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  BeforeFieldGet();
  *value = ReadNumber(f.sLimit).value_or(0);
  return S_OK;
}

// ---- TOpenPositionContainer

TOpenPositionModel* TOpenPositionContainer::ById(std::string_view tradeId) const {
  return byId_.Find(items, std::string(tradeId), byId_.kLast,
                    [](const TOpenPositionModel& p) { return p.f.strade_id; });
}

TOpenPositionModel* TOpenPositionContainer::ByN(std::string_view tradeN) const {
  // When several positions share a number, the last one in the list is returned.
  return byN_.Find(items, std::string(tradeN), byN_.kLast,
                   [](const TOpenPositionModel& p) { return p.f.strade_n; });
}

// Refreshes the list by mark and sweep. A known trade is loaded into its existing object, so
// references held elsewhere stay good; trades no longer in the XML are erased.
void TOpenPositionContainer::Load(pugi::xml_node trades, std::vector<std::string>* log) {
  BumpDataEpoch();
  for (const auto& p : items) p->f.IsExists = false;
  // An element of another name loads nothing, and as the marks are already cleared, the sweep
  // below then empties the list.
  if (std::string_view(trades.name()) == "trades") {
    const TMarketData& m = MarketDataLocked();
    for (pugi::xml_node element : trades.children("trade")) {
      ComPtr<TOpenPositionModel> position(ById(element.attribute("trade_id").value()));
      bool added = !position;
      if (added) position = platform::com::make<TOpenPositionModel>();
      // Set before Open, so a known position survives an element that fails to load.
      position->f.IsExists = true;
      std::string failure;
      if (!position->Open(element, &failure)) {
        log->push_back("trade container error: " + failure);
        continue;
      }
      TOpenPositionModel::TFields& f = position->f;
      if (!m.instruments->ByCur(f.sccy1, f.sccy2)) {
        log->push_back("trade container error: unknown instrument");
        // A known position stays listed although its pair or account is missing at the moment; a
        // new one is not taken in. Orders differ here, as their container drops known ones too.
        f.IsExists = !added;
        continue;
      }
      if (!AccountDataLocked().accounts->ById(f.sacct_id)) {
        log->push_back("trade container error: unknown account " + f.sacct_id);
        f.IsExists = !added;
        continue;
      }
      if (auto open = ReadNumber(f.sopen_rate)) {
        f.OpenValue = *open;
        // The text is brought to the pair's decimals where they are known; otherwise it stays as
        // sent.
        if (auto t = RateTextForPair(*open, f.sccy1, f.sccy2)) f.sopen_rate = *t;
      } else {
        f.isNull = true;
      }
      // The element gives the commission as a cost, while the net figure adds it up, so number and
      // text both change sign: "4.5" becomes -4.5 and "-4.5", and "-4.5" becomes 4.5 and "4.5".
      if (auto comm = ReadNumber(f.scomm)) f.comm = -*comm;
      f.scomm = f.scomm.starts_with('-') ? f.scomm.substr(1) : "-" + f.scomm;
      if (auto interest = ReadNumber(f.sInterest)) f.Interest_ = *interest;
      if (auto amount = ReadNumber(f.samount)) {
        f.amount = *amount;
        // The amount in thousands: 20000 gives 20.
        f.amountK = *amount / 1000;
      } else {
        f.isNull = true;
      }
      if (auto t = ServerTime(f.sopen_time)) f.OpenTime = Date{*t};
      const TDealingRatesModel* rates = m.dealingRates->ByCCY(f.sccy1, f.sccy2);
      // A buy closes at the sell rate and a sell at the buy rate, the same choice that Recalculate
      // makes with the numbers.
      const std::string* close =
          rates ? &(f.ssb != "S" ? rates->f.strate_sell : rates->f.strate_by) : nullptr;
      if (!close || close->empty()) {
        // No closing rate for the pair: a new position is dropped, a known one keeps its figures.
        if (added) log->push_back("trade container error: no rate for " + f.sccy1 + "/" + f.sccy2);
        f.IsExists = !added;
        continue;
      }
      // Comes after the checks, so a new position that fails one of them doesn't reach the list.
      if (added) items.push_back(position);
    }
  }
  std::erase_if(items, [](const auto& p) { return !p->f.IsExists; });
  BumpDataEpoch();  // accounts and pairs of positions loaded again may have changed
  Recalculate();
}

void TOpenPositionContainer::Recalculate() {
  // Taken once for the pass: the value walks over several lists' sizes and does not change while
  // the positions recalculate.
  const std::uint64_t epoch = LinkEpoch();
  for (const auto& p : items) p->Recalculate(epoch);
}

// Adds up the lots of one account and pair, split into the given side and the rest. Buys of 2 and
// 1 and a sell of 0.5, asked for "B", give 3 and 0.5.
void TOpenPositionContainer::LotCount(std::string_view acct, std::string_view ccy1,
                                      std::string_view ccy2, std::string_view ssb, double* concur,
                                      double* mismatch) const {
  *concur = *mismatch = 0;
  for (const auto& p : items)
    if (p->f.sacct_id == acct && p->f.sccy1 == ccy1 && p->f.sccy2 == ccy2)
      (p->f.ssb == ssb ? *concur : *mismatch) += p->f.Lot;
}

HRESULT TOpenPositionContainer::get_OpenPositionCount(std::int32_t* value) {
  return CountLocked(items, value);
}
HRESULT TOpenPositionContainer::get_OpenPositions(std::int32_t index,
                                                  ComPtr<IOpenPositionModel>* value) {
  return ItemLocked(items, index, value);
}
HRESULT TOpenPositionContainer::get_InstrumentId(std::int32_t* value) {
  return ReadLocked(instrumentId, value);
}
HRESULT TOpenPositionContainer::put_InstrumentId(std::int32_t value) {
  return WriteLocked(instrumentId, value);
}
HRESULT TOpenPositionContainer::get_VarName(ComString* value) {
  return ComputeLocked(value, [&] { return ComString(varName); });
}
HRESULT TOpenPositionContainer::put_VarName(const ComString& value) {
  return WriteLocked(varName, value.str());
}

// Matches the object itself, not its trade identifier, and succeeds even when the model is not in
// the list.
HRESULT TOpenPositionContainer::Remove(IOpenPositionModel* model) {
  TDataGuard lk(DataLock());
  BumpDataEpoch();
  std::erase_if(items,
                [&](const auto& p) { return static_cast<IOpenPositionModel*>(p.get()) == model; });
  return S_OK;
}

namespace {
// Brings a client's list in step: entries whose position has left the container go, and accepted
// positions not yet present are appended. The filter decides about additions; an entry already in
// the target stays while its position is listed.
template <class Wanted>
void ApplyState(const std::vector<ComPtr<TOpenPositionModel>>& items, TOpenPositionList* target,
                Wanted wanted) {
  std::erase_if(*target, [&](const ComPtr<IOpenPositionModel>& entry) {
    return std::none_of(items.begin(), items.end(), [&](const auto& p) {
      return static_cast<IOpenPositionModel*>(p.get()) == entry.get();
    });
  });
  for (const auto& p : items)
    if (wanted(*p) && std::none_of(target->begin(), target->end(),
                                   [&](const auto& entry) { return entry.get() == p.get(); }))
      target->push_back(ComPtr<IOpenPositionModel>(p.get()));
}
}  // namespace

HRESULT TOpenPositionContainer::ApplyStateL(TOpenPositionList* target, std::int32_t instrId) {
  if (!target) return E_POINTER;
  TDataGuard lk(DataLock());
  ApplyState(items, target,
             [&](const TOpenPositionModel& p) { return p.f.InstrumentId_ == instrId; });
  return S_OK;
}

HRESULT TOpenPositionContainer::get_LList(std::intptr_t* value) {
  // Gives out the address of the live list. The reader needs the data lock while using it, because
  // a load may move the elements.
  if (!value) return E_POINTER;
  *value = reinterpret_cast<std::intptr_t>(&items);
  return S_OK;
}

HRESULT TOpenPositionContainer::ApplyStateLAcc(TOpenPositionList* target, std::int32_t instrId,
                                               const ComString& sacctId) {
  if (!target) return E_POINTER;
  TDataGuard lk(DataLock());
  ApplyState(items, target, [&](const TOpenPositionModel& p) {
    return p.f.InstrumentId_ == instrId && p.f.sacct_id == sacctId.str();
  });
  return S_OK;
}

// Limits the view to accounts that are ticked at the time of the call; a position of an unknown
// account is not added.
HRESULT TOpenPositionContainer::ApplyStateLSAcc(TOpenPositionList* target, std::int32_t instrId) {
  if (!target) return E_POINTER;
  TDataGuard lk(DataLock());
  const TAccountContainer& accounts = *AccountDataLocked().accounts;
  ApplyState(items, target, [&](const TOpenPositionModel& p) {
    const TAccountModel* a = accounts.ById(p.f.sacct_id);
    return p.f.InstrumentId_ == instrId && a && a->f.Checked;
  });
  return S_OK;
}

HRESULT TOpenPositionContainer::GetOpenPositionByID(const ComString& id,
                                                    ComPtr<IOpenPositionModel>* res) {
  TDataGuard lk(DataLock());
  return HandLocked(ById(id.str()), res);
}

HRESULT TOpenPositionContainer::isMyModel(IOpenPositionModel* model, bool* res) {
  if (!res) return E_POINTER;
  TDataGuard lk(DataLock());
  *res = std::any_of(items.begin(), items.end(), [&](const auto& p) {
    // Compares objects, so a copy made with Assign_ is not recognised although it has the same
    // trade identifier.
    return static_cast<IOpenPositionModel*>(p.get()) == model;
  });
  return S_OK;
}

HRESULT TOpenPositionContainer::GetOpenPositionByN(const ComString& n,
                                                   ComPtr<IOpenPositionModel>* res) {
  TDataGuard lk(DataLock());
  return HandLocked(ByN(n.str()), res);
}

HRESULT TOpenPositionContainer::RemoveOpenPosition(const ComString& id) {
  TDataGuard lk(DataLock());
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const auto& p) { return p->f.strade_id == id.str(); });
  if (it != items.end()) {
    items.erase(it);
    // Bumped when something was really erased; an unknown identifier leaves the links valid and
    // still returns success.
    BumpDataEpoch();
  }
  return S_OK;
}

// Listeners are told after the load has succeeded, so they find the new list with its figures
// already computed.
HRESULT TOpenPositionContainer::OpenFromXML(IUnknown* node) {
  if (HRESULT hr =
          LoadLogged(node, [&](pugi::xml_node n, std::vector<std::string>* log) { Load(n, log); });
      hr != S_OK)
    return hr;
  return AfterRefresh();
}

// Computes the figures without raising an event; a caller that wants listeners to know calls
// AfterRefresh.
HRESULT TOpenPositionContainer::ReCalculate() {
  TDataGuard lk(DataLock());
  Recalculate();
  return S_OK;
}

// Takes its own reference to the sink and calls it without locking here, so a handler may replace
// the sink during the call without destroying the object in use.
HRESULT TOpenPositionContainer::AfterRefresh() {
  ComPtr<IDispatch> sink;
  get_Events(&sink);
  if (sink) {
    sink->Invoke(kOnChanged, platform::com::InvokeKind::kMethod, {}, nullptr);
    sink->Invoke(kOnChanged2, platform::com::InvokeKind::kMethod, {}, nullptr);
  }
  return S_OK;
}

HRESULT TOpenPositionContainer::GetLotCntForAcc(const ComString& sacctId, const ComString& sccy1,
                                                const ComString& sccy2, const ComString& ssb,
                                                double* concur, double* mismatch) {
  if (!concur || !mismatch) return E_POINTER;
  TDataGuard lk(DataLock());
  LotCount(sacctId.str(), sccy1.str(), sccy2.str(), ssb.str(), concur, mismatch);
  return S_OK;
}

// The position need not be in the list, as its account, pair and side serve as the search terms.
// If it is in the list, its own lots are part of the matching sum.
HRESULT TOpenPositionContainer::GetLotCntForPos(IOpenPositionModel* position, double* concur,
                                                double* mismatch) {
  TOpenPositionModel* p = PositionOf(position);
  if (!p) return E_INVALIDARG;
  if (!concur || !mismatch) return E_POINTER;
  TDataGuard lk(DataLock());
  LotCount(p->f.sacct_id, p->f.sccy1, p->f.sccy2, p->f.ssb, concur, mismatch);
  return S_OK;
}

HRESULT TOpenPositionContainer::Add(IOpenPositionModel* position) {
  TOpenPositionModel* p = PositionOf(position);
  if (!p) return E_INVALIDARG;
  TDataGuard lk(DataLock());
  // Appended without looking for the same trade identifier; with two of them, ById finds the later
  // one. The figures are not computed until the next Recalculate.
  items.push_back(ComPtr<TOpenPositionModel>(p));
  BumpDataEpoch();
  return S_OK;
}

HRESULT TOpenPositionContainer::ClearAll() {
  TDataGuard lk(DataLock());
  // Releases the list's references; positions held by clients live on outside the container.
  items.clear();
  BumpDataEpoch();
  return S_OK;
}

HRESULT TOpenPositionContainer::get_Events(ComPtr<IDispatch>* value) {
  return ReadLocked(events, value);
}

// Null clears the sink, and AfterRefresh then does nothing.
HRESULT TOpenPositionContainer::put_Events(IDispatch* sink) {
  return WriteLocked(events, ComPtr<IDispatch>(sink));
}

}  // namespace dravel
