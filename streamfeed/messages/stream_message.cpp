// Classification and body parsers of the quote stream messages. Every read is bounded by the
// message; a field that is missing, too long or out of range fails the record.
#include "streamfeed/messages/stream_message.h"

#include <pugixml.hpp>

#include <cstring>

#include "streamfeed/messages/prices.h"

namespace pavondo {
namespace {

constexpr char kSoh = 1;
constexpr char kEtx = 3;
constexpr uint32_t kMax8 = 0xFF;
constexpr uint32_t kMax16 = 0xFFFF;
// Besides being a limit, this value tells Cursor::number that a leading sign may be skipped.
constexpr uint32_t kMax32 = 0xFFFFFFFF;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A read position within [begin, end).
class Cursor {
 public:
  Cursor(const char* begin, const char* end) : p_(begin), end_(end) {}
  bool atEnd() const { return p_ >= end_; }
  // Past the end this gives 0, which is neither a digit nor a sign, so callers can test the result
  // without checking the range first.
  char peek(size_t ahead = 0) const { return p_ + ahead < end_ ? p_[ahead] : 0; }
  bool take(char& c) {
    if (atEnd()) return false;
    c = *p_++;
    return true;
  }
  // The position moves only on a match, so a caller may ignore the result to step over an optional
  // byte, as the snapshot parsers do with '!' and '@'.
  bool expect(char c) { return !atEnd() && *p_ == c && (++p_, true); }
  // The distance is clamped to the end, so skipping "-" and its delimiter also works when "-" is
  // the last byte.
  void skip(size_t n = 1) { p_ = (static_cast<size_t>(end_ - p_) < n) ? end_ : p_ + n; }

  // A run of at least one digit ended by any other byte (consumed, handed out in `delim`, 0 at
  // the end of the range). The 32-bit reader skips one leading sign; a value above `max` fails.
  bool number(uint32_t max, uint32_t& value, char* delim = nullptr) {
    // The sign is dropped, not applied: "-150," reads as 150. Callers that must refuse a sign test
    // for it themselves.
    if (max == kMax32 && (peek() == '+' || peek() == '-')) ++p_;
    uint64_t v = 0;
    const char* start = p_;
    while (p_ < end_ && IsDigit(*p_)) {
      v = v * 10 + static_cast<uint64_t>(*p_ - '0');
      // Checking after each digit keeps v small enough for 64 bits however long the run is. With a
      // limit of 255, "256" fails at its third digit. A failed read leaves the position where it
      // stopped, so callers give up instead of retrying.
      if (v > max) return false;
      ++p_;
    }
    if (p_ == start) return false;
    char d = 0;
    // The delimiter is consumed whatever it is. After "12,5" has yielded 12, the position is at
    // "5"; at the end of the range nothing is consumed and the delimiter is 0.
    if (p_ < end_) d = *p_++;
    if (delim) *delim = d;
    value = static_cast<uint32_t>(v);
    return true;
  }
  bool u8(uint8_t& v) {
    uint32_t x;
    return number(kMax8, x) && (v = static_cast<uint8_t>(x), true);
  }
  bool u16(uint16_t& v) {
    uint32_t x;
    return number(kMax16, x) && (v = static_cast<uint16_t>(x), true);
  }
  bool u32(uint32_t& v) { return number(kMax32, v); }

  // Exactly `width` digits.
  bool fixed(size_t width, uint32_t& value) {
    // The length is checked before any byte is read, and the position moves only after all digits
    // have passed, so a failure consumes nothing. No delimiter is consumed either.
    if (static_cast<size_t>(end_ - p_) < width) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      if (!IsDigit(p_[i])) return false;
      v = v * 10 + static_cast<uint32_t>(p_[i] - '0');
    }
    p_ += width;
    value = v;
    return true;
  }

  // Text up to `stop` (consumed) of at most `maxLength` bytes.
  bool until(char stop, size_t maxLength, std::string_view& text) {
    // The search covers one byte more than the text may have, since the stop may directly follow a
    // text of full length: with a limit of 8, a stop at offset 8 is still found. An empty text
    // succeeds, so callers needing a symbol check for that.
    const size_t avail = static_cast<size_t>(end_ - p_);
    const void* hit = std::memchr(p_, stop, std::min(avail, maxLength + 1));
    if (!hit) return false;
    const char* at = static_cast<const char*>(hit);
    text = std::string_view(p_, static_cast<size_t>(at - p_));
    p_ = at + 1;
    return true;
  }

