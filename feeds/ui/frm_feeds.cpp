// The feed screens (see frm_feeds.h).
#include "feeds/ui/frm_feeds.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/captions.h"
#include "feeds/wiring/tick_path.h"

namespace qavix {

// Builds one feed page and keeps its widgets and the screen model in step. FormShow loads the
// model and fills the feed list, then ShowFeed copies the login values, the grid and the visible
// buttons of the chosen feed to the screen. Login edits, column widths and button clicks go the
// other way, through signal handlers that call the model at once. While the code itself fills
// widgets, filling_ is true, so that handlers which check it do not take those changes for the
// user's. A timer repeats UpdateLamps, which reads the connection flags from the model.
void SetLamp(QLabel* lamp, bool on) {
  lamp->setProperty("on", on);
  lamp->setStyleSheet(QString("background: %1; border: 1px solid #555; border-radius: 7px;")
                          .arg(on ? "#00ff00" : "#808080"));
}

TFrmFeeds::TFrmFeeds(TGlobal& global, TTickPath& path, bool endOfDay, QWidget* parent)
    : TScreenPage(parent), global_(global),
      model_(global.Commons(), path.Registry(), endOfDay) {
  setObjectName(model_.Section());
  auto* row = new QHBoxLayout(this);
  auto* left = new QVBoxLayout();
  left->addWidget(Tagged(new QLabel(this), 1));
  feeds_ = new QListWidget(this);
  feeds_->setObjectName("FeedList");
  feeds_->setFixedWidth(200);
  left->addWidget(feeds_, 1);
  row->addLayout(left);

  auto* right = new QVBoxLayout();
  loginBox_ = Tagged(new QGroupBox(this), 2);
  loginBox_->setObjectName("LoginBox");
  auto* columns = new QHBoxLayout(loginBox_);
  auto* first = new QFormLayout();
  auto* second = new QFormLayout();
  columns->addLayout(first);
  columns->addLayout(second);
  // User, password and server on the left; host, port and client number beside them.
  const std::vector<std::pair<std::string, int>> fields = {{"U", 11}, {"P", 12}, {"S", 13},
                                                           {"H", 14}, {"PT", 15}, {"I", 16}};
  for (const auto& [key, tag] : fields) {
    auto* label = Tagged(new QLabel(loginBox_), tag);
    QWidget* editor;
    if (key == "S") {
      server_ = new QComboBox(loginBox_);
      server_->setObjectName("Login_S");
      editor = server_;
      // The signal activated comes from a choice by the user and not from setCurrentText, so
      // ShowFeed can refill the list without storing anything, and no check of filling_ is needed.
      connect(server_, &QComboBox::activated, this, [this](int) {
        model_.SetLogin("S", server_->currentText().toStdString());
      });
    } else {
      auto* edit = new QLineEdit(loginBox_);
      edit->setObjectName(QString::fromStdString("Login_" + key));
      if (key == "P") edit->setEchoMode(QLineEdit::Password);
      // The server list is not entered here, so Login("S") returns null and callers have to check
      // for that.
      login_[key] = edit;
      editor = edit;
      connect(edit, &QLineEdit::editingFinished, this, [this, key, edit] {
        // editingFinished also fires when the field just loses the focus. Without the isModified
        // check, tabbing through the password field, which ShowFeed leaves empty, would store an
        // empty password over the real one.
        if (filling_ || !edit->isModified()) return;
        edit->setModified(false);
        model_.SetLogin(key, edit->text().toStdString());
        if (key == "P") {  // the typed password leaves the screen once it is stored
          edit->clear();
          edit->setPlaceholderText(model_.LoginValue("P").empty() ? "" : "********");
        }
      });
    }
    auto* holder = new QWidget(loginBox_);
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(label);
    h->addWidget(editor, 1);
    // Label and editor share one holder, so ShowFeed can hide a login row as a whole.
    loginRows_[key] = holder;
    (key == "U" || key == "P" || key == "S" ? first : second)->addRow(holder);
  }
  right->addWidget(loginBox_);

  grid_ = new QTableWidget(this);
  grid_->setObjectName("SymbolGrid");
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->verticalHeader()->hide();
  right->addWidget(grid_, 1);
  // setColumnWidth in ShowFeed raises this signal too; filling_ keeps the widths just read from
  // the model from being written back.
  connect(grid_->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int width) {
            if (!filling_) model_.SetColumnWidth(column, width);
          });

  auto* buttons = new QHBoxLayout();
  connect_ = new QPushButton(this);
  connect_->setObjectName("ConnectButton");
  start_ = new QPushButton(this);
  start_->setObjectName("StartButton");
  editor_ = Tagged(new QPushButton(this), 6);
  editor_->setObjectName("EditorButton");
  connectedLamp_ = new QLabel(this);
  connectedLamp_->setObjectName("ConnectedLamp");
  advisingLamp_ = new QLabel(this);
  advisingLamp_->setObjectName("AdvisingLamp");
  for (QLabel* lamp : {connectedLamp_, advisingLamp_}) {
    lamp->setFixedSize(14, 14);
    SetLamp(lamp, false);
  }
  buttons->addWidget(connect_);
  buttons->addWidget(connectedLamp_);
  buttons->addSpacing(20);
  buttons->addWidget(start_);
  buttons->addWidget(advisingLamp_);
  buttons->addStretch(1);
  buttons->addWidget(editor_);
  right->addLayout(buttons);
  row->addLayout(right, 1);

