// Fuzz target of the quote stream decoder. The input is applied once as a single message and once
// as a sequence of messages (one per line) to a market data store; after every message the store
// must hold: books within ten levels a side, cumulative-volume prices ascending and unique, every
// record written to its binary form and read back unchanged, and no entry other than the one the
// message names changed. The input is also read as each binary form and, when accepted, written
// and read again unchanged.
// Run: build/fuzz/fuzz/streamfeed_messages_fuzz -dict=fuzz/streamfeed_messages/streamfeed_messages.dict
//      fuzz/streamfeed_messages/streamfeed_messages_corpus
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "streamfeed/messages/market_store.h"
#include "streamfeed/messages/prices.h"

using namespace pavondo;

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    __builtin_printf("invariant broken: %s\n", what);
    std::abort();
  }
}

// Writes a record, reads the form back and writes it again: both forms must be the same bytes,
// and with `sameRecord` the record read back must equal the one written (records of the store
// never hold a NaN; a form from outside may, and NaN is unequal to itself).
template <typename Record, typename Write, typename Read>
std::string RoundTrip(const Record& r, Write write, Read read, const char* what,
                      bool sameRecord = true) {
  std::string form;
  Require(write(r, form), what);
  Require(form.size() >= 2 && (static_cast<size_t>(static_cast<uint8_t>(form[0])) << 8 |
                               static_cast<uint8_t>(form[1])) == form.size(),
          what);
  Record back;
  Require(read(form, back), what);
  Require(!sameRecord || back == r, what);
  std::string again;
  Require(write(back, again) && again == form, what);
  return form;
}

// Checks the records of one entry and their binary forms.
void CheckEntry(const SymbolEntry& e) {
  if (e.quote) {
    for (const auto& [type, s] : e.quote->sessions) {
      Require(type == pvdCombined || type == pvdPrevious, "session types");
      std::string form;
      WriteSession(s, form);
      SessionRecord back;
      Require(form.size() == kSessionFormSize && ReadSession(form, back) && back == s, "session");
    }
    RoundTrip(*e.quote, WriteQuote, ReadQuote, "quote form");
    SingleToString(e.quote->bid, pvdDash, e.quote->unitCode);
  }
  if (e.book) {
    Require(e.book->askCount <= kBookLevels && e.book->bidCount <= kBookLevels, "book levels");
    RoundTrip(*e.book, WriteBook, ReadBook, "book form");
  }
  if (e.volumeTable) {
    const auto& v = e.volumeTable->volumes;
    for (size_t i = 1; i < v.size(); ++i) Require(v[i - 1].first < v[i].first, "volume order");
    RoundTrip(*e.volumeTable, WriteVolumeTable, ReadVolumeTable, "volume form");
  }
}

// The records of an entry as last checked. An entry that still equals them needs no new check.
struct Checked {
  std::optional<QuoteRecord> quote;
  std::optional<BookRecord> book;
  std::optional<VolumeTableRecord> volumeTable;
};
using CheckedEntries = std::map<std::string, Checked, std::less<>>;

bool Unchanged(const Checked& c, const SymbolEntry& e) {
  return c.quote == e.quote && c.book == e.book && c.volumeTable == e.volumeTable;
}

// Applies one message; `checked` holds every entry of the store as last checked. Only the entry
// the message names may have changed: it is checked again, every other one must equal its records.
void ApplyChecked(StreamDecoder& decoder, MarketStore& store, CheckedEntries& checked,
                  std::string_view message) {
  static const DateTime kNow = MakeDateTime(2026, 12, 14, 10, 20, 30);
  const ApplyResult r = decoder.decodeAndApply(message, store, kNow);
  const bool changed = r.change != StoreChange::Nothing && r.change != StoreChange::Timestamp;
  if (changed) Require(r.entry != nullptr && store.find(r.symbol) == r.entry, "result names its entry");
  const bool added = changed && checked.find(r.symbol) == checked.end();
  Require(store.entries().size() == checked.size() + (added ? 1 : 0), "entries added or lost");
  for (const auto& [symbol, e] : store.entries()) {
    if (changed && symbol == r.symbol) continue;
    auto it = checked.find(symbol);
    Require(it != checked.end() && Unchanged(it->second, e),
            changed ? "another symbol changed" : "store changed by a message that changed nothing");
  }
  if (changed) {
    CheckEntry(*r.entry);
    checked[std::string(r.symbol)] = Checked{r.entry->quote, r.entry->book, r.entry->volumeTable};
  }
}

template <typename Record, typename Write, typename Read>
void FormFromInput(std::string_view in, Write write, Read read) {
  Record r;
  if (!read(in, r)) return;
  RoundTrip(r, write, read, "form read from input", false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  StreamDecoder decoder;
  {
    MarketStore store;
    CheckedEntries checked;
    ApplyChecked(decoder, store, checked, input);
  }
  MarketStore store;
  CheckedEntries checked;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    ApplyChecked(decoder, store, checked, input.substr(start, end - start));
    start = end + 1;
  }
  FormFromInput<QuoteRecord>(input, WriteQuote, ReadQuote);
  FormFromInput<BookRecord>(input, WriteBook, ReadBook);
  FormFromInput<VolumeTableRecord>(input, WriteVolumeTable, ReadVolumeTable);
  return 0;
}
