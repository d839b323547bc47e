// The component interfaces of Dravel's account data: accounts with balances and margins, open
// positions with their live profit and loss, orders (entry orders and the stops and limits of
// orders and positions), and the per-account table of default amount and group. Nodes are
// platform::xml::IXmlNode objects passed as IUnknown; events reach the caller's IDispatch sink by
// dispatch id.
#pragma once

#include <cstdint>
#include <vector>

#include "tradecore/market/market_interfaces.h"

namespace dravel {

// Defines the contract between the account data and its callers: class and interface identifiers,
// event numbers, and abstract interfaces for a model and a container of orders, positions and
// accounts. A container hands out models by index or id, and the models lead on to one another,
// from an order or position to its account, instrument, stop and limit. Results come back through
// out-parameters and the HRESULT tells success. The data fields of a model are listed in a macro,
// which keeps their names and types in one place.
inline constexpr Guid CLSID_OpenPositionModel = guid("{0B88BB60-A5AE-4782-B76E-312C6755E443}");
inline constexpr Guid CLSID_OpenPositionContainer = guid("{D41541B6-D336-42DB-81A4-880EA2131F03}");
// The events interfaces have an identifier but no C++ struct, because a sink is a plain IDispatch
// that is told apart by the dispatch ids below.
inline constexpr Guid IID_IOpenPositionContainerEvents =
    guid("{BEC03EC6-750C-4160-8488-351056629CC5}");
inline constexpr Guid CLSID_AccountModel = guid("{FB2F5342-5DEB-4A1B-8A91-9E68D95ED32B}");
inline constexpr Guid CLSID_AccountContainer = guid("{6F695613-5E68-4E14-95A2-962653D87E32}");
inline constexpr Guid IID_IAccountContainerEvents = guid("{6C50AAAE-84F0-4DD3-B6BA-2A8DCF8AD943}");
inline constexpr Guid CLSID_AccountTRGroupContainer =
    guid("{59370AC3-A71B-46E7-BCE8-C38344C83638}");
inline constexpr Guid CLSID_OrderListModel = guid("{B5E841E0-E7B7-4894-9CD4-24F3772DDDFD}");
inline constexpr Guid CLSID_OrderListContainer = guid("{8D78DFA5-FD7E-4A54-B07C-644D0B526955}");
inline constexpr Guid IID_IOrderListContainerEvents =
    guid("{192A9171-25E5-431F-952B-E2B46331B470}");

// Dispatch ids of the events.
enum : std::int32_t {
  // The values are written out and 4 is not used, so letting the compiler count them would change
  // the number a sink receives for kOnPositionChange.
  kOnChanged = 1,
  kOnChanged2 = 2,
  kOnPositionsChange = 3,
  kOnPositionChange = 5,
};
// Account and order events reuse the numbers 1 and 2, so an id has meaning only together with the
// container that raised it: 1 is kOnChanged from positions, kOnAccountChange from accounts and
// kOnOrderChange from orders. One sink object serving several containers could not tell them apart
// by id.
enum : std::int32_t { kOnAccountChange = 1, kOnAccountsChange = 2 };
enum : std::int32_t { kOnOrderChange = 1, kOnOrdersChange = 2 };

// The interfaces refer to each other in a circle, for instance an order to its account, which is
// defined further down, so the names have to be known first.
struct IAccountModel;
struct IOrderListModel;
struct IOpenPositionModel;

// A caller's list that ApplyStateL... keeps in step with a container (inside one process).
using TOpenPositionList = std::vector<ComPtr<IOpenPositionModel>>;
using TOrderList = std::vector<ComPtr<IOrderListModel>>;

// Each entry gives a kind and a field name, and the interface below expands the list into
// accessors named after the fields. Callers find virtual methods by position, so adding, removing
// or moving an entry means rebuilding everything that uses the interface. A renamed field renames
// its accessors as well.
#define DRAVEL_ORDER_FIELDS(X)                                                             \
  X(Text, sorder_id)                                                                       \
  X(Text, sacct_id)                                                                        \
  X(Text, sccy1)                                                                           \
  X(Text, sccy2) X(Text, samount) X(Text, ssb) X(Text, SRate) X(Text, stime) X(Text, sneg) \
      X(Text, scond_type) X(Text, strade_id) X(Text, scond_meet_flg) X(Text, sowner)       \
          X(Text, sJavaMSec) X(Text, sorder_n) X(Text, sexecution) X(Text, sduration)      \
              X(Text, sif_executed_order_id) X(Text, soco_order_id) X(Bool, IsExists)      \
                  X(I32, InstrumentId) X(F64, OpenValue) X(DT, OpenTime) X(Text, sftime)   \
                      X(Text, sStop) X(Text, sLimit) X(F64, Lot) X(Text, sLot)             \
                          X(I32, MarketDirection) X(Text, OrderLabel) X(Text, OrderHint)   \
                              X(F64, amount)

// One order: an entry order ("ES" entry stop, "EL" entry limit), a stop ("S") or limit ("L") of
// an order or a position, or an initial order ("I", "C").
struct IOrderListModel : IUnknown {
  // Querying for an interface compares this value, so it stands for the exact set and order of
  // methods below; a changed method set under the same value would let an old caller call the
  // wrong slot.
  static constexpr Guid kIid = guid("{6208616B-9E31-4078-9C8E-3596A1AB20E5}");
  using Base = IUnknown;
  // The field accessors are declared before the methods that follow, so a longer field list shifts
  // the position of those methods too.
  DRAVEL_FIELDS_DECLARE(DRAVEL_ORDER_FIELDS)
  virtual HRESULT get_StopModel(ComPtr<IOrderListModel>* value) = 0;
  // Interfaces go in as raw pointers, for which the caller holds a reference during the call, and
  // come out in a ComPtr, which owns its own reference.
  virtual HRESULT put_StopModel(IOrderListModel* value) = 0;
  virtual HRESULT get_LimitModel(ComPtr<IOrderListModel>* value) = 0;
  virtual HRESULT put_LimitModel(IOrderListModel* value) = 0;
  virtual HRESULT Assign_(IOrderListModel* model) = 0;
  virtual HRESULT OpenFromXML(IUnknown* node) = 0;
  // Whether the order may move to `rate` given the market and the attached stop and limit.
  virtual HRESULT CheckRateChange(double rate, bool* value) = 0;
  virtual HRESULT get_Id(ComString* value) = 0;
  virtual HRESULT get_AccountId(ComString* value) = 0;
  virtual HRESULT get_Account(ComPtr<IAccountModel>* value) = 0;
  virtual HRESULT get_OrderType(ComString* value) = 0;
  // Gives the instrument as text. The spelling without the r matters: the field list already has
  // InstrumentId, a 32-bit number, and the two accessors differ by that letter alone.
  virtual HRESULT get_InstumentId(ComString* value) = 0;
  virtual HRESULT get_Instument(ComPtr<ICurrencyReferenceRatesModel>* value) = 0;
  virtual HRESULT get_BuySell(bool* value) = 0;
  virtual HRESULT get_Rate(double* value) = 0;
  virtual HRESULT get_Stop(double* value) = 0;
  virtual HRESULT get_Limit(double* value) = 0;
  virtual HRESULT get_Hedge(ComString* value) = 0;
  virtual HRESULT get_Time(Date* value) = 0;
  virtual HRESULT get_LotSize(double* value) = 0;
  virtual HRESULT get_Duration(bool* value) = 0;
  virtual HRESULT get_StopOrder(ComPtr<IOrderListModel>* value) = 0;
  virtual HRESULT get_LimitOrder(ComPtr<IOrderListModel>* value) = 0;

