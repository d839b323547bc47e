// The message window (see message_window.h).
#include "tradeapi/ui/message_window.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/loop/event_loop.h"
#include "tradeapi/messages/message_window_hooks.h"

namespace kestrix {

// The rows of the view, asked for on demand.
class TMessageRows final : public QAbstractTableModel {
 public:
  explicit TMessageRows(TMessageView& view, QObject* parent) : QAbstractTableModel(parent), view_(view) {}
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : view_.RowCount(); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : TMessageView::kColumns; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(view_.Row(index.row()).cells[index.column()]);
    if (role == Qt::DecorationRole && index.column() == 0) {
      const TMessageView::TRow row = view_.Row(index.row());
      QStyle* style = QApplication::style();
      switch (row.icon) {
        case TMessageView::TIcon::kError: return style->standardIcon(QStyle::SP_MessageBoxCritical);
        case TMessageView::TIcon::kRequest: return style->standardIcon(QStyle::SP_ArrowRight);
        case TMessageView::TIcon::kConfirm: return style->standardIcon(QStyle::SP_DialogApplyButton);
        case TMessageView::TIcon::kOther: return style->standardIcon(QStyle::SP_MessageBoxInformation);
      }
    }
    if (role == Qt::FontRole && view_.Row(index.row()).current) {
      QFont bold;
      bold.setBold(true);
      return bold;
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < TMessageView::kColumns)
      return QString(TMessageView::kCaptions[section]);
    return {};
  }

 private:
  TMessageView& view_;
};

TMessageWindow::TMessageWindow(platform::com::ComPtr<dravel::IMsgItemsList> list, QWidget* parent)
    : QWidget(parent, Qt::Window), view_(std::move(list)) {
  setObjectName("MessageWindow");
  setWindowTitle("Messages");
  resize(720, 360);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  table_ = new QTableView(this);
  rows_ = new TMessageRows(view_, this);
  table_->setModel(rows_);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSortIndicatorShown(true);
  table_->horizontalHeader()->setSectionsClickable(true);
  const int widths[] = {200, 100, 300, 100};
  for (int c = 0; c < TMessageView::kColumns; ++c) table_->setColumnWidth(c, widths[c]);
  table_->horizontalHeader()->setStretchLastSection(true);
  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(c); });
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { Details(i.row()); });
  layout->addWidget(table_);
  auto* status = new QStatusBar(this);
  count_ = new QLabel(status);
  count_->setMinimumWidth(200);
  sort_ = new QLabel(status);
  sort_->setMinimumWidth(50);
  status->addWidget(count_);
  status->addWidget(sort_, 1);
  layout->addWidget(status);

  menu_ = new QMenu(this);
  menu_->addAction("Refresh", this, [this] { Refresh(); });
  menu_->addAction("Clear", this, [this] {
    view_.Clear();
    Refresh();
  });
  menu_->addAction("Save to File", this, [this] { AskFile(); });
  QAction* copy = menu_->addAction("Copy", this, [this] { CopySelection(); });
  copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(copy);
  menu_->addAction("Select All", this, [this] { table_->selectAll(); });
  menu_->addSeparator();
  menu_->addAction("List Capacity", this, [this] { AskCapacity(); });
  QAction* top = menu_->addAction("Always on Top", this, [this](bool on) { SetStayOnTop(on); });
  top->setCheckable(true);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(table_->viewport()->mapToGlobal(at)); });
  UpdateActions();
  // New messages arrive on other threads: the open window looks for them twice a second.
  auto* watch = new QTimer(this);
  connect(watch, &QTimer::timeout, this, [this] {
    std::int32_t count = 0;
    if (isVisible() && view_.ListCount(&count) && count != seenCount_) Refresh();
  });
  watch->start(500);
}

TMessageWindow::~TMessageWindow() = default;

QAction* TMessageWindow::Action(const QString& caption) const {
  for (QAction* a : menu_->actions())
    if (a->text() == caption) return a;
  return nullptr;
}

void TMessageWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shownOnce_) {
    shownOnce_ = true;
    Refresh();
  }
}

