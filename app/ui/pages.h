// The pages of the application core shown in the main window: the time server screen
// (FrmUTCDateTime), the news page (FrmNews) and the about page (FrmAbout).
#pragma once

#include <memory>

#include "app/global.h"
#include "app/time/time_server_list.h"
#include "app/ui/screen_page.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTextBrowser;

namespace qavix {

class TUTCDateTime;

// Both clocks and the list of time servers; the checked server is used from the next start.
class TFrmUTCDateTime final : public TScreenPage {
 public:
  TFrmUTCDateTime(TGlobal& global, TUTCDateTime& time, QWidget* parent = nullptr);
  void FormShow() override;
  void AddClick();     // adds the host of the entry panel
  void DeleteClick();  // removes the selected entry
  QListWidget* List() const { return list_; }
  QLineEdit* HostEdit() const { return host_; }
  QGroupBox* EntryPanel() const { return panel_; }
  QLabel* LocalClock() const { return local_; }
  QLabel* UtcClock() const { return utc_; }

 private:
  void Fill();
  void OnItemChanged(QListWidgetItem* item);

  TGlobal& global_;
  TTimeServerList model_;
  QLabel* local_ = nullptr;
  QLabel* utc_ = nullptr;
  QListWidget* list_ = nullptr;
  QGroupBox* panel_ = nullptr;
  QLineEdit* host_ = nullptr;
  bool filling_ = false;
};

// The vendor's news: the address is shown and handed to the desktop's browser.
class TFrmNews final : public TScreenPage {
 public:
  explicit TFrmNews(TGlobal& global, QWidget* parent = nullptr);
  void FormShow() override;
  void GoClick();
  QLineEdit* Address() const { return address_; }
  // vendor web base + /news/ + newsEN (language index 0) or newsDE (other indexes) + .php; empty
  // without a vendor web base.
  static std::string NewsAddress(const TQavixApplication& app);

 private:
  TGlobal& global_;
  QLineEdit* address_ = nullptr;
  QTextBrowser* browser_ = nullptr;
};

// Logo, version, and the links to the vendor's home page and FAQ.
class TFrmAbout final : public TScreenPage {
 public:
  explicit TFrmAbout(TGlobal& global, QWidget* parent = nullptr);
  void FormShow() override;
  QPushButton* HomeLink() const { return home_; }
  QPushButton* FaqLink() const { return faq_; }
  QLabel* Version() const { return version_; }

 private:
  TGlobal& global_;
  QLabel* version_ = nullptr;
  QPushButton* home_ = nullptr;
  QPushButton* faq_ = nullptr;
};

}  // namespace qavix
