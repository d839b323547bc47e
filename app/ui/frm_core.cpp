/*
 * Builds the main window and ties it to the application core. The constructor makes the menu, the
 * body and the status bar without any texts or services; Install then stores the TGlobal and
 * registers start-up hooks that create the time service, add the pages and timers, and fill in the
 * texts. After that the timer pool drives the clocks and clears old messages, menu actions switch
 * pages, and the layout is saved at each switch. A menu tag is at once the key of the action, its
 * shortcut and its caption. Whatever needs texts, the locale or the log goes through global_, so
 * Install has to come first.
 */
#include "app/ui/frm_core.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QTranslator>
#include <QMenuBar>
#include <QMessageBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/time/utc_date_time.h"
#include "app/ui/captions.h"
#include "app/ui/date_format.h"
#include "app/ui/file_picker.h"
#include "app/ui/pages.h"
#include "app/ui/screen_page.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"

namespace qavix {

namespace {
using namespace std::chrono_literals;

struct MenuItem {
  int tag;
  const char* page;  // nullptr: end the program
};
struct MenuGroup {
  int tag;
  bool visible;
  std::vector<MenuItem> items;
};
// The main menu: groups and items by tag, each item showing a page by its screen name.
const std::vector<MenuGroup>& MenuLayout() {
  // FrmDataBase stands here twice, under 221 and 311, so two entries lead to the same page. The
  // entry without a page, 151, also marks where BuildMenu inserts the language menu. Group 51 is
  // hidden but still gets its menu and its place in the action map.
  static const std::vector<MenuGroup> layout = {
      {11, true, {{121, "FrmUTCDateTime"}, {131, "FrmNews"}, {141, "FrmAbout"}, {151, nullptr}}},
      {21,
       true,
       {{211, "FrmMatrix"},
        {221, "FrmDataBase"},
        {231, "FrmImport"},
        {241, "FrmOutput"},
        {251, "FrmDDE"},
        {261, "FrmSpread"}}},
      {31, true, {{311, "FrmDataBase"}}},
      {41,
       true,
       {{411, "FrmRTFeeds"},
        {421, "FrmEoDFeeds"},
        {431, "FrmWebQuotes"},
        {441, "FrmWebQuotesEoD"}}},
      {51, false, {}},
  };
  return layout;
}

// Shortcuts of the main menu entries by tag: the pages in menu order on Ctrl+1.., Exit as the
// desktop quits.
QKeySequence ShortcutOf(int tag) {
  // A tag that is not listed, such as 311, gets an empty key sequence, which Qt takes as no
  // shortcut.
  static const std::map<int, QKeySequence> keys = {
      {211, QKeySequence("Ctrl+1")}, {221, QKeySequence("Ctrl+2")}, {231, QKeySequence("Ctrl+3")},
      {241, QKeySequence("Ctrl+4")}, {251, QKeySequence("Ctrl+5")}, {261, QKeySequence("Ctrl+6")},
      {411, QKeySequence("Ctrl+7")}, {421, QKeySequence("Ctrl+8")}, {431, QKeySequence("Ctrl+9")},
      {441, QKeySequence("Ctrl+0")}, {121, QKeySequence("Ctrl+T")}, {151, QKeySequence::Quit}};
  auto it = keys.find(tag);
  return it == keys.end() ? QKeySequence() : it->second;
}

// Gives each text of a menu level a keyboard accelerator: the first of its letters that no
// earlier text of the level took ("&Programm", "&Daten").
void AddAccelerators(const QList<QAction*>& actions) {
  // Holds the letters taken so far in lower case, so "E" and "e" count as the same key. "Exit" and
  // "Export" become "&Exit" and "E&xport".
  QString used;
  for (QAction* a : actions) {
    QString text = a->text();
    // Marks from an earlier pass are removed first, so the function can run again on the same
    // actions.
    text.remove('&');
    int at = -1;
    for (int i = 0; i < text.size() && at < 0; ++i)
      if (text[i].isLetterOrNumber() && !used.contains(text[i].toLower())) at = i;
    // When all its letters are taken the text stays without an accelerator.
    if (at >= 0) {
      used += text[at].toLower();
      text.insert(at, '&');
    }
    a->setText(text);
  }
}

// In pixels: panel 0 shows the corrected local time, panel 1 UTC, and panel 2, the widest, the
// status messages that are cleared after a while.
constexpr int kPanelWidths[4] = {150, 150, 500, 100};
constexpr platform::Duration kMessageTime = 5000ms;
// Only the time timer starts running at this interval. The label and status timers are added
// switched off and are restarted with kMessageTime when there is something to hide or clear.
constexpr platform::Duration kDefaultInterval = 1000ms;
}  // namespace

// Needs no TGlobal, as none of the three builders touches global_. Until SetCaptions runs, the
// menu entries show their tag numbers as texts.
TFrmCore::TFrmCore(platform::EventLoop& loop) : loop_(loop), pool_(loop) {
  setObjectName("FrmCore");
  setWindowTitle("Qavix");
  // Never smaller than the pages need; larger as the user likes (remembered across runs).
  setMinimumSize(1022, 838);
  resize(1022, 838);
  BuildMenu();
  BuildBody();
  BuildStatusBar();
}

// Only registers the hooks; their work is done when the start-up reaches each stage. The window
// keeps a pointer to `global`, and the first hook holds a reference to `wall`, so both must still
// exist then. The hooks capture the window itself too, which therefore must not be destroyed
// before they have run.
void TFrmCore::Install(TGlobal& global, const WallClock& wall) {
  global_ = &global;
  // The path is put together now, so the home folder has to be set in the options before Install
  // is called.
  layout_ = std::make_unique<TWindowLayout>(global.Options().home + "/init/window.ini");
  global.AddStartupHook(TStartupStage::TimeService, "time service",
                        [this, &wall](TGlobal& g, TStartupReport& report) {
                          auto time = std::make_unique<TUTCDateTime>(loop_, wall);
                          time->Initialise(g.Commons().ReadGlobalString("SNTP", "TimeServer"));
                          // The window keeps a plain pointer, while ownership passes to TGlobal
                          // with SetTimeSource below. The move does not relocate the object, so
                          // the pointer stays good for as long as TGlobal keeps this source.
                          time_ = time.get();
                          time_->AddTickListener(
                              [this](double corrected, double utc) { OnTimeTick(corrected, utc); });
                          report.Add(
                              TStartupStage::TimeService,
                              time_->Synchronised()
                                  ? "difference " + std::to_string(time_->Difference()) + " s"
                                  : "unsynchronised: " + time_->QueryError());
                          g.SetTimeSource(std::move(time));
                          return true;  // no answer is not a failure: the local clock serves
                        });
  global.AddStartupHook(TStartupStage::Timers, "main window timers and pages",
                        [this](TGlobal&, TStartupReport& report) {
                          // The core pages take the time service by reference, so without one the
                          // stage stops here, before AddCorePages would dereference a null
                          // pointer.
                          if (!time_) {
                            report.Add(TStartupStage::Timers, "no time service", false);
                            return false;
                          }
                          // The pages come before the timers because the report line of
                          // StartTimers counts them.
                          AddCorePages();
                          return StartTimers(report);
                        });
  global.AddStartupHook(TStartupStage::Captions, "main window texts",
                        [this](TGlobal&, TStartupReport&) {
                          setMinimumSize(1022, 900);
                          resize(1022, 900);
                          // Reads the language code from the application data, which has to be
                          // settled by this stage. SetCaptions covers the program's own texts,
                          // this call those that Qt puts on its standard dialogs and buttons.
                          InstallQtTranslations(global_->Application().languageCode);
                          SetCaptions();
                          return true;
                        });
}

// The pages are made without a parent; AddPage puts them into the page stack, which then owns
// them.
void TFrmCore::AddCorePages() {
  AddPage("FrmUTCDateTime", new TFrmUTCDateTime(*global_, *time_));
  AddPage("FrmNews", new TFrmNews(*global_));
  AddPage("FrmAbout", new TFrmAbout(*global_));
}

TFrmCore::~TFrmCore() = default;

// Makes the groups and items from MenuLayout and files each action in actions_ under its tag,
// where MenuAction and AddPage look it up. Texts are left to SetCaptions, which finds the tag
// again in the "tag" property.
void TFrmCore::BuildMenu() {
  for (const MenuGroup& g : MenuLayout()) {
    QMenu* menu = menuBar()->addMenu(QString::number(g.tag));
    menu->setObjectName(QString("MM%1").arg(g.tag));
    menu->setProperty("tag", g.tag);
    menu->menuAction()->setVisible(g.visible);
    groups_.push_back(menu);
    actions_[g.tag] = menu->menuAction();
    for (const MenuItem& item : g.items) {
      // The submenu is added just before the entry that has no page, which puts it directly above.
      // Its own action carries no tag, so SetCaptions has to recognise it by the menu pointer.
      if (!item.page) {  // Program > Language sits above Exit
        languageMenu_ = menu->addMenu("Language");
        languageMenu_->setObjectName("MMLanguage");
      }
      QAction* action = menu->addAction(QString::number(item.tag));
      action->setObjectName(QString("MM%1").arg(item.tag));
      action->setShortcut(ShortcutOf(item.tag));
      action->setProperty("tag", item.tag);
      actions_[item.tag] = action;
      if (!item.page) {
        connect(action, &QAction::triggered, this, [] { QCoreApplication::quit(); });
        continue;
      }
      // A screen that is not part of the program yet leaves its entry disabled.
      action->setEnabled(false);
      // AddPage compares this property with the name of a new page to find the entries it has to
      // enable.
      action->setProperty("page", QString(item.page));
      const std::string page = item.page;
      connect(action, &QAction::triggered, this, [this, page] { ShowPage(page); });
    }
  }
}

// Stacks the page display, a title row with the filter field and help buttons, and the quote grid.
// The display and the grid share the spare height 3 to 1.
void TFrmCore::BuildBody() {
  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(6, 4, 6, 4);

  display_ = new QStackedWidget(body);
  display_->setObjectName("FDisplay");
  display_->setMinimumSize(1009, 550);
  display_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // The first widget added becomes the current one. This blank one is not in pages_, so
  // CurrentPage returns an empty name until a page is shown.
  display_->addWidget(new QWidget(display_));  // nothing shown after start
  column->addWidget(display_, 3);

  auto* titleRow = new QHBoxLayout();
  title_ = new QLabel(body);
  title_->setObjectName("StaticText1");
  titleRow->addWidget(title_, 1);
  filterEdit_ = new QLineEdit(body);
  filterEdit_->setObjectName("GridFilter");
  filterEdit_->setClearButtonEnabled(true);
  filterEdit_->setFixedWidth(200);
  titleRow->addWidget(filterEdit_);
  QFont glyph = font();  // the help glyph of both buttons
  glyph.setBold(true);
  helpPage_ = new QToolButton(body);
  helpPage_->setObjectName("SpeedButton1");
  helpMain_ = new QToolButton(body);
  helpMain_->setObjectName("SpeedButton2");
  for (QToolButton* b : {helpPage_, helpMain_}) {
    b->setFont(glyph);
    b->setFixedSize(24, 24);
    b->setAutoRaise(true);
    titleRow->addWidget(b);
  }
  connect(helpPage_, &QToolButton::clicked, this, [this] { OpenHelp(true); });
  connect(helpMain_, &QToolButton::clicked, this, [this] { OpenHelp(false); });
  column->addLayout(titleRow);

  gridView_ = new TQuoteGridView(body);
  grid_.SetFlashLoop(&loop_);
  gridFilter_ = new TQuoteGridFilter(this);
  // The view works on the filter, not on the grid model, so its row numbers are those of the
  // filtered list. OpenGridRow has to map them back before it reads a cell.
  gridFilter_->setSourceModel(&grid_);
  gridView_->setModel(gridFilter_);
  connect(gridView_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { OpenGridRow(index.row()); });
  connect(filterEdit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { gridFilter_->SetText(text); });
  column->addWidget(gridView_, 1);
  setCentralWidget(body);
}

void TFrmCore::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("LMDStatusBar1");
  bar->setSizeGripEnabled(false);
  for (int i = 0; i < 4; ++i) {
    panels_[i] = new QLabel(bar);
    panels_[i]->setObjectName(QString("Panel%1").arg(i));
    panels_[i]->setFixedWidth(kPanelWidths[i]);
    panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addWidget(panels_[i]);
  }
}

