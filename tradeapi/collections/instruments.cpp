// The instruments collection (see instruments.h).
#include "tradeapi/collections/instruments.h"

#include <cmath>
#include <strings.h>
#include "tradeapi/collections/dispatch_results.h"

namespace kestrix {

using namespace platform::com;
using dravel::ICurrencyReferenceRatesModel;

namespace {

constexpr std::int32_t kNotImplemented = 27;  // ERRORS NOT_IMPLEMENTED

std::string Text(HRESULT (ICurrencyReferenceRatesModel::*get)(ComString*), ICurrencyReferenceRatesModel* m) {
  ComString s;
  (m->*get)(&s);
  return s.str();
}

double Midpoint(ICurrencyReferenceRatesModel* m, bool* ok) {
  double bid = 0, ask = 0;
  *ok = succeeded(m->get_BID(&bid)) && succeeded(m->get_ASK(&ask));
  return (bid + ask) / 2;
}

HRESULT IntArg(Args a, std::size_t i, std::int32_t* out) {
  return i < a.size() ? a[i].toInt32(out) : DISP_E_BADPARAMCOUNT;
}
HRESULT BoolArg(Args a, std::size_t i, bool* out) {
  return i < a.size() ? a[i].toBool(out) : DISP_E_BADPARAMCOUNT;
}
HRESULT TextArg(Args a, std::size_t i, std::string* out) {
  ComString s;
  if (i >= a.size()) return DISP_E_BADPARAMCOUNT;
  const HRESULT hr = a[i].toString(&s);
  *out = s.str();
  return hr;
}

}  // namespace

double PipValue(ICurrencyReferenceRatesModel* record, dravel::ICurrencyReferenceRatesContainer* records) {
  std::int32_t lot = 0;
  record->get_lot_size(&lot);
  const std::string second = Text(&ICurrencyReferenceRatesModel::get_sccy2, record);
  const double v = lot * (second == "JPY" ? 0.01 : 0.0001);
  if (second == "USD") return v;
  double rate = 1;
  ComPtr<ICurrencyReferenceRatesModel> other;
  bool ok = false;
  if (records && succeeded(records->GetCurrencyReferenceRatesByCCY(ComString("USD"), ComString(second), &other)) && other) {
    const double mid = Midpoint(other.get(), &ok);
    if (ok) rate = mid;
  } else if (records &&
             succeeded(records->GetCurrencyReferenceRatesByCCY(ComString(second), ComString("USD"), &other)) && other) {
    const double mid = Midpoint(other.get(), &ok);
    if (ok && mid != 0) rate = 1 / mid;
  }
  if (rate == 0 || !std::isfinite(rate)) rate = 1;
  return std::nearbyint(v / rate * 100) / 100;
}

// One instrument: a quote record and its position in the collection.
class TInstrument final : public Object<IDispatch> {
 public:
  TInstrument(ComPtr<ICurrencyReferenceRatesModel> record, std::int32_t index,
              dravel::ICurrencyReferenceRatesContainer* records, IInstrumentsHost* host)
      : record_(std::move(record)), index_(index), records_(records), host_(host) {
    auto text = [this](HRESULT (ICurrencyReferenceRatesModel::*get)(ComString*)) {
      return [this, get](Args, Variant* r) {
        ComString s;
        const HRESULT hr = (record_.get()->*get)(&s);
        return failed(hr) ? hr : Answer(r, Variant(s));
      };
    };
    auto number = [this](HRESULT (ICurrencyReferenceRatesModel::*get)(double*)) {
      return [this, get](Args, Variant* r) {
        double v = 0;
        const HRESULT hr = (record_.get()->*get)(&v);
        return failed(hr) ? hr : Answer(r, Variant(v));
      };
    };
    const bool prop = true;
    table_ = DispatchTable{
        {1, "Index", [this](Args, Variant* r) { return Answer(r, Variant(index_)); }, 0, prop},
        {2, "ID", text(&ICurrencyReferenceRatesModel::get_SInstrumentId), 0, prop},
        {3, "points", [this](Args, Variant* r) { return Answer(r, Variant(Points())); }, 0, prop},
        {4, "GetHistory", [this](Args a, Variant* r) { return History(a, r); }},
        {5, "getSubscribed", [this](Args, Variant* r) {
           bool v = false;
           const HRESULT hr = record_->get_Subscribed(&v);
           return failed(hr) ? hr : Answer(r, Variant(v));
         }, 0},
        {6, "pointSize", [this](Args, Variant* r) { return Answer(r, Variant(Points() == 2 ? 0.01 : 0.0001)); }, 0, prop},
        {7, "LotSize", [this](Args, Variant* r) {
           std::int32_t v = 0;
           const HRESULT hr = record_->get_lot_size(&v);
           return failed(hr) ? hr : Answer(r, Variant(v));
         }, 0, prop},
        {8, "getThrowsEvent", [this](Args, Variant* r) {
           bool v = false;
           const HRESULT hr = record_->get_ThrowsEvent(&v);
           return failed(hr) ? hr : Answer(r, Variant(v));
         }, 0},
        {9, "setThrowsEvent", [this](Args a, Variant*) {
           bool v = false;
           const HRESULT hr = BoolArg(a, 0, &v);
           return failed(hr) ? hr : record_->put_ThrowsEvent(v);
         }, 1},
        {10, "setSubscribed", [this](Args a, Variant*) {
           bool v = false;
           const HRESULT hr = BoolArg(a, 0, &v);
           return failed(hr) ? hr : record_->put_Subscribed(v);
         }, 1},
        {11, "pipValue", [this](Args, Variant* r) { return Answer(r, Variant(PipValue(record_.get(), records_))); }, 0, prop},
        {12, "setHistorySubscription", [this](Args a, Variant*) {
           std::int32_t interval = 0;
           bool on = false;
           if (failed(IntArg(a, 0, &interval)) || failed(BoolArg(a, 1, &on))) return DISP_E_TYPEMISMATCH;
           if (host_) host_->SetHistorySubscription(index_, interval, on);
           return S_OK;
         }, 2},
        {13, "getHistorySubscription", [this](Args a, Variant* r) {
           std::int32_t interval = 0;
           if (failed(IntArg(a, 0, &interval))) return DISP_E_TYPEMISMATCH;
           return Answer(r, Variant(host_ && host_->HistorySubscription(index_, interval)));
         }, 1},
        {34, "currency1", text(&ICurrencyReferenceRatesModel::get_sccy1), 0, prop},
        {35, "currency2", text(&ICurrencyReferenceRatesModel::get_sccy2), 0, prop},
        {37, "Time", [this](Args, Variant* r) {
           Date d;
           const HRESULT hr = record_->get_datetime(&d);
           return failed(hr) ? hr : Answer(r, Variant(d));
         }, 0, prop},
        {38, "Bid", number(&ICurrencyReferenceRatesModel::get_BID), 0, prop},
        {39, "Ask", number(&ICurrencyReferenceRatesModel::get_ASK), 0, prop},
        {40, "Max", number(&ICurrencyReferenceRatesModel::get_Max), 0, prop},
        {41, "Min", number(&ICurrencyReferenceRatesModel::get_Min), 0, prop},
        {42, "BuyInterest", number(&ICurrencyReferenceRatesModel::get_IntBuy), 0, prop},
        {43, "SellInterest", number(&ICurrencyReferenceRatesModel::get_IntSell), 0, prop},
    };
  }