 private:
  const char* p_;
  const char* end_;
};

struct Header {
  char record = 0, subrecord = 0, unitCode = 0, exchange = 0;
  std::string_view symbol;
  size_t bodyStart = 0;
  bool complete = false;
};

// The SOH header: record, symbol up to ",", subrecord, STX, unit code, exchange. Reading stops
// at the first field that is not there; fields read so far are kept.
Header ReadHeader(std::string_view m) {
  // The message must not be empty, or the subtraction below would wrap around; KindOf calls this
  // only with at least two bytes.
  Header h;
  const size_t end = m.size() - 1;  // the ETX is no header byte
  if (end < 2) return h;
  h.record = m[1];
  Cursor c(m.data() + 2, m.data() + end);
  std::string_view symbol;
  if (!c.until(',', kMaxWireSymbol, symbol)) return h;
  h.symbol = symbol;
  // Offset of the subrecord, just after the comma. For SOH "2ES,7" STX "4A" the symbol starts at 2
  // and the comma is at 4, so this is 5; the STX is at 6, the unit code at 7, the exchange at 8
  // and the body starts at 9.
  const size_t at = static_cast<size_t>(symbol.data() + symbol.size() + 1 - m.data());
  if (at < end) h.subrecord = m[at];
  if (at + 2 < end) h.unitCode = AdjustUnitCode(symbol, m[at + 2]);
  if (at + 3 < end) h.exchange = m[at + 3];
  h.bodyStart = at + 4;
  // The exchange is the last header field, so its presence means the others were there too.
  // ParseSohBody refuses a header without it.
  h.complete = at + 3 < end;
  return h;
}

// The header is handed out so that ParseMessage need not read it twice; ClassifyMessage passes
// null. It stays untouched for timestamps and "%" forms, which have no such header.
MessageKind KindOf(std::string_view m, Header* header) {
  if (m.empty()) return MessageKind::None;
  // The last byte counts as well: a message that starts with SOH but lacks the closing ETX ends up
  // as None, not Other.
  if (m[0] == kSoh && m.size() >= 2 && m.back() == kEtx) {
    if (m[1] == '#') return MessageKind::Timestamp;
    const Header h = ReadHeader(m);
    if (header) *header = h;
    if (h.record == '2') {
      switch (h.subrecord) {
        case '0': return MessageKind::ElementUpdate;
        case '1': case '2': case '3': case '4': case '6': return MessageKind::Refresh;
        case '7': return MessageKind::Trade;
        case '8': return MessageKind::BidAsk;
        case 'A': return MessageKind::TradeBidAsk;
        default: return MessageKind::Other;
      }
    }
    if (h.record == '3' && h.subrecord == 'B') return MessageKind::BookUpdate;
    return MessageKind::Other;
  }
  if (m[0] == '%') {
    // A missing byte reads as 0, which matches no case below, so a lone "%" is Other.
    const char c1 = m.size() > 1 ? m[1] : 0;
    if (c1 == '<') {
      switch (m.size() > 2 ? m[2] : 0) {
        case 'B': return MessageKind::BookXml;
        case 'C': return MessageKind::VolumeTableXml;
        case 'Q': return MessageKind::QuoteXml;
        default: return MessageKind::Other;
      }
    }
    switch (c1) {
      case 'B': return MessageKind::BookSnapshot;
      case 'C': return MessageKind::VolumeTable;
      case 'I': case 'R': case 'S': return MessageKind::QuoteSnapshot;
      default: return MessageKind::Other;
    }
  }
  return MessageKind::None;
}

// Year (4 digits, at least 1900), month, day, hour, minute, second (2 digits each, in range).
bool ReadDigitTimestamp(Cursor& c, DateTime& t) {
  // The time is assigned only after all six fields have passed, so a failure leaves `t` as it was.
  uint32_t y, mo, d, h, mi, s;
  if (!c.fixed(4, y) || !c.fixed(2, mo) || !c.fixed(2, d) || !c.fixed(2, h) || !c.fixed(2, mi) ||
      !c.fixed(2, s))
    return false;
  if (y < 1900 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
  t = MakeDateTime(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d),
                   static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s));
  return true;
}