// Fills the timer pool and does a first tick. It needs Install to have run, and the result is
// false when at least one timer could not be added.
bool TFrmCore::StartTimers(TStartupReport& report) {
  // The pool's timers 1 and 2 clear the status text and hide the timed label from now on.
  global_->Commons().SetEventLoop(nullptr);
  bool ok = true;
  // A failure is noted in the report and remembered in `ok`, but the remaining timers are still
  // added, so one bad timer does not cost the others.
  auto add = [&](int id, platform::Duration interval, bool enabled, TTimerPool::Handler handler) {
    std::string error;
    if (pool_.Add(id, interval, enabled, std::move(handler), &error)) return;
    report.Add(TStartupStage::Timers, error, false);
    ok = false;
  };
  add(kTimeTimer, kDefaultInterval, true, [this] {
    if (time_) time_->Tick();
  });
  // Works as a one-shot: after hiding the label it switches itself off until ShowLabel restarts
  // it. The status timer below does the same for panel 2.
  add(kTimedLabelTimer, kDefaultInterval, false, [this] {
    if (timedLabel_) timedLabel_->hide();
    pool_.SetEnabled(kTimedLabelTimer, false);
  });
  add(kStatusTimer, kDefaultInterval, false, [this] {
    panels_[2]->clear();
    panels_[2]->setStyleSheet({});
    panelColours_[2] = kColourBlack;
    pool_.SetEnabled(kStatusTimer, false);
  });
  // The web quote screens put their handlers and intervals on these two.
  add(kWebQuoteTimer, kDefaultInterval, false, nullptr);
  add(kWebQuoteSecondTimer, 20000ms, false, nullptr);
  // A message shown earlier in the start (a logged failure) is cleared like any other.
  if (!panels_[2]->text().isEmpty()) pool_.Restart(kStatusTimer, kMessageTime);
  if (time_) time_->Tick();  // the clocks show at once, not only after the first second
  report.Add(TStartupStage::Timers, "timers 0-4, " + std::to_string(pages_.size()) + " pages");
  return ok;
}

