// The open positions (see positions.h).
#include "tradecore/accounts/positions.h"

#include <algorithm>
#include <cmath>

#include "platform/locale/date_time.h"
#include "tradecore/accounts/account_data.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/market/xml_attributes.h"
#include "tradecore/settings/setting.h"

namespace dravel {

using platform::com::E_FAIL;
using platform::com::E_INVALIDARG;
using platform::com::E_POINTER;
using platform::com::S_OK;

namespace {

TOpenPositionModel* PositionOf(IOpenPositionModel* model) {
  return dynamic_cast<TOpenPositionModel*>(model);
}

}  // namespace

std::uint64_t LinkEpoch() {
  return DataEpoch() * 0x9E3779B97F4A7C15ull ^ SettingsVersion();
}

// ---- conversion plans

double TConversionPlan::Ratio(bool sellSide) const {
  auto leg = [&](const TLeg& l) -> double {
    if (l.identity) return 1;
    if (!l.model) return 0;
    if (!l.reversed) {
      double v = sellSide ? l.model->f.sell : l.model->f.buy;
      return std::isfinite(v) ? v : 0;
    }
    double v = sellSide ? l.model->f.buy : l.model->f.sell;
    return v != 0 && std::isfinite(v) ? 1 / v : 0;
  };
  return twoLegs ? leg(first) * leg(second) : leg(first);
}

TConversionPlan PlanConversion(const TDealingRatesContainer& rates, std::string_view from,
                               std::string_view to) {
  auto direct = [&](std::string_view a, std::string_view b) {
    TConversionPlan::TLeg l;
    if (a == b) l.identity = true;
    else if ((l.model = rates.ByCCY(a, b))) l.reversed = false;
    else if ((l.model = rates.ByCCY(b, a))) l.reversed = true;
    return l;
  };
  TConversionPlan plan;
  plan.first = direct(from, to);
  if (plan.first.identity || plan.first.model) return plan;
  std::string pivot = SettingValue("DEFAULT_CURRENCY");
  if (pivot.empty() || pivot == from || pivot == to) return plan;
  plan.first = direct(from, pivot);
  plan.second = direct(pivot, to);
  plan.twoLegs = true;
  return plan;
}

// ---- TOpenPositionModel

TOpenPositionModel::TOpenPositionModel() {
  f.strade_id = f.sacct_id = f.samount = f.sopen_rate = f.sopen_time = f.scomm = f.sInterest = "0";
  f.InstrumentId_ = -1;
}

void TOpenPositionModel::OnFieldPut() {
  BumpDataEpoch();
}

void TOpenPositionModel::BeforeFieldGet() {
  if (textsStale_) FormatTexts();
}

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

void TOpenPositionModel::Link() {
  const TMarketData& m = MarketDataLocked();
  const TAccountData& a = AccountDataLocked();
  links = TLinks{};
  links.account = a.accounts->ById(f.sacct_id);
  links.quote = m.referenceRates->ByCCY(f.sccy1, f.sccy2);
  links.rates = m.dealingRates->ByCCY(f.sccy1, f.sccy2);
  stopModel = ComPtr<TOrderListModel>(a.orders->StopFor(f.strade_id));
  limitModel = ComPtr<TOrderListModel>(a.orders->LossFor(f.strade_id));
  f.InstrumentId_ = m.instruments->IdByName(f.sccy1 + "/" + f.sccy2);
  if (links.account) {
    f.sAcctN = links.account->f.sacct_n;
    f.sAcctCur = links.account->f.sbase_currency;
    links.conversion = PlanConversion(*m.dealingRates, f.sccy2, f.sAcctCur);
    links.plConversion = links.account->Rules().plConversion;
  }
  links.epoch = LinkEpoch();
}

bool TOpenPositionModel::Recalculate() {
  if (links.epoch != LinkEpoch()) Link();
  textsStale_ = true;
  if (!links.account) return false;  // an unknown account: left as it is
  if (f.InstrumentId_ == -1) f.isNull = true;
  if (links.rates) {
    // A buy closes at the sell rate (the bid), a sell at the buy rate, with the pair's decimals.
    const TInstrumentModel* instrument = MarketDataLocked().instruments->ById(f.InstrumentId_);
    double close = f.ssb != "S" ? links.rates->f.sell : links.rates->f.buy;
    if (instrument) {
      double scale = std::pow(10.0, instrument->f.AfterPoint);
      close = std::nearbyint(close * scale) / scale;
    }
    if (std::isfinite(close)) f.CloseRate_ = close;
    f.MarketDirection = links.rates->f.MarketDirection;
  }
  if (!links.rates || !links.quote) return false;
  const double L = links.quote->f.lot_size, P = links.quote->f.point_size;
  const double K = links.account->f.ContractSizeRatio;
  const double A = f.amount, O = f.OpenValue, C = f.CloseRate_;
  const bool buy = f.ssb != "S";
  const bool firstIsContract = f.sccy1 == links.quote->f.sccy_contract;
  const double s = (buy ? -1.0 : 1.0) * (firstIsContract ? 1.0 : -1.0);
  const double lot = A / (L * K), pl = A / (K * L) * ((O - C) / P) * s;
  double gross = A * (O - C) * s;
  gross *= links.conversion.Ratio(gross > 0 || links.plConversion != 0);
  const double net = f.Interest_ + f.comm + gross;
  // A lot size, point size or ratio of 0, or a broken number, keeps the last sound figures.
  if (!Finite(lot) || !Finite(pl) || !Finite(net)) return false;
  f.Lot = lot;
  f.pl_ = pl;
  f.GrossPL_ = gross;
  f.NetPL_ = net;
  return true;
}

void TOpenPositionModel::FormatTexts() {
  textsStale_ = false;
  const platform::TLocaleSettings& locale = DravelLocale();
  f.stime = platform::FormatDateTime("mm\"/\"dd\"/\"yy hh:nn", f.OpenTime.days, locale);
  f.sOpenDTDate = platform::FormatDateTime("mm\"/\"dd\"/\"yy", f.OpenTime.days, locale);
  f.sOpenDTTime = platform::FormatDateTime("hh:nn", f.OpenTime.days, locale);
  auto rateText = [&](const std::string& text) {
    if (auto v = ReadNumber(text))
      if (auto t = RateTextForPair(*v, f.sccy1, f.sccy2)) return *t;
    return text;
  };
  f.sStop = stopModel ? rateText(stopModel->f.SRate) : std::string();
  f.sLimit = limitModel ? rateText(limitModel->f.SRate) : std::string();
  if (links.rates) {
    const std::string& t = f.ssb != "S" ? links.rates->f.strate_sell : links.rates->f.strate_by;
    f.sclose = rateText(t);
  }
  if (links.account && links.quote) {
    FixedText(f.pl_, 1, 12, &f.sPL);
    AmountText(f.GrossPL_, f.sAcctCur, &f.sGrossPL);
    AmountText(f.NetPL_, f.sAcctCur, &f.sNetPL);
    AmountText(f.comm, f.sAcctCur, &f.scomm);
    AmountText(f.Interest_, f.sAcctCur, &f.sInterest);
  }
  if (links.account)
    f.PositionLabel = "MO," + f.strade_id + "," + FixedText(f.Lot, 1) + f.ssb + "," +
                      f.sopen_rate + ",P/L" + f.sPL + ",AC." + f.sAcctN;
}

HRESULT TOpenPositionModel::get_StopModel(ComPtr<IOrderListModel>* value) {
  return ReadLocked(stopModel, value);
}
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
  other->BeforeFieldGet();
  f = other->f;
  stopModel = other->stopModel;
  limitModel = other->limitModel;
  textsStale_ = false;
  BumpDataEpoch();
  return S_OK;
}