bool ParseTimestamp(std::string_view m, StreamRecord& r) {
  // SOH, "#", 14 digits and ETX make 17 bytes; the digits occupy offsets 2 to 15.
  if (m.size() != 17) return false;
  Cursor c(m.data() + 2, m.data() + 16);
  return ReadDigitTimestamp(c, r.timestamp);
}

bool Price(Cursor& c, char unit, float& price, uint32_t* raw = nullptr) {
  uint32_t n;
  if (!c.u32(n)) return false;
  price = ParsePrice(n, unit);
  if (raw) *raw = n;
  return true;
}

bool ParseElementUpdate(Cursor& c, StreamRecord& r) {
  // Reading the number also consumes its delimiter, so the element code is the byte after that.
  // The raw value stays in the record beside the price converted from it.
  if (!c.u32(r.rawValue) || !c.take(r.element) || !c.take(r.modifier)) return false;
  r.price = ParsePrice(r.rawValue, r.unitCode);
  return true;
}

bool ParseRefresh(Cursor& c, StreamRecord& r) {
  if (!c.expect(',')) return false;
  for (size_t i = 0; i < StreamRecord::kRefreshFields; ++i) {
    OptionalValue& f = r.refresh[i];
    // A "-" before a digit is a sign and belongs to a number; otherwise it marks an absent field.
    // "-,150," thus gives one absent field and then 150.
    if (c.peek() == '-' && !IsDigit(c.peek(1))) {
      c.skip(2);  // "-" and its delimiter
      continue;
    }
    if (!c.u32(f.raw)) return false;
    f.present = true;
    // This relies on the order of RefreshField: the eleven fields up to kSettlement are prices,
    // and the three after it are volumes and open interest, which keep only the raw value. A new
    // field must go on the right side of that line.
    if (i <= StreamRecord::kSettlement) f.price = ParsePrice(f.raw, r.unitCode);
  }
  return true;
}

bool ParseBookUpdate(Cursor& c, StreamRecord& r) {
  char bids, asks;
  if (!c.take(bids) || !c.take(asks) || !c.expect(',')) return false;
  // A count is a single character, so ten is sent as 'A'. This also keeps both counts within the
  // ten levels of the arrays.
  auto count = [](char ch, uint8_t& n) {
    if (IsDigit(ch)) return n = static_cast<uint8_t>(ch - '0'), true;
    if (ch == 'A') return n = 10, true;
    return false;
  };
  if (!count(bids, r.bidCount) || !count(asks, r.askCount)) return false;
  for (int i = 0; i < r.bidCount + r.askCount; ++i) {
    uint32_t price, size;
    char letter;
    // The byte that ends the price is also the level letter. Asks run backwards from 'J' (level 0)
    // to 'A' (level 9), bids forwards from 'K' (level 0) to 'T' (level 9). "12550K30," therefore
    // sets the best bid to raw price 12550 with size 30.
    if (!c.number(kMax32, price, &letter) || !c.u32(size)) return false;
    if (letter >= 'A' && letter <= 'J') {
      const int level = 'J' - letter;
      r.askPrices[level] = ParsePrice(price, r.unitCode);
      r.askSizes[level] = size;
    } else if (letter >= 'K' && letter <= 'T') {
      const int level = letter - 'K';
      r.bidPrices[level] = ParsePrice(price, r.unitCode);
      r.bidSizes[level] = size;
    } else {
      return false;
    }
  }
  return true;
}

bool ParseSohBody(std::string_view m, const Header& h, StreamRecord& r) {
  // The body runs up to the day code, session code and ETX at the end.
  if (!h.complete || h.symbol.empty() || m.size() < h.bodyStart + 3) return false;
  r.record = h.record;
  r.subrecord = h.subrecord;
  r.unitCode = h.unitCode;
  r.exchange = h.exchange;
  r.symbol = h.symbol;
  r.day = m[m.size() - 3];
  r.session = m[m.size() - 2];
  // The range stops before the day code, so a body number cannot run into a day or session code
  // that happens to be a digit.
  Cursor c(m.data() + h.bodyStart, m.data() + m.size() - 3);
  const char unit = r.unitCode;
  // Book updates carry no delay digits; reading two here would swallow their level counts.
  if (r.kind != MessageKind::BookUpdate) {
    uint32_t delay;
    if (!c.fixed(2, delay)) return false;
    r.delay = static_cast<uint8_t>(delay);
  }
  switch (r.kind) {
    case MessageKind::ElementUpdate: return ParseElementUpdate(c, r);
    case MessageKind::Refresh: return ParseRefresh(c, r);
    case MessageKind::Trade: return Price(c, unit, r.last) && c.u32(r.lastSize);
    case MessageKind::BidAsk:
      return Price(c, unit, r.bid) && c.u32(r.bidSize) && Price(c, unit, r.ask) && c.u32(r.askSize);
    // The && chains run left to right and stop at the first failure, so the order of the calls is
    // the wire order and must not change. Prices can be converted at once because the unit code
    // came with the header.
    case MessageKind::TradeBidAsk:
      return Price(c, unit, r.bid) && c.u32(r.bidSize) && Price(c, unit, r.ask) &&
             c.u32(r.askSize) && Price(c, unit, r.last) && c.u32(r.lastSize) && c.u32(r.volume);
    case MessageKind::BookUpdate: return ParseBookUpdate(c, r);
    default: return false;
  }
}

