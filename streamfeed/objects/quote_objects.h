// The quote object classes. A host receives them from the Client control and reads them through
// IDispatch (dispatch ids below) or the typed slots of their interfaces (object_interfaces.h);
// the library fills each from its binary form (Load).
//   Quote (IQuote): 1 Symbol, 2 Record, 3 Subrecord, 4 Element, 5 Modifier, 6 Bid, 7 BidSize,
//     8 Ask, 9 AskSize, 10 Source, 11 Timestamp, 12 Change, 13 Session(type), 14 Unitcode,
//     15 Exchange, 16 Permission, 19 SingleToString(value, format)
//   Session (ISession): 1-7 Open1 Open2 High Low Close1 Close2 Last, 8 LastSize, 9 Volume,
//     10 OpenInterest, 11 Timestamp, 12 Day, 13 Session, 14 TickTrend, 15 Flags(flag)
//   BookQuote (IBookQuote): 1 Symbol, 10 Source, 14 Unitcode, 19 SingleToString, 21 AskPrices,
//     22 AskSizes, 23 BidPrices, 24 BidSizes (the object's own Values collections)
//   CumulativeVolume (ICumulativeVolume): 0 Item(index or price), -4 _NewEnum, 1 Symbol, 2 Count,
//     7 Last, 8 LastSize, 9 LastVolume, 10 Source, 12 Increment, 13 Date, 14 Unitcode,
//     19 SingleToString
//   VolumePair (IVolumePair): 0 Volume, 1 Price (get and put)
//   Values (IValues): 0 Item(index), -4 _NewEnum, 1 Add(item), 2 Count, 3 Clear, 4 Remove
//   Symbol (ISymbol): 1 Symbol (get and put), 2 SymbolType, 3 RootSymbol, 4 Month, 5 Year,
//     6 Strike, 7 IsCall, 8 IsPut
// "Char" members give a text of one character, empty for a stored 0. Texts from the network are
// single-byte (Latin-1) and reach the host as UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/unknown.h"
#include "streamfeed/objects/object_interfaces.h"

namespace pavondo {

// New objects, each holding the one reference of the caller.
platform::com::ComPtr<IQuote> CreateQuote();
platform::com::ComPtr<IBookQuote> CreateBookQuote();
platform::com::ComPtr<ICumulativeVolume> CreateCumulativeVolume();
platform::com::ComPtr<ISession> CreateSession();
platform::com::ComPtr<IVolumePair> CreateVolumePair(std::int32_t volume, float price);
platform::com::ComPtr<IValues> CreateValues();
platform::com::ComPtr<ISymbol> CreateSymbol();

// Single-byte network text as UTF-8.
std::string Latin1ToUtf8(std::string_view text);
// The ASCII letters upper-cased, everything else kept.
std::string UpperAscii(std::string_view text);

}  // namespace pavondo
