// A hash index over a list of records by one key, so that loaders and recalculations find a
// record without walking the list. It is made again on the first lookup after the link epoch
// moved (every put of a field, every change of keys and every removal bumps it); records appended
// since are added to it. It keeps the first or the last record of each key, as the lookup it
// replaces did. Used under the data lock only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tradecore/market/model_props.h"

namespace dravel {

// The key of several texts ("EUR", "USD" -> "EUR\nUSD"); server texts hold no line breaks.
inline std::string JoinKey(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string key;
  key.reserve(a.size() + b.size() + c.size() + 2);
  key.append(a).append(1, '\n').append(b);
  if (!c.empty()) key.append(1, '\n').append(c);
  return key;
}

template <class Record, class Key = std::string>
class TLookupIndex {
 public:
  enum TKeep { kFirst, kLast };

  // `keyOf(record)` gives the key of a record.
  template <class KeyOf>
  Record* Find(const std::vector<ComPtr<Record>>& items, const Key& key, TKeep keep,
               KeyOf keyOf) const {
    if (epoch_ != DataEpoch() || size_ > items.size()) {
      map_.clear();
      size_ = 0;
      epoch_ = DataEpoch();
    }
    for (; size_ < items.size(); ++size_) {
      Record* item = items[size_].get();
      auto [it, added] = map_.try_emplace(keyOf(*item), item);
      if (!added && keep == kLast) it->second = item;
    }
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }

 private:
  mutable std::unordered_map<Key, Record*> map_;
  mutable std::uint64_t epoch_ = 0;
  mutable std::size_t size_ = 0;  // the records indexed: the first size_ of the list
};

}  // namespace dravel
