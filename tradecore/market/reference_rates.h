// The quote record of each instrument (TCurrencyReferenceRatesModel: last, high and low rates,
// lot size, point size, interest) and its container, loaded from the server's "pairs" element.
// Fields are guarded by DataLock().
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "tradecore/market/lookup_index.h"
#include "tradecore/market/market_interfaces.h"

namespace dravel {

class TCurrencyReferenceRatesModel final
    : public platform::com::Object<ICurrencyReferenceRatesModel> {
 public:
  struct TFields {
    DRAVEL_FIELDS_STRUCT(DRAVEL_REFERENCE_RATES_FIELDS)
  };
  TFields f;

  TCurrencyReferenceRatesModel();
  DRAVEL_FIELDS_IMPLEMENT(DRAVEL_REFERENCE_RATES_FIELDS)
  HRESULT OpenFromXML(IUnknown* node) override;
  HRESULT get_self(std::int32_t* value) override;
  HRESULT get_Currency1(ComString* value) override;
  HRESULT get_Currency2(ComString* value) override;
  HRESULT get_Id(ComString* value) override;
  HRESULT get_Time(ComString* value) override;
  HRESULT get_BID(double* value) override;
  HRESULT get_ASK(double* value) override;
  HRESULT get_Max(double* value) override;
  HRESULT get_Min(double* value) override;
  HRESULT get_IntBuy(double* value) override;
  HRESULT get_IntSell(double* value) override;

  // A "pair" element, under the data lock; false with *error on a missing attribute.
  bool Open(pugi::xml_node pair, std::string* error);

 private:
  void BeforeFieldGet() {}
  void OnFieldPut() { BumpDataEpoch(); }
  const std::int32_t self_;
};

class TCurrencyReferenceRatesContainer final
    : public platform::com::Object<ICurrencyReferenceRatesContainer> {
 public:
  TCurrencyReferenceRatesContainer();
  HRESULT get_Error(bool* value) override;
  HRESULT put_Error(bool value) override;
  HRESULT get_CurrencyReferenceRatesCount(std::int32_t* value) override;
  HRESULT get_CurrencyReferenceRatess(std::int32_t index,
                                      ComPtr<ICurrencyReferenceRatesModel>* value) override;
  HRESULT ClearAll() override;
  HRESULT RefreshList() override;
  HRESULT GetCurrencyReferenceRatesByCCY(const ComString& ccy1, const ComString& ccy2,
                                         ComPtr<ICurrencyReferenceRatesModel>* res) override;
  HRESULT GetCurrencyReferenceRatesById(std::int32_t instrumentId,
                                        ComPtr<ICurrencyReferenceRatesModel>* res) override;
  HRESULT GetCurrencyReferenceRatesByStr(const ComString& instrumentId,
                                         ComPtr<ICurrencyReferenceRatesModel>* res) override;
  HRESULT OpenFromXML(IUnknown* node) override;
  HRESULT AfterRefresh() override;
  HRESULT get_self(std::int32_t* value) override;
  HRESULT get_Events(ComPtr<IDispatch>* value) override;
  HRESULT put_Events(IDispatch* sink) override;

  // Under the data lock; null when nothing matches. Currencies compared exactly.
  TCurrencyReferenceRatesModel* ByCCY(std::string_view ccy1, std::string_view ccy2) const;
  TCurrencyReferenceRatesModel* ById(std::int32_t instrumentId) const;
  TCurrencyReferenceRatesModel* ByStr(std::string_view instrumentId) const;
  // The "pairs" element: the list made anew, one record per "pair".
  void Load(pugi::xml_node pairs, std::vector<std::string>* log);

  std::vector<ComPtr<TCurrencyReferenceRatesModel>> items;
  bool error = false;
  ComPtr<IDispatch> events;

 private:
  const std::int32_t self_;
  TLookupIndex<TCurrencyReferenceRatesModel> byCCY_, byStr_;
  TLookupIndex<TCurrencyReferenceRatesModel, std::int32_t> byId_;
};

// A number that no other object of the process gets (the `self` members).
std::int32_t NextSelfNumber();

}  // namespace dravel
