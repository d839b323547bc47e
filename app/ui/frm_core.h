// TFrmCore: the program's only top-level window. It hosts every screen as a page, carries the main
// menu, the live quote grid, the status bar with the clocks and messages (panels: 0 corrected
// local date-time, 1 UTC date-time, 2 status messages, 3 version), the program's timer pool
// (0 time tick, 1 timed label, 2 status text, 3 and 4 web quotes, 100 + n idle check of feed item
// n), the help buttons, the shared pickers, and the receiver of string commands. It is also the
// user interface of the common services (message boxes, status bar, timed labels, cursors).
//
// Start: the window exists first; Install() adds its steps to the start-up of TGlobal (the time
// service, the timers and pages, the texts), then TGlobal::Start() runs them.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/frame/string_commands.h"
#include "app/frame/timer_pool.h"
#include "app/global.h"
#include "app/time/wall_clock.h"
#include "app/ui/quote_grid.h"
#include "app/ui/window_layout.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QToolButton;
class QTranslator;

namespace qavix {

class TUTCDateTime;

class TFrmCore final : public QMainWindow, public IUiServices {
 public:
  // Timer ids of the pool.
  enum : int {
    kTimeTimer = 0,
    kTimedLabelTimer = 1,
    kStatusTimer = 2,
    kWebQuoteTimer = 3,
    kWebQuoteSecondTimer = 4,
    kFeedIdleTimerBase = 100
  };
  // Answers a message box instead of showing it (tests, scripted runs): the box's kind and text;
  // the result is the OK/Cancel answer.
  using BoxHandler = std::function<bool(TMessageKind kind, const std::string& text)>;

  explicit TFrmCore(platform::EventLoop& loop);
  ~TFrmCore() override;

  // Adds the window's start-up steps to `global`: the time service (step 8, asking the server
  // of [SNTP] TimeServer on `wall`'s clock), the timers and pages (step 9), the texts (step 12).
  void Install(TGlobal& global, const WallClock& wall = WallClock::system());
  TGlobal* Global() const { return global_; }
  TUTCDateTime* Time() const { return time_; }

  // Page host: a screen registers its page once under its name; no page is shown after start.
  bool AddPage(const std::string& name, QWidget* page);
  bool ShowPage(const std::string& name);
  std::string CurrentPage() const;

  // The layout of the last run (init/window.ini): size and position, splitters, column widths and
  // the last page; call once the pages are added. SaveLayout writes it (program end, page change).
  void RestoreLayout();
  bool SaveLayout(std::string* error = nullptr) const;

  // Help for the page shown (SpeedButton1) or for the main window (SpeedButton2).
  void OpenHelp(bool forPage);

  // The shared pickers. kind 0 date and time, 1 date, 2 time. The Apply functions do what a
  // confirmed dialog does: the edit shows the value and keeps its minute key as its "tag".
  bool PickDateTime(QLineEdit* edit, int kind);
  void ApplyPickedDateTime(QLineEdit* edit, int kind, double dateTime);
  bool PickFolder(QLineEdit* edit, const QString& defaultExtension);
  void ApplyPickedFile(QLineEdit* edit, const QString& file);

  // A string command received from another program.
  CommandOutcome ReceiveCommand(const std::string& text);
  void SetCommandTarget(IStringCommandTarget* target) { commandTarget_ = target; }
  // What a double-click on a grid row opens: the chart of the row's symbol (its table).
  using RowOpener = std::function<void(const std::string& symbol)>;
  void SetRowOpener(RowOpener open) { rowOpener_ = std::move(open); }
  void OpenGridRow(int viewRow);

  TTimerPool& TimerPool() { return pool_; }
  TQuoteGridModel& Grid() { return grid_; }
  QAction* MenuAction(int tag) const;
  QLabel* Title() const { return title_; }
  QLineEdit* GridFilterEdit() const { return filterEdit_; }
  // Program > Language: one entry per installed language, the run's one checked. Choosing one
  // stores it ([Language] APPLANG) and says that it takes effect at the next start.
  QMenu* LanguageMenu() const { return languageMenu_; }
  void ChooseLanguage(int index);
  TQuoteGridView* GridView() const { return gridView_; }
  QString StatusPanel(int index) const;
  QColor StatusPanelColour(int index) const;
  void SetBoxHandler(BoxHandler handler) { boxHandler_ = std::move(handler); }

  // IUiServices
  void ShowMessage(TMessageKind kind, const std::string& text) override;
  bool AskOkCancel(const std::string& text) override;
  void SetStatusPanel(int panel, const std::string& text, int colour) override;
  void ShowLabel(const std::string& label, const std::string& text, int colour) override;
  void HideLabel(const std::string& label) override;
  void SetBusyCursor(int kind) override;

 private:
  void BuildMenu();
  void BuildBody();
  void BuildStatusBar();
  bool StartTimers(TStartupReport& report);
  void AddCorePages();
  void SetCaptions();
  void FillLanguageMenu();
  std::string LanguageFile(const std::string& code) const;
  // Qt's own texts (standard buttons and dialogs) in the run's language, where Qt ships them.
  void InstallQtTranslations(const std::string& language);
  void OnTimeTick(double correctedNow, double utcNow);
  std::string HelpAddress(const std::string& screen) const;

  platform::EventLoop& loop_;
  TGlobal* global_ = nullptr;
  TUTCDateTime* time_ = nullptr;  // owned by TGlobal
  TTimerPool pool_;
  TQuoteGridModel grid_;
  QStackedWidget* display_ = nullptr;
  std::map<std::string, QWidget*> pages_;
  QLabel* title_ = nullptr;
  TQuoteGridView* gridView_ = nullptr;
  TQuoteGridFilter* gridFilter_ = nullptr;
  QLineEdit* filterEdit_ = nullptr;
  QLabel* panels_[4] = {};
  int panelColours_[4] = {};
  QToolButton* helpPage_ = nullptr;
  QToolButton* helpMain_ = nullptr;
  std::map<int, QAction*> actions_;  // by tag
  std::vector<QMenu*> groups_;
  QPointer<QLabel> timedLabel_;
  IStringCommandTarget* commandTarget_ = nullptr;
  BoxHandler boxHandler_;
  RowOpener rowOpener_;
  bool cursorOverridden_ = false;
  std::unique_ptr<TWindowLayout> layout_;  // from the start on
  QMenu* languageMenu_ = nullptr;
  std::unique_ptr<QTranslator> qtTranslator_;
};

}  // namespace qavix
