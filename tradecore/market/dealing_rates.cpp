// The dealing rates, offers and conversion ratios (see dealing_rates.h).
#include "tradecore/market/dealing_rates.h"

#include <algorithm>
#include <cctype>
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

namespace {

// The rate text of `value` for the pair, or `value` in the general form when the pair has no
// instrument (so a text is never left with a number it does not show).
std::string PairRateText(double value, std::string_view ccy1, std::string_view ccy2) {
  if (auto t = RateTextForPair(value, ccy1, ccy2)) return *t;
  return WireNumber(value);
}

}  // namespace

// ---- TDealingRatesModel

bool TDealingRatesModel::OpenPair(pugi::xml_node pair, std::string* error) {
  // The attribute sort_order is read twice, as text for soffer_id and as a number for sort_order,
  // because a pair element normally has no offer identifier. If the load fails, the method returns
  // before any number, time or rate text is derived.
  TXMLValidatorList v;
  v.Str("sort_order", &f.soffer_id)
      .Int("sort_order", &f.sort_order)
      .Str("ccy1", &f.sccy1)
      .Str("ccy2", &f.sccy2)
      .Str("buy_rate", &f.strate_by)
      .Str("sell_rate", &f.strate_sell)
      .Str("datetime", &f.sdatetime)
      .Str("point_size", &f.spoint_size)
      .Str("instrument_id", &f.SInstrumentId);
  if (!v.Load(pair, error)) return false;
  // The point size has to be known before the rates, since the shifts below are counted in points.
  // An unreadable size becomes 0, which cancels the shifts.
  f.point_size = ReadNumber(f.spoint_size).value_or(0);
  if (auto t = ServerTime(f.sdatetime)) {
    f.datetime = Date{*t};
    f.stime = platform::FormatDateTime("yyyymmddhhnnsszzz", *t, DravelLocale());
  } else {
    // The fallback has the same 17-digit layout as the format above, so stime keeps one form;
    // datetime is left as it was.
    f.stime = "20000101101010123";
  }
  // A rate that is no number leaves sell or buy as they were, and its text as received.
  if (auto s = ReadNumber(f.strate_sell)) {
    // With a received rate of 1.2050, a shift of 2 points and a point size of 0.0001, sell becomes
    // 1.2052. The text is then rebuilt from the shifted number so that the two agree.
    f.sell = *s + SellShiftPoints() * f.point_size;
    f.strate_sell = PairRateText(f.sell, f.sccy1, f.sccy2);
  }
  if (auto b = ReadNumber(f.strate_by)) {
    f.buy = *b + BuyShiftPoints() * f.point_size;
    f.strate_by = PairRateText(f.buy, f.sccy1, f.sccy2);
  }
  return true;
}

// Takes over texts only. The numbers sell and buy are filled by LoadOffers, which joins the offers
// of a pair into one model.
bool TDealingRatesModel::OpenOffer(pugi::xml_node offer, std::string* error) {
  TXMLValidatorList v;
  v.Str("offer_id", &f.soffer_id)
      .Str("ccy1", &f.sccy1)
      .Str("ccy2", &f.sccy2)
      .Str("sb", &f.ssb)
      .Str("rate", &f.SRate)
      .Str("time", &f.stime)
      .Str("feed_id", &f.sfeed_id)
      .Str("feed_change", &f.sfeed_change)
      .Str("point_size", &f.spoint_size);
  return v.Load(offer, error);
}

HRESULT TDealingRatesModel::OpenFromPairXML(IUnknown* node) {
  return LoadLocked(node, "DealingRates",
                    [&](pugi::xml_node n, std::string* error) { return OpenPair(n, error); });
}

HRESULT TDealingRatesModel::OpenFromXML(IUnknown* node) {
  return LoadLocked(node, "DealingRates",
                    [&](pugi::xml_node n, std::string* error) { return OpenOffer(n, error); });
}

// ---- TOfferModel

