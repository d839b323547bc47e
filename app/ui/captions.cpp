/*
 * Lets the common services fill and read Qt widgets through their own interfaces. ApplyCaptions
 * wraps a screen in a WidgetScreen that lives for one call, collects the tagged children as
 * WidgetTarget adapters and hands the lot to TCommons, which writes the texts back through them.
 * Tags and field colours are kept as dynamic properties on the widgets themselves, so an adapter
 * holds no state but a pointer and can be made and dropped freely while its widget lives.
 */
#include "app/ui/captions.h"

#include "app/ui/quote_grid.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <memory>
#include <vector>

namespace qavix {

namespace {
class WidgetTarget final : public ICaptionTarget {
 public:
  explicit WidgetTarget(QWidget* w) : w_(w) {}
  Kind ComponentKind() const override {
    // QCheckBox derives from QAbstractButton, so it has to be tested before it; the other way
    // round a check box would be reported as a plain button.
    if (qobject_cast<QLabel*>(w_)) return Kind::StaticText;
    if (qobject_cast<QGroupBox*>(w_)) return Kind::GroupBox;
    if (qobject_cast<QCheckBox*>(w_)) return Kind::CheckBox;
    if (qobject_cast<QAbstractButton*>(w_)) return Kind::Button;
    return Kind::Other;
  }
  int Tag() const override { return w_->property("tag").toInt(); }
  void SetCaption(const std::string& text) override {
    QString t = QString::fromStdString(text);
    if (auto* label = qobject_cast<QLabel*>(w_)) {
      // Caption texts mark a line break with a carriage return, while QLabel breaks at a newline;
      // "a\rb" becomes two lines.
      label->setText(t.replace('\r', '\n'));
    } else if (auto* group = qobject_cast<QGroupBox*>(w_)) {
      group->setTitle(t);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w_)) {
      button->setText(t);
    }
  }
  void SetHint(const std::string& text) override { w_->setToolTip(QString::fromStdString(text)); }
  void SetFontSize(int points) override {
    QFont f = w_->font();
    f.setPointSize(points);
    w_->setFont(f);
  }

 private:
  QWidget* w_;
};

class WidgetScreen final : public ICaptionScreen {
 public:
  explicit WidgetScreen(QWidget* screen) : screen_(screen) {
    // The search goes through all levels below the screen and is done once, here. A widget without
    // the property reads as 0 and is left out.
    for (QWidget* w : screen->findChildren<QWidget*>())
      if (w->property("tag").toInt() > 0) targets_.push_back(std::make_unique<WidgetTarget>(w));
  }
  std::string Name() const override { return screen_->objectName().toStdString(); }
  void SetCaption(const std::string& text) override {
    screen_->setWindowTitle(QString::fromStdString(text));
  }
  std::vector<ICaptionTarget*> Components() override {
    std::vector<ICaptionTarget*> out;
    // The pointers stay owned by this screen and are valid only as long as it is.
    for (auto& t : targets_) out.push_back(t.get());
    return out;
  }

 private:
  QWidget* screen_;
  std::vector<std::unique_ptr<WidgetTarget>> targets_;
};
}  // namespace

void SetButtonTexts(QAbstractButton* button, const TCommons& commons, const char* face, const char* tip) {
  button->setText(QString::fromStdString(commons.GetCaption("WindowTexts", face)));
  button->setToolTip(QString::fromStdString(commons.GetCaption("WindowTexts", tip)));
}

int TLineEditField::Colour() const {
  // A field never coloured has no such property, which is different from a stored 0, and counts as
  // white.
  const QVariant c = edit_->property("colour");
  return c.isValid() ? c.toInt() : kColourWhite;
}

void TLineEditField::SetColour(int colour) {
  edit_->setProperty("colour", colour);
  // White and the window colour are the edit's normal look.
  edit_->setStyleSheet(colour == kColourWhite || colour == kColourWindow
                           ? QString()
                           : QString("background: %1").arg(ColourOf(colour).name()));
}

void ApplyCaptions(QWidget* screen, TCommons& commons) {
  WidgetScreen view(screen);
  commons.ApplyCaptions(view);
}

}  // namespace qavix
