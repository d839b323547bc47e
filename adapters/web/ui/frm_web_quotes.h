// TFrmWebQuotes: the editor screen of the web scraping feeds, as page FrmWebQuotes (real-time,
// ask and bid rules with samples and volume units) or FrmWebQuotesEoD (end-of-day, open to volume
// rules). The page source of the fetched page is shown as text; the address goes to the desktop's
// browser on request. A thin view on TWebEditor.
#pragma once

#include <QWidget>
#include <map>
#include <string>

#include "adapters/web/web_editor.h"
#include "app/ui/screen_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;

namespace qavix {

class TGlobal;

class TFrmWebQuotes final : public TScreenPage {
 public:
  TFrmWebQuotes(TGlobal& global, TWebEditor& editor, QWidget* parent = nullptr);
  void FormShow() override;

  // The buttons' handlers (also driven by tests).
  void LoadClick();
  void SaveClick();
  void TestClick();
  void TestRuleClick(const std::string& key);
  void BrowserClick();

  QComboBox* SymbolBox() const { return symbol_; }
  QLineEdit* Address() const { return address_; }
  QComboBox* IntervalBox() const { return interval_; }
  QLineEdit* Rule(const std::string& key) const { return rules_.at(key); }
  QLabel* RuleResult(const std::string& key) const { return results_.at(key); }
  QLabel* SizeLabel() const { return size_; }
  QPlainTextEdit* PageView() const { return page_; }
  QTableWidget* ResultGrid() const { return grid_; }

 private:
  const char* Section() const;
  TWebRules RulesOnScreen() const;
  void ShowPage();  // the page source, its size rating and the results of every rule
  void ShowResults();

  TGlobal& global_;
  TWebEditor& editor_;
  QComboBox* symbol_ = nullptr;
  QLineEdit* address_ = nullptr;
  QComboBox* interval_ = nullptr;
  QLabel* size_ = nullptr;
  QPlainTextEdit* page_ = nullptr;
  QTableWidget* grid_ = nullptr;
  std::map<std::string, QLineEdit*> rules_;
  std::map<std::string, QLabel*> results_;
};

}  // namespace qavix