bool UnitCode(Cursor& c, std::string_view symbol, char& unit) {
  char u;
  // The unit code is one byte without a delimiter, so a separator after it has to be consumed by
  // the caller.
  if (!c.take(u) || !IsAlnum(u)) return false;
  unit = AdjustUnitCode(symbol, u);
  return true;
}

bool ParseBookSnapshot(std::string_view m, StreamRecord& r) {
  Cursor c(m.data() + 2, m.data() + m.size());
  c.expect('!');
  uint8_t asks, bids;
  if (!c.until(';', kMaxWireSymbol, r.symbol) || r.symbol.empty() || !c.u8(asks) || !c.u8(bids))
    return false;
  // A book holds ten levels a side; a snapshot announcing more is refused whole.
  if (asks > kBookLevels || bids > kBookLevels) return false;
  // The unit code that scales the prices comes last in the message, so raw prices wait here until
  // it is known.
  std::array<uint32_t, kBookLevels> askRaw{}, bidRaw{};
  for (uint8_t i = 0; i < asks; ++i)
    if (!c.u32(askRaw[i]) || !c.u32(r.askSizes[i])) return false;
  for (uint8_t i = 0; i < bids; ++i)
    if (!c.u32(bidRaw[i]) || !c.u32(r.bidSizes[i])) return false;
  if (!UnitCode(c, r.symbol, r.unitCode)) return false;
  for (uint8_t i = 0; i < asks; ++i) r.askPrices[i] = ParsePrice(askRaw[i], r.unitCode);
  for (uint8_t i = 0; i < bids; ++i) r.bidPrices[i] = ParsePrice(bidRaw[i], r.unitCode);
  // The counts are set only once both sides and the unit code have been read.
  r.askCount = asks;
  r.bidCount = bids;
  r.record = '%';
  r.subrecord = 'B';
  return true;
}

bool ParseQuoteSnapshot(std::string_view m, const DateTime& localNow, StreamRecord& r) {
  Cursor c(m.data() + 2, m.data() + m.size());
  std::string_view text;
  // These raw values wait for the unit code at the end of the message. They are used only after
  // the whole chain below has succeeded, which is when all of them have been filled.
  uint32_t raw[6];  // last or close, open, high, low, previous last, bid
  uint32_t askRaw, lastIfClosedRaw;
  uint8_t hour, minute;
  if (!c.until(',', kMaxWireSymbol, r.symbol) || r.symbol.empty() || !c.u32(raw[0]) ||
      !c.until(',', 10, text) || !c.u32(raw[1]) || !c.u32(raw[2]) || !c.u32(raw[3]) ||
      !c.u32(raw[4]) || !c.u8(hour) || !c.u8(minute) || !c.u32(raw[5]) || !c.u32(r.bidSize) ||
      !c.u32(askRaw) || !c.u32(r.askSize) || !c.u32(lastIfClosedRaw) || !c.u32(r.volume) ||
      !c.u32(r.previousVolume) || !c.u32(r.previousOpenInterest) ||
      !UnitCode(c, r.symbol, r.unitCode))
    return false;
  const char u = r.unitCode;
  r.lastOrClose = ParsePrice(raw[0], u);
  r.open = ParsePrice(raw[1], u);
  r.high = ParsePrice(raw[2], u);
  r.low = ParsePrice(raw[3], u);
  r.previousLast = ParsePrice(raw[4], u);
  r.bid = ParsePrice(raw[5], u);
  r.ask = ParsePrice(askRaw, u);
  r.lastIfClosed = ParsePrice(lastIfClosedRaw, u);
  // The message gives just hour and minute; date and second come from the local clock. An hour of
  // 24 to 255 becomes 0 instead of failing the record, while a larger one has already failed as an
  // 8-bit number.
  r.timestamp = localNow;
  r.timestamp.hour = hour > 23 ? 0 : hour;
  r.timestamp.minute = minute > 59 ? 0 : minute;
  r.record = '%';
  r.subrecord = m[1];
  return true;
}

