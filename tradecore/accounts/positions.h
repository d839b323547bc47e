// The open positions: TOpenPositionModel (one trade with its live profit and loss) and
// TOpenPositionContainer, loaded from the server's "trades" element and recalculated after every
// change of rates. A position keeps the records it depends on (account, quote record, dealing
// rates, stop and limit, the conversion to the account currency) until any list or setting
// changes, so a rate change walks no list and formats no text; the display texts are made when
// first read. Fields are guarded by DataLock().
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "tradecore/accounts/account_interfaces.h"
#include "tradecore/market/dealing_rates.h"
#include "tradecore/market/lookup_index.h"
#include "tradecore/market/reference_rates.h"

namespace dravel {

class TAccountModel;
class TOrderListModel;

// The ratio from a currency to another, resolved once: identity, a pair read directly or
// reversed, or two such legs through "DEFAULT_CURRENCY"; none gives 0.
struct TConversionPlan {
  struct TLeg {
    const TDealingRatesModel* model = nullptr;  // null with `identity`: ratio 1; else 0
    bool reversed = false;
    bool identity = false;
  };
  TLeg first, second;
  bool twoLegs = false;
  // The same value as TDealingRatesContainer::ConversionRatio for this pair of currencies.
  double Ratio(bool sellSide) const;
};
TConversionPlan PlanConversion(const TDealingRatesContainer& rates, std::string_view from,
                               std::string_view to);

// The epoch of cached links: moves with any change of record keys or of a setting, and with the
// number of records in any list a position links to (so records added are found). Under the lock.
std::uint64_t LinkEpoch();

class TOpenPositionModel final : public platform::com::Object<IOpenPositionModel> {
 public:
  struct TFields {
    DRAVEL_FIELDS_STRUCT(DRAVEL_POSITION_FIELDS)
  };
  TFields f;
  ComPtr<TOrderListModel> stopModel, limitModel;

  TOpenPositionModel();
  DRAVEL_FIELDS_IMPLEMENT(DRAVEL_POSITION_FIELDS)
  HRESULT get_StopModel(ComPtr<IOrderListModel>* value) override;
  HRESULT put_StopModel(IOrderListModel* value) override;
  HRESULT get_LimitModel(ComPtr<IOrderListModel>* value) override;
  HRESULT put_LimitModel(IOrderListModel* value) override;
  HRESULT Assign_(IOpenPositionModel* model) override;
  HRESULT OpenFromXML(IUnknown* node) override;
  HRESULT get_Id(ComString* value) override;
  HRESULT get_AccountId(ComString* value) override;
  HRESULT get_Account(ComPtr<IAccountModel>* value) override;
  HRESULT get_InstrumentId(ComString* value) override;
  HRESULT get_Instrument(ComPtr<ICurrencyReferenceRatesModel>* value) override;
  HRESULT get_LotSize(double* value) override;
  HRESULT get_BuySell(bool* value) override;
  HRESULT get_OpenRate(double* value) override;
  HRESULT get_CloseRate(double* value) override;
  HRESULT get_Stop(double* value) override;
  HRESULT get_Limit(double* value) override;
  HRESULT get_pl(double* value) override;
  HRESULT get_GrossPL(double* value) override;
  HRESULT get_Commision(double* value) override;
  HRESULT get_Interest(double* value) override;
  HRESULT get_NetPL(double* value) override;
  HRESULT get_Time(Date* value) override;
  HRESULT get_StopOrder(ComPtr<IOrderListModel>* value) override;
  HRESULT get_LimitOrder(ComPtr<IOrderListModel>* value) override;

  // Under the data lock: the attributes of a "trade" element; false with *error when one is
  // missing.
  bool Open(pugi::xml_node trade, std::string* error);
  // The numbers of a position: close rate, lots, points and money. False when the position's
  // account or quote record is unknown or a value is not sound (the figures then stay).
  bool Recalculate();
  bool Recalculate(std::uint64_t linkEpoch);  // with LinkEpoch() of this pass
  // Makes the display texts of the last recalculation (done by every text getter).
  void FormatTexts();

