// The lookups one messages document needs over and over (a reply may carry a thousand rates),
// made on first use under the data lock and made again when records are added, removed or
// relinked meanwhile (the data epoch moves): per instrument identifier its quote record,
// instrument, dealing rates and two offers; per pair its open positions.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace dravel {

class TCurrencyReferenceRatesModel;
class TInstrumentModel;
class TDealingRatesModel;
class TOfferModel;
class TOpenPositionModel;

class TDocumentIndex {
 public:
  struct TInstrumentLinks {
    TCurrencyReferenceRatesModel* quote = nullptr;
    TInstrumentModel* instrument = nullptr;  // null when no instrument has the record's pair
    TDealingRatesModel* rates = nullptr;
    TOfferModel* sellOffer = nullptr;
    TOfferModel* buyOffer = nullptr;
  };

  // Under the data lock; null when no quote record has that identifier.
  const TInstrumentLinks* Instrument(std::int32_t id);
  // The open positions of a pair, in list order.
  const std::vector<TOpenPositionModel*>& Positions(const std::string& ccy1, const std::string& ccy2);
  // The trader's rate shifts in points, read once until a setting changes.
  double BuyShiftPoints();
  double SellShiftPoints();
  void SettingsChanged() { shiftsRead_ = false; }

 private:
  void Refresh();

  std::uint64_t epoch_ = 0;
  bool built_ = false;
  std::unordered_map<std::int32_t, TInstrumentLinks> instruments_;
  std::unordered_map<std::string, std::vector<TOpenPositionModel*>> positions_;
  std::vector<TOpenPositionModel*> none_;
  void ReadShifts();
  bool shiftsRead_ = false;
  double buyShift_ = 0, sellShift_ = 0;
};

}  // namespace dravel
