/*
 * Builds three pages of the main window and reacts to their buttons. Each constructor lays out the
 * widgets and connects the signals, while FormShow applies the captions and loads the data, so a
 * page has to be shown through FormShow before its contents are right. The time server page keeps
 * its hosts in a model: the handlers change the model first and then redraw the list from it. The
 * news and about pages hand addresses to OpenDocument. The pages hold the TGlobal by reference, so
 * it must outlive them.
 */
#include "app/ui/pages.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/time/utc_date_time.h"
#include "app/ui/captions.h"
#include "app/ui/panel_keys.h"
#include "platform/locale/date_time.h"

namespace qavix {

namespace {
QLabel* TitleLine(QWidget* parent) {
  // The label gets a tag but no text here; the text is left to the ApplyCaptions call in FormShow.
  auto* title = Tagged(new QLabel(parent), 100);
  QFont f = title->font();
  f.setPointSize(14);
  title->setFont(f);
  return title;
}
}  // namespace

// ---- FrmUTCDateTime ----

TFrmUTCDateTime::TFrmUTCDateTime(TGlobal& global, TUTCDateTime& time, QWidget* parent)
    : TScreenPage(parent),
      global_(global),
      model_(global.Application().timeServerList, [this](const std::string& host) {
        // The model reaches the settings through this callback alone. Section and key must stay
        // the same as those FormShow reads, or the stored choice is not found again. global_ is
        // declared before model_ in the class, so it is already bound when the model is
        // constructed.
        global_.Commons().WriteGlobalString("SNTP", "TimeServer", host);
      }) {
  setObjectName("FrmUTCDateTime");
  auto* column = new QVBoxLayout(this);
  column->addWidget(TitleLine(this));

  auto* clocks = new QHBoxLayout();
  local_ = new QLabel(this);
  utc_ = new QLabel(this);
  local_->setObjectName("LocalClock");
  utc_->setObjectName("UtcClock");
  // Each clock is paired with the tag of its caption, so the caption label is created just before
  // the clock it belongs to: tag 1 for local_, tag 2 for utc_.
  for (auto [tag, clock] : {std::pair{1, local_}, std::pair{2, utc_}}) {
    clocks->addWidget(Tagged(new QLabel(this), tag));
    QFont f = clock->font();
    f.setPointSize(16);
    clock->setFont(f);
    clocks->addWidget(clock);
    clocks->addSpacing(30);
  }
  clocks->addStretch(1);
  column->addLayout(clocks);

  auto* servers = Tagged(new QGroupBox(this), 3);
  auto* row = new QHBoxLayout(servers);
  list_ = new QListWidget(servers);
  row->addWidget(list_, 1);
  auto* buttons = new QVBoxLayout();
  auto* add = Tagged(new QPushButton(servers), 4);
  auto* del = Tagged(new QPushButton(servers), 5);
  buttons->addWidget(add);
  buttons->addWidget(del);
  buttons->addStretch(1);
  row->addLayout(buttons);
  column->addWidget(servers, 1);

  panel_ = Tagged(new QGroupBox(this), 6);
  auto* entry = new QHBoxLayout(panel_);
  host_ = Tagged(new QLineEdit(panel_), 9);
  auto* confirm = Tagged(new QPushButton(panel_), 7);
  auto* close = Tagged(new QPushButton(panel_), 8);
  entry->addWidget(host_, 1);
  entry->addWidget(confirm);
  entry->addWidget(close);
  // The entry panel starts hidden and takes part in the layout only while it is open. Escape and
  // the close button hide it without clearing the text typed so far.
  panel_->hide();
  HideOnEscape(panel_);
  column->addWidget(panel_);

  // This button only opens the panel and puts the cursor in the field; the host is added by the
  // confirm button, which calls AddClick.
  connect(add, &QPushButton::clicked, this, [this] {
    panel_->show();
    host_->setFocus();
  });
  connect(del, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(confirm, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(close, &QPushButton::clicked, panel_, &QWidget::hide);
  // The signal comes for a change made by code as well as for a click, so the handler has to tell
  // the two apart by filling_.
  connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* i) { OnItemChanged(i); });

  // Both clocks are set from the same tick and formatted by the same call, so they differ only by
  // the value passed in.
  time.AddTickListener([this](double corrected, double utc) {
    local_->setText(QString::fromStdString(global_.Commons().LocaleDateTimeText(corrected)));
    utc_->setText(QString::fromStdString(global_.Commons().LocaleDateTimeText(utc)));
  });
}

void TFrmUTCDateTime::FormShow() {
  TCommons& commons = global_.Commons();
  ApplyCaptions(this, commons);
  // Load takes the stored host and must run before Fill, which draws whatever the model holds at
  // that moment.
  const int position = model_.Load(commons.ReadGlobalString("SNTP", "TimeServer"));
  commons.Trace("time server " + model_.Current() + " at position " + std::to_string(position));
  Fill();
}

void TFrmUTCDateTime::Fill() {
  // Creating an item and setting its flags and check state emit itemChanged. Without this flag
  // each of those signals would enter OnItemChanged, which calls Fill again while the list is half
  // built.
  filling_ = true;
  list_->clear();
  const auto& hosts = model_.Hosts();
  for (int i = 0; i < static_cast<int>(hosts.size()); ++i) {
    // Passing list_ to the constructor appends the item and gives the list its ownership, so rows
    // come out in the order of Hosts() and list row i is host i.
    auto* item = new QListWidgetItem(QString::fromStdString(hosts[i]), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The tick is derived from the model and not from the old items. If Checked() matches no
    // index, no box is ticked.
    item->setCheckState(i == model_.Checked() ? Qt::Checked : Qt::Unchecked);
  }
  filling_ = false;
}

void TFrmUTCDateTime::OnItemChanged(QListWidgetItem* item) {
  if (filling_) return;
  const int index = list_->row(item);
  // Only ticking a box changes the model. If entry 0 is current and entry 2 is ticked, Check(2)
  // runs and the redraw shows what the model then reports; clearing the box of entry 0 leaves the
  // model alone, so the redraw ticks it again.
  if (item->checkState() == Qt::Checked) model_.Check(index);
  Fill();  // one checked entry at most: the current choice
}

void TFrmUTCDateTime::AddClick() {
  TLineEditField field(host_);
  // An empty field ends the call here, with the panel and the list left as they are.
  if (!global_.Commons().CheckNotEmpty(objectName().toStdString(), field)) return;
  std::string error;
  if (!model_.Add(host_->text().toStdString(), &error))
    global_.Commons().LogError(objectName().toStdString(), "AddClick", error, 1);
  // The panel stays open with an empty field, so another host can be typed at once.
  host_->clear();
  Fill();
}

void TFrmUTCDateTime::DeleteClick() {
  std::string error;
  // List rows and model indexes are the same numbers, because Fill adds the hosts in order.
  // currentRow() is -1 when no entry is current, and that value is passed on as it is.
  if (!model_.Delete(list_->currentRow(), &error))
    global_.Commons().LogError(objectName().toStdString(), "DeleteClick", error, 1);
  Fill();
}

// ---- FrmNews ----

std::string TFrmNews::NewsAddress(const TQavixApplication& app) {
  // The base is joined as it stands, so it is expected without a slash at its end. A base B with
  // language index 2 gives B/news/newsDE.php.
  if (app.vendorWebBase.empty()) return {};
  return app.vendorWebBase + "/news/" + (app.languageIndex == 0 ? "newsEN" : "newsDE") + ".php";
}

TFrmNews::TFrmNews(TGlobal& global, QWidget* parent) : TScreenPage(parent), global_(global) {
  setObjectName("FrmNews");
  auto* column = new QVBoxLayout(this);
  column->addWidget(TitleLine(this));
  auto* row = new QHBoxLayout();
  address_ = new QLineEdit(this);
  auto* go = Tagged(new QPushButton(this), 1);
  row->addWidget(address_, 1);
  row->addWidget(go);
  column->addLayout(row);
  browser_ = new QTextBrowser(this);
  // With this off the browser does not load a clicked link itself; the click arrives only as
  // anchorClicked, which passes the address to the desktop.
  browser_->setOpenLinks(false);
  column->addWidget(browser_, 1);
  connect(go, &QPushButton::clicked, this, [this] { GoClick(); });
  connect(address_, &QLineEdit::returnPressed, this, [this] { GoClick(); });
  connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    global_.Commons().OpenDocument(url.toString().toStdString());
  });
}

