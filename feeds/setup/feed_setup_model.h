// TFeedSetupModel: the symbol setup dialog of one feed and one table. Its editors are the columns
// of the feed's GUI.ini; saving writes the table's section of symbols.ini (each edit field's text,
// each list's entry index, TABLE, PRIORITY and, real-time, MAXIDLE) after the checks, and keeps
// the DYNDDE list of GUI.ini in step with the symbols. Refusals leave both files unchanged.
#pragma once

#include <string>
#include <vector>

#include "feeds/setup/feed_files.h"
#include "feeds/setup/feed_list.h"

namespace qavix {

class TCommons;
class TQuoteDatabase;

class TFeedSetupModel {
 public:
  static constexpr const char* kSection = "FrmFeedSetup";
  static constexpr int kRequiredError = 103;  // a required field is empty

  TFeedSetupModel(TCommons& commons, TQuoteDatabase& db, const std::string& feedsFolder,
                  TFeedEntry feed, std::string table, int priority, int maxIdle);

  // False when GUI.ini is missing; MissingText() then says so and the editors stay disabled.
  bool Usable() const { return usable_; }
  std::string MissingText() const;
  std::string Title() const;  // the dialog caption, a blank and the feed's display name
  const std::string& Table() const { return table_; }
  const TFeedEntry& Feed() const { return feed_; }
  const std::vector<TFeedColumn>& Columns() const { return columns_; }
  std::string ColumnCaption(int column) const;
  // What the feed does with the symbols as set up (the caption that [DEFAULT] SYMBNOTE of GUI.ini
  // names, shown below the fields); empty when it names none.
  std::string SymbolNote() const;

  // The feed's symbol sections with their stored values (one per column).
  std::vector<std::string> Sections() const { return files_.Sections(); }
  std::vector<std::string> StoredValues(const std::string& section) const {
    return files_.Values(section, columns_);
  }

  // values: one per column (an edit field's text, a list's entry index as text). On a refusal
  // *missing is the column of the first empty required field, else -1.
  bool Save(const std::vector<std::string>& values, int* missing = nullptr);
  bool Delete();

 private:
  bool WriteDynamicList(std::string* error);

  TCommons& commons_;
  TQuoteDatabase& db_;
  TFeedFiles files_;
  TFeedEntry feed_;
  std::string table_;
  int priority_, maxIdle_;
  bool usable_;
  std::vector<TFeedColumn> columns_;
};

}  // namespace qavix
