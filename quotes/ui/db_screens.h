// The database screen (FrmDataBase: sorted table list, the rows of the selected table with the
// minute key shown as a date-time, a minute range, export, import page, delete, compact, repair)
// and the import screen (FrmImport: a bar file previewed in a grid and written into a table).
// Both are thin views: every action is a call on TQuoteDatabase, TImportToDB or ExportTable.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/locale/locale_settings.h"
#include "quotes/db/bar_sampling.h"

class QLabel;
class QTimer;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QTableWidget;
class QComboBox;

namespace qavix {

class TBarChart;
class TQuoteDatabase;
struct TBarRow;

// What the screens take from the program (the common services and the main window).
struct TDbScreenServices {
  std::string home;  // the Qavix home; export/, import/ and init/spreads.ini below it
  std::function<std::string(const std::string& section, const std::string& key)> caption;
  std::function<void(const std::string& section, int number, const std::string& insert)> showError;
  std::function<void(const std::string& section, int number)> showHint;
  std::function<bool(const std::string& section, int number, const std::string& insert)> askWarning;
  std::function<void(const std::string& text)> showInformation;
  // The status line: what a save, export or import did (green) or why it failed (red).
  std::function<void(const std::string& text, bool good)> showStatus;
  std::function<void(int kind)> busyCursor;           // 1 busy, 2 database wait, other default
  std::function<bool(QLineEdit* edit)> pickDateTime;  // sets the text and the "tag" minute key
  std::function<bool(QLineEdit* edit)> pickFile;      // an open dialog for a *.csv file
  // A save dialog for the export, offering `proposal`; the file chosen, or empty on cancel. Not
  // set: the export goes to the proposal (export/<table>.csv).
  std::function<std::string(const std::string& proposal)> pickExportFile;
  std::function<void(const std::string& page)> showPage;
  // The table's current bar while a feed builds it (not stored until its minute ends); false
  // when no feed updates the table.
  std::function<bool(const std::string& table, TSampledBar& bar)> liveBar;
};

// The rows of one table in a minute range, read in blocks as the view scrolls (memory grows
// only with what was shown).
class TBarTableModel final : public QAbstractTableModel {
 public:
  TBarTableModel(TQuoteDatabase& db, const platform::TLocaleSettings& locale, QObject* parent);
  void SetHeaders(const std::vector<QString>& headers);
  // Shows the table (empty name: nothing) limited to fromKey..toKey.
  void Show(const std::string& table, std::int64_t fromKey, std::int64_t toKey);
  std::int64_t TotalRows() const { return total_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  static constexpr int kBlock = 1000;
  TQuoteDatabase& db_;
  const platform::TLocaleSettings& locale_;
  std::string table_;
  std::int64_t from_ = 0, to_ = 0, total_ = 0, lastKey_ = 0;
  std::vector<std::vector<QString>> rows_;
  std::vector<QString> headers_;
};

class TFrmDataBase final : public QWidget {
 public:
  TFrmDataBase(TQuoteDatabase& db, const platform::TLocaleSettings& locale,
               TDbScreenServices services, QWidget* parent = nullptr);
  void FormShow();  // refreshes the table list
  void SelectTable(const std::string& name);
  void SetRange(std::int64_t fromKey, std::int64_t toKey);  // what the range fields do
  void ExportClick();
  void ImportClick();
  void DeleteClick();
  void CompactClick();
  void RepairClick();

  QListWidget* Tables() const { return list_; }
  TBarTableModel* Model() const { return model_; }
  QLabel* Title() const { return title_; }
  TBarChart* Chart() const { return chart_; }  // candles of the rows in view
  // The chart's bar length: automatic (the rows in at most TBarChart::kMaxBars candles), 1, 5,
  // 15, 60 minutes or daily.
  QComboBox* ChartCompression() const { return compression_; }
  std::string SelectedTable() const;
  // Folds the selected table's current bar into the chart's last candle (or adds its candle) when
  // the chart shows the latest bars; the page's one-second timer calls it while shown.
  void RefreshLiveBar();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString Text(const std::string& key, const char* fallback) const;
  void ShowSelected();

  TQuoteDatabase& db_;
  const platform::TLocaleSettings& locale_;
  TDbScreenServices services_;
  QLabel* title_ = nullptr;
  QListWidget* list_ = nullptr;
  QTableView* grid_ = nullptr;
  TBarChart* chart_ = nullptr;
  QComboBox* compression_ = nullptr;
  TBarTableModel* model_ = nullptr;
  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  std::int64_t fromKey_ = 0, toKey_ = 0;  // 0: not set
  QTimer* liveTimer_ = nullptr;
};

class TFrmImport final : public QWidget {
 public:
  static constexpr int kPreviewLines = 1000;  // the grid shows the start of a long file

  TFrmImport(TQuoteDatabase& db, const platform::TLocaleSettings& locale,
             TDbScreenServices services, QWidget* parent = nullptr);
  void FormShow();
  void FileClick();  // the open dialog, then the preview
  void Preview(const std::string& path);
  bool ImportClick();  // true when the import succeeded

  QLineEdit* FileEdit() const { return file_; }
  QComboBox* TableEdit() const { return table_; }
  QTableWidget* Grid() const { return grid_; }
  const std::string& LastError() const { return lastError_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TQuoteDatabase& db_;
  const platform::TLocaleSettings& locale_;
  TDbScreenServices services_;
  QLineEdit* file_ = nullptr;
  QComboBox* table_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QLabel* info_ = nullptr;
  std::string lastError_;
};

}  // namespace qavix