  // The records this position depends on, valid while `epoch` is the current link epoch.
  struct TLinks {
    std::uint64_t epoch = 0;
    TAccountModel* account = nullptr;
    const TCurrencyReferenceRatesModel* quote = nullptr;
    const TDealingRatesModel* rates = nullptr;
    TConversionPlan conversion;
    std::int32_t plConversion = 0;  // "ACCOUNT_PL_CONVERSION_RATE" of the account
    double closeScale = 0;          // 10^AfterPoint of the instrument; 0 without one
    int afterPoint = -1;            // decimals of the pair's rates; -1 without an instrument
    int amountDecimals = 2;         // decimals of amounts in the account currency
    bool buy = true;                // the side ("B" or anything but "S")
    double sign = 0;                // s of the result: -1 for a buy in the contract currency
  };
  TLinks links;

 private:
  void OnFieldPut();
  void BeforeFieldGet();
  void Link(std::uint64_t linkEpoch);
  bool textsStale_ = false;
  bool hasClose_ = false, hasFigures_ = false;  // what a recalculation has computed
  double textsOfTime_ = -1;                     // the open time the date texts were made of
};

class TOpenPositionContainer final : public platform::com::Object<IOpenPositionContainer> {
 public:
  HRESULT get_OpenPositionCount(std::int32_t* value) override;
  HRESULT get_OpenPositions(std::int32_t index, ComPtr<IOpenPositionModel>* value) override;
  HRESULT get_InstrumentId(std::int32_t* value) override;
  HRESULT put_InstrumentId(std::int32_t value) override;
  HRESULT get_VarName(ComString* value) override;
  HRESULT put_VarName(const ComString& value) override;
  HRESULT Remove(IOpenPositionModel* model) override;
  HRESULT ApplyStateL(TOpenPositionList* target, std::int32_t instrId) override;
  HRESULT get_LList(std::intptr_t* value) override;
  HRESULT ApplyStateLAcc(TOpenPositionList* target, std::int32_t instrId,
                         const ComString& sacctId) override;
  HRESULT ApplyStateLSAcc(TOpenPositionList* target, std::int32_t instrId) override;
  HRESULT GetOpenPositionByID(const ComString& id, ComPtr<IOpenPositionModel>* res) override;
  HRESULT isMyModel(IOpenPositionModel* model, bool* res) override;
  HRESULT GetOpenPositionByN(const ComString& n, ComPtr<IOpenPositionModel>* res) override;
  HRESULT RemoveOpenPosition(const ComString& id) override;
  HRESULT OpenFromXML(IUnknown* node) override;
  HRESULT ReCalculate() override;
  HRESULT AfterRefresh() override;
  HRESULT GetLotCntForAcc(const ComString& sacctId, const ComString& sccy1, const ComString& sccy2,
                          const ComString& ssb, double* concur, double* mismatch) override;
  HRESULT GetLotCntForPos(IOpenPositionModel* position, double* concur, double* mismatch) override;
  HRESULT SetFunctions(std::int32_t, std::int32_t, std::int32_t) override {
    return platform::com::S_OK;
  }
  HRESULT Add(IOpenPositionModel* position) override;
  HRESULT ClearAll() override;
  HRESULT get_Events(ComPtr<IDispatch>* value) override;
  HRESULT put_Events(IDispatch* sink) override;

  // Under the data lock.
  TOpenPositionModel* ById(std::string_view tradeId) const;  // the last match
  TOpenPositionModel* ByN(std::string_view tradeN) const;
  // The "trades" element: positions kept by trade id (the same objects), those no longer sent
  // removed, unknown pairs skipped with a line in *log; then recalculated.
  void Load(pugi::xml_node trades, std::vector<std::string>* log);
  void Recalculate();
  void LotCount(std::string_view acct, std::string_view ccy1, std::string_view ccy2,
                std::string_view ssb, double* concur, double* mismatch) const;

  std::vector<ComPtr<TOpenPositionModel>> items;
  std::int32_t instrumentId = 0;
  std::string varName = "no name";
  ComPtr<IDispatch> events;

 private:
  TLookupIndex<TOpenPositionModel> byId_, byN_;
};

}  // namespace dravel