void TFrmNews::FormShow() {
  TCommons& commons = global_.Commons();
  ApplyCaptions(this, commons);
  const std::string address = NewsAddress(global_.Application());
  address_->setText(QString::fromStdString(address));
  if (address.empty()) {
    browser_->setPlainText(QString::fromStdString(commons.GetErrorText("FrmCore", 1)));
  } else {
    // Escaping keeps characters such as & or quotes in the address from breaking the markup. The
    // one arg() call fills both places of %1, the link target and the visible text.
    const QString a = QString::fromStdString(address).toHtmlEscaped();
    browser_->setHtml(QString("<p><a href=\"%1\">%1</a></p>").arg(a));
  }
}

void TFrmNews::GoClick() {
  // Only web addresses go to the desktop: a typed path or command is not opened.
  const QUrl url(address_->text().trimmed());
  // QUrl gives the scheme in lower case, so HTTP in capitals passes too. Text without a scheme has
  // an empty one and is refused with the error message.
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
    global_.Commons().ShowError("FrmNews", 1, address_->text().toStdString());
    return;
  }
  global_.Commons().OpenDocument(url.toString().toStdString());
}

// ---- FrmAbout ----

TFrmAbout::TFrmAbout(TGlobal& global, QWidget* parent) : TScreenPage(parent), global_(global) {
  setObjectName("FrmAbout");
  auto* column = new QVBoxLayout(this);
  auto* logo = new QLabel("Qavix", this);
  logo->setObjectName("Logo");
  QFont f = logo->font();
  f.setPointSize(36);
  f.setBold(true);
  logo->setFont(f);
  logo->setAlignment(Qt::AlignCenter);
  column->addStretch(1);
  column->addWidget(logo);
  version_ = new QLabel(this);
  version_->setAlignment(Qt::AlignCenter);
  column->addWidget(version_);
  home_ = Tagged(new QPushButton(this), 1);
  faq_ = Tagged(new QPushButton(this), 2);
  for (QPushButton* link : {home_, faq_}) {
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    column->addWidget(link, 0, Qt::AlignCenter);
  }
  column->addStretch(1);
  // The address is read at the moment of the click, so the button needs no copy of it.
  connect(home_, &QPushButton::clicked, this,
          [this] { global_.Commons().OpenDocument(global_.Application().vendorWebBase); });
  connect(faq_, &QPushButton::clicked, this,
          [this] { global_.Commons().OpenDocument(global_.Application().faqAddress); });
}

void TFrmAbout::FormShow() {
  TCommons& commons = global_.Commons();
  ApplyCaptions(this, commons);
  // The label is joined from a caption and the version, so it is set anew on each show to follow
  // the caption.
  version_->setText(QString::fromStdString(commons.GetCaption("FrmAbout", "3") + " " +
                                           global_.Application().version));
  const bool haveBase = !global_.Application().vendorWebBase.empty();
  home_->setEnabled(haveBase);
  faq_->setEnabled(haveBase);
  if (!haveBase) {
    home_->setToolTip(QString::fromStdString(commons.GetErrorText("FrmCore", 1)));
    faq_->setToolTip(home_->toolTip());
  }
}

}  // namespace qavix
