#include "app/ui/frm_core.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/time/utc_date_time.h"
#include "app/ui/pages.h"
#include "platform/locale/date_time.h"
#include "quotes/records/quote_records.h"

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

constexpr int kPanelWidths[4] = {150, 150, 500, 100};
constexpr platform::Duration kMessageTime = 5000ms;
constexpr platform::Duration kDefaultInterval = 1000ms;
}  // namespace

TFrmCore::TFrmCore(TFrameContext context, platform::EventLoop& loop, TUTCDateTime& time)
    : context_(std::move(context)), loop_(loop), time_(time), pool_(loop) {
  setObjectName("FrmCore");
  setWindowTitle("Qavix");
  setFixedSize(1022, 900);  // a client area of 1022 x 838 with its height set to 900 at start
  BuildMenu();
  BuildBody();
  BuildStatusBar();
  time_.AddTickListener([this](double corrected, double utc) { OnTimeTick(corrected, utc); });
}

TFrmCore::~TFrmCore() = default;

void TFrmCore::BuildMenu() {
  for (const MenuGroup& g : MenuLayout()) {
    QMenu* menu = menuBar()->addMenu(QString::number(g.tag));
    menu->setObjectName(QString("MM%1").arg(g.tag));
    menu->setProperty("tag", g.tag);
    menu->menuAction()->setVisible(g.visible);
    groups_.push_back(menu);
    actions_[g.tag] = menu->menuAction();
    for (const MenuItem& item : g.items) {
      QAction* action = menu->addAction(QString::number(item.tag));
      action->setObjectName(QString("MM%1").arg(item.tag));
      action->setProperty("tag", item.tag);
      actions_[item.tag] = action;
      if (!item.page) {
        connect(action, &QAction::triggered, this, [] { QCoreApplication::quit(); });
        continue;
      }
      // A screen that is not part of the program yet leaves its entry disabled.
      action->setEnabled(false);
      action->setProperty("page", QString(item.page));
      const std::string page = item.page;
      connect(action, &QAction::triggered, this, [this, page] { ShowPage(page); });
    }
  }
}

