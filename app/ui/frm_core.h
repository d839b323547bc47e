// TFrmCore: the program's only top-level window. It hosts every screen as a page, carries the main
// menu, the live quote grid, the status bar with the clocks and messages (panels: 0 corrected
// local date-time, 1 UTC date-time, 2 status messages, 3 version), the program's timer pool
// (0 time tick, 1 timed label, 2 status text, 3 and 4 web quotes, 100 + n idle check of feed item
// n), the help buttons, the shared pickers, and the receiver of string commands.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/frame/string_commands.h"
#include "app/frame/timer_pool.h"
#include "app/ui/frame_context.h"
#include "app/ui/quote_grid.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace qavix {

class TUTCDateTime;

class TFrmCore final : public QMainWindow {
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
  static constexpr std::int32_t kBlack = 0;
  static constexpr std::int32_t kRed = 255;
  static constexpr std::int32_t kGreen = 32768;

  TFrmCore(TFrameContext context, platform::EventLoop& loop, TUTCDateTime& time);
  ~TFrmCore() override;

  // Start-up: the five timers (the time tick runs at once), then the texts.
  void StartTimers();
  void SetCaptions();

  // Page host: a screen registers its page once under its name; no page is shown after start.
  bool AddPage(const std::string& name, QWidget* page);
  bool ShowPage(const std::string& name);
  std::string CurrentPage() const;
  // Called with the page's name each time a page is shown (the pages' "on show").
  void OnPageShown(std::function<void(const std::string&)> handler) {
    pageShown_ = std::move(handler);
  }

  // Status panel 2 in a colour, cleared 5 s after the last message.
  void ShowStatus(const std::string& text, std::int32_t colour);
  // Shows a label in green (ok 1) or red for 5 s.
  void ShowTimedLabel(QLabel* label, const std::string& text, int ok);
  QString StatusPanel(int index) const;
  QColor StatusPanelColour(int index) const;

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

  TTimerPool& TimerPool() { return pool_; }
  TQuoteGridModel& Grid() { return grid_; }
  QAction* MenuAction(int tag) const;
  QLabel* Title() const { return title_; }
  const TFrameContext& Context() const { return context_; }

 private:
  void BuildMenu();
  void BuildBody();
  void BuildStatusBar();
  void OnTimeTick(double correctedNow, double utcNow);
  std::string HelpAddress(const std::string& screen) const;

  TFrameContext context_;
  platform::EventLoop& loop_;
  TUTCDateTime& time_;
  TTimerPool pool_;
  TQuoteGridModel grid_;
  QStackedWidget* display_ = nullptr;
  std::map<std::string, QWidget*> pages_;
  std::function<void(const std::string&)> pageShown_;
  QLabel* title_ = nullptr;
  TQuoteGridView* gridView_ = nullptr;
  QLabel* panels_[4] = {};
  QToolButton* helpPage_ = nullptr;
  QToolButton* helpMain_ = nullptr;
  std::map<int, QAction*> actions_;  // by tag
  std::vector<QMenu*> groups_;
  QLabel* timedLabel_ = nullptr;
  IStringCommandTarget* commandTarget_ = nullptr;
};

}  // namespace qavix