 protected:
  // Protected and not virtual, so deleting through an interface pointer does not compile; an
  // object ends when its last reference is released.
  ~IOrderListModel() = default;
};

struct IOrderListContainer : IUnknown {
  static constexpr Guid kIid = guid("{AB258DBE-4BE5-4CF0-B2AB-BA31240FC4C8}");
  using Base = IUnknown;
  // The identity of the container's own list.
  virtual HRESULT get_List(std::intptr_t* value) = 0;
  virtual HRESULT get_Count(std::int32_t* value) = 0;
  virtual HRESULT get_Orders(std::int32_t index, ComPtr<IOrderListModel>* value) = 0;
  virtual HRESULT put_Orders(std::int32_t index, IOrderListModel* value) = 0;
  virtual HRESULT ClearAll() = 0;
  virtual HRESULT GetStopFor(const ComString& sid, ComPtr<IOrderListModel>* value) = 0;
  virtual HRESULT GetLossFor(const ComString& sid, ComPtr<IOrderListModel>* value) = 0;
  virtual HRESULT GetOrderById(const ComString& id, ComPtr<IOrderListModel>* value) = 0;
  virtual HRESULT GetStopForOrder(const ComString& sid, ComPtr<IOrderListModel>* value) = 0;
  virtual HRESULT GetLossForOrder(const ComString& sid, ComPtr<IOrderListModel>* value) = 0;
  virtual HRESULT RemoveOrder(const ComString& id) = 0;
  virtual HRESULT OpenFromXML(IUnknown* node) = 0;
  virtual HRESULT ReCalculate() = 0;
  virtual HRESULT AfterRefresh() = 0;
  // The target is a C++ vector passed by address, so caller and container must be built with the
  // same standard library and matching settings.
  virtual HRESULT ApplyStateL(TOrderList* target, std::int32_t instrId) = 0;
  virtual HRESULT ApplyStateLSLAcc(TOrderList* target, std::int32_t instrId,
                                   const ComString& sacctId) = 0;
  virtual HRESULT get_Events(ComPtr<IDispatch>* value) = 0;
  virtual HRESULT put_Events(IDispatch* sink) = 0;

