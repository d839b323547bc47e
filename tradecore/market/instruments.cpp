// Instruments and currencies (see instruments.h).
#include "tradecore/market/instruments.h"

#include <algorithm>
#include <cctype>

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

// A null item is not a failure: the caller gets S_OK with an empty pointer, so a lookup that finds
// nothing has to be recognised by testing the result. E_POINTER is kept for a missing output
// argument.
template <class Ptr, class Item>
HRESULT Hand(Item* item, Ptr* out) {
  if (!out) return E_POINTER;
  *out = Ptr(item);
  return S_OK;
}

}  // namespace

// ---- TInstrumentModel

void TInstrumentModel::SetRate(const std::string& text) {
  // The position in this table gives the number of decimals: "0.0001" is at index 3, so AfterPoint
  // becomes 4. The form without the leading zero, ".0001", matches too. Comparison is by text, so
  // other spellings such as "0.00010" leave both Rate and AfterPoint as they were.
  static const char* const kForms[] = {"0.1", "0.01", "0.001", "0.0001", "0.00001", "0.000001"};
  for (int i = 0; i < 6; ++i) {
    std::string_view full = kForms[i];
    if (text == full || text == full.substr(1)) {
      f.Rate = text;
      f.AfterPoint = i + 1;
      return;
    }
  }
}

std::string TInstrumentModel::Currency1() const {
  // Without a slash, find gives npos and substr returns the whole name, so "GOLD" is its own first
  // currency.
  return f.Name.substr(0, f.Name.find('/'));
}

std::string TInstrumentModel::Currency2() const {
  std::size_t slash = f.Name.find('/');
  // For "EUR/USD" the slash is at 3 and the text from 4 on is "USD"; a name without a slash has an
  // empty second currency.
  return slash == std::string::npos ? std::string() : f.Name.substr(slash + 1);
}

bool TInstrumentModel::Open(pugi::xml_node node, std::string* error) {
  TXMLValidatorList v;
  v.Int("id", &f.Id).Str("name", &f.Name).Str("description", &f.description).Str("rate", &f.SRate);
  bool ok = v.Load(node, error);
  // Rate and AfterPoint are derived only from a node that loaded in full; SRate keeps the text as
  // read, even when SetRate does not recognise it.
  if (ok) SetRate(f.SRate);
  return ok;
}

bool TInstrumentModel::LoadPair(pugi::xml_node pair, std::string* error) {
  TXMLValidatorList v;
  v.Int("instrument_id", &f.Id)
      .Int("sort_order", &f.SortOrder)
      .Str("ccy1", &f.scyr1)
      .Str("ccy2", &f.scyr2)
      .Str("point_size", &f.SRate)
      .Str("buy_rate", &f.SBuy_rate)
      .Str("sell_rate", &f.SSell_rate);
  if (!v.Load(pair, error)) return false;
  SetRate(f.SRate);
  f.Name = f.scyr1 + "/" + f.scyr2;
  // Four digits is the fallback, kept when a number cannot be read or when the upper bound is 1000
  // or more.
  f.BeforePoint = 4;
  auto p = ReadNumber(f.SRate), b = ReadNumber(f.SBuy_rate), s = ReadNumber(f.SSell_rate);
  // All three numbers are needed for the bounds. If one is unreadable, the bounds keep their
  // earlier values and the pair still counts as loaded.
  if (p && b && s) {
    // The band reaches 10000 points beyond each side. With point 0.01, sell 150.00 and buy 150.03,
    // the bounds are 250.00 and 50.03, and BeforePoint becomes 3. With point 0.0001 and sell
    // 1.1000 the upper bound is 2.1, giving 1.
    f.BoundRateUp = *s + *p * 10000;
    f.BoundRateDown = *b - *p * 10000;
    if (f.BoundRateUp < 10)
      f.BeforePoint = 1;
    else if (f.BoundRateUp < 100)
      f.BeforePoint = 2;
    else if (f.BoundRateUp < 1000)
      f.BeforePoint = 3;
  }
  return true;
}

HRESULT TInstrumentModel::get_Rate(ComString* value) {
  return ComputeLocked(value, [&] { return ComString(f.Rate); });
}

HRESULT TInstrumentModel::put_Rate(const ComString& value) {
  TDataGuard lk(DataLock());
  // Text that SetRate does not recognise changes nothing, yet the caller still gets S_OK.
  SetRate(value.str());
  return S_OK;
}

