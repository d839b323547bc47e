// The Wave59 client screen (FrmClient_W59): the Wave59 target switch with its listening port and
// decimal separator, the history export into Wave59's day files, and the alias list.
#pragma once

#include "app/global.h"
#include "app/ui/screen_page.h"
#include "feeds/wiring/tick_path.h"
#include "outputs/w59/w59_writer.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace qavix {

class TFrmClient_W59 final : public TScreenPage {
 public:
  TFrmClient_W59(TGlobal& global, TTickPath& path, TW59Target& target, QWidget* parent = nullptr);
  // Fills the symbols, sets the paths and loads the alias list (with one empty row at the end).
  void FormShow() override;
  // The on/off button (errors 101 port not opened, 102 no port); every table's Wave59 switch
  // follows the lamp.
  void SwitchClick();
  // The Wave59 folder the picker chose; kept as W59PATH and used from now on.
  void SetWave59Folder(const std::string& folder);
  // Switches on again when it was on at the end of the last run (ON of its section in global.ini).
  void RestoreSwitch();
  // The export button (errors 103, 104; 106 a failed export).
  void ExportClick();
  // Shows or hides the alias panel.
  void AliasClick();
  // Saves the alias rows (error 105 for an alias that would leave the data folder).
  void SaveAliasesClick();

  QComboBox* Symbols() const { return symbols_; }
  QDateTimeEdit* From() const { return from_; }
  QDateTimeEdit* To() const { return to_; }
  QCheckBox* StartFresh() const { return fresh_; }
  QLineEdit* Port() const { return port_; }
  QComboBox* Separator() const { return separator_; }
  QTableWidget* AliasList() const { return aliasList_; }
  QGroupBox* AliasPanel() const { return aliasPanel_; }

 private:
  void SetPaths();
  void LoadAliases();
  void ShowLamp(QLabel* lamp, bool on);

  TGlobal& global_;
  TTickPath& path_;
  TW59Target& target_;
  QLabel* lamp_ = nullptr;
  QPushButton* switch_ = nullptr;
  QComboBox* symbols_ = nullptr;
  QSpinBox* barLength_ = nullptr;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  QCheckBox* fresh_ = nullptr;
  QLabel* exportLamp_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QLineEdit* port_ = nullptr;
  QComboBox* separator_ = nullptr;
  QGroupBox* aliasPanel_ = nullptr;
  QTableWidget* aliasList_ = nullptr;
};

}  // namespace qavix
