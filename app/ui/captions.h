// ApplyCaptions: localises a screen from its language section. The screen's title is key "1000";
// every child widget with a "tag" property above 0 gets the text of its tag: a label the part
// before the first '|' (with '§' as line break, after one blank) and the part after it as tool
// tip; a group box its title; a button its text. Tag 100 is the screen's title line (font 14).
#pragma once

#include <QWidget>

#include "app/ui/frame_context.h"

namespace qavix {

void ApplyCaptions(QWidget* screen, const TFrameContext& context);
// Gives a widget its tag and returns it, for building screens in one line.
template <typename W>
W* Tagged(W* widget, int tag) {
  widget->setProperty("tag", tag);
  return widget;
}

}  // namespace qavix
