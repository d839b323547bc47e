// The spread screen (see spread_screen_model.h).
#include "feeds/setup/spread_screen_model.h"

#include "app/commons.h"
#include "feeds/setup/matrix_model.h"
#include "feeds/wiring/tick_path.h"
#include "quotes/db/spread_history.h"

namespace qavix {
namespace {
// Lists the plain and the spread tables and creates, changes or deletes a spread, which is a table
// of bars plus a definition in the spreads file. The two kinds of table are told apart by "-VS-"
// in the name alone. A change runs through the refusals, the start check, the table, the saved
// definition, the table refresh and the rebuild of the bars, in that order, because the later
// steps use what the earlier ones stored. Database and registry both come from the shared tick
// path.
bool IsSpreadName(const std::string& name) { return name.find("-VS-") != std::string::npos; }
}  // namespace

TSpreadScreenModel::TSpreadScreenModel(TCommons& commons, TTickPath& path)
    : commons_(commons), path_(path) {}

std::vector<std::string> TSpreadScreenModel::Legs() const {
  std::vector<std::string> legs;
  for (const auto& t : path_.Database().TableNames())
    if (!IsSpreadName(t)) legs.push_back(t);
  return legs;
}

std::vector<std::string> TSpreadScreenModel::SpreadTables() const {
  std::vector<std::string> spreads;
  for (const auto& t : path_.Database().TableNames())
    if (IsSpreadName(t)) spreads.push_back(t);
  return spreads;
}

// Goes back to the spreads file at each call instead of asking the registry for its built spread.
std::optional<TSpread> TSpreadScreenModel::Definition(const std::string& name) const {
  TSpread s;
  if (!LoadSpread(path_.Registry().Spreads().SpreadsFile(), name, commons_.Locale(), s))
    return std::nullopt;
  return s;
}

bool TSpreadScreenModel::Save(const TSpread& spread) {
  std::string error;
  if (SaveSpread(path_.Registry().Spreads().SpreadsFile(), spread, commons_.Locale(), &error))
    return true;
  commons_.LogError(kSection, "SaveSpread", error, 1);
  return false;
}

bool TSpreadScreenModel::CreateOrChange(const std::string& legA, const std::string& legB,
                                        std::optional<std::int32_t> start,
                                        std::int32_t* confirmed) {
  if (path_.Registry().AnyConnected()) {
    commons_.ShowError(kSection, 101, "");
    return false;
  }
  if (legA.empty() || legB.empty()) {
    commons_.ShowError(kSection, 102, "");
    return false;
  }
  // A leg's name goes into the spread's table name and its section of spreads.ini: it must be
  // one the matrix could have made, or the definition could not be read back.
  for (const std::string& leg : {legA, legB}) {
    if (TMatrixModel::NormalTableName(leg) != leg || TMatrixModel::TableNameFault(leg) != 0) {
      commons_.ShowError(kSection, 103, leg);
      return false;
    }
  }
  TQuoteDatabase& db = path_.Database();
  TSpreads& spreads = path_.Registry().Spreads();
  auto ask = [this](int number, const std::string& insert) {
    return commons_.AskWarning(kSection, number, insert);
  };
  // Only the names are set here. START is settled by CheckStart: if the first common minute is
  // m0+1 and m0 was chosen, a confirmed check leaves m0+1.
  TSpread spread;
  spread.Name = SpreadName(legA, legB);
  spread.FT = legA;
  spread.ST = legB;
  // Remembered from before the table is made, because the undo after a failed save depends on it.
  const bool exists = db.IsTable(spread.Name);
  if (!exists) {
    if (!start) {
      commons_.ShowError("GLOBAL", 12, "");
      return false;
    }
    // Checked before the table is created, so a declined question leaves nothing behind.
    if (!spreads.CheckStart(db, spread, *start, ask)) return false;
    if (!db.CreateSymbolTable(spread.Name)) {
      commons_.LogError(kSection, "CreateSpread", db.LastError(), 2);
      return false;
    }
  } else {
    const std::optional<TSpread> stored = Definition(spread.Name);
    // The chosen start wins, then the stored one; a table without a readable definition falls back
    // to 0. Whichever it is goes through the check again.
    const std::int32_t wanted = start ? *start : (stored ? stored->START : 0);
    commons_.Trace("ChangeSpreadItem self.Edit1.Tag: " + std::to_string(wanted));
    if (!spreads.CheckStart(db, spread, wanted, ask)) return false;
  }
  if (!Save(spread)) {
    // Only a table made by this call is taken back; one that existed before stays.
    if (!exists) db.DeleteTable(spread.Name, spreads.SpreadsFile());  // no table without definition
    return false;
  }
  path_.RefreshTables();  // builds the spreads again, this one with its new definition
  if (confirmed) *confirmed = spread.START;
  // By now table and definition are stored, so a rebuild without bars is logged but still counts
  // as success.
  if (!spreads.Rebuild(db, spread.Name))
    commons_.LogError(kSection, "Rebuild", "no bar stored for " + spread.Name, 3);
  return true;
}

bool TSpreadScreenModel::Delete(const std::string& name) {
  if (name.empty() || !commons_.AskWarning(kSection, 101, name)) return false;
  const bool ok =
      path_.Database().DeleteTable(name, path_.Registry().Spreads().SpreadsFile());
  // Refreshed even when the deletion failed, so the registry follows what the database really
  // holds.
  path_.RefreshTables();
  if (ok) commons_.ShowHint(kSection, 104);
  return ok;
}

}  // namespace qavix