// Puts the texts of the current language on the menus, the title, the help buttons and the grid.
// The section "FrmCore" is read by menu tag; "FrmCoreWindow" holds the texts of parts without a
// tag, such as the language menu and the filter field.
void TFrmCore::SetCaptions() {
  TCommons& commons = global_->Commons();
  SetButtonTexts(helpPage_, commons, "30", "31");
  SetButtonTexts(helpMain_, commons, "30", "32");
  const std::string section = "FrmCore";
  // Tells the log how far the menus got: 0 is a group title, 1 and up the item within the group,
  // and 100 means the groups were done and the menu bar or the language menu was being worked on.
  int step = 0;
  try {
    for (QMenu* group : groups_) {
      step = 0;
      const int tag = group->property("tag").toInt();
      group->setTitle(QString::fromStdString(commons.GetCaption(section, std::to_string(tag))));
      const auto items = group->actions();
      for (int i = 0; i < items.size(); ++i) {
        step = i + 1;
        // Without this case the missing tag would read as 0 and the submenu would get the caption
        // of key "0".
        if (items[i]->menu() == languageMenu_) {
          items[i]->setText(QString::fromStdString(commons.GetCaption("FrmCoreWindow", "4")));
          continue;
        }
        const int itemTag = items[i]->property("tag").toInt();
        items[i]->setText(
            QString::fromStdString(commons.GetCaption(section, std::to_string(itemTag))));
      }
      AddAccelerators(items);
      step = 100;
    }
    // The group titles form a level of their own, so this waits until the loop has named them all.
    AddAccelerators(menuBar()->actions());
    FillLanguageMenu();
  } catch (const std::exception& e) {
    commons.LogError(section, "SetCaptions", e.what(), step);
  }
  setWindowTitle("Qavix");
  title_->setText(QString::fromStdString(commons.GetCaption(section, "1")));
  std::vector<std::string> titles = TCommons::SplitText(commons.GetCaption(section, "2"), false);
  if (titles.size() < 8) {
    // The grid still shows what there is; the text file needs mending.
    commons.LogError(section, "SetCaptions",
                     "grid header has " + std::to_string(titles.size()) + " of 8 titles", 200);
  }
  // Fixes the first block at eight columns, so the titles added next start at index 8 whatever the
  // file holds. With six titles the last two columns stay blank; a ninth is dropped.
  titles.resize(8);
  for (std::string& t : TCommons::SplitText(commons.GetCaption("FrmCoreWindow", "7"), false))
    titles.push_back(std::move(t));
  grid_.SetHeader(titles);
  const std::string own = "FrmCoreWindow";
  // The texts are passed by position, and the first is deliberately empty.
  grid_.SetStaleTexts({"", commons.GetCaption(own, "1"), commons.GetCaption(own, "2")});
  filterEdit_->setPlaceholderText(QString::fromStdString(commons.GetCaption(own, "3")));
}

