// The database and import pages wired to a run (see db_pages.h).
#include "quotes/ui/db_pages.h"

#include <QLineEdit>

#include "app/global.h"
#include "app/ui/file_picker.h"
#include "quotes/ui/db_screens.h"

namespace qavix {

// Fills one table of services with small lambdas over the run's common services, gives a copy of
// it to the database screen and to the import screen, and hands both finished pages to the host.
// The lambdas hold the commons object by reference, so it must outlive the pages, while the host's
// functions are copied and the host struct may go after the call.
void AddDatabasePages(TGlobal& global, TQuoteDatabase& db, const TDbPageHost& host) {
  TCommons& commons = global.Commons();
  TDbScreenServices s;
  s.home = global.Options().home;
  s.caption = [&commons](const std::string& section, const std::string& key) {
    return commons.GetCaption(section, key);
  };
  s.showError = [&commons](const std::string& section, int number, const std::string& insert) {
    commons.ShowError(section, number, insert);
  };
  s.showHint = [&commons](const std::string& section, int number) {
    commons.ShowHint(section, number);
  };
  s.askWarning = [&commons](const std::string& section, int number, const std::string& insert) {
    return commons.AskWarning(section, number, insert);
  };
  s.showStatus = [&commons](const std::string& text, bool good) {
    commons.ShowStatus(text, good ? kColourGreen : kColourRed);
  };
  s.showInformation = [&commons](const std::string& text) {
    commons.Ui().ShowMessage(TMessageKind::Information, text);
  };
  s.busyCursor = [&commons](int kind) { commons.SetBusyCursor(kind); };
  s.pickDateTime = host.pickDateTime;
  s.liveBar = host.liveBar;
  // The wrapper itself is set in any case, so the test for an empty host function has to sit
  // inside it. It also drops the bool result, which the screens do not use.
  s.showPage = [show = host.showPage](const std::string& name) {
    if (show) show(name);
  };
  s.pickExportFile = [&commons](const std::string& proposal) {
    return PickFileToWrite(nullptr, QString::fromStdString(commons.GetCaption("FrmDataBase", "101")),
                           QString::fromStdString(proposal), "CSV (*.csv);;*")
        .toStdString();
  };
  const std::string importFolder = s.home + "/import/";
  s.pickFile = [&commons, importFolder](QLineEdit* edit) {
    const QString file = PickExistingFile(
        edit, QString::fromStdString(commons.GetCaption("FrmImport", "10")),
        QString::fromStdString(importFolder), "CSV files (*.csv)");
    // An empty choice leaves the field as it was, and false keeps FileClick from starting a
    // preview.
    if (file.isEmpty()) return false;
    edit->setText(file);
    return true;
  };
  const auto& locale = global.Locale();
  auto* database = new TFrmDataBase(db, locale, s);
  auto* import = new TFrmImport(db, locale, s);
  // addPage is called without a test, so the host must supply it; an empty std::function would
  // throw here.
  host.addPage("FrmDataBase", database);
  host.addPage("FrmImport", import);
}

}  // namespace qavix
