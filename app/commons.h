// TCommons: the one service object every screen and model class of Qavix uses. INI access with
// typed defaults, localised texts and message boxes, the run log and the status bar, input
// checks, text splitting and cleaning, tolerant number conversion, date and minute-key
// conversions, the query helper over the quote database, and a few file and shell helpers.
//
// Run log (log/<start stamp>.log below the Qavix home): one line per failure, appended, the file
// opened and closed for each line: "<sender> <operation> LP: <step> <extra>".
// Message files (language/<code>.ini, ressources/Err-<code>.ini, ressources/Hint-<code>.ini): one
// section per screen name or GLOBAL, keys are decimal numbers or short codes; in error and hint
// texts '%' is replaced by the insert and '§' breaks the line.
//
// Everything runs on the main thread. What needs a window goes through IUiServices; what needs
// the main window's timers (clearing the status text and hiding the timed label after 5 seconds)
// goes through the EventLoop given with SetEventLoop.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/time_source.h"
#include "app/ui_services.h"
#include "platform/locale/date_time.h"
#include "platform/locale/locale_settings.h"
#include "platform/loop/event_loop.h"
#include "platform/sql/database.h"

namespace qavix {

class TQavixApplication;

// Colours (0x00BBGGRR).
constexpr int kColourBlack = 0;
constexpr int kColourRed = 255;
constexpr int kColourGreen = 32768;
constexpr int kColourLime = 65280;
constexpr int kColourGrey = 8421504;
constexpr int kColourWhite = 16777215;
constexpr int kColourWindow = -16777211;  // the system's window colour

// Sends a value to a DDE server when a conversation with service and topic exists (the DDE
// manager plugs this in); false when there is none.
class IDdePoke {
 public:
  virtual ~IDdePoke() = default;
  virtual bool Poke(const std::string& service, const std::string& topic, const std::string& item,
                    const std::string& value) = 0;
};

class TCommons {
 public:
  static constexpr const char* kClassLabel = "Commons";
  static constexpr int kMessageMs = 5000;  // status text and timed label stay this long

  TCommons(const platform::TLocaleSettings& locale, IUiServices& ui);
  ~TCommons();
  TCommons(const TCommons&) = delete;
  TCommons& operator=(const TCommons&) = delete;

  // ---- wiring (TGlobal and later start-up steps)
  void SetApplication(const TQavixApplication* app) { app_ = app; }
  void SetEventLoop(platform::EventLoop* loop);
  void SetDatabase(platform::sql::Database* db);
  void SetTimeSource(const ITimeSource* time) { time_ = time; }
  void SetDdePoke(IDdePoke* dde) { dde_ = dde; }
  void SetTraceEnabled(bool on) { trace_ = on; }
  bool TraceEnabled() const { return trace_; }
  const platform::TLocaleSettings& Locale() const { return locale_; }
  IUiServices& Ui() { return ui_; }
  platform::sql::Database* Database() const { return db_; }

  // ---- fixed lists
  const std::vector<std::string>& UtcOffsets() const { return offsets_; }       // "-23" ... "23"
  const std::vector<std::string>& OptionTypes() const { return optionTypes_; }  // ----, Call, Put
  // Login field display code 0..3: shown (1, 2) or hidden (0, 3, and any other code).
  static bool LoginFieldVisible(int code) { return code == 1 || code == 2; }

  // ---- INI files: every read opens, reads and closes the file.
  // init/global.ini; kind 0 string (default "0"), kind 1 integer (default 0).
  std::string ReadGlobalString(std::string_view section, std::string_view key) const;
  long long ReadGlobalInteger(std::string_view section, std::string_view key) const;
  bool WriteGlobalString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteGlobalInteger(std::string_view section, std::string_view key, long long value);
  // Any file. When the file exists a missing key gives "0" / 0 / false / 0; when the file does
  // not exist: "" / 0 / false / 0. Floats are read in the locale's form.
  std::string ReadIniString(const std::string& file, std::string_view section,
                            std::string_view key) const;
  long long ReadIniInteger(const std::string& file, std::string_view section,
                           std::string_view key) const;
  bool ReadIniBool(const std::string& file, std::string_view section, std::string_view key) const;
  double ReadIniFloat(const std::string& file, std::string_view section,
                      std::string_view key) const;
  // Writes log a line (LogError) and return false when the file cannot be written.
  bool WriteIniString(const std::string& file, std::string_view section, std::string_view value,
                      std::string_view key);
  bool WriteIniInteger(const std::string& file, std::string_view section, long long value,
                       std::string_view key);
  // Fill `list` (cleared first); true when at least one entry was found.
  bool ReadSectionNames(const std::string& file, std::vector<std::string>& list) const;
  bool ReadSectionKeys(const std::string& file, std::string_view section,
                       std::vector<std::string>& list) const;
  bool ReadSectionLines(const std::string& file, std::string_view section,
                        std::vector<std::string>& list) const;
  bool ReadSectionValues(const std::string& file, std::string_view section,
                         std::vector<std::string>& list) const;
  bool EraseSection(const std::string& file, std::string_view section);