 protected:
  ~IOrderListContainer() = default;
};

// Several names end in an underscore (CloseRate_, GrossPL_, InstrumentId_, Interest_, NetPL_, pl_)
// because the interface below declares getters under the plain names; without it get_NetPL, for
// one, would be declared twice. Some quantities appear both as a number and as text, such as
// NetPL_ and sNetPL.
#define DRAVEL_POSITION_FIELDS(X)                                                                  \
  X(Text, sacct_id)                                                                                \
  X(Text, strade_id)                                                                               \
  X(Text, sccy1)                                                                                   \
  X(Text, sccy2) X(Text, scomm) X(Text, sInterest) X(Text, sopen_rate) X(Text, sopen_time)         \
      X(Text, sowner) X(Text, ssb) X(Text, strade_n) X(Text, sclose) X(Text, sAcctN)               \
          X(Text, sLimit) X(Text, sStop) X(F64, amount) X(F64, amountK) X(F64, CloseRate_)         \
              X(F64, comm) X(F64, GrossPL_) X(I32, InstrumentId_) X(F64, Interest_)                \
                  X(Bool, isNull) X(F64, Lot) X(F64, NetPL_) X(DT, OpenTime) X(F64, OpenValue)     \
                      X(F64, pl_) X(Text, sAcctCur) X(Text, sGrossPL) X(Text, sNetPL) X(Text, sPL) \
                          X(Text, stime) X(Bool, IsExists) X(I32, MarketDirection)                 \
                              X(Text, PositionHint) X(Text, PositionLabel) X(Text, sFinalClose)    \
                                  X(Text, sOpenDTDate) X(Text, sOpenDTTime) X(Text, samount)

// One open trade with its live result.
struct IOpenPositionModel : IUnknown {
  static constexpr Guid kIid = guid("{4C061ABB-C91C-4877-A6E0-9952538014AB}");
  using Base = IUnknown;
  DRAVEL_FIELDS_DECLARE(DRAVEL_POSITION_FIELDS)
  virtual HRESULT get_StopModel(ComPtr<IOrderListModel>* value) = 0;
  virtual HRESULT put_StopModel(IOrderListModel* value) = 0;
  virtual HRESULT get_LimitModel(ComPtr<IOrderListModel>* value) = 0;
  virtual HRESULT put_LimitModel(IOrderListModel* value) = 0;
  virtual HRESULT Assign_(IOpenPositionModel* model) = 0;
  virtual HRESULT OpenFromXML(IUnknown* node) = 0;
  virtual HRESULT get_Id(ComString* value) = 0;
  virtual HRESULT get_AccountId(ComString* value) = 0;
  virtual HRESULT get_Account(ComPtr<IAccountModel>* value) = 0;
  // Text, unlike the number behind the field InstrumentId_; the account code matches positions to
  // instruments by that number.
  virtual HRESULT get_InstrumentId(ComString* value) = 0;
  virtual HRESULT get_Instrument(ComPtr<ICurrencyReferenceRatesModel>* value) = 0;
  virtual HRESULT get_LotSize(double* value) = 0;
  virtual HRESULT get_BuySell(bool* value) = 0;
  virtual HRESULT get_OpenRate(double* value) = 0;
  virtual HRESULT get_CloseRate(double* value) = 0;
  virtual HRESULT get_Stop(double* value) = 0;
  virtual HRESULT get_Limit(double* value) = 0;
  virtual HRESULT get_pl(double* value) = 0;
  virtual HRESULT get_GrossPL(double* value) = 0;
  virtual HRESULT get_Commision(double* value) = 0;
  virtual HRESULT get_Interest(double* value) = 0;
  // An account's floating result is the sum of NetPL_ over its positions. Commission and interest
  // are added up apart and subtracted in the equity.
  virtual HRESULT get_NetPL(double* value) = 0;
  virtual HRESULT get_Time(Date* value) = 0;
  virtual HRESULT get_StopOrder(ComPtr<IOrderListModel>* value) = 0;
  virtual HRESULT get_LimitOrder(ComPtr<IOrderListModel>* value) = 0;

