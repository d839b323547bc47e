// The orders: TOrderListModel (one entry, stop or limit order) and TOrderListContainer with the
// lookups between orders and positions. Fields are guarded by DataLock(). Nothing of an order
// depends on rates, so a rate change leaves the orders alone.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "tradecore/accounts/account_interfaces.h"
#include "tradecore/market/lookup_index.h"
#include "tradecore/market/reference_rates.h"

namespace dravel {

class TAccountModel;

class TOrderListModel final : public platform::com::Object<IOrderListModel> {
 public:
  struct TFields {
    DRAVEL_FIELDS_STRUCT(DRAVEL_ORDER_FIELDS)
  };
  TFields f;
  ComPtr<TOrderListModel> stopModel, limitModel;

  TOrderListModel();
  DRAVEL_FIELDS_IMPLEMENT(DRAVEL_ORDER_FIELDS)
  HRESULT get_StopModel(ComPtr<IOrderListModel>* value) override;
  HRESULT put_StopModel(IOrderListModel* value) override;
  HRESULT get_LimitModel(ComPtr<IOrderListModel>* value) override;
  HRESULT put_LimitModel(IOrderListModel* value) override;
  HRESULT Assign_(IOrderListModel* model) override;
  HRESULT OpenFromXML(IUnknown* node) override;
  HRESULT CheckRateChange(double rate, bool* value) override;
  HRESULT get_Id(ComString* value) override;
  HRESULT get_AccountId(ComString* value) override;
  HRESULT get_Account(ComPtr<IAccountModel>* value) override;
  HRESULT get_OrderType(ComString* value) override;
  HRESULT get_InstumentId(ComString* value) override;
  HRESULT get_Instument(ComPtr<ICurrencyReferenceRatesModel>* value) override;
  HRESULT get_BuySell(bool* value) override;
  HRESULT get_Rate(double* value) override;
  HRESULT get_Stop(double* value) override;
  HRESULT get_Limit(double* value) override;
  HRESULT get_Hedge(ComString* value) override;
  HRESULT get_Time(Date* value) override;
  HRESULT get_LotSize(double* value) override;
  HRESULT get_Duration(bool* value) override;
  HRESULT get_StopOrder(ComPtr<IOrderListModel>* value) override;
  HRESULT get_LimitOrder(ComPtr<IOrderListModel>* value) override;

  // Under the data lock: an "order" element; false with *error on a missing attribute.
  bool Open(pugi::xml_node order, std::string* error);
  bool CheckRate(double rate) const;
  // The label as the loader and the recalculation make it.
  void MakeLabel();

 private:
  void BeforeFieldGet() {}
  void OnFieldPut() { BumpDataEpoch(); }
};

class TOrderListContainer final : public platform::com::Object<IOrderListContainer> {
 public:
  HRESULT get_List(std::intptr_t* value) override;
  HRESULT get_Count(std::int32_t* value) override;
  HRESULT get_Orders(std::int32_t index, ComPtr<IOrderListModel>* value) override;
  HRESULT put_Orders(std::int32_t index, IOrderListModel* value) override;
  HRESULT ClearAll() override;
  HRESULT GetStopFor(const ComString& sid, ComPtr<IOrderListModel>* value) override;
  HRESULT GetLossFor(const ComString& sid, ComPtr<IOrderListModel>* value) override;
  HRESULT GetOrderById(const ComString& id, ComPtr<IOrderListModel>* value) override;
  HRESULT GetStopForOrder(const ComString& sid, ComPtr<IOrderListModel>* value) override;
  HRESULT GetLossForOrder(const ComString& sid, ComPtr<IOrderListModel>* value) override;
  HRESULT RemoveOrder(const ComString& id) override;
  HRESULT OpenFromXML(IUnknown* node) override;
  HRESULT ReCalculate() override;
  HRESULT AfterRefresh() override;
  HRESULT ApplyStateL(TOrderList* target, std::int32_t instrId) override;
  HRESULT ApplyStateLSLAcc(TOrderList* target, std::int32_t instrId,
                           const ComString& sacctId) override;
  HRESULT get_Events(ComPtr<IDispatch>* value) override;
  HRESULT put_Events(IDispatch* sink) override;

  // Under the data lock; each the last matching order, or null.
  TOrderListModel* StopFor(std::string_view tradeId) const;  // kind "S" of a position
  TOrderListModel* LossFor(std::string_view tradeId) const;  // kind "L" of a position
  TOrderListModel* StopForOrder(std::string_view orderId) const;
  TOrderListModel* LossForOrder(std::string_view orderId) const;
  TOrderListModel* ById(std::string_view orderId) const;
  // The "orders" element: orders kept by identifier, those no longer sent removed.
  void Load(pugi::xml_node orders, std::vector<std::string>* log);
  void Recalculate();
  void Remove(std::string_view orderId);

  std::vector<ComPtr<TOrderListModel>> items;
  ComPtr<IDispatch> events;

 private:
  TLookupIndex<TOrderListModel> byTrade_, byEntry_, byId_;
};

}  // namespace dravel
