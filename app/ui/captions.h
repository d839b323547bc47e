// Widgets as the common services see them. For ApplyCaptions: a screen (its object name is the
// language section, its window title the caption "1000") and every child widget with a "tag"
// property above 0 (labels are static texts, group boxes, check boxes and buttons get captions).
// For the input checks: a line edit with its tag and background colour.
#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>

#include "app/commons.h"

namespace qavix {

// Localises `screen` through TCommons::ApplyCaptions.
void ApplyCaptions(QWidget* screen, TCommons& commons);
// A line edit for TCommons::CheckNotEmpty and CheckDigits.
class TLineEditField final : public IEditField {
 public:
  explicit TLineEditField(QLineEdit* edit) : edit_(edit) {}
  std::string Text() const override { return edit_->text().toStdString(); }
  int Colour() const override;
  void SetColour(int colour) override;
  int Tag() const override { return edit_->property("tag").toInt(); }
  bool CanFocus() const override {
    return edit_->isEnabled() && edit_->focusPolicy() != Qt::NoFocus;
  }
  void SetFocus() override { edit_->setFocus(); }

 private:
  QLineEdit* edit_;
};

// A small button's face and tooltip from [WindowTexts]: the "..." (26) of a picker, the "?" (30)
// of help, and what the button does.
void SetButtonTexts(QAbstractButton* button, const TCommons& commons, const char* face, const char* tip);

// Gives a widget its tag and returns it, for building screens in one line.
template <typename W>
W* Tagged(W* widget, int tag) {
  widget->setProperty("tag", tag);
  return widget;
}

}  // namespace qavix