bool TOfferModel::OpenPair(pugi::xml_node pair, const std::string& nssb, std::string* error) {
  // One pair element describes two offers, so AddOffersOfPair calls this once for each side and
  // nssb chooses the rate to use.
  TXMLValidatorList v;
  v.Str("sort_order", &f.soffer_id)
      .Int("sort_order", &f.sort_order)
      .Str("ccy1", &f.sccy1)
      .Str("ccy2", &f.sccy2)
      .Str("buy_rate", &f.sbuyrate)
      .Str("sell_rate", &f.sselrate)
      .Str("point_size", &f.spoint_size);
  if (!v.Load(pair, error)) return false;
  // Both offers of a pair get the same offer_id, since it comes from sort_order. An unreadable
  // number leaves the previous identifier.
  if (auto id = ReadInt(f.soffer_id)) f.offer_id = *id;
  f.ssb = nssb;
  f.point_size = ReadNumber(f.spoint_size).value_or(0);
  // Every side other than "S" is treated as buy. As in the pair model, the shift is added to the
  // received rate, and an unreadable rate leaves Rate alone.
  if (nssb == "S") {
    if (auto s = ReadNumber(f.sselrate)) f.Rate = *s + SellShiftPoints() * f.point_size;
  } else if (auto b = ReadNumber(f.sbuyrate)) {
    f.Rate = *b + BuyShiftPoints() * f.point_size;
  }
  return true;
}

bool TOfferModel::OpenOffer(pugi::xml_node offer, std::string* error) {
  TXMLValidatorList v;
  v.Str("offer_id", &f.soffer_id)
      .Str("ccy1", &f.sccy1)
      .Str("ccy2", &f.sccy2)
      .Str("sb", &f.ssb)
      .Str("rate", &f.SRate)
      .Str("feed_id", &f.sfeed_id)
      .Str("feed_change", &f.sfeed_change)
      .Str("point_size", &f.spoint_size);
  if (!v.Load(offer, error)) return false;
  if (auto id = ReadInt(f.soffer_id)) f.offer_id = *id;
  // The rate of an offer element is taken as received, without the shift points that OpenPair
  // adds. The side is also as received; ApplyOffer turns it round afterwards.
  if (auto r = ReadNumber(f.SRate)) f.Rate = *r;
  return true;
}

// Brings a new quote into the offer and, through drm, into the matching side of its pair, so both
// show the same rate. The caller must hold the data lock, as SetRate does.
void TOfferModel::ApplyRate(const std::string& newRate, const std::string& newTime, double newDT) {
  std::optional<double> rate = ReadNumber(newRate);
  if (!rate) return;  // the last sound rate stays, in the offer and in its pair
  f.Rate = *rate;
  f.SRate = newRate;
  if (!drm) return;
  TDealingRatesModel::TFields& d = drm->f;
  bool sell = f.ssb == "S";
  // These references point into the pair's own fields, so the code below serves both sides and
  // writes straight to the model.
  double& side = sell ? d.sell : d.buy;
  std::int32_t& dir = sell ? d.sellDir : d.buyDir;
  // The comparison must come before side is overwritten. Going from 1.2050 to 1.2052 gives -0.0002
  // and direction 1; a difference within 1e-8 counts as no move and keeps the last direction.
  if (side - *rate > 1e-8)
    dir = -1;
  else if (side - *rate < -1e-8)
    dir = 1;
  side = *rate;
  // When no text can be made for the instrument, the pair keeps its earlier rate text although the
  // number has changed.
  if (auto text = RateTextForInstrument(*rate, f.InstrumentId))
    (sell ? d.strate_sell : d.strate_by) = *text;
  d.stime = newTime;
  d.datetime = Date{newDT};
}

HRESULT TOfferModel::get_DRM(ComPtr<IDealingRatesModel>* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  *value = drm;
  return S_OK;
}

HRESULT TOfferModel::put_DRM(IDealingRatesModel* value) {
  TDataGuard lk(DataLock());
  // Only a model of this library can be linked: the recalculation reads its fields directly.
  drm = ComPtr<TDealingRatesModel>(dynamic_cast<TDealingRatesModel*>(value));
  BumpDataEpoch();
  // An object of another class fails the cast, so the old link is dropped and E_INVALIDARG
  // returned. Passing null is a valid way to unlink and gives S_OK.
  return value && !drm ? E_INVALIDARG : S_OK;
}