HRESULT TInstrumentModel::get_Currency1(ComString* value) {
  return ComputeLocked(value, [&] { return ComString(Currency1()); });
}

HRESULT TInstrumentModel::get_Currency2(ComString* value) {
  return ComputeLocked(value, [&] { return ComString(Currency2()); });
}

HRESULT TInstrumentModel::OpenFromXML(IUnknown* node) {
  return LoadLocked(node, "InstrumentModel",
                    [&](pugi::xml_node n, std::string* error) { return Open(n, error); });
}

HRESULT TInstrumentModel::LoadFromPair(IUnknown* rootNode) {
  return LoadLocked(rootNode, "InstrumentModel",
                    [&](pugi::xml_node n, std::string* error) { return LoadPair(n, error); });
}

HRESULT TInstrumentModel::CheckRateForBound(double rate, bool* res) {
  // Both bounds are inclusive. The test against zero is needed because the lower bound can be
  // negative: buy 0.9 with point 0.0001 gives -0.1.
  return ComputeLocked(
      res, [&] { return rate > 0 && rate <= f.BoundRateUp && rate >= f.BoundRateDown; });
}

// ---- TCurrencyList

ComPtr<TCurrency> TCurrencyList::Add(const std::string& name) {
  // No check for an existing name is made here; Refresh looks first, while AddNew appends in every
  // case.
  auto c = platform::com::make<TCurrency>();
  c->f.Name = c->f.Caption = name;
  c->f.AfterPoint = name == "JPY" || name == "jpy" ? 0 : 2;
  items.push_back(c);
  return c;
}

TCurrency* TCurrencyList::Find(const std::string& name) const {
  // Names are compared exactly, case included. Since AddNew can list a name twice, kLast settles
  // which of the duplicates is returned.
  return byName_.Find(items, name, byName_.kLast, [](const TCurrency& c) { return c.f.Name; });
}

void TCurrencyList::Refresh() {
  // Only missing names are added, so repeated calls create no duplicates and existing currencies
  // keep their settings. Nothing is removed here. The data lock must already be held.
  for (const auto& instrument : MarketDataLocked().instruments->items)
    for (const std::string* name : {&instrument->f.scyr1, &instrument->f.scyr2})
      if (!Find(*name)) Add(*name);
}

HRESULT TCurrencyList::get_Count(std::int32_t* value) {
  return ComputeLocked(value, [&] { return static_cast<std::int32_t>(items.size()); });
}

HRESULT TCurrencyList::get_Items(std::int32_t index, ComPtr<ICurrency>* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  if (index < 0 || index >= static_cast<std::int32_t>(items.size())) return E_INVALIDARG;
  *value = items[index];
  return S_OK;
}

HRESULT TCurrencyList::ClearAll() {
  TDataGuard lk(DataLock());
  items.clear();
  return S_OK;
}

HRESULT TCurrencyList::RefreshList() {
  TDataGuard lk(DataLock());
  Refresh();
  return S_OK;
}

HRESULT TCurrencyList::AddNew(const ComString& name, ComPtr<ICurrency>* res) {
  TDataGuard lk(DataLock());
  ComPtr<TCurrency> c = Add(name.str());
  // The output is optional: with a null res the currency is still added.
  if (res) *res = c;
  return S_OK;
}

HRESULT TCurrencyList::IsExists(const ComString& name, bool* res) {
  return ComputeLocked(res, [&] { return Find(name.str()) != nullptr; });
}

HRESULT TCurrencyList::GetCurrency(const ComString& name, ComPtr<ICurrency>* res) {
  TDataGuard lk(DataLock());
  return Hand(Find(name.str()), res);
}

// ---- TInstrumentContainer

namespace {
// "EUR/USD" of two currencies, upper-cased: the key of the currency lookup.
std::string PairKey(std::string_view cur1, std::string_view cur2) {
  std::string key = TrimmedUpper(cur1);
  key += '/';
  key += TrimmedUpper(cur2);
  return key;
}
}  // namespace

TInstrumentModel* TInstrumentContainer::ById(std::int32_t id) const {
  return byId_.Find(items, id, byId_.kFirst, [](const TInstrumentModel& i) { return i.f.Id; });
}

