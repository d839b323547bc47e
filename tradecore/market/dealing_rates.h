// The dealing rates: per currency pair the tradable buy and sell rate (TDealingRatesModel), each
// side also kept as an offer (TOfferModel), and their container with the lookups and the
// conversion ratios that profit and loss in another currency use. Fields are guarded by
// DataLock().
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <string>
#include <vector>

#include "tradecore/market/lookup_index.h"
#include "tradecore/market/market_interfaces.h"
#include "tradecore/market/model_members.h"

namespace dravel {

class TDealingRatesModel final : public platform::com::Object<IDealingRatesModel> {
 public:
  struct TFields {
    DRAVEL_FIELDS_STRUCT(DRAVEL_DEALING_RATES_FIELDS)
  };
  TFields f;

  DRAVEL_FIELDS_IMPLEMENT(DRAVEL_DEALING_RATES_FIELDS)
  HRESULT AfterUpdate() override { return platform::com::S_OK; }
  HRESULT OpenFromPairXML(IUnknown* node) override;
  HRESULT OpenFromXML(IUnknown* node) override;

  // Under the data lock; false with *error on a missing attribute.
  bool OpenPair(pugi::xml_node pair, std::string* error);
  bool OpenOffer(pugi::xml_node offer, std::string* error);

 private:
  void BeforeFieldGet() {}
  void OnFieldPut() { BumpDataEpoch(); }
};

class TOfferModel final : public platform::com::Object<IOfferModel> {
 public:
  struct TFields {
    DRAVEL_FIELDS_STRUCT(DRAVEL_OFFER_FIELDS)
  };
  TFields f;
  ComPtr<TDealingRatesModel> drm;

  DRAVEL_FIELDS_IMPLEMENT(DRAVEL_OFFER_FIELDS)
  HRESULT get_DRM(ComPtr<IDealingRatesModel>* value) override;
  HRESULT put_DRM(IDealingRatesModel* value) override;
  HRESULT OpenFromPairXML(IUnknown* node, const ComString& nssb) override;
  HRESULT OpenFromXML(IUnknown* node) override;
  HRESULT SetRate(const ComString& newRate, const ComString& newTime, Date newDT) override;

  // Under the data lock.
  bool OpenPair(pugi::xml_node pair, const std::string& nssb, std::string* error);
  bool OpenOffer(pugi::xml_node offer, std::string* error);
  // A rate that is not a finite number changes neither the offer nor its model.
  void ApplyRate(const std::string& newRate, const std::string& newTime, double newDT);

 private:
  void BeforeFieldGet() {}
  void OnFieldPut() { BumpDataEpoch(); }
};

class TDealingRatesContainer final : public platform::com::Object<IDealingRatesContainer> {
 public:
  HRESULT get_Error(bool* value) override;
  HRESULT put_Error(bool value) override;
  HRESULT get_DealingRatesCount(std::int32_t* value) override;
  HRESULT get_DealingRatess(std::int32_t index, ComPtr<IDealingRatesModel>* value) override;
  HRESULT ClearAll() override;
  HRESULT GetDealingRatesModelByCCY(const ComString& ccy1, const ComString& ccy2,
                                    ComPtr<IDealingRatesModel>* value) override;
  HRESULT RefreshList() override { return platform::com::S_OK; }
  HRESULT OpenFromPairXML(IUnknown* node) override;
  HRESULT OpenFromXML(IUnknown* node) override;
  HRESULT ParseOfferFromPair(IUnknown* node) override;
  HRESULT ParseOffer(IUnknown* node) override;
  HRESULT GetOfferById(std::int32_t id, ComPtr<IOfferModel>* value) override;
  HRESULT GetOffer(const ComString& sccy1, const ComString& sccy2, const ComString& ssb,
                   ComPtr<IOfferModel>* value) override;
  HRESULT AfterRefresh() override;
  HRESULT GetDRMByInstrId(const ComString& instr, ComPtr<IDealingRatesModel>* value) override;
  HRESULT GetCrossRecalcRates(const ComString& profCur, const ComString& acctCur,
                              double* crossRate1, double* crossRate2) override;
  HRESULT GetRateConvertionRatio(const ComString& fromSymbol, const ComString& toSymbol, double pl,
                                 std::int32_t accPlConversion, double* value) override;
  HRESULT GetRateConvertionRatioWithCross(const ComString& fromSymbol, const ComString& toSymbol,
                                          double pl, std::int32_t accPlConversion,
                                          double* value) override;
  HRESULT get_OfferCount(std::int32_t* value) override;
  HRESULT get_Offers(std::int32_t index, ComPtr<IOfferModel>* value) override;

  // The in-process change notification, called (outside the data lock) after each load and by
  // AfterRefresh.
  void SetChangeNotification(std::function<void(TDealingRatesContainer*)> notify);
  void NotifyChange();

  // Under the data lock; null when nothing matches. Currencies compared exactly.
  TDealingRatesModel* ByCCY(std::string_view ccy1, std::string_view ccy2) const;
  TDealingRatesModel* ByInstrId(std::string_view instr) const;
  TOfferModel* OfferById(std::int32_t id) const;
  TOfferModel* Offer(std::string_view ccy1, std::string_view ccy2, std::string_view ssb) const;
  // The "pairs" element: both lists made anew, two offers and one model per pair. The loaders
  // leave the change notification to the caller, once the data lock is released.
  void LoadPairs(pugi::xml_node pairs, std::vector<std::string>* log);
  // An "offers" element.
  void LoadOffers(pugi::xml_node offers, std::vector<std::string>* log);
  // Two offers of a "pair" element; with `reuse`, offers of that pair and side already listed
  // are loaded again in place (see the .cpp).
  bool AddOffersOfPair(pugi::xml_node pair, bool reuse, std::string* error);
  TOfferModel* ApplyOffer(pugi::xml_node offer, std::string* error);
  // The ratio from one currency to another: pl > 0 or accPlConversion != 0 takes the sell side.
  // 0 when no pair leads there (directly, reversed or through "DEFAULT_CURRENCY").
  double ConversionRatio(std::string_view from, std::string_view to, double pl,
                         std::int32_t accPlConversion) const;
  double ConversionRatioWithCross(std::string_view from, std::string_view to, double pl,
                                  std::int32_t accPlConversion) const;
  void Clear();

  std::vector<ComPtr<TDealingRatesModel>> items;
  std::vector<ComPtr<TOfferModel>> offers;
  bool error = false;

 private:
  double Ratio(std::string_view from, std::string_view to, bool sellSide,
               const std::string& defaultCurrency, int depth) const;
  void LinkOffers();
  // The last offer of a pair and side (the one a pair loaded again takes).
  TOfferModel* LastOffer(std::string_view ccy1, std::string_view ccy2, std::string_view ssb) const;
  TChangeNotification<TDealingRatesContainer> notify_;
  TLookupIndex<TDealingRatesModel> byCCY_, byInstrId_;
  TLookupIndex<TOfferModel, std::int32_t> offerById_;
  TLookupIndex<TOfferModel> firstOffer_, lastOffer_, offerBySid_;
};

}  // namespace dravel