HRESULT TOfferModel::OpenFromPairXML(IUnknown* node, const ComString& nssb) {
  return LoadLocked(node, "DealingRates", [&](pugi::xml_node n, std::string* error) {
    return OpenPair(n, nssb.str(), error);
  });
}

HRESULT TOfferModel::OpenFromXML(IUnknown* node) {
  return LoadLocked(node, "DealingRates",
                    [&](pugi::xml_node n, std::string* error) { return OpenOffer(n, error); });
}

HRESULT TOfferModel::SetRate(const ComString& newRate, const ComString& newTime, Date newDT) {
  TDataGuard lk(DataLock());
  ApplyRate(newRate.str(), newTime.str(), newDT.days);
  return S_OK;
}

// ---- TDealingRatesContainer

TDealingRatesModel* TDealingRatesContainer::ByCCY(std::string_view ccy1,
                                                  std::string_view ccy2) const {
  // The order of the currencies counts: a search for EUR/USD does not find USD/EUR. Among
  // duplicates the first in items wins. The result is a bare pointer owned by the list, so callers
  // keep the data lock until they have finished or hold a ComPtr.
  return byCCY_.Find(items, JoinKey(ccy1, ccy2), byCCY_.kFirst,
                     [](const TDealingRatesModel& m) { return JoinKey(m.f.sccy1, m.f.sccy2); });
}

// The identifier is compared as text. Models built by LoadOffers are given no instrument
// identifier, so they cannot be found by one.
TDealingRatesModel* TDealingRatesContainer::ByInstrId(std::string_view instr) const {
  return byInstrId_.Find(items, std::string(instr), byInstrId_.kFirst,
                         [](const TDealingRatesModel& m) { return m.f.SInstrumentId; });
}

// The two offers of a pair share one identifier; AddOffersOfPair appends the "S" side first, so
// that is the one found here.
TOfferModel* TDealingRatesContainer::OfferById(std::int32_t id) const {
  return offerById_.Find(offers, id, offerById_.kFirst,
                         [](const TOfferModel& o) { return o.f.offer_id; });
}

TOfferModel* TDealingRatesContainer::LastOffer(std::string_view ccy1, std::string_view ccy2,
                                               std::string_view ssb) const {
  // Takes the latest of several equal offers, unlike the first search in Offer.
  return lastOffer_.Find(
      offers, JoinKey(ccy1, ccy2, ssb), lastOffer_.kLast,
      [](const TOfferModel& o) { return JoinKey(o.f.sccy1, o.f.sccy2, o.f.ssb); });
}

TOfferModel* TDealingRatesContainer::Offer(std::string_view ccy1, std::string_view ccy2,
                                           std::string_view ssb) const {
  if (TOfferModel* o = firstOffer_.Find(
          offers, JoinKey(ccy1, ccy2, ssb), firstOffer_.kFirst,
          [](const TOfferModel& o) { return JoinKey(o.f.sccy1, o.f.sccy2, o.f.ssb); }))
    return o;
  // The reversed pair is tried with the same side, and its offer is returned unchanged: a caller
  // asking for USD/EUR may get the EUR/USD offer, whose rate still has to be inverted.
  return LastOffer(ccy2, ccy1, ssb);
}

// A pair element normally carries no offer_id: the two offers of a pair are numbered by its
// sort order. So an offer "exists already" when the list holds one of the same pair and side;
// that one is loaded again in place (the same object, so holders of it see the new rate) instead
// of a second offer of the same side being appended.
bool TDealingRatesContainer::AddOffersOfPair(pugi::xml_node pair, bool reuse, std::string* error) {
  // The currencies are read straight from the element because they are needed to find an existing
  // offer before anything is loaded into it.
  std::string ccy1 = pair.attribute("ccy1").value(), ccy2 = pair.attribute("ccy2").value();
  TInstrumentModel* instrument = MarketDataLocked().instruments->ByCur(ccy1, ccy2);
  for (const char* side : {"S", "B"}) {
    // LoadPairs passes reuse as false, since it has just emptied the lists; ParseOfferFromPair
    // passes true to update offers in place.
    ComPtr<TOfferModel> offer(reuse ? LastOffer(ccy1, ccy2, side) : nullptr);
    bool added = !offer;
    if (added) offer = platform::com::make<TOfferModel>();
    bool ok = offer->OpenPair(pair, side, error);
    offer->f.InstrumentId = instrument ? instrument->f.Id : -1;
    // A new offer is appended even when its load failed, but the failure then ends the loop, so a
    // bad "S" side means that "B" is not handled.
    if (added) offers.push_back(offer);
    if (!ok) return false;
  }
  return true;
}

