// The instruments of the trading server and the currencies they are made of: TInstrumentModel
// (identifier, pair name, point size and decimals, plausibility bounds), TInstrumentContainer,
// TCurrency and TCurrencyList. Fields are guarded by DataLock(); code inside the library reads
// and writes `f` directly while holding it.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "tradecore/market/lookup_index.h"
#include "tradecore/market/market_interfaces.h"

namespace dravel {

class TInstrumentModel final : public platform::com::Object<IInstrumentModel> {
 public:
  struct TFields {
    DRAVEL_FIELDS_STRUCT(DRAVEL_INSTRUMENT_FIELDS)
    std::string Rate, description;
  };
  TFields f;

  DRAVEL_FIELDS_IMPLEMENT(DRAVEL_INSTRUMENT_FIELDS)
  HRESULT get_Rate(ComString* value) override;
  HRESULT put_Rate(const ComString& value) override;
  HRESULT get_Currency1(ComString* value) override;
  HRESULT get_Currency2(ComString* value) override;
  HRESULT OpenFromXML(IUnknown* node) override;
  HRESULT LoadFromPair(IUnknown* rootNode) override;
  HRESULT CheckRateForBound(double rate, bool* res) override;

  // Under the data lock. False with *error on a missing attribute.
  bool Open(pugi::xml_node node, std::string* error);
  bool LoadPair(pugi::xml_node pair, std::string* error);
  // The Rate put: one of the twelve point size texts sets Rate and AfterPoint.
  void SetRate(const std::string& text);
  std::string Currency1() const;
  std::string Currency2() const;

 private:
  void BeforeFieldGet() {}
  void OnFieldPut() { BumpDataEpoch(); }
};

class TCurrency final : public platform::com::Object<ICurrency> {
 public:
  struct TFields {
    DRAVEL_FIELDS_STRUCT(DRAVEL_CURRENCY_FIELDS)
  };
  TFields f;
  DRAVEL_FIELDS_IMPLEMENT(DRAVEL_CURRENCY_FIELDS)

 private:
  void BeforeFieldGet() {}
  void OnFieldPut() {}
};

class TCurrencyList final : public platform::com::Object<ICurrencyList> {
 public:
  HRESULT get_Count(std::int32_t* value) override;
  HRESULT get_Items(std::int32_t index, ComPtr<ICurrency>* value) override;
  HRESULT ClearAll() override;
  HRESULT RefreshList() override;
  HRESULT AddNew(const ComString& name, ComPtr<ICurrency>* res) override;
  HRESULT IsExists(const ComString& name, bool* res) override;
  HRESULT GetCurrency(const ComString& name, ComPtr<ICurrency>* res) override;

  // Under the data lock.
  ComPtr<TCurrency> Add(const std::string& name);
  // The last currency of exactly that name, or null.
  TCurrency* Find(const std::string& name) const;
  // Appends the currencies of the process's instruments that are not in the list yet.
  void Refresh();
  std::vector<ComPtr<TCurrency>> items;

 private:
  TLookupIndex<TCurrency> byName_;
};

class TInstrumentContainer final : public platform::com::Object<IInstrumentContainer> {
 public:
  HRESULT get_InstrumentCount(std::int32_t* value) override;
  HRESULT get_Instruments(std::int32_t index, ComPtr<IInstrumentModel>* value) override;
  HRESULT GetInstrumentById(std::int32_t id, ComPtr<IInstrumentModel>* value) override;
  HRESULT GetInstrumentByCur(const ComString& cur1, const ComString& cur2,
                             ComPtr<IInstrumentModel>* value) override;
  HRESULT GetIdByName(const ComString& name, std::int32_t* value) override;
  HRESULT ClearAll() override;
  HRESULT LoadFromPair(IUnknown* rootNode) override;
  HRESULT get_Error(bool* value) override;
  HRESULT put_Error(bool value) override;
  HRESULT get_Ready(bool* value) override;
  HRESULT put_Ready(bool value) override;

  // Under the data lock; null when nothing matches.
  TInstrumentModel* ById(std::int32_t id) const;
  // Currencies compared ignoring case.
  TInstrumentModel* ByCur(std::string_view cur1, std::string_view cur2) const;
  std::int32_t IdByName(std::string_view name) const;
  // A "pairs" element: each "pair" child appended as a new instrument, then the process's
  // currency list refreshed. A pair that fails to load is left out with a line in *log and the
  // flag Error set.
  void LoadPairs(pugi::xml_node pairs, std::vector<std::string>* log);
  void Clear();

  std::vector<ComPtr<TInstrumentModel>> items;
  bool error = false, ready = false;

 private:
  TLookupIndex<TInstrumentModel, std::int32_t> byId_;
  TLookupIndex<TInstrumentModel> byCur_, byName_;
};

}  // namespace dravel