  // ---- texts of the run's language
  std::string GetCaption(std::string_view section, std::string_view key) const;  // "no caption"
  std::string GetErrorText(std::string_view section,
                           int number) const;  // "no error message available"
  std::string GetHintText(std::string_view section, int number, std::string_view fallback) const;
  // '%' replaced by `insert`, then split at '§' (empty pieces dropped) and joined with line feeds.
  static std::string FormatMessage(std::string_view text, std::string_view insert);
  // "%1".."%9" replaced by args[0].., then split at '§' like FormatMessage (results of saves).
  static std::string FormatArgs(std::string_view text, const std::vector<std::string>& args);
  // Only the '§' line breaks (hints have no placeholder: a '%' stays as it is).
  static std::string MessageLines(std::string_view text);
  void ApplyCaptions(ICaptionScreen& screen);
  const std::string& CaptionSection() const { return captionSection_; }

  // ---- message boxes
  void ShowError(std::string_view section, int number, std::string_view insert);
  // A failed save or export: the same text red on the status line, which keeps the last result.
  void ShowFailure(std::string_view section, int number, std::string_view insert);
  void ShowHint(std::string_view section, int number);
  bool AskWarning(std::string_view section, int number, std::string_view insert);

  // ---- run log, status bar, timed label, console trace, cursor
  // Appends the line to the run log, then shows GLOBAL error 2 and the log path in red.
  // False when the log file could not be written (the status text is shown anyway).
  bool LogError(std::string_view sender, std::string_view operation, std::string_view extra,
                int step);
  static std::string LogLine(std::string_view sender, std::string_view operation,
                             std::string_view extra, int step);
  void ShowStatus(const std::string& text, int colour);
  void ShowTimedLabel(const std::string& label, const std::string& text, int ok);
  const std::string& TimedLabel() const { return timedLabel_; }
  void Trace(std::string_view text) const;
  void SetBusyCursor(int kind) { ui_.SetBusyCursor(kind); }

  // ---- input checks
  bool CheckNotEmpty(std::string_view section, IEditField& edit);
  bool CheckDigits(IEditField& edit);
  static int SelectedIndex(const std::vector<bool>& selected);  // last selected, -1 if none

  // ---- text operations (case-sensitive unless said)
  static std::vector<std::string> SplitText(std::string_view text,
                                            bool withBlank);  // , / ; | [blank]
  static std::vector<std::string> SplitBySet(std::string_view text, std::string_view set);
  static bool ContainsText(std::string_view text, std::string_view part);
  std::string ReplaceText(std::string_view oldText, std::string_view newText, std::string_view text,
                          bool ignoreCase) const;
  static std::string ReplaceChars(std::string_view text, std::string_view set, char with);
  static std::string CollapseBlanks(std::string_view text);
  static std::string RemoveBlanks(std::string_view text);
  static std::string KeepDigits(std::string_view text);
  static bool ContainsAnyOf(std::string_view text, std::string_view set);
  static bool IsAllDigits(std::string_view text);
  static bool RemoveFromList(std::string_view text, std::vector<std::string>& list);
  // Pattern: start marker + "§§§§" + end marker. The text between the leftmost start marker and
  // the first end marker after it, in the text with its blanks collapsed; "" when none.
  static std::string ExtractBetween(std::string_view text, std::string_view pattern);
  // The same on a text whose blanks are collapsed already (a page read for many patterns).
  static std::string_view ExtractFromCollapsed(std::string_view collapsed,
                                               std::string_view pattern);
  static std::string TextBeforeFirst(std::string_view marker, std::string_view text);
  static std::string TextAfterFirst(std::string_view marker, std::string_view text);
  std::string ToUpper(std::string_view text) const;
  std::string ToLower(std::string_view text) const;
  // Letters of the locale (UTF-8 letters beyond ASCII count as letters too).
  bool ContainsLetter(std::string_view text) const;

  // ---- numbers
  double SafeStrToFloat(std::string_view text) const;
  int SafeStrToInt(std::string_view text) const;
  static int TrendColour(double newPrice, double oldPrice) {
    // Rounded to the nearest whole number, halves to even.
    // Without a branch: the trend of prices is as hard to guess as the prices.
    const double a = NearbyInt(newPrice), b = NearbyInt(oldPrice);
    static constexpr int kColours[] = {kColourRed, kColourGrey, kColourLime};  // NaN: red
    return kColours[(a > b) + (a >= b)];
  }
  std::string FloatToText(double value) const;  // general format, locale separator