TOfferModel* TDealingRatesContainer::ApplyOffer(pugi::xml_node element, std::string* error) {
  std::string id = element.attribute("offer_id").value();
  // The match is on the identifier text as received, so it also works for identifiers that are not
  // numbers.
  ComPtr<TOfferModel> offer(offerBySid_.Find(offers, id, offerBySid_.kLast,
                                             [](const TOfferModel& o) { return o.f.soffer_id; }));
  if (!offer) {
    offer = platform::com::make<TOfferModel>();
    offers.push_back(offer);
  }
  bool ok = offer->OpenOffer(element, error);
  // The server's side is the opposite of the client's: "S" becomes "B", and anything else becomes
  // "S". This must follow OpenOffer, which writes the received side into the field, and must
  // happen once per load, or the side would flip back.
  offer->f.ssb = offer->f.ssb == "S" ? "B" : "S";
  TInstrumentModel* instrument =
      MarketDataLocked().instruments->ByCur(offer->f.sccy1, offer->f.sccy2);
  offer->f.InstrumentId = instrument ? instrument->f.Id : -1;
  BumpDataEpoch();  // its pair and side may have changed
  // Null reports a failed load, yet the offer stays in the list. The returned pointer remains
  // valid because offers holds a reference.
  return ok ? offer.get() : nullptr;
}

void TDealingRatesContainer::LinkOffers() {
  BumpDataEpoch();
  // Run this only when items is complete, because the link is found by searching it. An offer
  // whose pair is not listed in the same currency order gets a null drm, and ApplyRate then
  // updates the offer alone.
  for (const auto& o : offers) o->drm = ComPtr<TDealingRatesModel>(ByCCY(o->f.sccy1, o->f.sccy2));
}

void TDealingRatesContainer::LoadPairs(pugi::xml_node pairs, std::vector<std::string>* log) {
  BumpDataEpoch();
  // The old content goes before the element name is checked, so an element with another name
  // leaves the container empty.
  Clear();
  if (std::string_view(pairs.name()) == "pairs") {
    for (pugi::xml_node pair : pairs.children("pair")) {
      std::string failure;
      // A pair that fails is logged and marks the container, but the loop continues, so one bad
      // element does not cost the others. The model below is added even if its load failed.
      if (!AddOffersOfPair(pair, false, &failure)) {
        error = true;
        log->push_back("dealing rates error: " + failure);
      }
      auto model = platform::com::make<TDealingRatesModel>();
      if (!model->OpenPair(pair, &failure)) {
        error = true;
        log->push_back("dealing rates error: " + failure);
      }
      items.push_back(model);
    }
  }
  LinkOffers();
}