TInstrumentModel* TInstrumentContainer::ByCur(std::string_view cur1, std::string_view cur2) const {
  // Blanks count in the comparison: a currency with blanks never matches a trimmed key.
  if (cur1.find_first_of(" \t") != std::string_view::npos ||
      cur2.find_first_of(" \t") != std::string_view::npos)
    return nullptr;
  // Stored names with blanks get a key starting with a newline, which keeps them apart from the
  // keys PairKey builds. Otherwise "EUR /USD" would be trimmed to "EUR/USD" and answer for that
  // pair.
  return byCur_.Find(items, PairKey(cur1, cur2), byCur_.kFirst, [](const TInstrumentModel& i) {
    std::string c1 = i.Currency1(), c2 = i.Currency2();
    bool blanks = (c1 + c2).find_first_of(" \t") != std::string::npos;
    return blanks ? std::string("\n") + i.f.Name : PairKey(c1, c2);
  });
}

std::int32_t TInstrumentContainer::IdByName(std::string_view name) const {
  // Unlike ByCur, outer blanks are ignored on both sides here, so " eur/usd " finds "EUR/USD". An
  // unknown name gives -1.
  TInstrumentModel* i =
      byName_.Find(items, TrimmedUpper(name), byName_.kFirst,
                   [](const TInstrumentModel& m) { return TrimmedUpper(m.f.Name); });
  return i ? i->f.Id : -1;
}

void TInstrumentContainer::LoadPairs(pugi::xml_node pairs, std::vector<std::string>* log) {
  BumpDataEpoch();
  // Pairs are appended to the present list, so a caller wanting a fresh one must call Clear first;
  // after a second load of the same pairs, kFirst lookups still return the earlier models. An
  // element with another name adds nothing and sets no error.
  if (std::string_view(pairs.name()) == "pairs") {
    for (pugi::xml_node pair : pairs.children("pair")) {
      auto model = platform::com::make<TInstrumentModel>();
      std::string failure;
      if (model->LoadPair(pair, &failure)) {
        items.push_back(model);
      } else {
        // A failed pair is left out and the loop goes on with the rest. The flag is not reset by a
        // later good load or by Clear, only through put_Error.
        error = true;
        log->push_back("instrument container error: " + failure);
      }
    }
  }
  // This has to follow the loop, because the currency list takes its names from the instruments
  // already stored.
  MarketDataLocked().currencies->Refresh();
}

void TInstrumentContainer::Clear() {
  BumpDataEpoch();
  items.clear();
  // Refresh never removes a currency, so without this step those of dropped pairs would stay
  // listed. The error and ready flags are left alone.
  MarketDataLocked().currencies->items.clear();
}

HRESULT TInstrumentContainer::get_InstrumentCount(std::int32_t* value) {
  return ComputeLocked(value, [&] { return static_cast<std::int32_t>(items.size()); });
}

HRESULT TInstrumentContainer::get_Instruments(std::int32_t index, ComPtr<IInstrumentModel>* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  if (index < 0 || index >= static_cast<std::int32_t>(items.size())) return E_INVALIDARG;
  *value = items[index];
  return S_OK;
}

HRESULT TInstrumentContainer::GetInstrumentById(std::int32_t id, ComPtr<IInstrumentModel>* value) {
  TDataGuard lk(DataLock());
  return Hand(ById(id), value);
}

HRESULT TInstrumentContainer::GetInstrumentByCur(const ComString& cur1, const ComString& cur2,
                                                 ComPtr<IInstrumentModel>* value) {
  TDataGuard lk(DataLock());
  return Hand(ByCur(cur1.str(), cur2.str()), value);
}

HRESULT TInstrumentContainer::GetIdByName(const ComString& name, std::int32_t* value) {
  return ComputeLocked(value, [&] { return IdByName(name.str()); });
}

HRESULT TInstrumentContainer::ClearAll() {
  TDataGuard lk(DataLock());
  Clear();
  return S_OK;
}

HRESULT TInstrumentContainer::LoadFromPair(IUnknown* rootNode) {
  return LoadLogged(rootNode,
                    [&](pugi::xml_node n, std::vector<std::string>* log) { LoadPairs(n, log); });
}

HRESULT TInstrumentContainer::get_Error(bool* value) {
  return ComputeLocked(value, [&] { return error; });
}

HRESULT TInstrumentContainer::put_Error(bool value) {
  TDataGuard lk(DataLock());
  error = value;
  return S_OK;
}

HRESULT TInstrumentContainer::get_Ready(bool* value) {
  return ComputeLocked(value, [&] { return ready; });
}

HRESULT TInstrumentContainer::put_Ready(bool value) {
  // The flag is only stored for callers: neither loading nor clearing the instruments changes it.
  TDataGuard lk(DataLock());
  ready = value;
  return S_OK;
}

}  // namespace dravel
