// The Elwave client screen (FrmClient_Elwave): the Elwave switch (every table's Elwave items are
// updated with its bars while it is on) and the history replay of a table through its Elwave
// items.
#pragma once

#include "app/global.h"
#include "app/ui/screen_page.h"
#include "feeds/wiring/tick_path.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;

namespace qavix {

class TFrmClient_Elwave final : public TScreenPage {
 public:
  TFrmClient_Elwave(TGlobal& global, TTickPath& path, QWidget* parent = nullptr);
  void FormShow() override;
  // The switch: toggles the lamp, every table's Elwave switch follows it.
  void SwitchClick();
  // Switches on again when it was on at the end of the last run (ON of its section in global.ini).
  void RestoreSwitch();
  // The export button (errors 103, 104, hint 101 without Elwave items; a poke without a
  // conversation shows GLOBAL 5 and the replay goes on).
  void ExportClick();

  bool SwitchedOn() const { return on_; }
  QComboBox* Symbols() const { return symbols_; }
  QDateTimeEdit* From() const { return from_; }
  QDateTimeEdit* To() const { return to_; }

 private:
  void ShowSwitch();

  TGlobal& global_;
  TTickPath& path_;
  bool on_ = false;
  QLabel* lamp_ = nullptr;
  QPushButton* switch_ = nullptr;
  QComboBox* symbols_ = nullptr;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  QLabel* exportLamp_ = nullptr;
};

}  // namespace qavix