  HRESULT GetIDsOfNames(const std::string& name, DispId* id) override { return table_.find(name, id); }
  HRESULT Invoke(DispId id, InvokeKind kind, Args args, Variant* result) override {
    return table_.invoke(id, kind, args, result);
  }

  ICurrencyReferenceRatesModel* Record() const { return record_.get(); }
  std::string ID() const { return Text(&ICurrencyReferenceRatesModel::get_SInstrumentId, record_.get()); }
  bool HasCurrencies(const std::string& c1, const std::string& c2) const {
    return strcasecmp(Text(&ICurrencyReferenceRatesModel::get_sccy1, record_.get()).c_str(), c1.c_str()) == 0 &&
           strcasecmp(Text(&ICurrencyReferenceRatesModel::get_sccy2, record_.get()).c_str(), c2.c_str()) == 0;
  }

 private:
  std::int32_t Points() const {
    return Text(&ICurrencyReferenceRatesModel::get_sccy2, record_.get()) == "JPY" ? 2 : 4;
  }
  HRESULT History(Args a, Variant* r) {
    std::int32_t interval = 0, count = 500;
    bool ask = false;
    if (failed(IntArg(a, 0, &interval)) || failed(BoolArg(a, 1, &ask))) return DISP_E_TYPEMISMATCH;
    if (a.size() > 2 && !a[2].isEmpty() && failed(a[2].toInt32(&count))) return DISP_E_TYPEMISMATCH;
    if (!host_) return Answer(r, Variant(std::string("<error code=\"27\" message=\"Not implemented\" />")));
    return Answer(r, Variant(host_->InstrumentHistory(index_, interval, ask, count)));
  }