  connect(feeds_, &QListWidget::currentRowChanged, this, [this](int r) {
    if (!filling_) ShowFeed(r);
  });
  connect(connect_, &QPushButton::clicked, this, [this] {
    model_.ConnectClick();
    UpdateLamps();
  });
  connect(start_, &QPushButton::clicked, this, [this] {
    model_.StartClick();
    UpdateLamps();
  });
  connect(editor_, &QPushButton::clicked, this, [this] { model_.OpenEditor(); });
  // Adapters connect and start asynchronously: the lamps look at the flags while shown.
  lampTimer_ = new QTimer(this);
  lampTimer_->setInterval(250);
  connect(lampTimer_, &QTimer::timeout, this, [this] {
    // The timer also runs while the page is hidden, but the flags are then left unread. On a
    // visible page a change shows after about a quarter of a second.
    if (isVisible()) UpdateLamps();
  });
  lampTimer_->start();
}

std::string TFrmFeeds::Caption(const char* key) const {
  return global_.Commons().GetCaption(model_.Section(), key);
}

QLineEdit* TFrmFeeds::Login(const std::string& key) const {
  // The search uses find because operator[] would add a null entry for an unknown key, and is not
  // allowed in a const method.
  auto it = login_.find(key);
  return it == login_.end() ? nullptr : it->second;
}

void TFrmFeeds::FormShow() {
  ApplyCaptions(this, global_.Commons());
  // Clearing and filling the list can move its current row, which would call ShowFeed on a
  // half-filled list.
  filling_ = true;
  model_.Load();
  feeds_->clear();
  for (const TFeedEntry& f : model_.Feeds()) feeds_->addItem(QString::fromStdString(f.Display));
  filling_ = false;
  // A negative index means that no feed is current yet, and the first one is taken. With an empty
  // feed list nothing is shown.
  const int current = model_.Current() >= 0 ? model_.Current() : 0;
  if (!model_.Feeds().empty()) {
    feeds_->setCurrentRow(current);
    // The direct call shows the feed even if the list reports no change of row. If it does report
    // one, ShowFeed runs twice with the same index, which gives the same screen.
    ShowFeed(current);
  }
}

void TFrmFeeds::ShowFeed(int index) {
  // If the model refuses the index, the screen keeps the feed it had.
  if (!model_.Show(index)) return;
  // The model has already moved to the new feed. A field that loses the focus when its row is
  // hidden below would otherwise store the old feed's text under the new one.
  filling_ = true;
  bool anyLogin = false;  // a feed without login fields shows no empty box
  for (const std::string& key : TFeedScreenModel::LoginKeys()) {
    anyLogin |= model_.LoginVisible(key);
    // Every key of LoginKeys needs a row built in the constructor: for another key operator[]
    // would yield a null pointer.
    loginRows_[key]->setVisible(model_.LoginVisible(key));
    if (QLineEdit* edit = Login(key)) {
      edit->setText(key == "P" ? "" : QString::fromStdString(model_.LoginValue(key)));
      edit->setModified(false);
    }
  }
  loginBox_->setVisible(anyLogin);
  Login("P")->setPlaceholderText(model_.LoginValue("P").empty() ? "" : "********");
  server_->clear();
  for (const std::string& k : model_.ServerKeys()) server_->addItem(QString::fromStdString(k));
  // A stored server that is not in the list leaves the first entry showing; the model keeps its
  // value until the user picks one.
  server_->setCurrentText(QString::fromStdString(model_.LoginValue("S")));

  // Without a symbol grid there is nothing to connect or start here, so both buttons and their
  // lamps go with it.
  const bool grid = model_.HasGrid();
  for (QWidget* w : std::initializer_list<QWidget*>{grid_, connect_, start_, connectedLamp_,
                                                    advisingLamp_})
    w->setVisible(grid);
  const auto& columns = model_.Columns();
  grid_->clear();
  // The column count has to be set before the headers and widths, which need existing columns.
  grid_->setColumnCount(static_cast<int>(columns.size()));
  grid_->setRowCount(static_cast<int>(model_.Rows().size()));
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    grid_->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromStdString(
                                          model_.ColumnCaption(c))));
    grid_->setColumnWidth(c, columns[static_cast<std::size_t>(c)].Width);
  }
  for (int r = 0; r < static_cast<int>(model_.Rows().size()); ++r) {
    const auto& values = model_.Rows()[static_cast<std::size_t>(r)];
    for (int c = 0; c < static_cast<int>(values.size()); ++c)
      grid_->setItem(r, c, new QTableWidgetItem(QString::fromStdString(values[c])));
  }
  editor_->setVisible(model_.HasEditor());
  filling_ = false;
  // Without this call the lamps and button texts would still be those of the previous feed until
  // the next timer tick.
  UpdateLamps();
}

void TFrmFeeds::UpdateLamps() {
  const bool connected = model_.Connected();
  const bool advising = model_.Advising();
  SetLamp(connectedLamp_, connected);
  SetLamp(advisingLamp_, advising);
  // The button texts follow the same two flags as the lamps. Connected but not advising, for
  // example, gives the captions 3a and 4.
  connect_->setText(QString::fromStdString(Caption(connected ? "3a" : "3")));
  start_->setText(QString::fromStdString(Caption(advising ? "4a" : "4")));
}

}  // namespace qavix
