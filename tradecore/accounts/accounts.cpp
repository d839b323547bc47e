// The accounts and the group table (see accounts.h).
#include "tradecore/accounts/accounts.h"

#include <algorithm>
#include <cmath>

#include "platform/xml/xml_node.h"
#include "tradecore/accounts/account_data.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/market/model_members.h"
#include "tradecore/market/xml_attributes.h"
#include "tradecore/settings/settings_container.h"

namespace dravel {

using platform::com::E_FAIL;
using platform::com::E_INVALIDARG;
using platform::com::E_POINTER;
using platform::com::S_OK;

namespace {

// Turns account elements into models and derives their equity, margin and margin-call rates from
// the open positions. A model reads its fields, zeroes its sums, takes in the figures of its
// positions and then finishes, in that order; the container does this for the whole list in one
// pass over the positions. Display texts and rules from the settings are worked out late and
// cached. The models, the list and the group table share the process's data lock, which the public
// methods take and the inner ones expect to be held.
TAccountModel* AccountOf(IAccountModel* model) {
  return dynamic_cast<TAccountModel*>(model);
}

// The value of the setting with that name, system identifier and type, or nothing.
std::optional<std::string> ExactSetting(const std::string& name, const std::string* systemId,
                                        const std::string& type) {
  ComPtr<TSettingsContainer> settings = TSettingsContainer::Current();
  if (!settings) return std::nullopt;
  ComPtr<ISetting> s;
  // A null system id selects the lookup by name and type alone, as used for global settings.
  if (systemId)
    settings->GetByNameSystemType(ComString(name), ComString(*systemId), ComString(type), &s);
  else
    settings->GetByNameType(ComString(name), ComString(type), &s);
  if (!s) return std::nullopt;
  ComString value;
  s->get_SValue(&value);
  return value.str();
}

// A right from the settings: the global one (type "1"), then the account's own (type "0").
bool Right(const std::string& name, const std::string& account, bool current) {
  // The account's own value is read second and so wins: global "0" with account "1" gives true. A
  // value other than "0" grants the right, an empty one included, and a missing one leaves the
  // result so far.
  if (auto v = ExactSetting(name, nullptr, "1")) current = *v != "0";
  if (auto v = ExactSetting(name, &account, "0")) current = *v != "0";
  return current;
}

// Gives 0 when there is no settings container, which the callers treat as the rule being off.
std::int32_t AvailibleInt(const std::string& name, const std::string& account) {
  ComPtr<TSettingsContainer> settings = TSettingsContainer::Current();
  std::int32_t v = 0;
  if (settings) settings->GetAvailibleInt(ComString(name), ComString(account), 0, &v);
  return v;
}

}  // namespace

// ---- TAccountModel

TAccountModel::TAccountModel() {
  // Values for a model that has not been loaded: rights are granted, and a contract ratio of 1
  // leaves lots unscaled.
  f.sowner_id = f.sstatus = "0";
  f.Str = f.sgroup = "1";
  f.AccountHedgingEnable = f.AccountCloseAnyPositionEnable = f.Checked = true;
  f.ContractSizeRatio = 1;
}

// A put may change the account id by which positions find their account, so whatever was
// remembered under the old epoch has to be looked up again.
void TAccountModel::OnFieldPut() {
  BumpDataEpoch();
}

// Formatting waits until a field is read, so a stream of rate changes costs no text work while
// nobody looks.
void TAccountModel::BeforeFieldGet() {
  if (textsStale_) FormatTexts();
}

// The rules are read again when the settings version has moved. Open and Assign_ set the cached
// version to 0 to force this, because the rules depend on the account id and the id may have
// changed.
const TAccountModel::TRules& TAccountModel::Rules() {
  if (rules_.version == SettingsVersion()) return rules_;
  rules_.usableMarginOfLess = AvailibleInt("ACCOUNT_USABLE_MARGIN_CALC", f.sacct_id) != 0;
  rules_.plConversion = AvailibleInt("ACCOUNT_PL_CONVERSION_RATE", f.sacct_id);
  rules_.hedging = Right("ACCOUNT_HEDGING", f.sacct_id, true);
  rules_.closeAny = Right("ACCOUNT_CLOSE_ANY_POSITION", f.sacct_id, true);
  rules_.version = SettingsVersion();  // after the reads, which may add an empty setting
  return rules_;
}

bool TAccountModel::Open(pugi::xml_node account, std::string* error) {
  TXMLValidatorList v;
  v.Str("acct_id", &f.sacct_id)
      .Str("acct_n", &f.sacct_n)
      .Str("balance", &f.sbalance)
      .Str("owner_name", &f.sowner)
      .Str("trader_name", &f.sTraderName)
      .Str("used_mrgn", &f.sused_mrgn)
      .Str("base_currency", &f.sbase_currency)
      .Str("status", &f.sstatus, "0")
      .Int("status", &f.Status, 0)
      .Int("type", &f.AccType, 0)
      .Str("owner_id", &f.sowner_id, "0");
  // A failed load is reported at the end but does not stop here, so the amount, the ratio and the
  // rules are still brought up to date.
  bool ok = v.Load(account, error);
  // Has to follow the load, which fills in the account id. For a new account this also creates its
  // entry in the group table.
  f.Str = AccountDataLocked().groups->TRFor(f.sacct_id);
  if (auto ratio = ExactSetting("ACCOUNT_RATIO", &f.sacct_id, "0"))
    // A ratio of 0 or one that is no number would make every lot infinite: the last one stays.
    if (auto r = ReadNumber(*ratio); r && *r != 0) f.ContractSizeRatio = *r;
  rules_.version = 0;
  return ok;
}

// Text that is no number leaves the previous figure in place. The four sums restart from zero,
// otherwise a repeated recalculation would count the positions twice.
void TAccountModel::StartSums() {
  if (auto v = ReadNumber(f.sused_mrgn)) f.used_mrgn = *v;
  if (auto v = ReadNumber(f.sbalance)) f.Balance_ = *v;
  f.OpenTrade_ = f.FltPL = f.Interest = f.Commision_ = 0;
}

// Expects the sums to be complete. With balance 10000, result 250, commission 20, interest 5 and
// no fine the equity is 10225. If the settings ask for the lower of balance and equity the base is
// 10000, and 2000 of used margin leaves 8000; otherwise it leaves 8225.
void TAccountModel::FinishSums() {
  textsStale_ = true;
  f.Equity_ = f.Balance_ + f.FltPL - f.Commision_ - f.Interest - f.Sum_fine;
  const TRules& rules = Rules();
  f.UsblMrBase = rules.usableMarginOfLess ? std::min(f.Balance_, f.Equity_) : f.Equity_;
  f.UsblMr = f.UsblMrBase - f.used_mrgn;
  f.AccountHedgingEnable = rules.hedging;
  f.AccountCloseAnyPositionEnable = rules.closeAny;
}

// The flag is cleared here and set by FinishSums, so these texts are built at most once per
// recalculation.
void TAccountModel::FormatTexts() {
  textsStale_ = false;
  FixedText(f.FltPL, 2, 12, &f.sNetPL);
  FixedText(f.Commision_, 0, 12, &f.sCommision);
  FixedText(f.OpenTrade_, 1, 12, &f.sOpenTrade);
  FixedText(f.Interest, 2, 12, &f.sInterest);
  FixedText(f.Equity_, 2, 12, &f.sEquity);
  FixedText(f.UsblMr, 2, 12, &f.sUsblMr);
}

bool TAccountModel::HasPositionIn(std::int32_t instrumentId) const {
  const auto& positions = AccountDataLocked().positions->items;
  return std::any_of(positions.begin(), positions.end(), [&](const auto& p) {
    return p->f.sacct_id == f.sacct_id && p->f.InstrumentId_ == instrumentId;
  });
}

// Finds the rate at which the net position would use up the usable margin. Two lots net bought,
// lot size 10000, usable margin 1000 and conversion 1 allow a move of 1000 / 2 / 10000 = 0.05, so
// a sell rate of 1.20 gives 1.15. A net sold position adds the move to the buy rate instead.
std::string TAccountModel::MCRate(std::int32_t instrumentId) const {
  static const std::string kNone = "N/A";
  const TMarketData& m = MarketDataLocked();
  const TDealingRatesModel* d = m.dealingRates->ByInstrId(std::to_string(instrumentId));
  const TCurrencyReferenceRatesModel* q = m.referenceRates->ById(instrumentId);
  if (!d || !q || !HasPositionIn(instrumentId)) return kNone;
  // Sold lots count as negative, so opposite positions offset each other and the sign of the total
  // picks the formula below.
  double n = 0;
  for (const auto& p : AccountDataLocked().positions->items)
    if (p->f.sacct_id == f.sacct_id && p->f.InstrumentId_ == instrumentId)
      n += (p->f.ssb == "S" ? -1 : 1) * p->f.Lot * f.ContractSizeRatio;
  // Bought and sold lots that cancel out leave no exposure, and the division below would be by
  // zero. The tolerance absorbs rounding left over from adding fractions.
  if (std::fabs(n) <= 1e-9) return kNone;
  // Converts from the instrument's second currency to the account's currency. The cast is needed
  // because Rules() may refresh its cache, although this method is const.
  const double ratio = m.dealingRates->ConversionRatio(
      q->f.sccy2, f.sbase_currency, 1, const_cast<TAccountModel*>(this)->Rules().plConversion);
  const double lot = q->f.lot_size;
  const double rate =
      n > 0 ? d->f.sell - f.UsblMr / n / lot / ratio : d->f.buy + f.UsblMr / -n / lot / ratio;
  if (!Finite(rate)) return kNone;  // no lot size or no conversion: no sound rate
  return RateTextForInstrument(rate, instrumentId).value_or(kNone);
}

HRESULT TAccountModel::Assign_(IAccountModel* account) {
  TAccountModel* other = AccountOf(account);
  // Covers null as well as an implementation other than TAccountModel, whose fields could not be
  // copied as a block.
  if (!other) return E_INVALIDARG;
  TDataGuard lk(DataLock());
  // Brings the source's texts up to date first; the copy is then marked as fresh, and stale texts
  // would stay in it until the next recalculation.
  other->BeforeFieldGet();
  f = other->f;
  textsStale_ = false;
  rules_.version = 0;
  BumpDataEpoch();
  return S_OK;
}

HRESULT TAccountModel::OpenFromXML(IUnknown* node) {
  return LoadLocked(node, "AccountModel",
                    [&](pugi::xml_node n, std::string* error) { return Open(n, error); });
}

HRESULT TAccountModel::SaveGroupTrLocal() {
  TDataGuard lk(DataLock());
  AccountDataLocked().groups->Set(f.sacct_id, f.Str, f.sgroup);
  return S_OK;
}

HRESULT TAccountModel::GetMCRate(std::int32_t instrumentId, ComString* value) {
  return ComputeLocked(value, [&] { return ComString(MCRate(instrumentId)); });
}

HRESULT TAccountModel::MCRateAvailible(std::int32_t instrumentId, bool* value) {
  return ComputeLocked(value, [&] { return HasPositionIn(instrumentId); });
}

// Leaves the model blank rather than as constructed: the rights and Checked become false here,
// while a new model starts with them true. Fields not named here, such as the trader name and the
// contract ratio, keep their values.
HRESULT TAccountModel::ClearState() {
  TDataGuard lk(DataLock());
  for (std::string* s :
       {&f.sacct_id, &f.sbalance, &f.sowner, &f.sused_mrgn, &f.ssum_fine, &f.smrgncall_flg, &f.Str,
        &f.sgroup, &f.sacct_n, &f.sbase_currency, &f.sNetPL, &f.sCommision, &f.sEquity})
    s->clear();
  f.sUsblMr = f.sOpenTrade = f.sInterest = "0";
  f.Balance_ = f.Sum_fine = f.used_mrgn = f.FltPL = f.Interest = f.Commision_ = f.Equity_ =
      f.UsblMrBase = f.UsblMr = f.OpenTrade_ = 0;
  f.AccountHedgingEnable = f.AccountCloseAnyPositionEnable = f.Checked = false;
  // The texts were just set by hand, so a pending format must not overwrite them at the next read.
  textsStale_ = false;
  BumpDataEpoch();
  return S_OK;
}

HRESULT TAccountModel::get_Id(ComString* v) {
  return get_sacct_id(v);
}
HRESULT TAccountModel::get_Owner(ComString* v) {
  return get_sowner(v);
}
HRESULT TAccountModel::get_OwnerId(ComString* v) {
  return get_sowner_id(v);
}
HRESULT TAccountModel::get_UsedMargin(double* v) {
  return get_used_mrgn(v);
}
HRESULT TAccountModel::get_UsableMargin(double* v) {
  return get_UsblMr(v);
}
HRESULT TAccountModel::get_Currency(ComString* v) {
  return get_sbase_currency(v);
}
HRESULT TAccountModel::get_Trader(ComString* v) {
  return get_sTraderName(v);
}
HRESULT TAccountModel::get_Premium(double* v) {
  return get_Interest(v);
}
HRESULT TAccountModel::get_Balance(double* v) {
  return get_Balance_(v);
}
HRESULT TAccountModel::get_Commision(double* v) {
  return get_Commision_(v);
}
HRESULT TAccountModel::get_Equity(double* v) {
  return get_Equity_(v);
}
HRESULT TAccountModel::get_OpenTrade(double* v) {
  return get_OpenTrade_(v);
}

HRESULT TAccountModel::get_NetPL(double* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  // The text is used below, so it has to be formatted first if the sums have changed.
  BeforeFieldGet();
  *value = ReadNumber(f.sNetPL).value_or(0);
  return S_OK;
}

HRESULT TAccountModel::get_DefaultAmount(double* value) {
  return ComputeLocked(value, [&] { return ReadNumber(f.Str).value_or(0); });
}

HRESULT TAccountModel::get_Group(std::int32_t* value) {
  return ComputeLocked(value, [&] { return ReadInt(f.sgroup).value_or(0); });
}

// ---- TAccountTRGroupContainer

TAccountTRGroupContainer::TAccountTRGroupContainer() {
  // TRFor and Set look for entries beneath this root element, so it has to exist before either is
  // called.
  document_.append_child("Accounts").append_attribute("MagicCode") = "123456";
}

// Gives "1" for an unknown account, an empty amount or one that is no number. A readable amount is
// formatted again with one decimal, so the result may differ from the stored text. An unknown
// account is also entered in the table.
std::string TAccountTRGroupContainer::TRFor(const std::string& accId) {
  pugi::xml_node root = document_.child("Accounts");
  pugi::xml_node account = root.find_child_by_attribute("account", "id", accId.c_str());
  if (!account) {
    Set(accId, "1", "");
    return "1";
  }
  std::string_view tr = account.attribute("TR").value();
  if (tr.empty()) return "1";
  auto v = ReadNumber(tr);
  return v ? FixedText(*v, 1) : "1";
}

void TAccountTRGroupContainer::Set(const std::string& accId, const std::string& tr,
                                   const std::string& group) {
  pugi::xml_node root = document_.child("Accounts");
  pugi::xml_node account = root.find_child_by_attribute("account", "id", accId.c_str());
  if (!account) {
    account = root.append_child("account");
    account.append_attribute("id") = accId.c_str();
    // Both attributes are created empty here because the assignments below look them up by name,
    // and pugixml ignores an assignment to an attribute that does not exist.
    account.append_attribute("TR");
    account.append_attribute("Group");
  }
  account.attribute("TR") = tr.c_str();
  account.attribute("Group") = group.c_str();
}

HRESULT TAccountTRGroupContainer::GetTRForAccId(const ComString& accId, ComString* value) {
  return ComputeLocked(value, [&] { return ComString(TRFor(accId.str())); });
}

HRESULT TAccountTRGroupContainer::SetTRGroupForAccId(const ComString& accId, const ComString& tr,
                                                     const ComString& group) {
  TDataGuard lk(DataLock());
  Set(accId.str(), tr.str(), group.str());
  return S_OK;
}

// ---- TAccountContainer

TAccountModel* TAccountContainer::ById(std::string_view id) const {
  return byId_.Find(items, std::string(id), byId_.kFirst,
                    [](const TAccountModel& a) { return a.f.sacct_id; });
}

TAccountModel* TAccountContainer::ByN(std::string_view n) const {
  return byN_.Find(items, std::string(n), byN_.kFirst,
                   [](const TAccountModel& a) { return a.f.sacct_n; });
}

ComPtr<TAccountModel> TAccountContainer::MakeFromNode(pugi::xml_node node,
                                                      std::vector<std::string>* log) {
  BumpDataEpoch();
  auto account = platform::com::make<TAccountModel>();
  std::string failure;
  // An account that fails to load is logged and sets the error flag, but it still gets its sums
  // and may still enter the list.
  if (!account->Open(node, &failure)) {
    error = true;
    log->push_back("Account container error: " + failure);
  }
  // Sums this one account at once, so an account added outside a full load has right totals
  // without recalculating the others.
  account->StartSums();
  for (const auto& p : AccountDataLocked().positions->items)
    if (p->f.sacct_id == account->f.sacct_id) {
      account->f.OpenTrade_ += p->f.Lot;
      account->f.FltPL += p->f.NetPL_;
      account->f.Interest += p->f.Interest_;
      account->f.Commision_ += p->f.comm;
    }
  account->FinishSums();
  // Accounts of type 3 or 4 are returned to the caller but not listed, so lookups, counts and
  // later recalculations pass them by.
  if (account->f.AccType != 3 && account->f.AccType != 4) items.push_back(account);
  return account;
}

void TAccountContainer::Load(pugi::xml_node accounts, std::vector<std::string>* log) {
  BumpDataEpoch();
  items.clear();
  // The old selection is no longer in the list, so keeping it would show an account that
  // recalculation does not reach.
  selected = nullptr;
  for (pugi::xml_node node : accounts.children("account")) MakeFromNode(node, log);
  // One currency for all accounts becomes the default currency when none is set.
  if (!items.empty() && std::all_of(items.begin(), items.end(), [&](const auto& a) {
        return a->f.sbase_currency == items.front()->f.sbase_currency;
      }))
    if (ComPtr<TSettingsContainer> settings = TSettingsContainer::Current()) {
      ComPtr<ISetting> s;
      settings->GetByName(ComString("DEFAULT_CURRENCY"), &s);  // made when missing
      ComString value;
      // Fills in the currency only while the setting is empty, so a currency chosen earlier is
      // kept.
      if (s && s->get_SValue(&value) == S_OK && value.str().empty())
        s->put_SValue(ComString(items.front()->f.sbase_currency));
    }
  Recalculate();
  ready = !error;
}

// Zeroes the sums of the listed accounts, then passes once over the positions and adds each to its
// account, then finishes. This avoids searching all positions again for each account.
void TAccountContainer::Recalculate() {
  for (const auto& a : items) a->StartSums();
  const std::uint64_t epoch = LinkEpoch();
  for (const auto& p : AccountDataLocked().positions->items) {
    // The position's own link when it is current (no search per position after a rate change).
    TAccountModel* a = p->links.epoch == epoch ? p->links.account : ById(p->f.sacct_id);
    // A position may belong to an account that is not in the list, such as one of type 3 or 4; it
    // then adds to no sum.
    if (!a) continue;
    a->f.OpenTrade_ += p->f.Lot;
    a->f.FltPL += p->f.NetPL_;
    a->f.Interest += p->f.Interest_;
    a->f.Commision_ += p->f.comm;
  }
  // Comes after the whole pass, because equity and usable margin need the complete sums.
  for (const auto& a : items) a->FinishSums();
}

void TAccountContainer::SetChangeNotification(std::function<void(TAccountContainer*)> notify) {
  notify_.Set(std::move(notify));
}

// LoadTradingState and OpenFromXML call this after the load has finished, so the receiver sees
// recalculated accounts.
void TAccountContainer::NotifyChange() {
  notify_.Call(this);
}

HRESULT TAccountContainer::get_Ready(bool* value) {
  return ReadLocked(ready, value);
}
HRESULT TAccountContainer::put_Ready(bool value) {
  return WriteLocked(ready, value);
}
HRESULT TAccountContainer::get_Error(bool* value) {
  return ReadLocked(error, value);
}
HRESULT TAccountContainer::put_Error(bool value) {
  return WriteLocked(error, value);
}
HRESULT TAccountContainer::get_AcountCount(std::int32_t* value) {
  return CountLocked(items, value);
}
HRESULT TAccountContainer::get_SelectedAccount(ComPtr<IAccountModel>* value) {
  return ReadLocked(selected, value);
}

HRESULT TAccountContainer::put_SelectedAccount(IAccountModel* value) {
  TDataGuard lk(DataLock());
  // The old selection is unchecked before the new one is checked, so selecting the same account
  // again ends with it checked.
  if (selected) selected->f.Checked = false;
  TAccountModel* account = AccountOf(value);
  // Compares object identity, not account ids: a copy with the same id is not accepted, and null
  // or a foreign implementation matches no entry.
  bool listed =
      std::any_of(items.begin(), items.end(), [&](const auto& a) { return a.get() == account; });
  selected = listed ? ComPtr<TAccountModel>(account) : nullptr;
  if (selected) selected->f.Checked = true;
  return S_OK;
}

HRESULT TAccountContainer::get_Accounts(std::int32_t index, ComPtr<IAccountModel>* value) {
  return ItemLocked(items, index, value);
}

HRESULT TAccountContainer::get_xmlDocument(ComPtr<IUnknown>* value) {
  return ReadLocked(document, value);
}

HRESULT TAccountContainer::GetAccountByID(const ComString& id, ComPtr<IAccountModel>* value) {
  TDataGuard lk(DataLock());
  return HandLocked(ById(id.str()), value);
}

HRESULT TAccountContainer::GetAccountByN(const ComString& n, ComPtr<IAccountModel>* res) {
  TDataGuard lk(DataLock());
  return HandLocked(ByN(n.str()), res);
}

HRESULT TAccountContainer::IsExists(IAccountModel* account, bool* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  *value = std::any_of(items.begin(), items.end(), [&](const auto& a) {
    // Compares interface pointers without a cast to TAccountModel, so an object of another
    // implementation simply gives false.
    return static_cast<IAccountModel*>(a.get()) == account;
  });
  return S_OK;
}

// Empties the list and the selection but sends no notification and leaves the ready flag and the
// positions as they are.
HRESULT TAccountContainer::ClearAll() {
  TDataGuard lk(DataLock());
  BumpDataEpoch();
  items.clear();
  selected = nullptr;
  return S_OK;
}

HRESULT TAccountContainer::ReCalculate() {
  TDataGuard lk(DataLock());
  Recalculate();
  return S_OK;
}

HRESULT TAccountContainer::AfterRefresh() {
  NotifyChange();
  return S_OK;
}

HRESULT TAccountContainer::OpenFromXML(IUnknown* rootNode) {
  if (HRESULT hr = LoadLogged(rootNode,
                              [&](pugi::xml_node n, std::vector<std::string>* log) {
                                // Stored in the same step as the load, so the document kept
                                // belongs to the list made from it. A failed call returns below
                                // without notifying.
                                document = ComPtr<IUnknown>(rootNode);
                                Load(n, log);
                              });
      hr != S_OK)
    return hr;
  NotifyChange();
  return S_OK;
}

HRESULT TAccountContainer::MakeNewAccountFromNode(IUnknown* rootNode,
                                                  ComPtr<IAccountModel>* value) {
  pugi::xml_node n = NodeOf(rootNode);
  if (!n) return E_INVALIDARG;
  std::vector<std::string> log;
  ComPtr<TAccountModel> account;
  {
    // The block ends the lock before the log is written out.
    TDataGuard lk(DataLock());
    account = MakeFromNode(n, &log);
  }
  LogModelErrors(log);
  if (value) *value = account;
  return S_OK;
}

HRESULT TAccountContainer::AccountCountWithMCRate(std::int32_t instrumentId, std::int32_t* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  *value = static_cast<std::int32_t>(std::count_if(
      items.begin(), items.end(), [&](const auto& a) { return a->HasPositionIn(instrumentId); }));
  return S_OK;
}

HRESULT TAccountContainer::get_Events(ComPtr<IDispatch>* value) {
  return ReadLocked(events, value);
}

HRESULT TAccountContainer::put_Events(IDispatch* sink) {
  return WriteLocked(events, ComPtr<IDispatch>(sink));
}

}  // namespace dravel
