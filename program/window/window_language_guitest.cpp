// One language in the window: the German window on a fresh home shows no text of the English
// language files (nor the few English words that code could write by itself), on any page, in
// any client screen of the Output page, in the entry panels, in the symbol setup dialogs of the
// matrix, in the menus, in tooltips or in Qt's standard buttons; and a button without a word on
// it ("...", "?") says in a tooltip of the German files what it does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <set>

#include "app/ui/frm_core.h"
#include "feeds/ui/frm_matrix.h"
#include "outputs/ui/frm_client_w59.h"
#include "outputs/ui/frm_output.h"
#include "platform/ini/ini_file.h"
#include "platform/testing/support/temp_dir.h"
#include "program/window/window_run.h"

namespace qavix {
namespace {

const std::string kShare = QAVIX_SOURCE_DIR "/share/qavix";

std::set<QString> Values(const std::string& file) {
  std::set<QString> values;
  platform::IniFile ini(file);
  for (const std::string& section : ini.sectionNames())
    for (const auto& [key, value] : ini.sectionValues(section)) {
      const QString v = QString::fromStdString(value).trimmed();
      values.insert(v);
      for (const QString& part : v.split(',')) values.insert(part.trimmed());
    }
  return values;
}

std::set<QString> German() {
  std::set<QString> german;
  for (const char* f : {"/language/de.ini", "/ressources/Err-de.ini", "/ressources/Hint-de.ini"})
    german.merge(Values(kShare + f));
  return german;
}

// Texts only the English files hold, and English words code might show by itself.
std::set<QString> EnglishOnly() {
  std::set<QString> german = German();
  std::set<QString> english;
  for (const char* f : {"/language/en.ini", "/ressources/Err-en.ini", "/ressources/Hint-en.ini"})
    for (const QString& v : Values(kShare + f))
      if (!german.count(v) && v.size() > 1 && v.contains(QRegularExpression("[A-Za-z]{2}")))
        english.insert(v);
  for (const char* w : {"On", "Off", "True", "False", "Real time", "TABLE", "Cancel", "Close",
                        "Open", "Save", "Yes", "No", "Apply", "Browse", "Export", "Delete"})
    english.insert(w);
  return english;
}

// Every text the user can see on `root` and below.
void Collect(QWidget& root, const QWidget& window, std::vector<std::pair<QString, QString>>& out) {
  auto add = [&](const QObject& where, QString text) {
    text.remove('&');
    text = text.trimmed();
    if (!text.isEmpty()) out.emplace_back(text, where.objectName());
  };
  for (QWidget* w : root.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window)) continue;
    add(*w, w->toolTip());
    // A button without a word on it: what it does is only in its tooltip.
    if (auto* b = qobject_cast<QAbstractButton*>(w);
        b && !b->text().trimmed().isEmpty() && !b->text().contains(QRegularExpression("\\w")))
      out.emplace_back("tooltip:" + b->toolTip().trimmed(), b->objectName());
    if (auto* l = qobject_cast<QLabel*>(w)) add(*w, l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(*w, b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) add(*w, g->title());
    if (auto* e = qobject_cast<QLineEdit*>(w)) add(*w, e->placeholderText());
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i) add(*w, c->itemText(i));
    if (auto* l = qobject_cast<QListWidget*>(w))
      for (int i = 0; i < l->count(); ++i) add(*w, l->item(i)->text());
    if (auto* t = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < t->count(); ++i) add(*w, t->tabText(i));
    if (auto* v = qobject_cast<QTableView*>(w); v && v->model()) {
      const QAbstractItemModel& m = *v->model();
      for (int c = 0; c < m.columnCount(); ++c)
        add(*w, m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
      for (int r = 0; r < m.rowCount(); ++r)
        for (int c = 0; c < m.columnCount(); ++c) add(*w, m.index(r, c).data().toString());
    }
  }
}

TEST(WindowLanguage, TheGermanWindowShowsNoEnglishText) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing_support::TempDir home("window_language");
  TStartupOptions options;
  options.home = home.path().string();
  options.shareDir = kShare;
  options.locale = platform::TLocaleSettings::germanLike();
  char name[] = "qavix";
  char* argv[] = {name, nullptr};
  const std::set<QString> english = EnglishOnly();
  const std::set<QString> german = German();
  ASSERT_TRUE(english.count("Program")) << "the English texts were read";
  std::vector<std::string> found;
  const int status = RunWithWindow(1, argv, options, "", "", [&](TGlobal&, TFrmCore& core) {
    core.SetBoxHandler([](TMessageKind, const std::string&) { return false; });
    std::vector<std::pair<QString, QString>> texts;
    auto check = [&](const std::string& where) {
      QApplication::processEvents();
      for (const auto& [text, object] : texts)
        if (english.count(text) || (text.startsWith("tooltip:") && !german.count(text.mid(8))))
          found.push_back(where + " / " + object.toStdString() + ": \"" + text.toStdString() + "\"");
      texts.clear();
    };
    for (QAction* group : core.menuBar()->actions()) {
      if (!group->isVisible()) continue;
      texts.emplace_back(QString(group->text()).remove('&'), group->objectName());
      for (QAction* a : group->menu()->actions())
        texts.emplace_back(QString(a->text()).remove('&'), a->objectName());
    }
    check("menu");
    Collect(core, core, texts);
    check("main window");
    std::set<std::string> pages;
    for (QAction* group : core.menuBar()->actions())
      for (QAction* a : group->menu()->actions())
        if (!a->property("page").toString().isEmpty() && a->isEnabled())
          pages.insert(a->property("page").toString().toStdString());
    for (const std::string& page : pages) {
      core.ShowPage(page);
      Collect(*core.findChild<QWidget*>(QString::fromStdString(page)), core, texts);
      check(page);
    }
    if (auto* output = core.findChild<TFrmOutput*>("FrmOutput")) {
      core.ShowPage("FrmOutput");
      for (int i = 0; i < output->ClientSelector()->count(); ++i) {
        output->ClientSelector()->setCurrentIndex(i);
        Collect(*output, core, texts);
        check("FrmOutput client " + output->ClientSelector()->itemText(i).toStdString());
      }
      if (auto* w59 = dynamic_cast<TFrmClient_W59*>(output->findChild<QWidget*>("FrmClient_W59"))) {
        output->ClientSelector()->setCurrentIndex(1);
        w59->AliasClick();
        Collect(*w59, core, texts);
        check("Wave59 aliases");
      }
    }
    // The matrix with a table of its own: the new-table panel and every feed's setup dialog.
    auto* matrix = dynamic_cast<TFrmMatrix*>(core.findChild<QWidget*>("FrmMatrix"));
    EXPECT_NE(matrix, nullptr);
    if (matrix) {
      core.ShowPage("FrmMatrix");
      matrix->NewButton()->click();
      matrix->NameField()->setText("DAX");
      matrix->CreateButton()->click();
      Collect(*matrix, core, texts);
      check("FrmMatrix with its new-table panel");
      int dialogs = 0;
      QTimer reader;  // reads the modal setup dialog once it is open, then closes it
      QObject::connect(&reader, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        ++dialogs;
        texts.emplace_back(modal->windowTitle(), modal->objectName());
        Collect(*modal, *modal, texts);
        modal->close();
      });
      for (int row = 0; row < matrix->Feeds()->rowCount(); ++row) {
        // Each feed its own priority, as the setup needs.
        if (QComboBox* priority = matrix->Priority(row))
          priority->setCurrentIndex(std::min(row + 1, priority->count() - 1));
      }
      for (int row = 0; row < matrix->Feeds()->rowCount(); ++row) {
        reader.start(0);
        matrix->SetupButton(row)->click();
        reader.stop();
        check("FrmMatrix setup dialog of row " + std::to_string(row));
      }
      EXPECT_GT(dialogs, 0) << "no setup dialog opened";
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::string list;
  for (const std::string& f : found) list += "  " + f + "\n";
  EXPECT_TRUE(found.empty()) << found.size() << " English texts in the German window:\n" << list;
}

}  // namespace
}  // namespace qavix