 protected:
  ~IOpenPositionModel() = default;
};

struct IOpenPositionContainer : IUnknown {
  static constexpr Guid kIid = guid("{C6808F6E-CB8A-4146-AE7D-701ED361D8A9}");
  using Base = IUnknown;
  virtual HRESULT get_OpenPositionCount(std::int32_t* value) = 0;
  virtual HRESULT get_OpenPositions(std::int32_t index, ComPtr<IOpenPositionModel>* value) = 0;
  virtual HRESULT get_InstrumentId(std::int32_t* value) = 0;
  virtual HRESULT put_InstrumentId(std::int32_t value) = 0;
  virtual HRESULT get_VarName(ComString* value) = 0;
  virtual HRESULT put_VarName(const ComString& value) = 0;
  virtual HRESULT Remove(IOpenPositionModel* model) = 0;
  virtual HRESULT ApplyStateL(TOpenPositionList* target, std::int32_t instrId) = 0;
  // The identity of the container's own list.
  virtual HRESULT get_LList(std::intptr_t* value) = 0;
  virtual HRESULT ApplyStateLAcc(TOpenPositionList* target, std::int32_t instrId,
                                 const ComString& sacctId) = 0;
  // Takes no account id, unlike ApplyStateLAcc, so the two cannot be swapped by changing the name
  // alone.
  virtual HRESULT ApplyStateLSAcc(TOpenPositionList* target, std::int32_t instrId) = 0;
  virtual HRESULT GetOpenPositionByID(const ComString& id, ComPtr<IOpenPositionModel>* res) = 0;
  virtual HRESULT isMyModel(IOpenPositionModel* model, bool* res) = 0;
  virtual HRESULT GetOpenPositionByN(const ComString& n, ComPtr<IOpenPositionModel>* res) = 0;
  virtual HRESULT RemoveOpenPosition(const ComString& id) = 0;
  virtual HRESULT OpenFromXML(IUnknown* node) = 0;
  virtual HRESULT ReCalculate() = 0;
  virtual HRESULT AfterRefresh() = 0;
  virtual HRESULT GetLotCntForAcc(const ComString& sacctId, const ComString& sccy1,
                                  const ComString& sccy2, const ComString& ssb, double* concur,
                                  double* mismatch) = 0;
  virtual HRESULT GetLotCntForPos(IOpenPositionModel* position, double* concur,
                                  double* mismatch) = 0;
  virtual HRESULT SetFunctions(std::int32_t param1, std::int32_t param2, std::int32_t param3) = 0;
  virtual HRESULT Add(IOpenPositionModel* position) = 0;
  virtual HRESULT ClearAll() = 0;
  virtual HRESULT get_Events(ComPtr<IDispatch>* value) = 0;
  virtual HRESULT put_Events(IDispatch* sink) = 0;

