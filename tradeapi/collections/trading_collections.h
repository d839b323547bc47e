// The accounts, open positions and orders collections of the trading API (IAccounts, IPositions,
// IOrders) and their items (IAccount, IPosition, IOrder with its attached IConditionalOrder stop
// and limit): thin dispatch wrappers around Dravel's models, read afresh at every property read.
// Like the instruments, each list follows its container (made again when the count or the
// models change).
//
// Dispatch ids:
//   IAccounts  Items 1, ItemByID 2, Count 3
//   IAccount   Index 1, ID 2 (sacct_n), Status 3, GetClosedPositions 4, Balance 45, Owner 46,
//              OwnerID 47, Trader 48, UsedMargin 49, UsableMargin 50, NetPL 51, DefaultAmount 52,
//              Group 53, Currency 54, Premium 55, Commision 56, Equity 57, OpenTrade 58
//   IPositions Items 1, GetClosed 2, Count 3, ItemByID 4
//   IPosition  Index 1, Close 2, ID 3 (strade_n), CreateStopOrder 4, CreateLimitOrder 5,
//              CreateHedge 6, Account 48, Instrument 50, Amount 51, BuySell 52, OpenRate 53,
//              CloseRate 54, PL 57, GrossPL 58, Commision 59, Interest 60, NetPL 61, Time 62,
//              StopOrder 63, LimitOrder 64
//   IOrders    CreateOrder 1, Items 2, CreateOrderWithSL 3, Count 4, ItemByID 5
//   IConditionalOrder  Remove 1, Change 2, ID 39, Account 41, OrderType 42, Instrument 44,
//              BuySell 45, Rate 46, Hedge 49, Time 50, Amount 51, Duration 52
//   IOrder     adds CreateStopOrder 3, CreateLimitOrder 4, Index 5, StopOrder 38, LimitOrder 53
// The actions (close, remove, change, create) answer through the links' `act`; without it they
// answer NOT_IMPLEMENTED (27). The closed positions come through the links' `query`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "tradecore/accounts/account_interfaces.h"

namespace kestrix {

// What the items need of the API object: the account and instrument objects by identifier, and
// the actions ("Order.Remove", "Position.Close", "Orders.CreateOrder", ...: the item kind and
// member, the item's identifier and the member's arguments; an ERRORS value).
struct TTradingLinks {
  std::function<platform::com::ComPtr<platform::com::IDispatch>(const std::string& id)> account, instrument;
  std::function<std::int32_t(const char* action, const std::string& id, platform::com::Args args)> act;
  // The same for the members that answer a text ("Account.GetClosedPositions", "Positions.GetClosed").
  std::function<std::string(const char* query, const std::string& id, platform::com::Args args)> query;
};

// One collection: a list of item wrappers made from a container, in its order.
class TModelCollection final : public platform::com::Object<platform::com::IDispatch> {
 public:
  struct TLayout {
    const char* name;
    platform::com::DispId items, count, itemById;
    std::function<std::int32_t()> size;
    std::function<platform::com::ComPtr<platform::com::IUnknown>(std::int32_t)> model;
    // The item wrapper of a model at an index, and the identifier ItemByID compares.
    std::function<platform::com::ComPtr<platform::com::IDispatch>(platform::com::ComPtr<platform::com::IUnknown>, std::int32_t)> wrap;
    std::function<std::string(platform::com::IUnknown*)> id;
    std::vector<platform::com::DispatchTable::Member> extra;  // further members of the collection
  };
  explicit TModelCollection(TLayout layout);

  platform::com::HRESULT GetIDsOfNames(const std::string& name, platform::com::DispId* id) override;
  platform::com::HRESULT Invoke(platform::com::DispId id, platform::com::InvokeKind kind, platform::com::Args args,
                                platform::com::Variant* result) override;

  std::int32_t Count() { return layout_.size(); }
  platform::com::ComPtr<platform::com::IDispatch> Item(std::int32_t index);
  platform::com::ComPtr<platform::com::IDispatch> ItemByID(const std::string& id);
  void Refresh();

 private:
  void Sync();

  TLayout layout_;
  std::vector<platform::com::ComPtr<platform::com::IUnknown>> models_;
  std::vector<platform::com::ComPtr<platform::com::IDispatch>> items_;
  platform::com::DispatchTable table_;
};

platform::com::ComPtr<TModelCollection> MakeAccounts(dravel::ComPtr<dravel::IAccountContainer> accounts,
                                                     const TTradingLinks* links);
platform::com::ComPtr<TModelCollection> MakePositions(dravel::ComPtr<dravel::IOpenPositionContainer> positions,
                                                      const TTradingLinks* links);
platform::com::ComPtr<TModelCollection> MakeOrders(dravel::ComPtr<dravel::IOrderListContainer> orders,
                                                   const TTradingLinks* links);

}  // namespace kestrix
