// The headless user-interface services: a journal of every call and scripted answers.
#include "app/ui_services.h"

#include <ostream>

namespace qavix {

namespace {
// Message texts hold line feeds; the journal keeps one line per call.
std::string oneLine(const std::string& text) {
  // Each break character becomes its own bar, so a carriage return plus line feed gives two.
  std::string out = text;
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = '|';
  }
  return out;
}
}  // namespace

void THeadlessUiServices::Record(std::string line) {
  // The flush puts each line out at once, so the log is current even if the program stops
  // abruptly.
  if (log_) *log_ << line << '\n' << std::flush;
  // Dropping the oldest line before adding keeps the journal at 1000 lines at most.
  if (journal_.size() == kJournalSize) journal_.pop_front();
  journal_.push_back(std::move(line));
}

void THeadlessUiServices::ShowMessage(TMessageKind kind, const std::string& text) {
  const char* what = kind == TMessageKind::Error     ? "error"
                     : kind == TMessageKind::Warning ? "warning"
                                                     : "hint";
  Record(std::string(what) + ": " + oneLine(text));
}

bool THeadlessUiServices::AskOkCancel(const std::string& text) {
  bool ok = defaultAnswer_;
  // A queued answer is used once and goes before the policy; the default holds only when neither
  // exists. The policy sees the text with its line feeds.
  if (!answers_.empty()) {
    ok = answers_.front();
    answers_.pop_front();
  } else if (policy_) {
    ok = policy_(text);
  }
  Record("question: " + oneLine(text) + (ok ? " -> OK" : " -> Cancel"));
  return ok;
}

void THeadlessUiServices::SetStatusPanel(int panel, const std::string& text, int colour) {
  // The mask keeps the index within the four slots, so panel 5 lands in slot 1, while the journal
  // line shows 5.
  panels_[panel & 3] = text;
  colours_[panel & 3] = colour;
  Record("status " + std::to_string(panel) + " [" + std::to_string(colour) + "]: " + oneLine(text));
}

void THeadlessUiServices::ShowLabel(const std::string& label, const std::string& text, int colour) {
  Record("label " + label + " [" + std::to_string(colour) + "]: " + oneLine(text));
}

void THeadlessUiServices::HideLabel(const std::string& label) {
  Record("label " + label + " hidden");
}

void THeadlessUiServices::SetBusyCursor(int kind) {
  // Unknown kinds are stored and journalled as 0.
  cursor_ = kind == 1 || kind == 2 ? kind : 0;
  Record("cursor " + std::to_string(cursor_));
}

}  // namespace qavix