  // ---- dates and the minute key
  static std::int64_t UnixSeconds(double dateTime) {
    return RoundHalfAway((dateTime - platform::kUnixEpochDate) * platform::kSecondsPerDay);
  }
  static std::int64_t MinuteKey(double dateTime) { return UnixSeconds(dateTime) / 60; }
  static double DateTimeFromMinuteKey(std::int64_t minuteKey);
  static double DateTimeFromUnix(std::int64_t seconds);
  static double CombineDateTime(double time, double date) {
    return Trunc(date) + (time - Trunc(time));
  }
  // unit "H" hours, "M" minutes, "S" seconds, "Y" years; any other unit gives 0.
  static double ShiftDateTime(std::string_view unit, int amount, double dateTime);
  static double DateOf(double dateTime);
  static double TimeOf(double dateTime);
  double DateOf(std::string_view text) const;  // 0 when the text is not a date-time
  double TimeOf(std::string_view text) const;
  std::string TimeFromText(std::string_view text, std::string_view sample) const;
  std::string DateFromText(std::string_view text, std::string_view sample) const;
  static int DaysBetween(double a, double b);
  static int YearOf(double dateTime);
  std::string LocaleDateTimeText(double dateTime) const;

  // ---- quote database
  // See commons_query.cpp for the rules; values are bound to the statement's parameters.
  bool PerformQuery(const std::string& statement, const std::vector<platform::sql::Value>& params,
                    int fieldCount, std::vector<std::string>& result);
  // The row of `table` whose primary key equals `key` exists.
  bool LocateKey(const std::string& table, const std::string& key);
  void CloseTable(const std::string& table);
  bool EmptyTable(const std::string& table);  // true when the table existed and was emptied
  // Fields joined with '|', quoted where they hold a blank, a control character, '"' or '|'.
  static std::string DelimitedText(const std::vector<std::string>& fields);

  // ---- files and shell
  static std::string FolderOfFile(std::string_view path);
  bool ConcatenateFiles(const std::vector<std::string>& sources, const std::string& target);
  bool RenameFile(const std::string& from, const std::string& to);
  // Every entry but . and .., sorted by name; ".<extension>" removed when strip is true.
  static bool ListFolder(const std::string& folder, std::vector<std::string>& list,
                         std::string_view extension, bool strip);
  // Opens a document or address with the desktop's handler (xdg-open); false when it cannot start.
  bool OpenDocument(const std::string& path);
  bool DdePoke(const std::string& service, const std::string& topic, const std::string& item,
               const std::string& value);

 private:
  void BuildCharClasses();
  double NowUtc() const;

  // The library's nearbyint, llround and trunc without their calls (every tick pays for them),
  // to the same result: below 2^52 a double's whole part fits an integer and the rest is exact;
  // above, a double has no fraction (NaN and infinities pass as they are).
  static constexpr double kTwo52 = 4503599627370496.0;
  static double NearbyInt(double x) {  // halves to even, in the default rounding mode
    if (!(std::fabs(x) < kTwo52)) return x;
    const double shift = std::copysign(kTwo52, x);
    return std::copysign((x + shift) - shift, x);  // not reassociated: no fast-math here
  }
  static std::int64_t RoundHalfAway(double x) {
    if (!(std::fabs(x) < kTwo52)) return std::llround(x);
    auto whole = static_cast<std::int64_t>(x);
    const double rest = x - static_cast<double>(whole);  // exact
    if (rest >= 0.5) ++whole;
    if (rest <= -0.5) --whole;
    return whole;
  }
  static double Trunc(double x) {  // the sign of a zero included
    if (!(std::fabs(x) < kTwo52)) return x;
    return std::copysign(static_cast<double>(static_cast<std::int64_t>(x)), x);
  }

  const platform::TLocaleSettings locale_;
  IUiServices& ui_;
  const TQavixApplication* app_ = nullptr;
  platform::EventLoop* loop_ = nullptr;
  platform::sql::Database* db_ = nullptr;
  const ITimeSource* time_ = nullptr;
  IDdePoke* dde_ = nullptr;
  bool trace_ = false;
  std::vector<std::string> offsets_, optionTypes_;
  std::string captionSection_;
  std::string timedLabel_;
  platform::EventLoop::TimerId statusTimer_ = 0, labelTimer_ = 0;
  unsigned char upper_[256], lower_[256];
  bool letter_[256];
  std::map<std::string, std::unique_ptr<platform::sql::Statement>> locators_;
};

}  // namespace qavix