void TDealingRatesContainer::LoadOffers(pugi::xml_node element, std::vector<std::string>* log) {
  BumpDataEpoch();
  Clear();
  // These models keep the side as the server sent it, while ApplyOffer turns the side round in its
  // own objects. The merge below relies on that difference.
  std::vector<ComPtr<TDealingRatesModel>> sources;
  for (pugi::xml_node child : element.children("offer")) {
    std::string failure;
    if (!ApplyOffer(child, &failure)) {
      error = true;
      log->push_back("dealing rates error: " + failure);
    }
    auto model = platform::com::make<TDealingRatesModel>();
    if (!model->OpenOffer(child, &failure)) {
      error = true;
      log->push_back("dealing rates error: " + failure);
    }
    sources.push_back(model);
  }
  for (const auto& source : sources) {
    const TDealingRatesModel::TFields& s = source->f;
    TDealingRatesModel* merged = nullptr;
    // The two offers of a pair end up in one model. Names are compared without regard to case or
    // outer spaces, so "eur" and "EUR " count as the same currency.
    for (const auto& m : items)
      if (TrimmedUpper(m->f.sccy1) == TrimmedUpper(s.sccy1) &&
          TrimmedUpper(m->f.sccy2) == TrimmedUpper(s.sccy2)) {
        merged = m.get();
        break;
      }
    if (!merged) {
      auto m = platform::com::make<TDealingRatesModel>();
      TDealingRatesModel::TFields& n = m->f;
      n.soffer_id = s.soffer_id;
      n.sccy1 = s.sccy1;
      n.sccy2 = s.sccy2;
      n.ssb = s.ssb;
      n.SRate = s.SRate;
      n.stime = s.stime;
      n.sneg = s.sneg;
      n.sfeed_id = s.sfeed_id;
      n.sfeed_change = s.sfeed_change;
      // A pair may be quoted on one side only; the text "0.0" makes the other side read as 0 in
      // the last pass, and Ratio takes 0 as no rate.
      n.strate_by = n.strate_sell = "0.0";
      items.push_back(m);
      merged = m.get();
    }
    // The offer's side is the client's opposite: a buy offer of the server is the sell rate.
    if (s.ssb != "S") {
      // For EUR/USD, a server offer "B" at 1.2050 sets sell to 1.2050, and an offer "S" at 1.2052
      // sets buy to 1.2052. A later offer of the same side replaces the earlier one.
      merged->f.strate_sell = s.SRate;
      if (auto v = ReadNumber(s.SRate)) merged->f.sell = *v;
    } else {
      merged->f.strate_by = s.SRate;
      if (auto v = ReadNumber(s.SRate)) merged->f.buy = *v;
    }
  }
  for (const auto& m : items) {
    // Takes the numbers from the final texts, including the "0.0" of a side that had no offer. A
    // text that is no number leaves the value alone.
    if (!m->f.strate_sell.empty())
      if (auto v = ReadNumber(m->f.strate_sell)) m->f.sell = *v;
    if (!m->f.strate_by.empty())
      if (auto v = ReadNumber(m->f.strate_by)) m->f.buy = *v;
  }
  LinkOffers();
}

void TDealingRatesContainer::Clear() {
  BumpDataEpoch();
  // Only the list's references are dropped; a model or offer still held by a host lives on, but no
  // longer belongs to the container.
  items.clear();
  offers.clear();
}

double TDealingRatesContainer::Ratio(std::string_view from, std::string_view to, bool sellSide,
                                     const std::string& defaultCurrency, int depth) const {
  // Gives the factor that turns an amount in `from` into `to`, with 0 meaning that no rate is
  // known. It tries the pair itself, then the reversed pair, then a detour through the default
  // currency.
  if (from == to) return 1;
  // A zero or broken rate converts nothing (0) rather than giving an infinity.
  auto inverse = [](double v) { return v != 0 && std::isfinite(v) ? 1 / v : 0.0; };
  if (const TDealingRatesModel* m = ByCCY(from, to)) {
    double v = sellSide ? m->f.sell : m->f.buy;
    return std::isfinite(v) ? v : 0;
  }
  // The reversed pair uses its opposite side. To get from USD to EUR on the sell side with EUR/USD
  // buy at 1.25, the factor is 1 / 1.25 = 0.8.
  if (const TDealingRatesModel* m = ByCCY(to, from))
    return inverse(sellSide ? m->f.buy : m->f.sell);
  // The depth check allows one detour only, so the recursion ends even when the default currency
  // has no rates.
  if (depth > 0 || defaultCurrency.empty() || defaultCurrency == from || defaultCurrency == to)
    return 0;
  // From GBP to JPY through USD, with 1.25 and 150, the factor is 187.5. If either half is unknown
  // its 0 makes the product 0.
  return Ratio(from, defaultCurrency, sellSide, defaultCurrency, depth + 1) *
         Ratio(defaultCurrency, to, sellSide, defaultCurrency, depth + 1);
}

double TDealingRatesContainer::ConversionRatio(std::string_view from, std::string_view to,
                                               double pl, std::int32_t accPlConversion) const {
  // A profit uses the sell side, and so does every amount when accPlConversion is not 0. A loss or
  // zero otherwise uses the buy side.
  bool sellSide = pl > 0 || accPlConversion != 0;
  if (from == to) return 1;
  // A listed pair is used even if its rate is 0: the empty default currency rules out a detour.
  // The setting is read only when neither direction is listed.
  if (ByCCY(from, to) || ByCCY(to, from)) return Ratio(from, to, sellSide, {}, 0);
  return Ratio(from, to, sellSide, SettingValue("DEFAULT_CURRENCY"), 0);
}

