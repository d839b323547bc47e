// IPlatformClient: the trading platform's client object as Halvex calls it, by its slots. It is a
// dual interface (slots 3 to 6 are the late-bound ones); Halvex never uses those, nor the slots
// 19-21 and 31-32. Every member returns a result code and
// hands its result through the last (out) parameter. Texts are nullable strings: a null input
// stays null, and an out text belongs to the caller.
#pragma once

#include <cstdint>

#include "platform/com/com_string.h"
#include "platform/com/dual.h"

namespace halvex {

using platform::com::ComString;
using platform::com::Guid;
using platform::com::HRESULT;

inline constexpr Guid kPlatformClientClsid = platform::com::guid("{9F5B9722-E3DE-3B14-A974-977E021C215C}");

struct IPlatformClient : platform::com::IDual {
  static constexpr Guid kIid = platform::com::guid("{41A63BA8-2028-4EF1-9693-6E2707A18E0F}");
  using Base = platform::com::IDual;
  using Text = const ComString&;
  using I32 = std::int32_t;

  // slots 7-18
  virtual HRESULT Ask(Text instrument, double price, I32 size, I32* out) = 0;
  virtual HRESULT AskPlayback(Text instrument, double price, I32 size, Text stamp, I32* out) = 0;
  virtual HRESULT AvgEntryPrice(Text a, Text b, double* out) = 0;
  virtual HRESULT AvgFillPrice(Text a, double* out) = 0;
  virtual HRESULT Bid(Text instrument, double price, I32 size, I32* out) = 0;
  virtual HRESULT BidPlayback(Text instrument, double price, I32 size, Text stamp, I32* out) = 0;
  virtual HRESULT BuyingPower(Text a, double* out) = 0;
  virtual HRESULT CashValue(Text a, double* out) = 0;
  virtual HRESULT Command(Text a, Text b, Text c, Text d, I32 e, Text f, double g, double h,
                          Text i, Text j, Text k, Text l, Text m, I32* out) = 0;
  virtual HRESULT ConfirmOrders(I32 a, I32* out) = 0;
  virtual HRESULT Connected(I32 a, I32* out) = 0;
  virtual HRESULT Filled(Text a, I32* out) = 0;
  // slots 19-21 (not used)
  virtual HRESULT Unused19() = 0;
  virtual HRESULT Unused20() = 0;
  virtual HRESULT Unused21() = 0;
  // slots 22-30
  virtual HRESULT Last(Text instrument, double price, I32 size, I32* out) = 0;
  virtual HRESULT LastPlayback(Text instrument, double price, I32 size, Text stamp, I32* out) = 0;
  virtual HRESULT MarketData(Text instrument, I32 a, double* out) = 0;
  virtual HRESULT MarketPosition(Text a, Text b, I32* out) = 0;
  virtual HRESULT NewOrderId(ComString* out) = 0;
  virtual HRESULT Orders(Text a, ComString* out) = 0;
  virtual HRESULT OrderStatus(Text a, ComString* out) = 0;
  virtual HRESULT QueryInstrument(ComString* out) = 0;
  virtual HRESULT RealizedPnL(Text a, double* out) = 0;
  // slots 31-32 (not used)
  virtual HRESULT Unused31() = 0;
  virtual HRESULT Unused32() = 0;
  // slots 33-40
  virtual HRESULT SetUp(Text a, I32 b, I32* out) = 0;
  virtual HRESULT StopOrders(Text a, ComString* out) = 0;
  virtual HRESULT SubscribeMarketData(Text a, I32* out) = 0;
  virtual HRESULT Strategies(Text a, ComString* out) = 0;
  virtual HRESULT StrategyPosition(Text a, I32* out) = 0;
  virtual HRESULT TargetOrders(Text a, ComString* out) = 0;
  virtual HRESULT TearDown(I32* out) = 0;
  virtual HRESULT UnsubscribeMarketData(Text a, I32* out) = 0;

 protected:
  ~IPlatformClient() = default;
};

}  // namespace halvex
