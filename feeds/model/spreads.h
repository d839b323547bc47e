// TSpreads: the spreads of the program, built from init/spreads.ini at every table refresh, and
// their real-time update from the legs' bars. A spread's bar is its spread table item's bar, so it
// is stored and sent to the spread table's output like the bar of any symbol.
//
// A table may be a leg of several spreads: it keeps every one of them, and a bar of the leg
// updates each (no spread silently stops updating because another one was built after it).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quotes/records/quote_records.h"

namespace qavix {

class TFeedRegistry;
class TQuoteDatabase;
class TTableItem;

class TSpreads {
 public:
  // Answers a warning question (section FrmSpread, number, insert); true when confirmed.
  using Ask = std::function<bool(int number, const std::string& insert)>;

  explicit TSpreads(TFeedRegistry& registry) : registry_(registry) {}

  // Builds one spread per table whose name holds -VS-, in table order, and links the legs.
  void Build();
  const std::vector<TSpread>& Spreads() const { return spreads_; }
  const TSpread* Find(const std::string& name) const;
  std::string SpreadsFile() const;

  // A leg's bar changed (called before the leg's own output is fed).
  void Compute(TTableItem& leg);

  // The start check of a new or changed spread: the first common minute at or after `wanted`
  // becomes the start (warning 103 asks first when it lies later), the ratio is the legs' close
  // ratio there. False (warning 102) when the legs have no common minute from `wanted` on.
  bool CheckStart(TQuoteDatabase& db, TSpread& spread, std::int32_t wanted, const Ask& ask) const;
  // Empties the spread table and stores one bar per common minute from the start on. True when
  // at least one bar was stored.
  bool Rebuild(TQuoteDatabase& db, const std::string& name);

 private:
  struct TLink {
    TTableItem* legA = nullptr;
    TTableItem* legB = nullptr;
    TTableItem* table = nullptr;
    bool busy = false;    // a spread that is its own leg is not computed again from inside
    bool loaded = false;  // today's last stored bar was looked for
  };
  void Compute(std::size_t index);
  void UpdateBar(std::size_t index, std::int32_t minute, double value);

  TFeedRegistry& registry_;
  std::vector<TSpread> spreads_;
  std::vector<TLink> links_;
};

}  // namespace qavix
