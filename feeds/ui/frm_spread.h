// TFrmSpread: the spread page. Leg A and leg B lists, the spread list, the start chosen with the
// date-time picker, create or change and delete, and a chart of the selected spread with its legs.
#pragma once

#include <functional>

#include "app/global.h"
#include "app/ui/screen_page.h"
#include "feeds/setup/spread_screen_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qavix {

class TBarChart;
class TTickPath;

class TFrmSpread final : public TScreenPage {
 public:
  // Sets the edit's text and its "tag" property (the minute key); false when cancelled.
  using PickDateTime = std::function<bool(QLineEdit* edit)>;
  TFrmSpread(TGlobal& global, TTickPath& path, PickDateTime pick, QWidget* parent = nullptr);
  void FormShow() override;

  void SelectSpread(const QString& name);
  bool CreateClick();
  bool DeleteClick();
  QComboBox* LegA() const { return legA_; }
  QComboBox* LegB() const { return legB_; }
  QListWidget* SpreadList() const { return spreads_; }
  QLineEdit* Start() const { return start_; }
  QLabel* Definition() const { return definition_; }
  TBarChart* Chart() const { return chart_; }
  QComboBox* BarLength() const { return barLength_; }
  // The spread's current bar from its feed, into the chart's last point (the page's one-second
  // timer calls it while the page is shown).
  void RefreshLiveBar();

 private:
  void Fill(const std::string& select);
  void ShowStart(std::int32_t minuteKey);
  void DrawChart(const std::string& name);

  TGlobal& global_;
  TTickPath& path_;
  TSpreadScreenModel model_;
  PickDateTime pick_;
  QComboBox* legA_ = nullptr;
  QComboBox* legB_ = nullptr;
  QListWidget* spreads_ = nullptr;
  QLineEdit* start_ = nullptr;
  QLabel* definition_ = nullptr;
  TBarChart* chart_ = nullptr;
  QComboBox* barLength_ = nullptr;
};

}  // namespace qavix
