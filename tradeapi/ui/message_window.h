// TMessageWindow: the window "Messages" that shows the shared message list to the user: a list of
// four columns drawn on demand, a status bar (message count, sort order), and a pop-up menu
// (Refresh, Clear, Save to File, Copy, Select All, List Capacity, Always on Top). A click on a
// column header sorts by it; a double-click on a row opens "Message Details".
//
// A program that hosts the library opens it with ShowMessageWindow on the thread that made the
// library's object. A host without a Qt application (a console tool on its own event loop) gets
// one, and its window events are handled from that thread's EventLoop every 20 ms while the
// window is open. The open window shows new messages as they are added (it looks twice a second).
#pragma once

#include <QDialog>
#include <QWidget>
#include <memory>

#include "tradeapi/messages/message_view.h"

class QAction;
class QLabel;
class QMenu;
class QTableView;

namespace kestrix {

class TMessageRows;

class TMessageWindow final : public QWidget {
 public:
  explicit TMessageWindow(platform::com::ComPtr<dravel::IMsgItemsList> list, QWidget* parent = nullptr);
  ~TMessageWindow() override;

  void Refresh();
  void SetStayOnTop(bool on);
  bool StayOnTop() const;

  TMessageView& View() { return view_; }
  QTableView* List() const { return table_; }
  QMenu* Menu() const { return menu_; }
  QLabel* CountPanel() const { return count_; }
  QLabel* SortPanel() const { return sort_; }
  // The menu actions by caption ("Refresh", "Clear", ...).
  QAction* Action(const QString& caption) const;
  // Opens the details dialog of a row (modal unless `show` is false; the dialog is returned).
  QDialog* Details(int row, bool exec = true);
  void CopySelection();
  bool SaveTo(const QString& file, QString* error);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SortBy(int column);
  void UpdateActions();
  void AskCapacity();
  void AskFile();

  TMessageView view_;
  TMessageRows* rows_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* sort_ = nullptr;
  QMenu* menu_ = nullptr;
  bool shownOnce_ = false;
  int seenCount_ = -1;
};

// The library's one message window (made at the first show).
bool ShowMessageWindow(platform::com::ComPtr<dravel::IMsgItemsList> list, bool stayOnTop);
void HideMessageWindow();
// A message was added: an open window shows it.
void RefreshMessageWindow();
TMessageWindow* MessageWindow();
// Lets the API object show and hide this window (message_window_hooks.h).
void InstallMessageWindow();

}  // namespace kestrix
