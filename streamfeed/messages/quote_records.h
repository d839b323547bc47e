// Records of the market data store (quote with its sessions, book, cumulative-volume table) and
// their binary forms, the payload of every quote stream handed to a client control.
//
// Binary forms (BE = big-endian; floats and date-time words little-endian as they lie in memory;
// a date-time is nine int32: second, minute, hour, day, month-1, year-1900, weekday, yearday, dst):
//   Session, 100 bytes: length u16 BE (=100); open1 open2 high low close1 close2 last (7 floats);
//     lastSize volume openInterest (u32 BE); timestamp (36); day (1); session (1); flags (14);
//     tickTrend (6).
//   Quote: length u16 BE (= 84 + source + 102 per session); record subrecord exchange element
//     modifier unitCode (1 each); symbol (16); timestamp (36); permission (int32 LE); bid (float);
//     bidSize (u32 BE); ask (float); askSize (u32 BE); source length (u16 BE, < 2048) and bytes;
//     session count (u16 BE); per session: type (u16 BE) and its 100-byte form.
//   Book: length u16 BE (= 183 + source); symbol (16); unitCode; askCount; bidCount (1 each);
//     askPrices askSizes bidPrices bidSizes (ten 4-byte LE values each); source length (u16 BE,
//     < 2048) and bytes.
//   Cumulative volume: length u16 BE (= 75 + source + 8 per entry); symbol (16); unitCode (1);
//     date (36); lastPrice (float bits, u32 BE); lastSize lastVolume (u32 BE); tickIncrement
//     (u16 BE); source length (u16 BE, < 8192) and bytes; entry count (u32 BE); per entry price
//     (float bits, u32 BE) and volume (u32 BE), ascending by price.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "streamfeed/messages/date_time.h"

namespace pavondo {

// `PermissionConstants`
enum PermissionConstants : int32_t {
  pvdUnknown = 0,
  pvdRealTime = 1,
  pvdRealTimeSnapshot = 2,
  pvdDelayed = 3,
};

// Session types of a quote.
enum SessionType : uint16_t { pvdCombined = 1, pvdPrevious = 2, pvdRth = 3, pvdElectronic = 4 };

// Flag positions in a session's flags.
enum SessionFlag { kFlagOpen = 0, kFlagHigh = 1, kFlagLow = 2, kFlagLast = 3 };

constexpr size_t kSymbolField = 16;
constexpr size_t kBookLevels = 10;
constexpr size_t kMaxQuoteSource = 2047;    // quote and book sources stay below 2048 bytes
constexpr size_t kMaxVolumeSource = 8191;   // cumulative-volume sources stay below 8192 bytes
// A table never holds more prices than its binary form can count in its 16-bit length.
constexpr size_t kMaxVolumeEntries = 7000;

using SymbolField = std::array<char, kSymbolField>;
SymbolField MakeSymbolField(std::string_view symbol);  // zero-padded, cut at 16
std::string_view SymbolText(const SymbolField& field);  // up to the first zero byte

struct SessionRecord {
  float open1 = 0, open2 = 0, high = 0, low = 0, close1 = 0, close2 = 0, last = 0;
  uint32_t lastSize = 0, volume = 0, openInterest = 0;
  DateTime timestamp;
  char day = 0;
  char session = 0;
  std::array<char, 6> tickTrend{};  // newest first: "+", "-", "."
  std::array<char, 14> flags{};     // " ", "a", "b", "s", "c"

  bool operator==(const SessionRecord&) const = default;
  // Sets Last, pushing a trend character when there was a last before.
  void setLast(float value);
};

struct QuoteRecord {
  char record = 0, subrecord = 0, exchange = 0, element = 0, modifier = 0;
  char unitCode = 0;
  SymbolField symbol{};
  float bid = 0;
  uint32_t bidSize = 0;
  float ask = 0;
  uint32_t askSize = 0;
  DateTime timestamp;
  int32_t permission = pvdUnknown;
  std::string source;
  std::map<uint16_t, SessionRecord> sessions;

  bool operator==(const QuoteRecord&) const = default;
  SessionRecord* session(uint16_t type);
};

struct BookRecord {
  SymbolField symbol{};
  char unitCode = 0;
  uint8_t askCount = 0, bidCount = 0;
  std::array<float, kBookLevels> askPrices{}, bidPrices{};
  std::array<uint32_t, kBookLevels> askSizes{}, bidSizes{};
  std::string source;

  bool operator==(const BookRecord&) const = default;
};

struct VolumeTableRecord {
  SymbolField symbol{};
  char unitCode = 0;
  float lastPrice = 0;
  uint32_t lastSize = 0;
  uint32_t lastVolume = 0;  // volume traded at lastPrice in a row
  uint16_t tickIncrement = 0;
  DateTime date;
  std::string source;
  std::vector<std::pair<float, uint32_t>> volumes;  // ascending by price, one entry per price

  bool operator==(const VolumeTableRecord&) const = default;
  // Adds volume at a price (inserted in order when new; a full table takes no new price).
  void addVolume(float price, uint32_t volume);
};

// Writing appends the form to `out` and fails (false, `out` unchanged) only when a field is out of
// the form's range. Reading takes a whole buffer and fails on any malformed or short form.
constexpr size_t kSessionFormSize = 100;
void WriteSession(const SessionRecord& s, std::string& out);
bool ReadSession(std::string_view in, SessionRecord& s);

size_t QuoteFormSize(const QuoteRecord& q);
bool WriteQuote(const QuoteRecord& q, std::string& out);
bool ReadQuote(std::string_view in, QuoteRecord& q);

size_t BookFormSize(const BookRecord& b);
bool WriteBook(const BookRecord& b, std::string& out);
bool ReadBook(std::string_view in, BookRecord& b);

size_t VolumeTableFormSize(const VolumeTableRecord& v);
bool WriteVolumeTable(const VolumeTableRecord& v, std::string& out);
bool ReadVolumeTable(std::string_view in, VolumeTableRecord& v);

}  // namespace pavondo
