// The symbol matrix (see matrix_model.h).
#include "feeds/setup/matrix_model.h"

#include <set>

#include "app/commons.h"
#include "feeds/setup/feed_files.h"
#include "feeds/wiring/tick_path.h"
#include "platform/ini/ini_file.h"

namespace qavix {
namespace {

// Shown as the insert of error 107. The check itself uses kRefused, so a character added to or
// dropped from either list must be changed in the other too. The round brackets belong to the
// message and are not refused.
constexpr const char* kRefusedInsert = "(. \\ / # * ? ! [ ] = \" : < > |)";

// The mark counts anywhere in the name, not just at its end: "Bund_eod" and "x_eod_2" are both
// end-of-day tables.
bool IsEndOfDayTable(const std::string& table) {
  return table.find("_eod") != std::string::npos;
}

}  // namespace

TMatrixModel::TMatrixModel(TCommons& commons, TTickPath& path)
    : commons_(commons), path_(path), feedsFolder_(path.Registry().FeedsFolder()) {}

// Rebuilds both row lists, which invalidates a row pointer obtained earlier from CanSetup. The new
// rows start at 0, and the closing Select fills them from the files. The selection survives while
// its table is still listed, else it becomes "".
void TMatrixModel::Load() {
  tables_ = path_.Database().TableNames();
  rt_.clear();
  eod_.clear();
  for (bool eod : {false, true})
    for (TFeedEntry& f : ReadFeedList(feedsFolder_, eod, path_.LanguageFile())) Rows(eod).push_back({std::move(f)});
  bool found = false;
  for (const auto& t : tables_) found = found || t == selected_;
  Select(found ? selected_ : "");
}

int TMatrixModel::PriorityCount(bool endOfDay) const {
  return static_cast<int>((endOfDay ? eod_ : rt_).size());
}

std::vector<int> TMatrixModel::MaxIdleChoices() {
  std::vector<int> choices;
  for (int s = 10; s <= 100; s += 10) choices.push_back(s);
  return choices;
}

// Reads from disk on each call, so values changed in the files by hand appear after selecting the
// table again. A missing key reads as 0.
void TMatrixModel::Select(const std::string& table) {
  selected_ = table;
  for (bool eod : {false, true}) {
    for (TMatrixRow& row : Rows(eod)) {
      // Reset before the test for "", so that dropping the selection also drops the values of the
      // table selected before.
      row.Priority = row.MaxIdle = 0;
      if (table.empty()) continue;
      platform::IniFile symbols(TFeedFiles(feedsFolder_, row.Feed.Code).SymbolsFile());
      row.Priority = static_cast<int>(symbols.readInteger(table, "PRIORITY", 0));
      row.MaxIdle = static_cast<int>(symbols.readInteger(table, "MAXIDLE", 0));
    }
  }
}

bool TMatrixModel::ShowsEndOfDay() const { return IsEndOfDayTable(selected_); }

// 0 means no priority and may occur repeatedly: 2, 0, 0 passes, while 2, 1, 2 fails because the
// second 2 is already in the set.
bool TMatrixModel::PrioritiesDiffer(const std::vector<TMatrixRow>& rows) const {
  std::set<int> seen;
  for (const TMatrixRow& r : rows)
    if (r.Priority != 0 && !seen.insert(r.Priority).second) return false;
  return true;
}

bool TMatrixModel::SetPriority(const std::string& code, bool endOfDay, int priority,
                               int maxIdle) {
  if (selected_.empty()) {
    commons_.ShowError(kSection, 103, "");
    return false;
  }
  // The change is tried on a copy, so a refusal or a failed write leaves the rows in memory as
  // they were.
  std::vector<TMatrixRow> next = Rows(endOfDay);
  TMatrixRow* row = nullptr;
  for (TMatrixRow& r : next)
    if (r.Feed.Code == code) row = &r;
  if (!row) return false;
  row->Priority = priority;
  row->MaxIdle = maxIdle;
  // The feed's old value is already replaced in the copy, so saving its own priority again is no
  // clash.
  if (!PrioritiesDiffer(next)) {
    commons_.ShowError(kSection, 101, "");
    return false;
  }
  TFeedFiles files(feedsFolder_, code);
  std::string error;
  platform::IniFile symbols(files.SymbolsFile());
  // The folder comes first because symbols.ini lies in it; a failure skips the writes after it and
  // leaves its text in error.
  bool ok = files.MakeFolder(&error) && symbols.writeInteger(selected_, "PRIORITY", priority, &error);
  if (ok && !endOfDay) ok = symbols.writeInteger(selected_, "MAXIDLE", maxIdle, &error);
  if (!ok) {
    commons_.LogError(kSection, "SetPriority", error, 3);
    return false;
  }
  commons_.Trace(code);
  commons_.ShowStatus(TCommons::FormatArgs(commons_.GetCaption("WindowTexts", "24"),
                                           {selected_, row->Feed.Display, files.SymbolsFile()}),
                      kColourGreen);
  Rows(endOfDay) = std::move(next);
  return true;
}

// The returned pointer refers into the model's own rows and holds until the next Load or
// successful SetPriority. An unknown code gives null without an error box.
const TMatrixRow* TMatrixModel::CanSetup(const std::string& code, bool endOfDay) {
  if (selected_.empty()) {
    commons_.ShowError(kSection, 103, "");
    return nullptr;
  }
  if (!endOfDay && IsEndOfDayTable(selected_)) {
    commons_.ShowError(kSection, 105, "");
    return nullptr;
  }
  if (endOfDay && !IsEndOfDayTable(selected_)) {
    commons_.ShowError(kSection, 106, "");
    return nullptr;
  }
  // SetPriority refuses equal priorities, but the files may have been edited by hand, so they are
  // checked again here.
  if (!PrioritiesDiffer(Rows(endOfDay))) {
    commons_.ShowError(kSection, 104, "");
    return nullptr;
  }
  for (const TMatrixRow& r : Rows(endOfDay))
    if (r.Feed.Code == code) return &r;
  return nullptr;
}

std::string TMatrixModel::NormalTableName(std::string_view typed) {
  while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
  while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
  // Trimming has to come first, otherwise blanks at the ends would turn into '_' as well.
  return TCommons::ReplaceChars(std::string(typed), " ", '_');
}

int TMatrixModel::TableNameFault(const std::string& name) {
  if (name.empty()) return 102;
  bool control = false;
  // Read as unsigned char, since bytes from 128 up, as in UTF-8 umlauts, could be negative as
  // plain char and pass for control characters.
  for (unsigned char c : name) control = control || c < 32 || c == 127;
  if (control || TCommons::ContainsAnyOf(name, kRefused)) return 107;
  if (name.find("-VS-") != std::string::npos) return 108;
  return 0;
}

std::string TMatrixModel::CreateTable(const std::string& field, bool endOfDay) {
  std::string name = NormalTableName(field);
  if (const int fault = TableNameFault(name)) {
    commons_.ShowError(kSection, fault, fault == 107 ? kRefusedInsert : fault == 108 ? "-VS-" : "");
    return {};
  }
  if (endOfDay) name += "_eod";
  TQuoteDatabase& db = path_.Database();
  // Looked up before creating, so that a name in use gets its own message instead of a logged
  // database error.
  const bool existed = db.IsTable(name);
  const bool created = !existed && db.CreateSymbolTable(name);
  if (created) {
    commons_.ShowStatus(TCommons::FormatMessage(commons_.GetErrorText("GLOBAL", 6), name), kColourGreen);
  } else if (existed) {
    commons_.ShowStatus(TCommons::FormatMessage(commons_.GetErrorText("GLOBAL", 7), name), kColourRed);
  } else {
    commons_.LogError(kSection, "CreateTable", db.LastError(), 1);
  }
  Refresh();
  return created ? name : std::string();
}

bool TMatrixModel::DeleteTable() {
  if (selected_.empty()) {
    commons_.ShowError(kSection, 103, "");
    return false;
  }
  if (!commons_.AskWarning(kSection, 101, selected_)) return false;
  const bool ok = path_.Database().DeleteTable(
      selected_, path_.Registry().Spreads().SpreadsFile());
  commons_.ShowStatus(TCommons::FormatMessage(commons_.GetErrorText("GLOBAL", ok ? 8 : 9), selected_),
                      ok ? kColourGreen : kColourRed);
  // Cleared after the status text, which still needs the name, and before Refresh, whose Load
  // selects again whatever is left here.
  if (ok) selected_.clear();
  Refresh();
  return ok;
}

void TMatrixModel::Refresh() {
  path_.RefreshTables();
  Load();
}

}  // namespace qavix