 protected:
  ~IOpenPositionContainer() = default;
};

// The fields fall into three groups. Texts such as sbalance and sused_mrgn come from the reply and
// are parsed when sums start; numbers such as FltPL, Equity_ and UsblMr are recomputed from the
// positions; texts such as sNetPL and sEquity are formatted from those numbers when read. A value
// put into a computed field lasts until the next recalculation.
#define DRAVEL_ACCOUNT_FIELDS(X)                                                             \
  X(Text, sacct_id)                                                                          \
  X(Text, sbalance)                                                                          \
  X(Text, sowner)                                                                            \
  X(Text, sused_mrgn) X(Text, ssum_fine) X(Text, smrgncall_flg) X(Text, Str) X(Text, sgroup) \
      X(Text, scond_distance) X(Text, sacct_n) X(Text, sbase_currency) X(Text, sstatus)      \
          X(Text, sowner_id) X(I32, Status) X(Bool, AccountHedgingEnable)                    \
              X(Bool, AccountCloseAnyPositionEnable) X(F64, Balance_) X(F64, Sum_fine)       \
                  X(F64, used_mrgn) X(F64, FltPL) X(F64, Interest) X(F64, Commision_)        \
                      X(F64, Equity_) X(F64, UsblMrBase) X(F64, UsblMr) X(Text, sNetPL)      \
                          X(Text, sCommision) X(Text, sEquity) X(Text, sUsblMr)              \
                              X(Text, sOpenTrade) X(Text, sInterest) X(Text, sTraderName)    \
                                  X(I32, AccType) X(F64, OpenTrade_) X(Bool, Checked)        \
                                      X(F64, ContractSizeRatio)

struct IAccountModel : IUnknown {
  static constexpr Guid kIid = guid("{0311312A-68B3-4B8C-BB5A-C4BA85E2791F}");
  using Base = IUnknown;
  DRAVEL_FIELDS_DECLARE(DRAVEL_ACCOUNT_FIELDS)
  virtual HRESULT Assign_(IAccountModel* account) = 0;
  virtual HRESULT OpenFromXML(IUnknown* node) = 0;
  virtual HRESULT SaveGroupTrToServer() = 0;
  // Copies the model's Str and sgroup into the process's group table. Putting those fields changes
  // the model alone until this is called.
  virtual HRESULT SaveGroupTrLocal() = 0;
  // The margin-call rate of the account's net position in the instrument, or "N/A".
  virtual HRESULT GetMCRate(std::int32_t instrumentId, ComString* value) = 0;
  // True as soon as the account has a position in the instrument, which does not promise a rate:
  // one lot bought and one lot sold give true here, yet GetMCRate answers "N/A" because the net
  // position is zero.
  virtual HRESULT MCRateAvailible(std::int32_t instrumentId, bool* value) = 0;
  virtual HRESULT ClearState() = 0;
  virtual HRESULT get_Id(ComString* value) = 0;
  virtual HRESULT get_Owner(ComString* value) = 0;
  virtual HRESULT get_OwnerId(ComString* value) = 0;
  virtual HRESULT get_UsedMargin(double* value) = 0;
  // The margin base less the used margin: a base of 10000 with 2000 in use gives 8000. The base is
  // the equity, or the lower of balance and equity when the account's setting asks for it.
  virtual HRESULT get_UsableMargin(double* value) = 0;
  // Read back from the formatted text, so it carries the rounding of the displayed value rather
  // than the full precision of FltPL.
  virtual HRESULT get_NetPL(double* value) = 0;
  // The number in the field Str, or 0 when that text is not a number.
  virtual HRESULT get_DefaultAmount(double* value) = 0;
  virtual HRESULT get_Group(std::int32_t* value) = 0;
  virtual HRESULT get_Currency(ComString* value) = 0;
  virtual HRESULT get_Trader(ComString* value) = 0;
  // Another name for the field Interest, which has no getter without a prefix of its own beyond
  // the one in the field list.
  virtual HRESULT get_Premium(double* value) = 0;
  virtual HRESULT get_Balance(double* value) = 0;
  virtual HRESULT get_Commision(double* value) = 0;
  virtual HRESULT get_Equity(double* value) = 0;
  virtual HRESULT get_OpenTrade(double* value) = 0;

