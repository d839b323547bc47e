// What the common services need from a user interface, as one small interface: message boxes,
// the status bar, timed labels, the busy cursor, plus the views of an edit field and of a screen
// that the input checks and ApplyCaptions work on. The main window implements IUiServices with
// real widgets; THeadlessUiServices serves a run without a window (tools, tests, `qavix` without
// GUI): it writes every call as one line to a log stream and keeps it in a journal, and answers
// warning questions as its owner decided (scripted answers first, then the default answer).
//
// Colours are 0x00BBGGRR values (255 red, 32768 green).
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <vector>

namespace qavix {

enum class TMessageKind { Error, Information, Warning };

// An input control as the input checks see it (an edit field, a spin edit, a combo box).
class IEditField {
 public:
  virtual ~IEditField() = default;
  virtual std::string Text() const = 0;
  virtual int Colour() const = 0;
  virtual void SetColour(int colour) = 0;
  virtual int Tag() const = 0;
  virtual bool CanFocus() const = 0;
  virtual void SetFocus() = 0;
};

// One component of a screen whose texts come from the language file.
class ICaptionTarget {
 public:
  enum class Kind {
    StaticText,
    GroupBox,
    Button,
    CheckBox,
    BitmapButton,
    TitleBar,
    SubmenuItem,
    Other
  };
  virtual ~ICaptionTarget() = default;
  virtual Kind ComponentKind() const = 0;
  virtual int Tag() const = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetHint(const std::string& text) = 0;
  virtual void SetFontSize(int points) = 0;
};

// A screen (form) with its name, caption and owned components.
class ICaptionScreen {
 public:
  virtual ~ICaptionScreen() = default;
  virtual std::string Name() const = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual std::vector<ICaptionTarget*> Components() = 0;
};

class IUiServices {
 public:
  virtual ~IUiServices() = default;
  // A box with one OK button; `text` may hold line feeds.
  virtual void ShowMessage(TMessageKind kind, const std::string& text) = 0;
  // A warning box with OK and Cancel; true when OK was chosen.
  virtual bool AskOkCancel(const std::string& text) = 0;
  // Status bar panel 0..3: text and colour (0 black resets it).
  virtual void SetStatusPanel(int panel, const std::string& text, int colour) = 0;
  // The timed label `label` (a control name the window resolves): shown with text and colour.
  virtual void ShowLabel(const std::string& label, const std::string& text, int colour) = 0;
  virtual void HideLabel(const std::string& label) = 0;
  // 1 hour-glass, 2 database wait, anything else the normal cursor.
  virtual void SetBusyCursor(int kind) = 0;
};

class THeadlessUiServices final : public IUiServices {
 public:
  // `log` receives one line per call (nullptr: journal only).
  explicit THeadlessUiServices(std::ostream* log = nullptr) : log_(log) {}

  // Answers to AskOkCancel in order; when they are used up the default answer holds.
  void QueueAnswers(std::initializer_list<bool> answers) {
    answers_.insert(answers_.end(), answers);
  }
  void SetDefaultAnswer(bool ok) { defaultAnswer_ = ok; }
  // Or a function deciding from the question's text (called when no queued answer is left).
  void SetAnswerPolicy(std::function<bool(const std::string&)> policy) {
    policy_ = std::move(policy);
  }

  void ShowMessage(TMessageKind kind, const std::string& text) override;
  bool AskOkCancel(const std::string& text) override;
  void SetStatusPanel(int panel, const std::string& text, int colour) override;
  void ShowLabel(const std::string& label, const std::string& text, int colour) override;
  void HideLabel(const std::string& label) override;
  void SetBusyCursor(int kind) override;

  // The last kJournalSize calls, one line each ("error: ...", "status 2 [255]: ...").
  static constexpr std::size_t kJournalSize = 1000;
  const std::deque<std::string>& Journal() const { return journal_; }
  const std::string& StatusPanel(int panel) const { return panels_[panel & 3]; }
  int StatusColour(int panel) const { return colours_[panel & 3]; }
  int BusyCursor() const { return cursor_; }

 private:
  void Record(std::string line);
  std::ostream* log_;
  std::deque<std::string> journal_;
  std::deque<bool> answers_;
  bool defaultAnswer_ = false;
  std::function<bool(const std::string&)> policy_;
  std::string panels_[4];
  int colours_[4] = {0, 0, 0, 0};
  int cursor_ = 0;
};

}  // namespace qavix
