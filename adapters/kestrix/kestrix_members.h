// What the KX feed uses of the trading API library's automation object, reached late-bound by
// dispatch id so that the feed needs none of the library's headers.
//   KX_API        class {B4306CAA-55F9-4A84-B792-AA65EA7CECB2}, events IKX_APIEvents
//                 {16ACF734-25B3-48AD-BA6D-DAAA3F712327}
//   IKX_API       Login(user, password, server) -> result code; LoggedIn, LoginInProgress (get);
//                 GetInstrumentByID(id) -> IInstrument; GetErrorMessage(code) -> text;
//                 Instruments (get) -> IInstruments;
//                 GetHistory(instrument, interval, ask, count) -> candle history text
//   IInstrument   ID, Time (date), Bid, Ask (get); setSubscribed(bool)
//   IInstruments  ItemByID(id) -> IInstrument; CommitSubscription -> result code
#pragma once

#include "platform/com/dispatch.h"

namespace qavix::kx {

inline constexpr platform::com::Guid kClsidKX_API =
    platform::com::guid("{B4306CAA-55F9-4A84-B792-AA65EA7CECB2}");
inline constexpr platform::com::Guid kIidIKX_APIEvents =
    platform::com::guid("{16ACF734-25B3-48AD-BA6D-DAAA3F712327}");

// The event interface, as the sink offers it to the object's connection point.
struct IKX_APIEvents : platform::com::IDispatch {
  static constexpr platform::com::Guid kIid = kIidIKX_APIEvents;
  using Base = platform::com::IDispatch;
};

enum ApiMember : platform::com::DispId {
  kLogin = 2,
  kGetInstrumentByID = 10,
  kGetErrorMessage = 20,
  kGetHistory = 54,
  kInstruments = 26,
  kLoggedIn = 57,
  kLoginInProgress = 62,
};
enum InstrumentMember : platform::com::DispId {
  kInstrumentID = 2,
  kInstrumentTime = 37,
  kInstrumentBid = 38,
  kInstrumentAsk = 39,
  kSetSubscribed = 10,
};
enum InstrumentsMember : platform::com::DispId { kCommitSubscription = 2, kItemByID = 6 };
enum ApiEvent : platform::com::DispId { kOnInstrumentChange = 4, kOnConnectionLost = 10 };

}  // namespace qavix::kx