 protected:
  ~IAccountModel() = default;
};

struct IAccountContainer : IUnknown {
  static constexpr Guid kIid = guid("{0BAB97C8-DE00-4E9F-A69F-856B1F884B41}");
  using Base = IUnknown;
  // Set at the end of a load to the opposite of the error flag, so a load with one unreadable
  // account leaves it false.
  virtual HRESULT get_Ready(bool* value) = 0;
  virtual HRESULT put_Ready(bool value) = 0;
  virtual HRESULT get_Error(bool* value) = 0;
  virtual HRESULT put_Error(bool value) = 0;
  // Counts the listed accounts; those of type 3 or 4 are left out of the list when it is built.
  virtual HRESULT get_AcountCount(std::int32_t* value) = 0;
  virtual HRESULT get_SelectedAccount(ComPtr<IAccountModel>* value) = 0;
  // Moves the Checked flag from the old selection to the new one. Null, or an account that is not
  // in the list, clears the selection and still returns success.
  virtual HRESULT put_SelectedAccount(IAccountModel* value) = 0;
  // The count and this call are separate, and nothing holds the list still between them, so a
  // caller looping over indexes has to check the result.
  virtual HRESULT get_Accounts(std::int32_t index, ComPtr<IAccountModel>* value) = 0;
  // The "accounts" element last loaded (an IXmlNode), or empty.
  virtual HRESULT get_xmlDocument(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT GetAccountByID(const ComString& id, ComPtr<IAccountModel>* value) = 0;
  virtual HRESULT IsExists(IAccountModel* account, bool* value) = 0;
  virtual HRESULT ClearAll() = 0;
  virtual HRESULT RefreshList() = 0;
  virtual HRESULT ReCalculate() = 0;
  virtual HRESULT AfterRefresh() = 0;
  virtual HRESULT AfterChangeCheckState() = 0;
  virtual HRESULT OpenFromXML(IUnknown* rootNode) = 0;
  // Also adds the account to the list, unless its type is 3 or 4, and sends no change
  // notification. The out-parameter may be null when the caller does not need the model.
  virtual HRESULT MakeNewAccountFromNode(IUnknown* rootNode, ComPtr<IAccountModel>* value) = 0;
  virtual HRESULT SaveSelectedGroupTrToServer() = 0;
  virtual HRESULT SaveAllGroupTrToServer() = 0;
  // Counts accounts with a position in the instrument, including those whose positions cancel out
  // and so have no rate.
  virtual HRESULT AccountCountWithMCRate(std::int32_t instrumentId, std::int32_t* value) = 0;
  virtual HRESULT get_Events(ComPtr<IDispatch>* value) = 0;
  // There is one sink for the container: a second call replaces the first sink, and null removes
  // it.
  virtual HRESULT put_Events(IDispatch* sink) = 0;
  // Matches the reply's acct_n, while GetAccountByID matches acct_id.
  virtual HRESULT GetAccountByN(const ComString& n, ComPtr<IAccountModel>* res) = 0;

 protected:
  ~IAccountContainer() = default;
};

// The per-account default amount ("TR") and group.
struct IAccountTRGroupContainer : IUnknown {
  static constexpr Guid kIid = guid("{F204EB0C-34CF-493E-8417-76C6C76676CE}");
  using Base = IUnknown;
  // Asking for an unknown account also creates its entry, with an amount of "1" and an empty
  // group.
  virtual HRESULT GetTRForAccId(const ComString& accId, ComString* value) = 0;
  // Replaces both values together, so to change one the caller has to pass the other's present
  // value; an empty group overwrites the stored one.
  virtual HRESULT SetTRGroupForAccId(const ComString& accId, const ComString& tr,
                                     const ComString& group) = 0;

 protected:
  ~IAccountTRGroupContainer() = default;
};

}  // namespace dravel