double TDealingRatesContainer::ConversionRatioWithCross(std::string_view from, std::string_view to,
                                                        double pl,
                                                        std::int32_t accPlConversion) const {
  double direct = ConversionRatio(from, to, pl, accPlConversion);
  if (direct != 0) return direct;
  // Pivots are tried in list order and the first with both halves known wins, which need not be
  // the best rate. A pivot equal to `from` or `to` drops out, because its other half is the direct
  // ratio already found to be 0.
  for (const auto& pivot : MarketDataLocked().currencies->items) {
    double a = ConversionRatio(from, pivot->f.Name, pl, accPlConversion);
    double b = ConversionRatio(pivot->f.Name, to, pl, accPlConversion);
    if (a != 0 && b != 0) return a * b;
  }
  return 0;
}

void TDealingRatesContainer::SetChangeNotification(
    std::function<void(TDealingRatesContainer*)> notify) {
  notify_.Set(std::move(notify));
}

// The loaders and AfterRefresh call this after their data work, outside any data lock taken in
// this class, so a receiver can read the container.
void TDealingRatesContainer::NotifyChange() {
  notify_.Call(this);
}

HRESULT TDealingRatesContainer::get_Error(bool* value) {
  return ComputeLocked(value, [&] { return error; });
}

HRESULT TDealingRatesContainer::put_Error(bool value) {
  TDataGuard lk(DataLock());
  error = value;
  return S_OK;
}

HRESULT TDealingRatesContainer::get_DealingRatesCount(std::int32_t* value) {
  return ComputeLocked(value, [&] { return static_cast<std::int32_t>(items.size()); });
}

HRESULT TDealingRatesContainer::get_DealingRatess(std::int32_t index,
                                                  ComPtr<IDealingRatesModel>* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  // Any index is refused when the list is empty. The reference is taken under the lock, so a
  // ClearAll on another thread cannot free the model in between.
  if (index < 0 || index >= static_cast<std::int32_t>(items.size())) return E_INVALIDARG;
  *value = items[index];
  return S_OK;
}

HRESULT TDealingRatesContainer::get_OfferCount(std::int32_t* value) {
  return ComputeLocked(value, [&] { return static_cast<std::int32_t>(offers.size()); });
}

HRESULT TDealingRatesContainer::get_Offers(std::int32_t index, ComPtr<IOfferModel>* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  if (index < 0 || index >= static_cast<std::int32_t>(offers.size())) return E_INVALIDARG;
  *value = offers[index];
  return S_OK;
}

HRESULT TDealingRatesContainer::ClearAll() {
  TDataGuard lk(DataLock());
  Clear();
  return S_OK;
}

HRESULT TDealingRatesContainer::GetDealingRatesModelByCCY(const ComString& ccy1,
                                                          const ComString& ccy2,
                                                          ComPtr<IDealingRatesModel>* value) {
  if (!value) return E_POINTER;
  // A pair that is not found gives null together with S_OK, so callers must test the pointer and
  // not only the result code.
  TDataGuard lk(DataLock());
  *value = ComPtr<IDealingRatesModel>(ByCCY(ccy1.str(), ccy2.str()));
  return S_OK;
}

HRESULT TDealingRatesContainer::OpenFromPairXML(IUnknown* node) {
  // A failed load returns before NotifyChange, so receivers hear only of loads that went through.
  if (HRESULT hr = LoadLogged(
          node, [&](pugi::xml_node n, std::vector<std::string>* log) { LoadPairs(n, log); });
      hr != S_OK)
    return hr;
  NotifyChange();
  return S_OK;
}

HRESULT TDealingRatesContainer::OpenFromXML(IUnknown* node) {
  if (HRESULT hr = LoadLogged(
          node, [&](pugi::xml_node n, std::vector<std::string>* log) { LoadOffers(n, log); });
      hr != S_OK)
    return hr;
  NotifyChange();
  return S_OK;
}

