// TMatrixModel: the symbol matrix. Lists the symbol tables, creates and deletes them, and for the
// selected table keeps, per feed, the PRIORITY and MAXIDLE of the feed's symbols.ini section named
// after the table. Real-time feeds serve tables without "_eod" in the name, end-of-day feeds the
// others. Refusals show their error and leave every file unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "feeds/setup/feed_list.h"

namespace qavix {

class TCommons;
class TTickPath;

struct TMatrixRow {
  TFeedEntry Feed;
  int Priority = 0;
  int MaxIdle = 0;  // seconds, real-time feeds
};

class TMatrixModel {
 public:
  static constexpr const char* kSection = "FrmMatrix";
  // What a table name must not contain (the first seven break a table name, the rest an INI
  // section, a file name or a delimited text); control characters are refused too.
  static constexpr const char* kRefused = "!#*./?\\[]=\":<>|";

  TMatrixModel(TCommons& commons, TTickPath& path);

  // The table name the matrix makes of a typed name: blanks at the ends dropped, the others '_'.
  static std::string NormalTableName(std::string_view typed);
  // 0 when a normal name may name a table, else the error number of this screen: 102 empty,
  // 107 a control character or one of kRefused, 108 it holds "-VS-" (the spreads' separator).
  static int TableNameFault(const std::string& name);

  // Re-reads the feed list and the table names (after a table refresh).
  void Load();
  const std::vector<std::string>& Tables() const { return tables_; }
  const std::vector<TMatrixRow>& RealTime() const { return rt_; }
  const std::vector<TMatrixRow>& EndOfDay() const { return eod_; }
  // 0 up to the number of feeds of the kind.
  int PriorityCount(bool endOfDay) const;
  static std::vector<int> MaxIdleChoices();  // 10, 20, ... 100

  // Selects a table ("" for none) and reads every feed's values for it.
  void Select(const std::string& table);
  const std::string& Selected() const { return selected_; }
  // Whether the rows of the kind apply to the selected table.
  bool ShowsEndOfDay() const;

  // Sets the priority (and, real-time, the maximum idle) of a feed for the selected table.
  bool SetPriority(const std::string& code, bool endOfDay, int priority, int maxIdle);
  // The checks before a feed's setup dialog opens; the row of the feed when they pass.
  const TMatrixRow* CanSetup(const std::string& code, bool endOfDay);

  // Creates a table from the name field; returns the name created ("" when refused or failed).
  std::string CreateTable(const std::string& field, bool endOfDay);
  bool DeleteTable();

 private:
  std::vector<TMatrixRow>& Rows(bool endOfDay) { return endOfDay ? eod_ : rt_; }
  bool PrioritiesDiffer(const std::vector<TMatrixRow>& rows) const;
  void Refresh();

  TCommons& commons_;
  TTickPath& path_;
  std::string feedsFolder_;
  std::vector<std::string> tables_;
  std::vector<TMatrixRow> rt_, eod_;
  std::string selected_;
};

}  // namespace qavix