HRESULT TOpenPositionModel::OpenFromXML(IUnknown* node) {
  pugi::xml_node n = NodeOf(node);
  if (!n) return E_INVALIDARG;
  std::string error;
  TDataGuard lk(DataLock());
  BumpDataEpoch();
  return Open(n, &error) ? S_OK : platform::com::fail(E_FAIL, "OpenPositionModel", error);
}

HRESULT TOpenPositionModel::get_Id(ComString* v) { return get_strade_id(v); }
HRESULT TOpenPositionModel::get_AccountId(ComString* v) { return get_sacct_id(v); }
HRESULT TOpenPositionModel::get_LotSize(double* v) { return get_Lot(v); }
HRESULT TOpenPositionModel::get_OpenRate(double* v) { return get_OpenValue(v); }
HRESULT TOpenPositionModel::get_CloseRate(double* v) { return get_CloseRate_(v); }
HRESULT TOpenPositionModel::get_pl(double* v) { return get_pl_(v); }
HRESULT TOpenPositionModel::get_GrossPL(double* v) { return get_GrossPL_(v); }
HRESULT TOpenPositionModel::get_Commision(double* v) { return get_comm(v); }
HRESULT TOpenPositionModel::get_Interest(double* v) { return get_Interest_(v); }
HRESULT TOpenPositionModel::get_NetPL(double* v) { return get_NetPL_(v); }
HRESULT TOpenPositionModel::get_Time(Date* v) { return get_OpenTime(v); }
HRESULT TOpenPositionModel::get_StopOrder(ComPtr<IOrderListModel>* v) { return get_StopModel(v); }
HRESULT TOpenPositionModel::get_LimitOrder(ComPtr<IOrderListModel>* v) {
  return get_LimitModel(v);
}

HRESULT TOpenPositionModel::get_Account(ComPtr<IAccountModel>* value) {
  TDataGuard lk(DataLock());
  return HandLocked(AccountDataLocked().accounts->ById(f.sacct_id), value);
}

HRESULT TOpenPositionModel::get_InstrumentId(ComString* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  *value = ComString(std::to_string(f.InstrumentId_));
  return S_OK;
}

HRESULT TOpenPositionModel::get_Instrument(ComPtr<ICurrencyReferenceRatesModel>* value) {
  TDataGuard lk(DataLock());
  return HandLocked(MarketDataLocked().referenceRates->ByCCY(f.sccy1, f.sccy2), value);
}

