// Classification and parsing of one quote stream message into a record.
//
// Message forms (SOH = 1, STX = 2, ETX = 3; numbers are digit runs ended by one consumed byte):
//   SOH "#" YYYYMMDDhhmmss ETX                               server timestamp
//   SOH record symbol(<=8) "," subrecord STX unit exchange body day session ETX
//     record "2": subrecord "0" element update, "1"-"4","6" refresh, "7" trade, "8" bid/ask,
//                 "A" trade with bid/ask (all with a 2-digit delay after the exchange);
//     record "3": subrecord "B" book update.
//   "%B" ["!"] symbol ";" askCount bidCount (price size)... unit                 book snapshot
//   "%R" | "%S" | "%I" symbol "," last text(<=10) "," open high low prevLast hour minute bid
//        bidSize ask askSize lastIfClosed volume prevVolume prevOpenInterest unit  quote snapshot
//   "%C" ["@"] symbol ";" month day year unit ";" tick last lastSize lastCumVolume count
//        (price volume)...                                                       volume table
//   "%<BOOK ...>", "%<QUOTE ...><SESSION .../>...</QUOTE>", "%<CV ...>"          XML forms
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "streamfeed/messages/date_time.h"
#include "streamfeed/messages/quote_records.h"

namespace pavondo {

enum class MessageKind : uint8_t {
  None = 0,
  Timestamp = 1,
  ElementUpdate = 2,
  Refresh = 3,
  Trade = 4,
  BidAsk = 5,
  TradeBidAsk = 6,
  BookUpdate = 7,
  BookSnapshot = 8,
  QuoteSnapshot = 9,
  VolumeTable = 10,
  BookXml = 11,
  QuoteXml = 12,
  VolumeTableXml = 13,
  Other = 86,
};

constexpr size_t kMaxWireSymbol = 8;   // symbols of the SOH and "%" forms
constexpr size_t kMaxXmlCount = 999;   // entries of a CV element

// A field of a refresh: absent ("-") or a value.
struct OptionalValue {
  bool present = false;
  uint32_t raw = 0;
  float price = 0;
};

// One session of a QUOTE element.
struct XmlSession {
  bool present = false;
  char day = 0;
  char session = 0;
  DateTime timestamp;
  float open = 0, open2 = 0, high = 0, low = 0, last = 0, close = 0, close2 = 0;
  uint32_t volume = 0, openInterest = 0;
};

// The parsed form of one message. Fields not used by a kind stay zero. `source` and `symbol`
// point into the message, which must outlive the record.
struct StreamRecord {
  MessageKind kind = MessageKind::None;
  std::string_view source;
  std::string_view symbol;
  char record = 0, subrecord = 0, unitCode = 0, exchange = 0;
  char day = 0, session = 0;
  uint8_t delay = 0;
  DateTime timestamp;  // timestamp message; quote snapshot record time; volume table date

  // Element update
  char element = 0, modifier = 0;
  uint32_t rawValue = 0;
  float price = 0;

  // Refresh fields in wire order
  enum RefreshField {
    kOpen, kHigh, kLow, kLast, kBid, kAsk, kOpen2, kPreviousLast, kClose, kClose2, kSettlement,
    kPreviousVolume, kPreviousOpenInterest, kVolume, kRefreshFields
  };
  std::array<OptionalValue, kRefreshFields> refresh{};

  // Trade, bid/ask, quote snapshot and XML quote
  float bid = 0, ask = 0, last = 0;
  uint32_t bidSize = 0, askSize = 0, lastSize = 0, volume = 0;
  float lastOrClose = 0, open = 0, high = 0, low = 0, previousLast = 0, lastIfClosed = 0;
  uint32_t previousVolume = 0, previousOpenInterest = 0;
  char flags = 0;  // XML quote "flags"
  XmlSession combined, previous;

  // Books: counts and levels (index 0 = best)
  uint8_t askCount = 0, bidCount = 0;
  std::array<float, kBookLevels> askPrices{}, bidPrices{};
  std::array<uint32_t, kBookLevels> askSizes{}, bidSizes{};

  // Volume tables
  uint16_t tickIncrement = 0;
  uint32_t lastVolume = 0;
  std::vector<std::pair<float, uint32_t>> volumes;  // as sent (any order, repeats allowed)

  void clear();
};

// Classifies a message and parses its body; a body that does not parse gives kind None.
// `localNow` gives the date (and second) of a quote snapshot's record time. `scratch` is working
// memory for the XML forms, kept by the caller so that repeated calls do not allocate.
MessageKind ParseMessage(std::string_view message, const DateTime& localNow, StreamRecord& out,
                         std::string& scratch);

// The kind from the first bytes alone (before any body parse).
MessageKind ClassifyMessage(std::string_view message);

}  // namespace pavondo
