// The bridge client screen (FrmClient_Orv): the on/off switch of the bridge output (the library
// of the [Orv] DLL setting is loaded at the first switch-on) and the history export of a table
// into the trading platform.
#pragma once

#include "app/global.h"
#include "app/ui/screen_page.h"
#include "feeds/wiring/tick_path.h"
#include "outputs/orv/orv_target.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qavix {

class TFrmClient_Orv final : public TScreenPage {
 public:
  TFrmClient_Orv(TGlobal& global, TTickPath& path, TOrvTarget& target, QWidget* parent = nullptr);
  // Fills the symbols; error 101 when no file is at the library path.
  void FormShow() override;
  // The on/off button; every table's bridge switch follows the lamp. Error 102 when the library
  // cannot be loaded.
  void SwitchClick();
  // Switches on again when it was on at the end of the last run (ON of its section in global.ini).
  void RestoreSwitch();
  // The export button (errors 103, 104).
  void ExportClick();

  QComboBox* Symbols() const { return symbols_; }
  QDateTimeEdit* From() const { return from_; }
  QDateTimeEdit* To() const { return to_; }
  QLabel* ExportLamp() const { return exportLamp_; }

 private:
  void ShowLamp(QLabel* lamp, bool on);

  TGlobal& global_;
  TTickPath& path_;
  TOrvTarget& target_;
  QLabel* lamp_ = nullptr;
  QPushButton* switch_ = nullptr;
  QLineEdit* library_ = nullptr;
  QComboBox* symbols_ = nullptr;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  QLineEdit* barLength_ = nullptr;
  QLabel* exportLamp_ = nullptr;
  bool exporting_ = false;
};

}  // namespace qavix