  ComPtr<ICurrencyReferenceRatesModel> record_;
  std::int32_t index_;
  dravel::ICurrencyReferenceRatesContainer* records_;
  IInstrumentsHost* host_;
  DispatchTable table_;
};

TInstruments::TInstruments(dravel::ComPtr<dravel::ICurrencyReferenceRatesContainer> records,
                           IInstrumentsHost* host)
    : records_(std::move(records)), host_(host) {
  const bool prop = true;
  auto flag = [](std::atomic<bool>& f) { return [&f](Args, Variant* r) { return Answer(r, Variant(f.load())); }; };
  auto setFlag = [](std::atomic<bool>& f) {
    return [&f](Args a, Variant*) {
      bool v = false;
      const HRESULT hr = BoolArg(a, 0, &v);
      if (succeeded(hr)) f = v;
      return hr;
    };
  };
  table_ = DispatchTable{
      {1, "Items", [this](Args a, Variant* r) {
         std::int32_t i = 0;
         if (failed(IntArg(a, 0, &i))) return DISP_E_TYPEMISMATCH;
         auto item = Item(i);
         if (!item) return fail(E_INVALIDARG, "Instruments", "Index out of range: " + std::to_string(i));
         return Answer(r, ObjectResult(item));
       }, 1},  // an indexed property: a get with its index
      {2, "CommitSubscription", [this](Args, Variant* r) {
         return Answer(r, Variant(host_ ? host_->CommitSubscription() : kNotImplemented));
       }, 0},
      {3, "Count", [this](Args, Variant* r) { return Answer(r, Variant(Count())); }, 0, prop},
      {4, "setSubscriptionForAll", [this](Args a, Variant*) {
         bool on = false;
         if (failed(BoolArg(a, 0, &on))) return DISP_E_TYPEMISMATCH;
         Sync();
         for (const auto& item : items_) item->Record()->put_Subscribed(on);
         return S_OK;
       }, 1},
      {5, "getThrowsGroupEvent", flag(groupEvents_), 0},
      {6, "ItemByID", [this](Args a, Variant* r) {
         std::string id;
         if (failed(TextArg(a, 0, &id))) return DISP_E_TYPEMISMATCH;
         return Answer(r, ObjectResult(ItemByID(id)));
       }, 1},
      {7, "ItemByCurrency", [this](Args a, Variant* r) {
         std::string c1, c2;
         if (failed(TextArg(a, 0, &c1)) || failed(TextArg(a, 1, &c2))) return DISP_E_TYPEMISMATCH;
         return Answer(r, ObjectResult(ItemByCurrency(c1, c2)));
       }, 2},
      {8, "setThrowsGroupEvent", setFlag(groupEvents_), 1},
      {9, "getThrowsItemsEvent", flag(itemEvents_), 0},
      {10, "setThrowsItemsEvent", setFlag(itemEvents_), 1},
  };
}

TInstruments::~TInstruments() = default;

HRESULT TInstruments::GetIDsOfNames(const std::string& name, DispId* id) { return table_.find(name, id); }

HRESULT TInstruments::Invoke(DispId id, InvokeKind kind, Args args, Variant* result) {
  return table_.invoke(id, kind, args, result);
}

void TInstruments::Refresh() {
  items_.clear();
  std::int32_t n = 0;
  if (!records_ || failed(records_->get_CurrencyReferenceRatesCount(&n))) return;
  for (std::int32_t i = 0; i < n; ++i) {
    ComPtr<ICurrencyReferenceRatesModel> record;
    if (failed(records_->get_CurrencyReferenceRatess(i, &record)) || !record) continue;
    items_.push_back(make<TInstrument>(std::move(record), static_cast<std::int32_t>(items_.size()),
                                       records_.get(), host_));
  }
}

void TInstruments::Clear() { items_.clear(); }

void TInstruments::Sync() {
  std::int32_t n = 0;
  if (!records_ || failed(records_->get_CurrencyReferenceRatesCount(&n))) return Clear();
  if (static_cast<std::size_t>(n) != items_.size()) return Refresh();
  // The same count may hold other records after a new logon: look at both ends.
  for (std::int32_t i : {0, n - 1}) {
    if (i < 0) continue;
    ComPtr<ICurrencyReferenceRatesModel> record;
    records_->get_CurrencyReferenceRatess(i, &record);
    if (record.get() != items_[static_cast<std::size_t>(i)]->Record()) return Refresh();
  }
}

std::int32_t TInstruments::Count() {
  std::int32_t n = 0;
  if (records_) records_->get_CurrencyReferenceRatesCount(&n);
  return n;
}

ComPtr<IDispatch> TInstruments::Item(std::int32_t index) {
  Sync();
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
  return ComPtr<IDispatch>(items_[static_cast<std::size_t>(index)].get());
}

ComPtr<IDispatch> TInstruments::ItemByID(const std::string& id) {
  Sync();
  for (const auto& item : items_)
    if (item->ID() == id) return ComPtr<IDispatch>(item.get());
  return nullptr;
}

ComPtr<IDispatch> TInstruments::ItemByCurrency(const std::string& c1, const std::string& c2) {
  Sync();
  for (const auto& item : items_)
    if (item->HasCurrencies(c1, c2)) return ComPtr<IDispatch>(item.get());
  return nullptr;
}

}  // namespace kestrix
