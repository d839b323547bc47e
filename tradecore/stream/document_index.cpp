// The lookups of a messages document (see document_index.h).
#include "tradecore/stream/document_index.h"

#include "tradecore/accounts/account_data.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"

namespace dravel {

namespace {
// Joins quotes, instruments, dealing rates, offers and open positions into two hash maps, one by
// instrument identifier and one by currency pair, so that repeated lookups need no walk through
// the lists. Both lookups first go through Refresh, which rebuilds the maps when the data epoch
// has moved, so they run under the data lock. The maps hold borrowed pointers to the records. The
// rate shifts are cached apart from this and do not follow the epoch.
std::string PairKey(const std::string& ccy1, const std::string& ccy2) { return ccy1 + '/' + ccy2; }
}  // namespace

void TDocumentIndex::Refresh() {
  // A rebuild clears both maps, so a pointer or reference returned by an earlier lookup must not
  // be kept across a change of the records.
  if (built_ && epoch_ == DataEpoch()) return;
  built_ = true;
  epoch_ = DataEpoch();
  instruments_.clear();
  positions_.clear();
  const TMarketData& market = MarketDataLocked();
  std::unordered_map<std::string, TOfferModel*> offers;
  std::unordered_map<std::string, TDealingRatesModel*> rates;
  if (market.dealingRates)
    for (const auto& m : market.dealingRates->items)
      rates.emplace(PairKey(m->f.sccy1, m->f.sccy2), m.get());  // the first, as ByCCY finds it
  if (market.dealingRates)
    for (const auto& o : market.dealingRates->offers) {
      // The side is part of the key: EUR and USD give EUR/USDS for side "S" and EUR/USDB for
      // anything else.
      std::string key = PairKey(o->f.sccy1, o->f.sccy2) + (o->f.ssb == "S" ? "S" : "B");
      offers.emplace(std::move(key), o.get());  // the first of a pair and side, as Offer() finds it
    }
  if (market.referenceRates)
    for (const auto& q : market.referenceRates->items) {
      TInstrumentLinks l;
      l.quote = q.get();
      if (market.instruments) l.instrument = market.instruments->ById(q->f.InstrumentId);
      std::string key = PairKey(q->f.sccy1, q->f.sccy2);
      if (auto r = rates.find(key); r != rates.end()) l.rates = r->second;
      auto s = offers.find(key + "S");
      auto b = offers.find(key + "B");
      if (s != offers.end()) l.sellOffer = s->second;
      if (b != offers.end()) l.buyOffer = b->second;
      // The first quote of an identifier wins, and links that were not found stay null.
      instruments_.emplace(q->f.InstrumentId, l);
    }
  const TAccountData& accounts = AccountDataLocked();
  for (const auto& p : accounts.positions->items)
    positions_[PairKey(p->f.sccy1, p->f.sccy2)].push_back(p.get());
}

const TDocumentIndex::TInstrumentLinks* TDocumentIndex::Instrument(std::int32_t id) {
  Refresh();
  auto it = instruments_.find(id);
  return it == instruments_.end() ? nullptr : &it->second;
}

const std::vector<TOpenPositionModel*>& TDocumentIndex::Positions(const std::string& ccy1,
                                                                   const std::string& ccy2) {
  Refresh();
  auto it = positions_.find(PairKey(ccy1, ccy2));
  return it == positions_.end() ? none_ : it->second;
}

void TDocumentIndex::ReadShifts() {
  if (shiftsRead_) return;
  shiftsRead_ = true;
  // The qualifier matters: a plain BuyShiftPoints() would call the member, which finds shiftsRead_
  // already set and returns the old cached value.
  buyShift_ = dravel::BuyShiftPoints();
  sellShift_ = dravel::SellShiftPoints();
}

double TDocumentIndex::BuyShiftPoints() {
  ReadShifts();
  return buyShift_;
}

double TDocumentIndex::SellShiftPoints() {
  ReadShifts();
  return sellShift_;
}

}  // namespace dravel
