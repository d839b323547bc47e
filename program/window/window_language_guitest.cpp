// One language in the window: the German window on a fresh home shows no text of the English
// language files (nor the few English words that code could write by itself), on any page, in
// any client screen of the Output page, in the menus or in Qt's standard buttons.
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
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <set>

#include "app/ui/frm_core.h"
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

// Texts only the English files hold, and English words code might show by itself.
std::set<QString> EnglishOnly() {
  std::set<QString> german;
  for (const char* f : {"/language/de.ini", "/ressources/Err-de.ini", "/ressources/Hint-de.ini"})
    german.merge(Values(kShare + f));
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
  ASSERT_TRUE(english.count("Program")) << "the English texts were read";
  std::vector<std::string> found;
  const int status = RunWithWindow(1, argv, options, "", "", [&](TGlobal&, TFrmCore& core) {
    core.SetBoxHandler([](TMessageKind, const std::string&) { return false; });
    std::vector<std::pair<QString, QString>> texts;
    auto check = [&](const std::string& where) {
      QApplication::processEvents();
      for (const auto& [text, object] : texts)
        if (english.count(text))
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