void TMessageWindow::Refresh() {
  const int newest = view_.Refresh();
  seenCount_ = view_.RowCount();
  rows_->Reset();
  table_->horizontalHeader()->setSortIndicator(
      view_.SortColumn(), view_.Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
  if (newest >= 0) {
    table_->selectRow(newest);
    table_->scrollTo(rows_->index(newest, 0));
  }
  count_->setText(QString::fromStdString(view_.CountText()));
  sort_->setText(QString::fromStdString(view_.SortText()));
  UpdateActions();
}

void TMessageWindow::SortBy(int column) {
  view_.SortByColumn(column);
  Refresh();
}

void TMessageWindow::UpdateActions() {
  const bool any = view_.RowCount() > 0;
  for (const char* caption : {"Select All", "Clear", "Save to File", "Copy"})
    if (QAction* a = Action(caption)) a->setEnabled(any);
}

void TMessageWindow::SetStayOnTop(bool on) {
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (QAction* a = Action("Always on Top")) a->setChecked(on);
  if (visible) show();
}

bool TMessageWindow::StayOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

QDialog* TMessageWindow::Details(int row, bool exec) {
  const TMessageView::TDetails d = view_.Details(row);
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName("frmMessageDetails");
  dialog->setWindowTitle("Message Details");
  auto* form = new QFormLayout(dialog);
  auto field = [&](const char* caption, const QString& value) {
    auto* edit = new QLineEdit(value, dialog);
    edit->setReadOnly(true);
    edit->setObjectName(caption);
    form->addRow(caption, edit);
  };
  field("ID", QString::number(d.id));
  field("Time", QString::fromStdString(d.time));
  field("Type", QString::number(d.level));
  field("Sender ", QString::number(d.sender));
  field("Message text", QString::fromStdString(d.text));
  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
  connect(ok, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  form->addRow(ok);
  if (exec) dialog->exec();
  else dialog->show();
  return dialog;
}

void TMessageWindow::CopySelection() {
  std::vector<int> rows;
  for (const QModelIndex& i : table_->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  QApplication::clipboard()->setText(QString::fromStdString(view_.CopyText(rows)));
}

bool TMessageWindow::SaveTo(const QString& file, QString* error) {
  QFile out(file);
  const std::string text = view_.SaveText();
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    *error = out.errorString();
    return false;
  }
  return true;
}

void TMessageWindow::AskFile() {
  QFileDialog dialog(this, "Save to File", QString(), "Log files (*.txt *.log)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("txt");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  QString error;
  const QString file = dialog.selectedFiles().first();
  if (!SaveTo(file, &error)) sort_->setText(" " + file + ": " + error);
  else sort_->setText(QString(" %1 messages saved to %2").arg(view_.RowCount()).arg(file));
}

void TMessageWindow::AskCapacity() {
  bool ok = false;
  const QString text = QInputDialog::getText(this, "Message list capacity", "New capacity in lines:",
                                             QLineEdit::Normal, QString::number(view_.Capacity()), &ok);
  if (!ok) return;
  view_.SetCapacity(text.trimmed().toStdString());
  Refresh();
}

namespace {

TMessageWindow* window = nullptr;
platform::EventLoop* pumpLoop = nullptr;
platform::EventLoop::TimerId pumpTimer = 0;

// A host without a Qt application: make one, and handle its events from the host's loop.
bool EnsureApplication() {
  if (QApplication::instance()) return true;
  platform::EventLoop* loop = platform::EventLoop::current();
  if (!loop) return false;
  static int argc = 1;
  static char name[] = "kestrix";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  pumpLoop = loop;
  pumpTimer = loop->startTimer(platform::Duration(20), true, [] { QCoreApplication::processEvents(); });
  return true;
}

}  // namespace

bool ShowMessageWindow(platform::com::ComPtr<dravel::IMsgItemsList> list, bool stayOnTop) {
  if (!list || !EnsureApplication()) return false;
  if (!window) window = new TMessageWindow(std::move(list));
  window->SetStayOnTop(stayOnTop);
  window->show();
  window->raise();
  return true;
}

void HideMessageWindow() {
  if (window) window->hide();
}

void RefreshMessageWindow() {
  if (window && window->isVisible()) window->Refresh();
}

TMessageWindow* MessageWindow() { return window; }

void InstallMessageWindow() {
  MessageWindowHooks().show = ShowMessageWindow;
  MessageWindowHooks().hide = HideMessageWindow;
}

}  // namespace kestrix
