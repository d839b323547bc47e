// The component identities of Kestrix's API object: its class, its dual interface IKX_API with
// the dispatch ids of every member, the event interface IKX_APIEvents with the ids of its events,
// and the enumerations its members take and return. Callers use Invoke by dispatch id (or name),
// or the typed slots below, which run through the same Invoke.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/com/typed_members.h"
#include "tradeapi/commands/kx_types.h"

namespace kestrix {

using platform::com::ComPtr;
using platform::com::ComString;
using platform::com::Guid;
using platform::com::guid;
using platform::com::HRESULT;
using platform::com::IDispatch;
using platform::com::IUnknown;
using platform::com::Variant;

inline constexpr Guid kKestrixTypeLibrary = guid("{494CC28F-E0B5-406A-875B-6FE0B4052546}");
inline constexpr Guid CLSID_KX_API = guid("{B4306CAA-55F9-4A84-B792-AA65EA7CECB2}");
inline constexpr Guid IID_IKX_APIEvents = guid("{16ACF734-25B3-48AD-BA6D-DAAA3F712327}");
inline constexpr const char* kKX_APIProgId = "Kestrix.KX_API";

enum MessageType : std::int32_t {
  MT_NEW_POSITION = 0, MT_CLOSE_POSITION = 1, MT_CREATE_STOP = 2, MT_CREATE_LIMIT = 3,
  MT_CREATE_ORDER = 4, MT_UPDATE_STOP = 5, MT_UPDATE_LIMIT = 6, MT_UPDATE_ORDER = 7,
  MT_REMOVE_STOP = 8, MT_REMOVE_LIMIT = 9, MT_REMOVE_ORDER = 10, MT_ERROR = 11,
  MT_CREATE_INITIAL_ORDER = 12, MT_REMOVE_INITIAL_ORDER = 13, MT_UNKNOWN_TYPE = 14,
  MT_UPDATE_POSITION = 15, MT_MARKET_OPEN = 16, MT_MARKET_CLOSE = 17, MT_TRADING_DAY_CLOSE = 18,
};

enum AccountMessageType : std::int32_t {
  A_ACCOUNT_UPDATE = 0, A_MARGIN_CALL = 1, A_EQUITY_CALL = 2, A_SHORT_MARGIN_CALL = 3,
  A_MARGIN_CALL_LEVEL1 = 4, A_MARGIN_CALL_LEVEL2 = 5, A_MARGIN_CALL_LEVEL3 = 6,
  A_NEW_ACCOUNT = 7, A_ACCOUNT_RATE_UPDATE = 8,
};

enum TimeInterval : std::int32_t {
  T_TICKS = 0, T_1_MIN = 1, T_5_MIN = 5, T_10_MIN = 10, T_15_MIN = 15, T_30_MIN = 30,
  T_1_HOUR = 60, T_2_HOURS = 120, T_4_HOURS = 240, T_1_DAY = 24, T_1_WEEK = 7, T_1_MONTH = 31,
};

enum Settings : std::int32_t { LIMIT_RATE_FROM_MARKET = 0, STOP_RATE_FROM_MARKET = 1 };
enum MarketStatus : std::int32_t { MS_OPEN = 0, MS_CLOSE = 1, MS_UNKNOWN = 2 };

// Dispatch ids of IKX_API.
enum KXApiDispId : std::int32_t {
  kDispGetServerList = 1, kDispLogin = 2, kDispGetServerTime = 3, kDispGetServerTimeShift = 4,
  kDispGetAccountByID = 5, kDispGetAccountByIndex = 6, kDispGetAccountCount = 7,
  kDispGetInstrumentCount = 8, kDispGetInstrumentByIndex = 9, kDispGetInstrumentByID = 10,
  kDispGetOpenPositionCount = 11, kDispGetOpenPositionByIndex = 12,
  kDispGetOpenPositionByID = 13, kDispGetOrderCount = 14, kDispGetOrderByIndex = 15,
  kDispGetOrderByID = 16, kDispShowReport = 17, kDispGetReportUrl = 18,
  kDispSetErrorMessageLanguage = 19, kDispGetErrorMessage = 20, kDispUnSetMsgRefresh = 21,
  kDispLogout = 22, kDispSendCreateOrder = 23, kDispGetInstrumentByCurrency = 24,
  kDispAccounts = 25, kDispInstruments = 26, kDispGetServerTimeAsDate = 27,
  kDispSendClosePosition = 28, kDispSendChangeOrder = 29, kDispSendRemoveOrder = 30,
  kDispSendCreateHedge = 31, kDispSendSetStopForOpenPosition = 32,
  kDispSendSetLimitForOpenPosition = 33, kDispSendRemoveStopForOpenPosiotion = 34,
  kDispSendRemoveLimitForOpenPosition = 35, kDispSendChangeStopForOpenPosition = 36,
  kDispSendChangeLimitForOpenPosition = 37, kDispSendSetStopForOrder = 38,
  kDispSendSetLimitForOrder = 39, kDispSendRemoveStopForOrder = 40,
  kDispSendRemoveLimitForOrder = 41, kDispSendChangeLimitForOrder = 42,
  kDispSendChangeStopForOrder = 43, kDispOrders = 44, kDispPositions = 45,
  kDispServerMessages = 46, kDispFinalize = 47, kDispSendChangePassword = 48,
  kDispGetMessageByIndex = 49, kDispShowMessageWindow = 50, kDispHideMessageWindow = 51,
  kDispSetMsgRefresh = 52, kDispGetMessageCount = 53, kDispGetHistory = 54,
  kDispGetMessageByID = 55, kDispGetSetting = 56, kDispLoggedIn = 57, kDispMarketStatus = 58,
  kDispConstants = 59, kDispSendCreateOrderWithSL = 60, kDispGetClosedPositions = 61,
  kDispLoginInProgress = 62, kDispWebServices = 63, kDispSendAnnouncement = 64,
  kDispGetHistoryCacheLimit = 66, kDispSetHistoryCacheLimit = 67, kDispSetForceDisableSSL = 68,
  kDispGetForceDisableSSL = 69, kDispSettings = 70,
};

// Dispatch ids of IKX_APIEvents.
enum KXEventDispId : std::int32_t {
  kOnNewServerMessage = 1, kOnOrderChange = 2, kOnPositionChange = 3, kOnInstrumentChange = 4,
  kOnInstrumentsChange = 5, kOnAccountChange = 6, kOnAccountsChange = 7, kOnOrdersChange = 8,
  kOnPositionsChange = 9, kOnConnectionLost = 10, kOnMarketStatusChange = 11,
  kOnChangesStart = 12, kOnChangesComplete = 13, kOnNewAnnouncement = 14,
  kOnTradingDayClosed = 15, kOnInstrumentChangeEx = 16, kOnCandleUpdated = 17,
};

// The name of an event of IKX_APIEvents ("" for another id), for tools that print events.
constexpr std::string_view KXEventName(std::int32_t id) {
  constexpr std::string_view names[] = {
      "", "OnNewServerMessage", "OnOrderChange", "OnPositionChange", "OnInstrumentChange",
      "OnInstrumentsChange", "OnAccountChange", "OnAccountsChange", "OnOrdersChange",
      "OnPositionsChange", "OnConnectionLost", "OnMarketStatusChange", "OnChangesStart",
      "OnChangesComplete", "OnNewAnnouncement", "OnTradingDayClosed", "OnInstrumentChangeEx",
      "OnCandleUpdated"};
  return id > 0 && id < 18 ? names[id] : std::string_view();
}

// IKX_API's typed slots for C++ callers (the rest by dispatch id).
struct IKX_API : IDispatch {
  static constexpr Guid kIid = guid("{A8CBFBFE-C263-4641-8F22-30EBA11F6F8D}");
  using Base = IDispatch;
  virtual HRESULT GetServerList(ComString* out) {
    return platform::com::typed::call(this, kDispGetServerList, out);
  }
  virtual HRESULT Login(const ComString& user, const ComString& password, std::int32_t server,
                        std::int32_t* result) {
    return platform::com::typed::call(this, kDispLogin, result, user, password, server);
  }
  virtual HRESULT Logout(std::int32_t* result) {
    return platform::com::typed::call(this, kDispLogout, result);
  }
  virtual HRESULT get_LoggedIn(std::int16_t* out) {
    return platform::com::typed::get(this, kDispLoggedIn, out);
  }
  virtual HRESULT get_LoginInProgress(std::int16_t* out) {
    return platform::com::typed::get(this, kDispLoginInProgress, out);
  }
  virtual HRESULT SetMsgRefresh(IDispatch* sink, std::int32_t* result) {
    return platform::com::typed::call(this, kDispSetMsgRefresh, result,
                                      ComPtr<IUnknown>(static_cast<IUnknown*>(sink)));
  }
  virtual HRESULT UnSetMsgRefresh(std::int32_t* result) {
    return platform::com::typed::call(this, kDispUnSetMsgRefresh, result);
  }
  virtual HRESULT Finalize() { return platform::com::typed::run(this, kDispFinalize); }
};

}  // namespace kestrix
