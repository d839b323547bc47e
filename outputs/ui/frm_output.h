// The Output screen (FrmOutput): one row per table whose output settings are loaded or saved in
// init/output.ini (table, Active, UTCDiff, Compression, Mode), edited in place and saved there at once; the
// list of connected clients; and the client selector that shows one embedded client screen
// (MT4, Wave59, Elwave, bridge, AmiBroker, RightEdge, empty) at a time. The MT4 client screen
// (FrmClient_MT4): the MT4 target's on/off switch, the history folder, and the history export.
#pragma once

#include <QStringList>
#include <map>
#include <string>

#include "app/global.h"
#include "app/ui/screen_page.h"
#include "feeds/wiring/tick_path.h"
#include "outputs/dispatch/mt4_target.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;

namespace qavix {

class TFrmClient_MT4 final : public TScreenPage {
 public:
  TFrmClient_MT4(TGlobal& global, TTickPath& path, TMT4Target& mt4, QWidget* parent = nullptr);
  void FormShow() override;
  // The on/off button: needs a history folder (error 101), then every table's MT4 switch follows.
  void SwitchClick();
  // Switches on again when it was on at the end of the last run (ON of its section in global.ini).
  void RestoreSwitch();
  // A new history folder (the pick button's choice); saved as HSTPATH when not empty.
  void SetHistoryFolder(const std::string& folder);
  // The export button (errors 101, 102, 103 of the screen).
  void ExportClick();

  bool SwitchedOn() const { return on_; }
  QComboBox* Symbols() const { return symbols_; }
  QDateTimeEdit* From() const { return from_; }
  QDateTimeEdit* To() const { return to_; }
  QSpinBox* BarLength() const { return barLength_; }
  QCheckBox* StartFresh() const { return fresh_; }
  QLineEdit* Folder() const { return folder_; }
  QLabel* ExportLamp() const { return exportLamp_; }

 private:
  void ShowLamp(QLabel* lamp, bool on);

  TGlobal& global_;
  TTickPath& path_;
  TMT4Target& mt4Target_;
  bool on_ = false;
  QLabel* lamp_ = nullptr;
  QPushButton* switch_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QComboBox* symbols_ = nullptr;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  QSpinBox* barLength_ = nullptr;
  QCheckBox* fresh_ = nullptr;
  QLabel* exportLamp_ = nullptr;
};

class TFrmOutput final : public TScreenPage {
 public:
  TFrmOutput(TGlobal& global, TTickPath& path, QWidget* parent = nullptr);
  void FormShow() override;
  // Refills the grid from the tables' outputs.
  void Fill();
  // Stores an edited cell (column 1 Active, 2 UTCDiff, 3 Compression, 4 Mode) and saves.
  bool SetCell(int row, int column, const std::string& value);
  // Adds a connected client once ("name [DDE]", "name [COM]").
  void AddClient(const std::string& entry);
  void RemoveClient(const std::string& entry);
  // Puts the client screen of selector entry `index` in place of its placeholder; it is shown
  // (FormShow) each time the selector picks it.
  void AddClientScreen(int index, TScreenPage* screen);

  QTableWidget* Grid() const { return grid_; }
  QListWidget* Clients() const { return clients_; }
  // The shown names of Active (key 15: true, false) and Mode (16: RT, EoP) in the run's language.
  QStringList ShownNames(const char* key) const;
  QComboBox* ClientSelector() const { return selector_; }
  TFrmClient_MT4* MT4Screen() const { return mt4_; }
  // The MT4 history writer of the program, which the MT4 screen sets up and switches.
  TMT4Target& MT4Target() { return mt4Target_; }

 private:
  TGlobal& global_;
  TTickPath& path_;
  QTableWidget* grid_ = nullptr;
  QListWidget* clients_ = nullptr;
  QComboBox* selector_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  TMT4Target mt4Target_;
  TFrmClient_MT4* mt4_ = nullptr;
  std::map<int, TScreenPage*> clientScreens_;
  bool filling_ = false;
};

}  // namespace qavix