bool ParseVolumeTable(std::string_view m, StreamRecord& r) {
  Cursor c(m.data() + 2, m.data() + m.size());
  c.expect('@');
  uint8_t month, day, count;
  uint16_t year;
  uint32_t lastRaw;
  if (!c.until(';', kMaxWireSymbol, r.symbol) || r.symbol.empty() || !c.u8(month) || !c.u8(day) ||
      !c.u16(year) || !UnitCode(c, r.symbol, r.unitCode) || !c.expect(';') ||
      !c.u16(r.tickIncrement) || !c.u32(lastRaw) || !c.u32(r.lastSize) || !c.u32(r.lastVolume) ||
      !c.u8(count))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900) return false;
  // The count is read as 8 bits, so a table has at most 255 entries, and the 8-bit index can still
  // reach the count and end the loop.
  for (uint8_t i = 0; i < count; ++i) {
    uint32_t price, volume;
    if (!c.u32(price) || !c.u32(volume)) return false;
    r.volumes.emplace_back(ParsePrice(price, r.unitCode), volume);
  }
  r.last = ParsePrice(lastRaw, r.unitCode);
  r.timestamp = MakeDateTime(year, month, day, 0, 0, 0);
  r.record = '%';
  r.subrecord = 'C';
  return true;
}

// ---- XML forms -------------------------------------------------------------------------------

// Decimal digits only, at most `max`; a missing attribute is 0.
bool IntAttr(const pugi::xml_node& n, const char* name, uint32_t max, uint32_t& v) {
  // Missing and empty differ: a missing attribute succeeds with 0, an empty one fails because a
  // number needs a digit.
  v = 0;
  const pugi::xml_attribute a = n.attribute(name);
  if (!a) return true;
  Cursor c(a.value(), a.value() + std::strlen(a.value()));
  char delim = 0;
  // A delimiter of 0 means the digits reached the end of the value, so "12a" fails. The sign has
  // to be tested here because the 32-bit reader would skip it.
  return c.number(max, v, &delim) && delim == 0 && a.value()[0] != '+' && a.value()[0] != '-';
}

// pugixml gives an empty string for a missing attribute, so the first character is then the
// terminator, 0.
char CharAttr(const pugi::xml_node& n, const char* name) { return n.attribute(name).value()[0]; }

bool TimestampAttr(const pugi::xml_node& n, const char* name, DateTime& t) {
  t = DateTime{};
  const pugi::xml_attribute a = n.attribute(name);
  if (!a) return true;
  const std::string_view v = a.value();
  Cursor c(v.data(), v.data() + v.size());
  return v.size() == 14 && ReadDigitTimestamp(c, t);
}

// Common attributes: mode (subrecord), symbol (1-16 characters), basecode (adjusted unit code).
bool XmlHeader(const pugi::xml_node& n, StreamRecord& r) {
  r.record = '%';
  r.subrecord = CharAttr(n, "mode");
  // This view points into the scratch buffer that pugixml parsed in place, not into the message,
  // so for XML kinds it lasts only until scratch is next changed.
  r.symbol = n.attribute("symbol").value();
  if (r.symbol.empty() || r.symbol.size() > kSymbolField) return false;
  r.unitCode = AdjustUnitCode(r.symbol, CharAttr(n, "basecode"));
  return true;
}

// A list of exactly `count` decimal values; anything else leaves the side empty.
template <typename T, typename Convert>
bool ListAttr(const pugi::xml_node& n, const char* name, uint32_t count,
              std::array<T, kBookLevels>& out, Convert convert) {
  // `count` must not exceed kBookLevels, as it indexes the local array; ParseBookXml ensures that.
  // Values are collected locally so that a bad list leaves `out` untouched.
  const char* v = n.attribute(name).value();
  Cursor c(v, v + std::strlen(v));
  std::array<T, kBookLevels> values{};
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t x;
    char delim = 0;
    if (!IsDigit(c.peek()) || !c.number(kMax32, x, &delim)) return false;
    // A comma must follow each value but the last and must not follow the last. With a count of 2,
    // "5,7" passes, while "5" and "5,7,9" fail.
    if ((i + 1 < count) != (delim == ',')) return false;
    values[i] = convert(x);
  }
  if (!c.atEnd()) return false;
  out = values;
  return true;
}

