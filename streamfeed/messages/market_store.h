// The market data store of the quote feed (symbol -> quote with sessions, book, cumulative-volume
// table) and the rules that apply each decoded stream message to it.
//
// Entry point for the feed link: StreamDecoder::decodeAndApply(message, store, localNow), or
// parse() then apply(). The caller holds the lock that guards the store while applying (the feed
// processor's lock) and, after releasing it, delivers what the result names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "streamfeed/messages/quote_records.h"
#include "streamfeed/messages/stream_message.h"
#include "streamfeed/messages/symbol_class.h"

namespace pavondo {

struct SymbolEntry {
  std::string_view symbol;  // the store's key of this entry
  SymbolTypeConstants symbolType = pvdInvalidSymbol;  // class of the symbol, fixed at creation
  std::optional<QuoteRecord> quote;
  std::optional<BookRecord> book;
  std::optional<VolumeTableRecord> volumeTable;
  std::map<uint32_t, uint32_t> clients;  // subscriptions: client cookie -> flags (feed processor)
};

// Not thread-safe: every call runs under the owner's lock. Entries are never removed.
class MarketStore {
 public:
  MarketStore() = default;
  // Entries refer to their own keys: a store moves (the keys stay put) but is never copied.
  MarketStore(const MarketStore&) = delete;
  MarketStore& operator=(const MarketStore&) = delete;
  MarketStore(MarketStore&&) = default;
  MarketStore& operator=(MarketStore&&) = default;

  SymbolEntry* find(std::string_view symbol);
  const SymbolEntry* find(std::string_view symbol) const;
  SymbolEntry& findOrCreate(std::string_view symbol);
  const std::map<std::string, SymbolEntry, std::less<>>& entries() const { return entries_; }

  // At most this many symbols are kept; a message of a new symbol beyond it is dropped and
  // counted, so a server that sends endless new names cannot take all memory.
  static constexpr std::size_t kDefaultMaxSymbols = 250000;
  std::size_t maxSymbols() const { return maxSymbols_; }
  void setMaxSymbols(std::size_t n) { maxSymbols_ = n; }
  bool full() const { return entries_.size() >= maxSymbols_; }
  std::uint64_t droppedNewSymbols() const { return droppedNewSymbols_; }
  void countDroppedNewSymbol() { ++droppedNewSymbols_; }

  // The last server timestamp; records of the update kinds are stamped with it.
  const DateTime& serverTime() const { return serverTime_; }
  void setServerTime(const DateTime& t) { serverTime_ = t; }

 private:
  std::map<std::string, SymbolEntry, std::less<>> entries_;
  DateTime serverTime_;
  std::size_t maxSymbols_ = kDefaultMaxSymbols;
  std::uint64_t droppedNewSymbols_ = 0;
};

// What an applied message changed; the feed processor delivers quotes and books.
enum class StoreChange : uint8_t { Nothing, Timestamp, Quote, Book, VolumeTable };

struct ApplyResult {
  MessageKind kind = MessageKind::None;
  StoreChange change = StoreChange::Nothing;
  std::string_view symbol;        // the entry's key (valid as long as the store)
  SymbolEntry* entry = nullptr;   // the changed entry, or null
  DateTime timestamp;             // kind Timestamp: the server time now in force
};

// Applies a parsed record to the store (day roll, session choice, update by kind).
ApplyResult ApplyRecord(const StreamRecord& record, MarketStore& store);

// Decodes and applies one message at a time; holds working memory so that the steady stream of
// update messages is applied without allocating. One decoder per thread.
class StreamDecoder {
 public:
  // `localNow` is the host's local date-time (quote snapshots are stamped with today's date).
  ApplyResult decodeAndApply(std::string_view message, MarketStore& store,
                             const DateTime& localNow);

  // The same in two steps, so that only the second needs the store's lock: parse (the message
  // must stay alive until apply), then apply the parsed record.
  MessageKind parse(std::string_view message, const DateTime& localNow);
  ApplyResult apply(MarketStore& store) const { return ApplyRecord(record_, store); }

  const StreamRecord& lastRecord() const { return record_; }

 private:
  StreamRecord record_;
  std::string scratch_;
};

}  // namespace pavondo