HRESULT TDealingRatesContainer::ParseOfferFromPair(IUnknown* node) {
  // Updates the two offers of one pair without a notification; after a series of such calls,
  // AfterRefresh announces the change once. The same holds for ParseOffer.
  return LoadLocked(node, "DealingRates", [&](pugi::xml_node n, std::string* error) {
    return AddOffersOfPair(n, true, error);
  });
}

HRESULT TDealingRatesContainer::ParseOffer(IUnknown* node) {
  // The returned pointer turns into a bool here, null meaning failure.
  return LoadLocked(node, "DealingRates",
                    [&](pugi::xml_node n, std::string* error) { return ApplyOffer(n, error); });
}

HRESULT TDealingRatesContainer::GetOfferById(std::int32_t id, ComPtr<IOfferModel>* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  *value = ComPtr<IOfferModel>(OfferById(id));
  return S_OK;
}

HRESULT TDealingRatesContainer::GetOffer(const ComString& sccy1, const ComString& sccy2,
                                         const ComString& ssb, ComPtr<IOfferModel>* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  *value = ComPtr<IOfferModel>(Offer(sccy1.str(), sccy2.str(), ssb.str()));
  return S_OK;
}

HRESULT TDealingRatesContainer::AfterRefresh() {
  NotifyChange();
  return S_OK;
}

HRESULT TDealingRatesContainer::GetDRMByInstrId(const ComString& instr,
                                                ComPtr<IDealingRatesModel>* value) {
  if (!value) return E_POINTER;
  TDataGuard lk(DataLock());
  *value = ComPtr<IDealingRatesModel>(ByInstrId(instr.str()));
  return S_OK;
}

HRESULT TDealingRatesContainer::GetCrossRecalcRates(const ComString& profCur,
                                                    const ComString& acctCur, double* crossRate1,
                                                    double* crossRate2) {
  if (!crossRate1 || !crossRate2) return E_POINTER;
  TDataGuard lk(DataLock());
  double buySlot = 0, sellSlot = 0;
  // Collects one rate per side for profit currency against account currency. With EUR and USD,
  // EUR/USD offers "B" at 1.2052 and "S" at 1.2050 give crossRate1 1.2052 and crossRate2 1.2050.
  for (const auto& o : offers) {
    bool buy = o->f.ssb == "B";
    double& slot = buy ? buySlot : sellSlot;
    const double other = buy ? sellSlot : buySlot;
    if (o->f.sccy1 == profCur.str() && o->f.sccy2 == acctCur.str()) {
      slot = o->f.Rate;
    } else if (o->f.sccy1 == acctCur.str() && o->f.sccy2 == profCur.str() && o->f.Rate != 0) {
      // An offer of the reversed pair is inverted but stays on its own side, unlike in Ratio,
      // which swaps the sides. A rate of 0 is passed over by the condition, which prevents a
      // division by zero.
      slot = 1 / o->f.Rate;
    } else {
      continue;
    }
    // The search stops once both sides have a rate. Until then, a later offer of the same side
    // replaces the earlier one.
    if (other != 0) break;
  }
  // A missing side borrows the rate of the other, so both results are 0 only when no usable offer
  // was found.
  if (buySlot == 0) buySlot = sellSlot;
  if (sellSlot == 0) sellSlot = buySlot;
  *crossRate1 = buySlot;
  *crossRate2 = sellSlot;
  return S_OK;
}

HRESULT TDealingRatesContainer::GetRateConvertionRatio(const ComString& fromSymbol,
                                                       const ComString& toSymbol, double pl,
                                                       std::int32_t accPlConversion,
                                                       double* value) {
  return ComputeLocked(value, [&] {
    return ConversionRatio(fromSymbol.str(), toSymbol.str(), pl, accPlConversion);
  });
}

HRESULT TDealingRatesContainer::GetRateConvertionRatioWithCross(const ComString& fromSymbol,
                                                                const ComString& toSymbol,
                                                                double pl,
                                                                std::int32_t accPlConversion,
                                                                double* value) {
  return ComputeLocked(value, [&] {
    return ConversionRatioWithCross(fromSymbol.str(), toSymbol.str(), pl, accPlConversion);
  });
}

}  // namespace dravel