bool ParseBookXml(const pugi::xml_node& n, StreamRecord& r) {
  if (!XmlHeader(n, r)) return false;
  uint32_t asks, bids;
  if (!IntAttr(n, "askcount", kMax32, asks) || !IntAttr(n, "bidcount", kMax32, bids)) return false;
  // Unlike the plain snapshot, an oversized count does not fail the record. It becomes 0, a
  // non-empty list then fails in ListAttr, and that side stays empty while the other may still be
  // filled.
  if (asks > kBookLevels) asks = 0;
  if (bids > kBookLevels) bids = 0;
  const char u = r.unitCode;
  auto price = [u](uint32_t x) { return ParsePrice(x, u); };
  auto size = [](uint32_t x) { return x; };
  if (ListAttr(n, "askprices", asks, r.askPrices, price) &&
      ListAttr(n, "asksizes", asks, r.askSizes, size)) {
    r.askCount = static_cast<uint8_t>(asks);
  } else {
    // The prices may already be stored when the sizes fail, so both arrays are reset to match the
    // count of 0.
    r.askPrices = {};
    r.askSizes = {};
  }
  if (ListAttr(n, "bidprices", bids, r.bidPrices, price) &&
      ListAttr(n, "bidsizes", bids, r.bidSizes, size)) {
    r.bidCount = static_cast<uint8_t>(bids);
  } else {
    r.bidPrices = {};
    r.bidSizes = {};
  }
  return true;
}

bool PriceAttr(const pugi::xml_node& n, const char* name, char unit, float& price) {
  uint32_t raw;
  if (!IntAttr(n, name, kMax32, raw)) return false;
  price = ParsePrice(raw, unit);
  return true;
}

bool ParseSessionXml(const pugi::xml_node& n, char unit, XmlSession& s) {
  // Resetting first means that a repeated SESSION id replaces the earlier one completely instead
  // of mixing with it.
  s = XmlSession{};
  s.present = true;
  s.day = CharAttr(n, "day");
  s.session = CharAttr(n, "session");
  return TimestampAttr(n, "timestamp", s.timestamp) && PriceAttr(n, "open", unit, s.open) &&
         PriceAttr(n, "open2", unit, s.open2) && PriceAttr(n, "high", unit, s.high) &&
         PriceAttr(n, "low", unit, s.low) && PriceAttr(n, "last", unit, s.last) &&
         PriceAttr(n, "close", unit, s.close) && PriceAttr(n, "close2", unit, s.close2) &&
         IntAttr(n, "volume", kMax32, s.volume) &&
         IntAttr(n, "openinterest", kMax32, s.openInterest);
}

bool ParseQuoteXml(const pugi::xml_node& n, StreamRecord& r) {
  if (!XmlHeader(n, r)) return false;
  const char u = r.unitCode;
  r.flags = CharAttr(n, "flags");
  if (!PriceAttr(n, "bid", u, r.bid) || !IntAttr(n, "bidsize", kMax32, r.bidSize) ||
      !PriceAttr(n, "ask", u, r.ask) || !IntAttr(n, "asksize", kMax32, r.askSize))
    return false;
  for (pugi::xml_node s = n.child("SESSION"); s; s = s.next_sibling("SESSION")) {
    const std::string_view id = s.attribute("id").value();
    // Sessions with another id are passed over without being parsed, so their attributes cannot
    // fail the quote.
    XmlSession* target = id == "combined" ? &r.combined : id == "previous" ? &r.previous : nullptr;
    if (target && !ParseSessionXml(s, u, *target)) return false;
  }
  // Without a combined session both codes are 0.
  r.day = r.combined.day;
  r.session = r.combined.session;
  return true;
}