HRESULT TOpenPositionModel::get_BuySell(bool* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  *value = f.ssb != "B";
  return S_OK;
}

HRESULT TOpenPositionModel::get_Stop(double* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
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
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if ((*it)->f.strade_id == tradeId) return it->get();
  return nullptr;
}

TOpenPositionModel* TOpenPositionContainer::ByN(std::string_view tradeN) const {
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if ((*it)->f.strade_n == tradeN) return it->get();
  return nullptr;
}

void TOpenPositionContainer::Load(pugi::xml_node trades, std::vector<std::string>* log) {
  BumpDataEpoch();
  for (const auto& p : items) p->f.IsExists = false;
  if (std::string_view(trades.name()) == "trades") {
    const TMarketData& m = MarketDataLocked();
    for (pugi::xml_node element : trades.children("trade")) {
      ComPtr<TOpenPositionModel> position(ById(element.attribute("trade_id").value()));
      bool added = !position;
      if (added) position = platform::com::make<TOpenPositionModel>();
      position->f.IsExists = true;
      std::string failure;
      if (!position->Open(element, &failure)) {
        log->push_back("trade container error: " + failure);
        continue;
      }
      TOpenPositionModel::TFields& f = position->f;
      if (!m.instruments->ByCur(f.sccy1, f.sccy2)) {
        log->push_back("trade container error: unknown instrument");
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
        if (auto t = RateTextForPair(*open, f.sccy1, f.sccy2)) f.sopen_rate = *t;
      } else {
        f.isNull = true;
      }
      if (auto comm = ReadNumber(f.scomm)) f.comm = -*comm;
      f.scomm = f.scomm.starts_with('-') ? f.scomm.substr(1) : "-" + f.scomm;
      if (auto interest = ReadNumber(f.sInterest)) f.Interest_ = *interest;
      if (auto amount = ReadNumber(f.samount)) {
        f.amount = *amount;
        f.amountK = *amount / 1000;
      } else {
        f.isNull = true;
      }
      if (auto t = ServerTime(f.sopen_time)) f.OpenTime = Date{*t};
      const TDealingRatesModel* rates = m.dealingRates->ByCCY(f.sccy1, f.sccy2);
      const std::string* close =
          rates ? &(f.ssb != "S" ? rates->f.strate_sell : rates->f.strate_by) : nullptr;
      if (!close || close->empty()) {
        // No closing rate for the pair: a new position is dropped, a known one keeps its figures.
        if (added) log->push_back("trade container error: no rate for " + f.sccy1 + "/" + f.sccy2);
        f.IsExists = !added;
        continue;
      }
      if (added) items.push_back(position);
    }
  }
  std::erase_if(items, [](const auto& p) { return !p->f.IsExists; });
  Recalculate();
}

void TOpenPositionContainer::Recalculate() {
  for (const auto& p : items) p->Recalculate();
}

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
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  *value = ComString(varName);
  return S_OK;
}
HRESULT TOpenPositionContainer::put_VarName(const ComString& value) {
  return WriteLocked(varName, value.str());
}

HRESULT TOpenPositionContainer::Remove(IOpenPositionModel* model) {
  TDataGuard lk(DataLock());
  BumpDataEpoch();
  std::erase_if(items, [&](const auto& p) { return static_cast<IOpenPositionModel*>(p.get()) == model; });
  return S_OK;
}

namespace {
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
  ApplyState(items, target, [&](const TOpenPositionModel& p) { return p.f.InstrumentId_ == instrId; });
  return S_OK;
}

HRESULT TOpenPositionContainer::get_LList(std::intptr_t* value) {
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
  *res = std::any_of(items.begin(), items.end(),
                     [&](const auto& p) { return static_cast<IOpenPositionModel*>(p.get()) == model; });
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
    BumpDataEpoch();
  }
  return S_OK;
}

HRESULT TOpenPositionContainer::OpenFromXML(IUnknown* node) {
  pugi::xml_node n = NodeOf(node);
  if (!n) return E_INVALIDARG;
  std::vector<std::string> log;
  {
    TDataGuard lk(DataLock());
    Load(n, &log);
  }
  LogModelErrors(log);
  return AfterRefresh();
}

HRESULT TOpenPositionContainer::ReCalculate() {
  TDataGuard lk(DataLock());
  Recalculate();
  return S_OK;
}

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
  items.push_back(ComPtr<TOpenPositionModel>(p));
  BumpDataEpoch();
  return S_OK;
}

HRESULT TOpenPositionContainer::ClearAll() {
  TDataGuard lk(DataLock());
  items.clear();
  BumpDataEpoch();
  return S_OK;
}

HRESULT TOpenPositionContainer::get_Events(ComPtr<IDispatch>* value) {
  return ReadLocked(events, value);
}

HRESULT TOpenPositionContainer::put_Events(IDispatch* sink) {
  return WriteLocked(events, ComPtr<IDispatch>(sink));
}

}  // namespace dravel
