// TCommons: INI access, texts of the run's language, message boxes, run log, status bar, timed
// label, console trace and input checks (layouts in commons.h).
#include "app/commons.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>

#include "app/qavix_application.h"
#include "platform/ini/ini_file.h"

namespace qavix {

namespace {
// Shared helpers for settings and texts in INI files, message boxes, the run log, the status panel
// and input checks. Texts looked up by section and number pass through FormatMessage or
// MessageLines on their way to the message boxes, and a failed INI write ends in LogError, which
// writes the log and turns the status red. Until app_ is set the lookups answer with fixed
// fallbacks; without an event loop messages appear but are not cleared by a timer. The loop must
// outlive this object or be taken away through SetEventLoop, because the destructor stops timers
// on it.
constexpr std::string_view kSection = "\xC2\xA7";  // '§' in UTF-8
}  // namespace

TCommons::TCommons(const platform::TLocaleSettings& locale, IUiServices& ui)
    : locale_(locale), ui_(ui) {
  // Gives 47 entries, so index i stands for i - 23 and "0" is at index 23.
  for (int h = -23; h <= 23; ++h) offsets_.push_back(std::to_string(h));
  optionTypes_ = {"----", "Call", "Put"};
  BuildCharClasses();
}

// The timer callbacks use this object, so none may fire after it is gone.
TCommons::~TCommons() {
  if (loop_) {
    if (statusTimer_) loop_->stopTimer(statusTimer_);
    if (labelTimer_) loop_->stopTimer(labelTimer_);
  }
}

void TCommons::BuildCharClasses() {
  // Single bytes: ASCII letters and case mappings. Bytes of UTF-8 sequences are judged per code
  // point by ContainsLetter, so they are not letters on their own here.
  for (int c = 0; c < 256; ++c) {
    letter_[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // In ASCII the two cases lie 32 apart: 'a' is 97 and 'A' is 65. Other bytes map to themselves,
    // so UTF-8 text passes through unharmed.
    upper_[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    lower_[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
}

void TCommons::SetEventLoop(platform::EventLoop* loop) {
  // A timer id means something only to the loop that gave it. The timers are stopped on the old
  // loop and the ids cleared, or a later stop could hit a stranger's timer on the new loop.
  // Setting the same loop again leaves them running.
  if (loop_ && loop_ != loop) {
    if (statusTimer_) loop_->stopTimer(statusTimer_);
    if (labelTimer_) loop_->stopTimer(labelTimer_);
    statusTimer_ = labelTimer_ = 0;
  }
  loop_ = loop;
}

void TCommons::SetDatabase(platform::sql::Database* db) {
  // Emptied at each call, so nothing kept from the earlier database is used with the next one.
  locators_.clear();
  db_ = db;
}

// ---- INI files

std::string TCommons::ReadGlobalString(std::string_view section, std::string_view key) const {
  // The same "0" stands for a missing key, so a caller cannot tell the two cases apart.
  if (!app_) return "0";
  return platform::IniFile(app_->globalSettingsFile).readString(section, key, "0");
}

long long TCommons::ReadGlobalInteger(std::string_view section, std::string_view key) const {
  if (!app_) return 0;
  return platform::IniFile(app_->globalSettingsFile).readInteger(section, key, 0);
}

bool TCommons::WriteGlobalString(std::string_view section, std::string_view key,
                                 std::string_view value) {
  if (!app_) return false;
  // WriteIniString takes the value before the key, the reverse of this method. Both are string
  // views, so the compiler would not notice a swap.
  return WriteIniString(app_->globalSettingsFile, section, value, key);
}

bool TCommons::WriteGlobalInteger(std::string_view section, std::string_view key, long long value) {
  if (!app_) return false;
  return WriteIniInteger(app_->globalSettingsFile, section, value, key);
}

std::string TCommons::ReadIniString(const std::string& file, std::string_view section,
                                    std::string_view key) const {
  platform::IniFile ini(file);
  // A missing file gives "", a missing key in an existing file gives "0".
  if (!ini.exists()) return "";
  return ini.readString(section, key, "0");
}

long long TCommons::ReadIniInteger(const std::string& file, std::string_view section,
                                   std::string_view key) const {
  return platform::IniFile(file).readInteger(section, key, 0);
}

bool TCommons::ReadIniBool(const std::string& file, std::string_view section,
                           std::string_view key) const {
  return platform::IniFile(file).readBool(section, key, false);
}

double TCommons::ReadIniFloat(const std::string& file, std::string_view section,
                              std::string_view key) const {
  return platform::IniFile(file).readFloat(section, key, 0.0, locale_);
}

bool TCommons::WriteIniString(const std::string& file, std::string_view section,
                              std::string_view value, std::string_view key) {
  std::string error;
  if (platform::IniFile(file).writeString(section, key, value, &error)) return true;
  LogError(kClassLabel, "WriteIniValue", error, 0);
  return false;
}

bool TCommons::WriteIniInteger(const std::string& file, std::string_view section, long long value,
                               std::string_view key) {
  // Goes through the string version, so a failed write is logged in the same way.
  return WriteIniString(file, section, std::to_string(value), key);
}

bool TCommons::ReadSectionNames(const std::string& file, std::vector<std::string>& list) const {
  list = platform::IniFile(file).sectionNames();
  // False covers a missing file and a file without sections alike.
  return !list.empty();
}

bool TCommons::ReadSectionKeys(const std::string& file, std::string_view section,
                               std::vector<std::string>& list) const {
  list = platform::IniFile(file).sectionKeys(section);
  return !list.empty();
}

bool TCommons::ReadSectionLines(const std::string& file, std::string_view section,
                                std::vector<std::string>& list) const {
  list = platform::IniFile(file).sectionLines(section);
  return !list.empty();
}

bool TCommons::ReadSectionValues(const std::string& file, std::string_view section,
                                 std::vector<std::string>& list) const {
  list.clear();
  for (auto& [key, value] : platform::IniFile(file).sectionValues(section))
    list.push_back(std::move(value));
  return !list.empty();
}

bool TCommons::EraseSection(const std::string& file, std::string_view section) {
  std::string error;
  if (platform::IniFile(file).eraseSection(section, &error)) return true;
  LogError(kClassLabel, "EraseSection", error, 0);
  return false;
}

// ---- texts

std::string TCommons::GetCaption(std::string_view section, std::string_view key) const {
  if (!app_) return "no caption";
  return platform::IniFile(app_->languageFile).readString(section, key, "no caption");
}

std::string TCommons::GetErrorText(std::string_view section, int number) const {
  if (!app_) return "no error message available";
  return platform::IniFile(app_->errorTextFile)
      .readString(section, std::to_string(number), "no error message available");
}

std::string TCommons::GetHintText(std::string_view section, int number,
                                  std::string_view fallback) const {
  if (!app_) return std::string(fallback);
  return platform::IniFile(app_->hintTextFile)
      .readString(section, std::to_string(number), fallback);
}

std::string TCommons::FormatMessage(std::string_view text, std::string_view insert) {
  std::string replaced;
  // Each '%' is replaced and there is no escape: "100% of %" with the insert "5" gives "1005 of
  // 5". A '%' inside the insert stays, since only the original text is scanned, but a '§' in it
  // does break the line.
  for (char c : text) {
    if (c == '%')
      replaced.append(insert);
    else
      replaced += c;
  }
  return MessageLines(replaced);
}

std::string TCommons::FormatArgs(std::string_view text, const std::vector<std::string>& args) {
  std::string replaced;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t n = i + 1 < text.size() ? static_cast<std::size_t>(text[i + 1] - '1') : 9;
    if (text[i] == '%' && n < 9) {
      if (n < args.size()) replaced += args[n];
      ++i;
    } else {
      replaced += text[i];
    }
  }
  return MessageLines(replaced);
}

std::string TCommons::MessageLines(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t at = text.find(kSection, pos);
    std::size_t end = at == std::string_view::npos ? text.size() : at;
    // Empty pieces are skipped, so "A§§B" gives two lines with no blank one between them.
    if (end > pos) {
      if (!out.empty()) out += '\n';
      out.append(text.substr(pos, end - pos));
    }
    if (at == std::string_view::npos) break;
    // '§' takes two bytes in UTF-8; a step of one would leave half a character at the start of the
    // next line.
    pos = at + kSection.size();
  }
  return out;
}

void TCommons::ApplyCaptions(ICaptionScreen& screen) {
  // The screen's name is the section of the language file, key 1000 holds its title, and each
  // component finds its text under its own tag.
  captionSection_ = screen.Name();
  screen.SetCaption(GetCaption(captionSection_, "1000"));
  for (ICaptionTarget* c : screen.Components()) {
    // A tag of 0 or below marks a component without a text of its own; it keeps what it has.
    if (!c || c->Tag() <= 0) continue;
    const std::string tag = std::to_string(c->Tag());
    switch (c->ComponentKind()) {
      case ICaptionTarget::Kind::StaticText: {
        std::string text = GetCaption(captionSection_, tag);
        // A text may carry a hint after a bar: "Rate|Last rate" gives the caption " Rate" and the
        // hint "Last rate". Without a bar the whole text is the caption and the hint is cleared.
        std::size_t bar = text.find('|');
        std::string caption = text.substr(0, bar);
        std::string withBreaks;
        for (std::size_t i = 0; i < caption.size(); ++i) {
          if (caption.compare(i, kSection.size(), kSection) == 0) {
            withBreaks += '\r';
            // The loop's own ++i adds the last byte of the '§'.
            i += kSection.size() - 1;
          } else {
            withBreaks += caption[i];
          }
        }
        c->SetCaption(" " + withBreaks);
        c->SetHint(bar == std::string::npos ? std::string() : text.substr(bar + 1));
        break;
      }
      case ICaptionTarget::Kind::GroupBox:
      case ICaptionTarget::Kind::Button:
      case ICaptionTarget::Kind::CheckBox:
      case ICaptionTarget::Kind::BitmapButton:
      case ICaptionTarget::Kind::TitleBar:
      case ICaptionTarget::Kind::SubmenuItem:
        c->SetCaption(GetCaption(captionSection_, tag));
        break;
      case ICaptionTarget::Kind::Other:
        break;
    }
    // Stands after the switch, so it reaches components of each kind, also those that get no
    // caption.
    if (c->Tag() == 100) c->SetFontSize(14);
  }
}

// ---- message boxes

void TCommons::ShowError(std::string_view section, int number, std::string_view insert) {
  ui_.ShowMessage(TMessageKind::Error, FormatMessage(GetErrorText(section, number), insert));
}

void TCommons::ShowFailure(std::string_view section, int number, std::string_view insert) {
  ShowStatus(FormatMessage(GetErrorText(section, number), insert), kColourRed);
  ShowError(section, number, insert);
}

// Hints take no insert, so a '%' in the text is shown as it stands.
void TCommons::ShowHint(std::string_view section, int number) {
  ui_.ShowMessage(TMessageKind::Information,
                  MessageLines(GetHintText(section, number, "no hint message available")));
}

bool TCommons::AskWarning(std::string_view section, int number, std::string_view insert) {
  return ui_.AskOkCancel(
      FormatMessage(GetHintText(section, number, "no warn message available"), insert));
}

// ---- run log and status

std::string TCommons::LogLine(std::string_view sender, std::string_view operation,
                              std::string_view extra, int step) {
  // Sender "S", operation "Poll", step 2 and extra "no price" give "S Poll LP: 2 no price".
  std::string line(sender);
  line += ' ';
  line += operation;
  line += " LP: ";
  line += std::to_string(step);
  line += ' ';
  line += extra;
  return line;
}

// Returns whether the line reached the log file. Without a log path it returns false, yet the
// status panel still turns red, so the failure is seen either way.
bool TCommons::LogError(std::string_view sender, std::string_view operation, std::string_view extra,
                        int step) {
  bool written = false;
  std::string path = app_ ? app_->logFile : std::string();
  if (!path.empty()) {
    ::mkdir(FolderOfFile(path).c_str(), 0777);  // the log folder may have been removed meanwhile
    std::string line = LogLine(sender, operation, extra, step);
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';  // one line per failure, whatever the extra text holds
    }
    line += '\n';
    // Opened for appending and closed again for each line, so a log file deleted meanwhile is
    // simply made anew.
    if (FILE* f = std::fopen(path.c_str(), "ab")) {
      written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
      // The stream buffers, so a full disk may show only when it is closed. fclose stands first in
      // the condition so that the file is closed even after a failed write.
      written = std::fclose(f) == 0 && written;
    }
  }
  ShowStatus(GetErrorText("GLOBAL", 2) + " " + path, kColourRed);
  return written;
}

void TCommons::ShowStatus(const std::string& text, int colour) {
  ui_.SetStatusPanel(2, text, colour);
  if (!loop_) return;
  // A newer message gets its full time; the timer of the older one would otherwise clear it early.
  if (statusTimer_) loop_->stopTimer(statusTimer_);
  statusTimer_ = loop_->startTimer(platform::Duration(kMessageMs), false, [this] {
    // This timer fires once, so its id is spent and must not be stopped later.
    statusTimer_ = 0;
    ui_.SetStatusPanel(2, "", kColourBlack);
  });
}

void TCommons::ShowTimedLabel(const std::string& label, const std::string& text, int ok) {
  timedLabel_ = label;
  // Only exactly 1 counts as success; other values show red.
  ui_.ShowLabel(label, text, ok == 1 ? kColourGreen : kColourRed);
  if (!loop_) return;
  if (labelTimer_) loop_->stopTimer(labelTimer_);
  labelTimer_ = loop_->startTimer(platform::Duration(kMessageMs), false, [this] {
    labelTimer_ = 0;
    ui_.HideLabel(timedLabel_);
  });
}

void TCommons::Trace(std::string_view text) const {
  if (!trace_) return;
  // Flushed line by line, so that the trace appears at once even when the output goes into a pipe.
  std::cout << text << '\n' << std::flush;
}

// ---- input checks

namespace {
// Strips blanks and control characters, codes up to 32, at both ends. The cast matters where char
// is signed: bytes of UTF-8 letters would be negative there and be cut off as well. The result
// points into the given text, which must therefore outlive it.
std::string_view trimControl(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}
}  // namespace

bool TCommons::CheckNotEmpty(std::string_view section, IEditField& edit) {
  // Only the red of an earlier failed check is taken back; a field with another colour keeps it.
  if (edit.Colour() == kColourRed) edit.SetColour(kColourWhite);
  std::string text = edit.Text();
  if (!trimControl(text).empty()) return true;
  if (edit.CanFocus()) edit.SetFocus();
  edit.SetColour(kColourRed);
  // The field's tag is also the number of its error text in the section.
  ShowError(section, edit.Tag(), "");
  return false;
}

bool TCommons::CheckDigits(IEditField& edit) {
  if (edit.Colour() == kColourRed) edit.SetColour(kColourWindow);
  std::string text = edit.Text();
  std::string trimmed(trimControl(text));
  if (IsAllDigits(trimmed)) return true;
  if (edit.CanFocus()) edit.SetFocus();
  edit.SetColour(kColourRed);
  // The text as typed, trimmed, fills the '%' of the message.
  ShowError("GLOBAL", 1, trimmed);
  return false;
}

int TCommons::SelectedIndex(const std::vector<bool>& selected) {
  // Searches from the end, so the highest selected index wins: true, false, true gives 2. The size
  // is made signed before 1 is taken off, so an empty list starts at -1 and skips the loop.
  for (int i = static_cast<int>(selected.size()) - 1; i >= 0; --i) {
    if (selected[i]) return i;
  }
  return -1;
}

}  // namespace qavix
