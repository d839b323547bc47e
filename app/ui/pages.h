// The pages of the application core shown in the main window: the time server screen
// (FrmUTCDateTime), the news page (FrmNews) and the about page (FrmAbout).
#pragma once

#include <QWidget>
#include <memory>

#include "app/time/time_server_list.h"
#include "app/ui/frame_context.h"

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
class TFrmUTCDateTime final : public QWidget {
 public:
  TFrmUTCDateTime(const TFrameContext& context, TUTCDateTime& time, QWidget* parent = nullptr);
  void FormShow();
  void AddClick();     // adds the host of the entry panel
  void DeleteClick();  // removes the selected entry
  QListWidget* List() const { return list_; }
  QLineEdit* HostEdit() const { return host_; }
  QGroupBox* EntryPanel() const { return panel_; }
  QLabel* LocalClock() const { return local_; }
  QLabel* UtcClock() const { return utc_; }
  const TTimeServerList& Model() const { return model_; }

 private:
  void Fill();
  void OnItemChanged(QListWidgetItem* item);

  const TFrameContext& context_;
  TTimeServerList model_;
  QLabel* local_ = nullptr;
  QLabel* utc_ = nullptr;
  QListWidget* list_ = nullptr;
  QGroupBox* panel_ = nullptr;
  QLineEdit* host_ = nullptr;
  bool filling_ = false;
};

// The vendor's news: the address is shown and handed to the desktop's browser.
class TFrmNews final : public QWidget {
 public:
  explicit TFrmNews(const TFrameContext& context, QWidget* parent = nullptr);
  void FormShow();
  void GoClick();
  QLineEdit* Address() const { return address_; }
  // vendor web base + /news/ + newsEN (language index 0) or newsDE (index 1) + .php; empty
  // without a vendor web base.
  static std::string NewsAddress(const TFrameContext& context);

 private:
  const TFrameContext& context_;
  QLineEdit* address_ = nullptr;
  QTextBrowser* browser_ = nullptr;
};

// Logo, version, and the links to the vendor's home page and FAQ.
class TFrmAbout final : public QWidget {
 public:
  explicit TFrmAbout(const TFrameContext& context, QWidget* parent = nullptr);
  void FormShow();
  QPushButton* HomeLink() const { return home_; }
  QPushButton* FaqLink() const { return faq_; }
  QLabel* Version() const { return version_; }

 private:
  const TFrameContext& context_;
  QLabel* version_ = nullptr;
  QPushButton* home_ = nullptr;
  QPushButton* faq_ = nullptr;
};

// The vendor web base without trailing '/', or empty when it is not set.
std::string VendorBase(const TFrameContext& context);

}  // namespace qavix