void TFrmCore::BuildBody() {
  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(6, 4, 6, 4);

  display_ = new QStackedWidget(body);
  display_->setObjectName("FDisplay");
  display_->setFixedSize(1009, 550);
  display_->addWidget(new QWidget(display_));  // nothing shown after start
  column->addWidget(display_);

  auto* titleRow = new QHBoxLayout();
  title_ = new QLabel(body);
  title_->setObjectName("StaticText1");
  titleRow->addWidget(title_, 1);
  const QIcon help = style()->standardIcon(QStyle::SP_DialogHelpButton);
  helpPage_ = new QToolButton(body);
  helpPage_->setObjectName("SpeedButton1");
  helpMain_ = new QToolButton(body);
  helpMain_->setObjectName("SpeedButton2");
  for (QToolButton* b : {helpPage_, helpMain_}) {
    b->setIcon(help);
    b->setAutoRaise(true);
    titleRow->addWidget(b);
  }
  connect(helpPage_, &QToolButton::clicked, this, [this] { OpenHelp(true); });
  connect(helpMain_, &QToolButton::clicked, this, [this] { OpenHelp(false); });
  column->addLayout(titleRow);

  gridView_ = new TQuoteGridView(body);
  gridView_->setModel(&grid_);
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

void TFrmCore::StartTimers() {
  pool_.Add(kTimeTimer, kDefaultInterval, true, [this] { time_.Tick(); });
  pool_.Add(kTimedLabelTimer, kDefaultInterval, false, [this] {
    if (timedLabel_) timedLabel_->hide();
    pool_.SetEnabled(kTimedLabelTimer, false);
  });
  pool_.Add(kStatusTimer, kDefaultInterval, false, [this] {
    panels_[2]->clear();
    panels_[2]->setStyleSheet("color: black");
    pool_.SetEnabled(kStatusTimer, false);
  });
  // The web quote screens put their handlers and intervals on these two.
  pool_.Add(kWebQuoteTimer, kDefaultInterval, false, nullptr);
  pool_.Add(kWebQuoteSecondTimer, 20000ms, false, nullptr);
}

void TFrmCore::SetCaptions() {
  const std::string section = "FrmCore";
  int step = 0;
  try {
    for (QMenu* group : groups_) {
      step = 0;
      const int tag = group->property("tag").toInt();
      group->setTitle(QString::fromStdString(context_.caption(section, std::to_string(tag))));
      const auto items = group->actions();
      for (int i = 0; i < items.size(); ++i) {
        step = i + 1;
        const int itemTag = items[i]->property("tag").toInt();
        items[i]->setText(
            QString::fromStdString(context_.caption(section, std::to_string(itemTag))));
      }
      step = 100;
    }
  } catch (const std::exception& e) {
    context_.logError(section, "SetCaptions", e.what(), step);
  }
  setWindowTitle("Qavix");
  title_->setText(QString::fromStdString(context_.caption(section, "1")));
  const std::vector<std::string> titles = context_.splitText(context_.caption(section, "2"), false);
  if (titles.size() < TQuoteGridModel::kColumns) {
    // The grid still shows what there is; the text file needs mending.
    context_.logError(section, "SetCaptions",
                      "grid header has " + std::to_string(titles.size()) + " of 8 titles", 200);
  }
  grid_.SetHeader(titles);
  panels_[3]->setText(
      QString::fromStdString(context_.caption(section, "3") + " " + context_.version));
}

bool TFrmCore::AddPage(const std::string& name, QWidget* page) {
  if (!page || pages_.count(name)) return false;
  page->setObjectName(QString::fromStdString(name));
  display_->addWidget(page);
  pages_[name] = page;
  for (auto& [tag, action] : actions_)
    if (action->property("page").toString().toStdString() == name) action->setEnabled(true);
  return true;
}

bool TFrmCore::ShowPage(const std::string& name) {
  auto it = pages_.find(name);
  if (it == pages_.end()) return false;
  display_->setCurrentWidget(it->second);
  if (pageShown_) pageShown_(name);
  return true;
}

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

void TFrmCore::OnTimeTick(double correctedNow, double utcNow) {
  const std::string format = context_.locale.shortDateFormat + " " + context_.locale.timeFormat;
  panels_[0]->setText(QString::fromStdString(
      " " + platform::FormatDateTime(format, correctedNow, context_.locale)));
  panels_[1]->setText(
      QString::fromStdString(" " + platform::FormatDateTime(format, utcNow, context_.locale)));
}

void TFrmCore::ShowStatus(const std::string& text, std::int32_t colour) {
  panels_[2]->setText(QString::fromStdString(text));
  panels_[2]->setStyleSheet(QString("color: %1").arg(ColourOf(colour).name()));
  pool_.Restart(kStatusTimer, kMessageTime);
}

void TFrmCore::ShowTimedLabel(QLabel* label, const std::string& text, int ok) {
  if (!label) return;
  label->setVisible(true);
  label->setStyleSheet(QString("color: %1").arg(ColourOf(ok == 1 ? kGreen : kRed).name()));
  label->setText(QString::fromStdString(text));
  timedLabel_ = label;
  pool_.Restart(kTimedLabelTimer, kMessageTime);
}

QString TFrmCore::StatusPanel(int index) const {
  return index >= 0 && index < 4 ? panels_[index]->text() : QString();
}

QColor TFrmCore::StatusPanelColour(int index) const {
  if (index < 0 || index >= 4) return {};
  const QString sheet = panels_[index]->styleSheet();
  return sheet.startsWith("color: ") ? QColor(sheet.mid(7)) : QColor(Qt::black);
}

std::string TFrmCore::HelpAddress(const std::string& screen) const {
  const std::string base = VendorBase(context_);
  if (base.empty()) return {};
  return base + "/help/" + context_.languageCode + "/index.php?s=" + screen;
}

void TFrmCore::OpenHelp(bool forPage) {
  std::string screen = forPage ? CurrentPage() : std::string();
  if (screen.empty()) screen = "FrmCore";
  const std::string address = HelpAddress(screen);
  if (address.empty()) {
    ShowStatus(context_.errorText("FrmCore", 1), kRed);
    return;
  }
  context_.openDocument(address);
}

void TFrmCore::ApplyPickedDateTime(QLineEdit* edit, int kind, double dateTime) {
  const auto& l = context_.locale;
  const std::string format = kind == 1   ? l.shortDateFormat
                             : kind == 2 ? l.timeFormat
                                         : l.shortDateFormat + " " + l.timeFormat;
  edit->setText(QString::fromStdString(platform::FormatDateTime(format, dateTime, l)));
  edit->setProperty("tag", static_cast<qlonglong>(MinuteKeyOf(dateTime)));
}

bool TFrmCore::PickDateTime(QLineEdit* edit, int kind) {
  const double now = time_.CorrectedNow();
  const platform::DateParts d = platform::DecodeDate(now);
  const platform::TimeParts t = platform::DecodeTime(now);
  QDialog dialog(this);
  dialog.setObjectName("FrmDateTimeSelect");
  auto* picker = new QDateTimeEdit(
      QDateTime(QDate(d.year, d.month, d.day), QTime(t.hour, t.minute, t.second)), &dialog);
  picker->setCalendarPopup(kind != 2);
  picker->setDisplayFormat(kind == 1   ? "dd.MM.yyyy"
                           : kind == 2 ? "HH:mm:ss"
                                       : "dd.MM.yyyy HH:mm:ss");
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

void TFrmCore::ApplyPickedFile(QLineEdit* edit, const QString& file) {
  edit->setText(QFileInfo(file).absolutePath());
}

bool TFrmCore::PickFolder(QLineEdit* edit, const QString& defaultExtension) {
  QFileDialog dialog(this);
  dialog.setObjectName("OpenDialog1");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(defaultExtension);
  dialog.setNameFilter(QString("*.%1;;*").arg(defaultExtension));
  dialog.setDirectory(edit->text().isEmpty() ? QDir::homePath() : edit->text());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  ApplyPickedFile(edit, dialog.selectedFiles().front());
  return true;
}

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
