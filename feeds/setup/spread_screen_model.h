// TSpreadScreenModel: the spread screen. Leg lists (tables without -VS-), the spread list, and
// creating, changing and deleting a spread: the start check, the spread table, its section of
// init/spreads.ini, the table refresh that builds the spreads again, and the rebuild of its bars.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quotes/records/quote_records.h"

namespace qavix {

class TCommons;
class TTickPath;

class TSpreadScreenModel {
 public:
  static constexpr const char* kSection = "FrmSpread";

  TSpreadScreenModel(TCommons& commons, TTickPath& path);

  std::vector<std::string> Legs() const;
  std::vector<std::string> SpreadTables() const;
  // The definition of a spread table as stored (nullopt when it has none).
  std::optional<TSpread> Definition(const std::string& name) const;

  // Creates the spread legA-VS-legB, or changes it when it exists. `start` is the chosen minute
  // key (required for a new spread; an existing one keeps its start when none is chosen). On
  // success *confirmed is the start the check settled on.
  bool CreateOrChange(const std::string& legA, const std::string& legB,
                      std::optional<std::int32_t> start, std::int32_t* confirmed = nullptr);
  bool Delete(const std::string& name);

 private:
  bool Save(const TSpread& spread);

  TCommons& commons_;
  TTickPath& path_;
};

}  // namespace qavix