bool ParseVolumeTableXml(const pugi::xml_node& n, StreamRecord& r) {
  if (!XmlHeader(n, r)) return false;
  uint32_t tick, count;
  if (!IntAttr(n, "tickincrement", kMax16, tick) || !TimestampAttr(n, "timestamp", r.timestamp) ||
      !PriceAttr(n, "last", r.unitCode, r.last) || !IntAttr(n, "lastsize", kMax32, r.lastSize) ||
      !IntAttr(n, "lastcvol", kMax32, r.lastVolume) || !IntAttr(n, "count", kMax32, count))
    return false;
  // A missing count reads as 0 and is refused here, so an XML table has at least one entry.
  if (count < 1 || count > kMaxXmlCount) return false;
  r.tickIncrement = static_cast<uint16_t>(tick);
  const char* data = n.attribute("data").value();
  Cursor c(data, data + std::strlen(data));
  // Entries look like "9800:5,9850:7" for a count of 2: a colon inside each pair and a comma
  // between pairs, but none after the last.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t price, volume;
    char colon = 0, comma = 0;
    if (!IsDigit(c.peek()) || !c.number(kMax32, price, &colon) || colon != ':' ||
        !IsDigit(c.peek()) || !c.number(kMax32, volume, &comma) ||
        (i + 1 < count) != (comma == ','))
      return false;
    r.volumes.emplace_back(ParsePrice(price, r.unitCode), volume);
  }
  return c.atEnd();
}

bool ParseXml(std::string_view m, StreamRecord& r, std::string& scratch) {
  // Parsing in place writes into the buffer, so it works on a copy without the leading "%".
  // Assigning to the caller's string reuses its capacity.
  scratch.assign(m.substr(1));
  pugi::xml_document doc;
  // No character references, comments or processing instructions: values stand as sent. An
  // element left open (however deep) fails the parse.
  const pugi::xml_parse_result ok =
      doc.load_buffer_inplace(scratch.data(), scratch.size(), pugi::parse_minimal);
  if (!ok) return false;
  const pugi::xml_node root = doc.first_child();
  if (root.type() != pugi::node_element) return false;
  // KindOf looked only at the letter after "<", so the full element name is checked here; "<BX/>"
  // is classified as BookXml but refused.
  const std::string_view name = root.name();
  switch (r.kind) {
    case MessageKind::BookXml: return name == "BOOK" && ParseBookXml(root, r);
    case MessageKind::QuoteXml: return name == "QUOTE" && ParseQuoteXml(root, r);
    case MessageKind::VolumeTableXml: return name == "CV" && ParseVolumeTableXml(root, r);
    default: return false;
  }
}

}  // namespace

void StreamRecord::clear() {
  // The vector is moved out before the reset and back afterwards, so its allocated capacity
  // survives from one message to the next.
  std::vector<std::pair<float, uint32_t>> keep = std::move(volumes);
  keep.clear();
  *this = StreamRecord{};
  volumes = std::move(keep);
}

MessageKind ClassifyMessage(std::string_view message) { return KindOf(message, nullptr); }

MessageKind ParseMessage(std::string_view m, const DateTime& localNow, StreamRecord& r,
                         std::string& scratch) {
  // Clearing comes first because the parsers append to `volumes` and leave fields they do not use
  // alone; otherwise values of the previous message would show through.
  r.clear();
  Header h;
  r.kind = KindOf(m, &h);
  r.source = m;
  bool ok = false;
  switch (r.kind) {
    case MessageKind::None:
    case MessageKind::Other: return r.kind;
    case MessageKind::Timestamp: ok = ParseTimestamp(m, r); break;
    case MessageKind::ElementUpdate:
    case MessageKind::Refresh:
    case MessageKind::Trade:
    case MessageKind::BidAsk:
    case MessageKind::TradeBidAsk:
    case MessageKind::BookUpdate: ok = ParseSohBody(m, h, r); break;
    case MessageKind::BookSnapshot: ok = ParseBookSnapshot(m, r); break;
    case MessageKind::QuoteSnapshot: ok = ParseQuoteSnapshot(m, localNow, r); break;
    case MessageKind::VolumeTable: ok = ParseVolumeTable(m, r); break;
    case MessageKind::BookXml:
    case MessageKind::QuoteXml:
    case MessageKind::VolumeTableXml: ok = ParseXml(m, r, scratch); break;
  }
  // A parser may have filled some fields before it failed, and they are not wiped. The kind alone
  // tells whether the record can be used.
  if (!ok) r.kind = MessageKind::None;
  return r.kind;
}

}  // namespace pavondo