void TFrmCore::InstallQtTranslations(const std::string& language) {
  // The former translator is taken out of the application before its object is replaced, so two
  // languages are not installed together. On the first call there is none.
  if (qtTranslator_) QCoreApplication::removeTranslator(qtTranslator_.get());
  qtTranslator_ = std::make_unique<QTranslator>();
  // Debian ships them in qt6-translations-l10n; without it Qt's texts stay English.
  if (qtTranslator_->load("qtbase_" + QString::fromStdString(language),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qtTranslator_.get());
}

// The folder is joined without a separator, so programFolder has to end in a slash: "/opt/q/" and
// "de" give "/opt/q/language/de.ini".
std::string TFrmCore::LanguageFile(const std::string& code) const {
  return global_->Application().programFolder + "language/" + code + ".ini";
}

// Can be called again at will: clear() deletes the menu's own actions, and their connections go
// with them.
void TFrmCore::FillLanguageMenu() {
  languageMenu_->clear();
  const auto& languages = global_->Languages();
  for (int i = 0; i < static_cast<int>(languages.size()); ++i) {
    // The code serves as the name when the file has no entry for it, so a language never shows up
    // without a text.
    const std::string& code = languages[static_cast<std::size_t>(i)];
    // Each language by its own name, from its own file.
    const std::string name = platform::IniFile(LanguageFile(code)).readString("FrmCoreWindow", "6", code);
    QAction* a = languageMenu_->addAction(QString::fromStdString(name));
    a->setObjectName("MMLanguage_" + QString::fromStdString(code));
    a->setCheckable(true);
    a->setChecked(code == global_->Application().languageCode);
    // The action keeps the position in Languages(), not the code, because the position is what
    // ChooseLanguage stores.
    connect(a, &QAction::triggered, this, [this, i] { ChooseLanguage(i); });
  }
  AddAccelerators(languageMenu_->actions());
}

// Stores the choice and tells the user, but leaves the running window as it is: neither the texts
// nor languageCode change here.
void TFrmCore::ChooseLanguage(int index) {
  const auto& languages = global_->Languages();
  if (index < 0 || index >= static_cast<int>(languages.size())) return;
  TCommons& commons = global_->Commons();
  // A click toggles only the action clicked, and would even uncheck the current language. Setting
  // all the marks leaves exactly the chosen one checked.
  for (QAction* a : languageMenu_->actions())
    a->setChecked(a->objectName() ==
                  "MMLanguage_" + QString::fromStdString(languages[static_cast<std::size_t>(index)]));
  if (!commons.WriteGlobalInteger("Language", "APPLANG", index)) return;  // the write said why
  // Said in the language chosen, which the user reads best.
  std::string note = platform::IniFile(LanguageFile(languages[static_cast<std::size_t>(index)])).readString("FrmCoreWindow", "5", "");
  // A language file without this text falls back to the caption in the running language.
  if (note.empty()) note = commons.GetCaption("FrmCoreWindow", "5");
  commons.ShowStatus(note, kColourGreen);
  ShowMessage(TMessageKind::Information, note);
}

// Takes a page into the stack and enables its menu entries. For a null page or a name already
// present it returns false and takes nothing over, so the widget stays with the caller.
bool TFrmCore::AddPage(const std::string& name, QWidget* page) {
  if (!page || pages_.count(name)) return false;
  page->setObjectName(QString::fromStdString(name));
  display_->addWidget(page);
  pages_[name] = page;
  // Goes through all the actions instead of stopping at the first match, because one page can have
  // several entries, as FrmDataBase has.
  for (auto& [tag, action] : actions_)
    if (action->property("page").toString().toStdString() == name) action->setEnabled(true);
  return true;
}

// An unknown name returns false before anything is saved or switched, so the current page stays.
// Otherwise the order matters: save the page being left, switch, let the new page fill itself,
// then lay the saved layout over it.
bool TFrmCore::ShowPage(const std::string& name) {
  auto it = pages_.find(name);
  if (it == pages_.end()) return false;
  // What the user changed on the page left is kept before the next one fills its tables.
  if (layout_ && !CurrentPage().empty()) SaveLayout();
  display_->setCurrentWidget(it->second);
  // Pages of other types are simply shown. FormShow comes before RestoreBelow so that the saved
  // layout is applied to the page as filled, not to its state before.
  if (auto* screen = dynamic_cast<TScreenPage*>(it->second)) screen->FormShow();
  if (layout_) layout_->RestoreBelow(*it->second, *this);
  if (layout_) SaveLayout();  // the last screen
  return true;
}

// Belongs after the pages have been added: a stored name that is not in pages_ makes ShowPage
// return false, and the blank page stays. Before Install there is no layout and the call does
// nothing.
void TFrmCore::RestoreLayout() {
  if (!layout_) return;
  layout_->RestoreGeometry(*this);
  layout_->RestoreBelow(*this, *this);
  const std::string page = layout_->Page();
  if (!page.empty()) ShowPage(page);
}

// Returns false without touching `error` when there is no layout yet.
bool TFrmCore::SaveLayout(std::string* error) const {
  return layout_ && layout_->Save(*this, CurrentPage(), error);
}

// Looks for the name by the widget on top of the stack; the blank start page is not listed and
// gives an empty name.
std::string TFrmCore::CurrentPage() const {
  QWidget* w = display_->currentWidget();
  for (const auto& [name, page] : pages_)
    if (page == w) return name;
  return {};
}

QAction* TFrmCore::MenuAction(int tag) const {
  auto it = actions_.find(tag);
  return it == actions_.end() ? nullptr : it->second;
}

// Called by the time service with both times from one tick, so the two clocks change together. The
// leading blank keeps the text off the panel's frame.
void TFrmCore::OnTimeTick(double correctedNow, double utcNow) {
  const TCommons& commons = global_->Commons();
  panels_[0]->setText(QString::fromStdString(" " + commons.LocaleDateTimeText(correctedNow)));
  panels_[1]->setText(QString::fromStdString(" " + commons.LocaleDateTimeText(utcNow)));
}

// Colour 0 removes the style, so the panel returns to its normal look. Panels outside 0 to 3 are
// ignored, and an empty text in panel 2 starts no timer, as there is nothing left to clear.
void TFrmCore::SetStatusPanel(int panel, const std::string& text, int colour) {
  if (panel < 0 || panel > 3) return;
  panels_[panel]->setText(QString::fromStdString(text));
  panels_[panel]->setStyleSheet(colour ? QString("color: %1").arg(ColourOf(colour).name())
                                       : QString());
  panelColours_[panel] = colour;
  // A status message stays 5 s after the last one.
  if (panel == 2 && !text.empty()) pool_.Restart(kStatusTimer, kMessageTime);
}

// Finds the label by its object name at any depth, so labels on the pages are reached as well; an
// unknown name does nothing. timedLabel_ remembers the latest label for the timer that hides it
// after 5 s.
void TFrmCore::ShowLabel(const std::string& label, const std::string& text, int colour) {
  auto* target = findChild<QLabel*>(QString::fromStdString(label));
  if (!target) return;
  target->setVisible(true);
  target->setStyleSheet(QString("color: %1").arg(ColourOf(colour).name()));
  target->setText(QString::fromStdString(text));
  timedLabel_ = target;
  pool_.Restart(kTimedLabelTimer, kMessageTime);
}

void TFrmCore::HideLabel(const std::string& label) {
  if (auto* target = findChild<QLabel*>(QString::fromStdString(label))) target->hide();
}

// A handler set in boxHandler_ takes the message instead of the box, so no modal dialog waits for
// a click. Otherwise the call returns only when the user has closed the box.
void TFrmCore::ShowMessage(TMessageKind kind, const std::string& text) {
  if (boxHandler_) {
    boxHandler_(kind, text);
    return;
  }
  const QString t = QString::fromStdString(text);
  switch (kind) {
    case TMessageKind::Error:
      QMessageBox::critical(this, "Qavix", t);
      break;
    case TMessageKind::Warning:
      QMessageBox::warning(this, "Qavix", t);
      break;
    case TMessageKind::Information:
      QMessageBox::information(this, "Qavix", t);
      break;
  }
}

// The return value of the handler stands for the answer. In the real box, closing it with Escape
// counts as Cancel and gives false.
bool TFrmCore::AskOkCancel(const std::string& text) {
  if (boxHandler_) return boxHandler_(TMessageKind::Warning, text);
  return QMessageBox::warning(this, "Qavix", QString::fromStdString(text),
                              QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

// Qt stacks override cursors, and each one set needs its own restore. Changing the top one keeps a
// single entry: kinds 1, 2, 0 in a row set, change and restore, so one call with another kind
// always ends the busy state.
void TFrmCore::SetBusyCursor(int kind) {
  if (kind == 1 || kind == 2) {
    const QCursor cursor(kind == 1 ? Qt::WaitCursor : Qt::BusyCursor);
    if (cursorOverridden_) {
      QApplication::changeOverrideCursor(cursor);
    } else {
      QApplication::setOverrideCursor(cursor);
      cursorOverridden_ = true;
    }
  } else if (cursorOverridden_) {
    QApplication::restoreOverrideCursor();
    cursorOverridden_ = false;
  }
}

QString TFrmCore::StatusPanel(int index) const {
  return index >= 0 && index < 4 ? panels_[index]->text() : QString();
}

QColor TFrmCore::StatusPanelColour(int index) const {
  return index >= 0 && index < 4 ? ColourOf(panelColours_[index]) : QColor();
}

// An empty result means that no web base is set; OpenHelp then shows an error text in the status
// bar instead of opening a document.
std::string TFrmCore::HelpAddress(const std::string& screen) const {
  const TQavixApplication& app = global_->Application();
  if (app.vendorWebBase.empty()) return {};
  return app.vendorWebBase + "/help/" + app.languageCode + "/index.php?s=" + screen;
}

void TFrmCore::OpenHelp(bool forPage) {
  std::string screen = forPage ? CurrentPage() : std::string();
  // With no page on display, the page's help button leads to the same topic as the main one.
  if (screen.empty()) screen = "FrmCore";
  const std::string address = HelpAddress(screen);
  TCommons& commons = global_->Commons();
  if (address.empty()) {
    commons.ShowStatus(commons.GetErrorText("FrmCore", 1), kColourRed);
    return;
  }
  commons.OpenDocument(address);
}

// Kind 1 writes the date, 2 the time, and any other value both with a blank between.
void TFrmCore::ApplyPickedDateTime(QLineEdit* edit, int kind, double dateTime) {
  const auto& l = global_->Commons().Locale();
  const std::string format = kind == 1   ? l.shortDateFormat
                             : kind == 2 ? l.timeFormat
                                         : l.shortDateFormat + " " + l.timeFormat;
  edit->setText(QString::fromStdString(platform::FormatDateTime(format, dateTime, l)));
  // The text follows the locale and may show only a part, so the minute key of the whole value is
  // kept beside it in the tag.
  edit->setProperty("tag", static_cast<qlonglong>(TCommons::MinuteKey(dateTime)));
}

// Opens on the corrected time, not on what the field holds. On cancel it returns false and leaves
// the field as it was.
bool TFrmCore::PickDateTime(QLineEdit* edit, int kind) {
  const double now = global_->Time().CorrectedNow();
  const platform::DateParts d = platform::DecodeDate(now);
  const platform::TimeParts t = platform::DecodeTime(now);
  QDialog dialog(this);
  dialog.setObjectName("FrmDateTimeSelect");
  dialog.setWindowTitle(QString::fromStdString(global_->Commons().GetCaption("FrmCoreWindow", "8")));
  auto* picker = new QDateTimeEdit(
      QDateTime(QDate(d.year, d.month, d.day), QTime(t.hour, t.minute, t.second)), &dialog);
  picker->setCalendarPopup(kind != 2);
  // The locale's formats, as the fields it fills show them.
  picker->setDisplayFormat(LocaleDisplayFormat(global_->Commons().Locale(), kind != 2, kind != 1));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(picker);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QDateTime chosen = picker->dateTime();
  ApplyPickedDateTime(edit, kind,
                      platform::EncodeDateTime(chosen.date().year(), chosen.date().month(),
                                               chosen.date().day(), chosen.time().hour(),
                                               chosen.time().minute(), chosen.time().second()));
  return true;
}

// Keeps only the folder of the file picked: "/data/x/a.csv" puts "/data/x" into the field.
void TFrmCore::ApplyPickedFile(QLineEdit* edit, const QString& file) {
  edit->setText(QFileInfo(file).absolutePath());
}

// The user points at a file and the field receives its folder. The dialog starts in the folder
// already in the field, else in the configured one, else in the home folder. The extension "csv"
// gives the filter "*.csv;;*", which offers matching files first and then all.
bool TFrmCore::PickFolder(QLineEdit* edit, const QString& defaultExtension) {
  const std::string start = global_->Application().fileDialogFolder;
  auto dialog = MakeFileDialog(this, QString(),
                               !edit->text().isEmpty() ? edit->text()
                               : start.empty()         ? QDir::homePath()
                                                       : QString::fromStdString(start),
                               QString("*.%1;;*").arg(defaultExtension));
  dialog->setObjectName("OpenDialog1");
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setDefaultSuffix(defaultExtension);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return false;
  ApplyPickedFile(edit, dialog->selectedFiles().front());
  return true;
}

void TFrmCore::OpenGridRow(int viewRow) {
  // With a filter set, view row 0 may be row 7 of the grid, so the index is mapped before the
  // symbol in column 2 is read. Rows without a symbol open nothing.
  const QModelIndex at = gridFilter_->mapToSource(gridFilter_->index(viewRow, 2));
  const std::string symbol = grid_.Cell(at.row(), 2).toStdString();
  if (rowOpener_ && !symbol.empty()) rowOpener_(symbol);
}

// The text is dispatched with or without a link, so the caller learns the outcome either way. The
// empty target only gives DispatchStringCommand something to call.
CommandOutcome TFrmCore::ReceiveCommand(const std::string& text) {
  // Until the AmiBroker link is attached, recognised commands reach nobody.
  struct NoLink final : IStringCommandTarget {
    void ReceiveNumber(int) override {}
    void SendSymbolList() override {}
    void RequestHistory(const std::string&) override {}
    void RequestYearInfo(const std::string&) override {}
  } noLink;
  return DispatchStringCommand(text, commandTarget_ ? *commandTarget_ : noLink);
}

}  // namespace qavix
