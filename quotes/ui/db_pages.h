// The database and import screens as pages of the main window, wired to the common services of a
// run: texts, message boxes and the busy cursor of TCommons, the date-time picker and the page
// host of the main window (given as functions, so this folder does not depend on the window).
#pragma once

#include <functional>
#include <string>

#include "quotes/db/bar_sampling.h"

class QLineEdit;
class QWidget;

namespace qavix {

class TGlobal;
class TQuoteDatabase;

struct TDbPageHost {
  std::function<bool(const std::string& name, QWidget* page)> addPage;
  std::function<bool(const std::string& name)> showPage;
  std::function<bool(QLineEdit* edit)>
      pickDateTime;  // date and time; the "tag" gets the minute key
  // The current bar a feed builds for a table (the chart's live bar); may be empty.
  std::function<bool(const std::string& table, TSampledBar& bar)> liveBar;
};

// Creates FrmDataBase and FrmImport and registers them with the host (which owns them).
void AddDatabasePages(TGlobal& global, TQuoteDatabase& db, const TDbPageHost& host);

}  // namespace qavix
