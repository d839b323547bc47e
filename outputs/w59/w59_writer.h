// The Wave59 writer: real-time bars as one traced text line each, the history export of a table
// into Wave59's day files, the alias list of table names, and the listening socket of H59PORT.
//
// Files (Wave59 data folder: $ProgramFiles/Wave59 RT/data/IB/, where $ProgramFiles defaults to
// ~/.wine/drive_c/Program Files; Qavix home: init/w59.ini, init/w59.ali):
//   init/w59.ini   [H59] H59PORT=<TCP port of the listening socket>
//   init/w59.ali   one line per alias: <table name>=<Wave59 symbol>
//   <data folder>/<symbol>/<yyyymmdd>.txt   four lines per bar: "<hhmm> <open|high|low|close>"
//   <data folder>/<symbol>/<yyyymmdd>v.txt  one line per bar: "<hhmm> <volume>"
// hhmm is the hour and minute of the bar's end as an integer without leading zeros (09:05 -> 905);
// prices and volumes are the texts of the bar line unchanged; lines end with CR LF.
// Real-time line: <symbol>:pv:<yyyymmdd>:<hhnn>:<close, decimal separator as chosen>|<last volume>!
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feeds/output/output.h"
#include "platform/locale/locale_settings.h"
#include "platform/net/tcp_socket.h"

namespace qavix {

class TQuoteDatabase;

struct TW59Paths {
  std::string wave59Folder;  // ends with '/'
  std::string dataFolder;    // ends with '/'
  std::string settingsFile;
  std::string aliasFile;
  // The paths of a Qavix home; the Wave59 folder is the one chosen on the Wave59 screen
  // ([FrmClient_W59] W59PATH of init/global.ini), else $ProgramFiles/Wave59 RT.
  static TW59Paths For(const std::string& home);
};

// The alias list: table name -> Wave59 symbol (names compared without regard to case).
class TW59Aliases {
 public:
  using Row = std::pair<std::string, std::string>;
  // Loads the alias file (a missing file is an empty list).
  void Load(const std::string& file);
  // Writes every row whose "name=value" is longer than two characters, in order, and loads the
  // file again. A row whose symbol would leave the data folder (empty, "." or "..", or holding a
  // '/' or '\'), or whose table name came before, is refused: false with *error naming it, and
  // nothing is written.
  bool Save(const std::string& file, const std::vector<Row>& rows, std::string* error);
  // The alias of `table`, or `table` itself.
  const std::string& SymbolOf(const std::string& table) const;
  const std::vector<Row>& Rows() const { return rows_; }
  // A symbol that names one folder right below the data folder.
  static bool IsFolderName(std::string_view symbol);

 private:
  std::vector<Row> rows_;
};

// The day of a date-time as "yyyymmdd" and its hour and minute as the integer hhmm.
std::string W59Day(TDateTime dt);
int W59Time(TDateTime dt);

class TW59Target final : public TOutputTarget {
 public:
  TW59Target(IOutputHost& host, const platform::TLocaleSettings& locale)
      : host_(host), locale_(locale), listener_(host.Loop()) {}

  void SetPaths(const TW59Paths& paths) { paths_ = paths; }
  const TW59Paths& Paths() const { return paths_; }
  TW59Aliases& Aliases() { return aliases_; }
  // The first character of the separator selector ("," or ".").
  void SetDecimalSeparator(char c) { separator_ = c; }

  // Connections held at once: the charting program needs one; more are refused (logged once).
  static constexpr std::size_t kMaxPeers = 16;
  // Accepting pauses while fewer descriptors than this are free, so that the database, the run
  // log and the day files can still be opened.
  static constexpr std::size_t kReserveDescriptors = 64;

  // Off -> on: the port text must not be empty (102); it is written as H59PORT, the socket is
  // closed, H59PORT is read back and listened on at the loopback address; the lamp shows whether
  // the socket listens (101 when it cannot be opened, or the port is not 1..65535). Connections
  // of other users are refused. Returns 0 or the error number.
  int SwitchOn(const std::string& portText);
  // On -> off; the socket stays open.
  void SwitchOff() { on_ = false; }
  bool On() const { return on_; }
  bool Listening() const { return listener_.isOpen(); }
  // True while accepting waits for descriptors.
  bool AcceptPaused() const { return listener_.paused(); }
  std::uint16_t ListeningPort() const { return listener_.port(); }
  // Accepted clients still open.
  std::size_t Peers() const {
    return std::count_if(peers_.begin(), peers_.end(), [](const auto& p) { return p->isOpen(); });
  }

  // The real-time line of a bar goes to the console trace (and nowhere else).
  bool SendBar(TOutput& output, std::string* error) override;
  std::string RealTimeLine(const TCompressedQuote& bar) const;

 private:
  IOutputHost& host_;
  const platform::TLocaleSettings& locale_;
  TW59Paths paths_;
  TW59Aliases aliases_;
  char separator_ = ',';
  bool on_ = false;
  platform::net::TcpListener listener_;
  std::vector<std::unique_ptr<platform::net::TcpSocket>> peers_;  // accepted, never written to
  bool refusing_ = false;  // at kMaxPeers; logged once until one is taken again
};

struct TW59ExportRequest {
  std::string symbol;          // the table
  std::int64_t fromKey = -1;   // minute keys; -1 (or 0) = not set
  std::int64_t toKey = -1;
  std::int32_t barLength = 1;  // minutes
  bool startFresh = false;     // set the day files of the range aside first
};

struct TW59ExportResult {
  int errorNumber = 0;  // 103 a date is not set, 104 from is not before to
  std::string error;    // other failures (unusable symbol, unreadable table, a file not written)
  long long bars = 0;   // bars appended
  long long dropped = 0;
};

// Appends the table's bars from..to, per calendar day of the range (the from date to the to
// date, both included), to the day files of its Wave59 symbol; bars of a day that are not later
// than the last line already in (or added to) its price file are dropped.
TW59ExportResult ExportToW59(TQuoteDatabase& db, const TW59Paths& paths, const TW59Aliases& aliases,
                             const TW59ExportRequest& request,
                             const std::function<void(bool running)>& running = {});

}  // namespace qavix
