// The feed screens as pages of the main window: FrmRTFeeds, FrmEoDFeeds, FrmMatrix (with the
// modal symbol setup dialog) and FrmSpread, on the program's tick path. The main window's pickers
// and page host are given as functions, so this folder does not depend on the window.
#pragma once

#include <functional>
#include <string>

class QLineEdit;
class QWidget;

namespace qavix {

class TGlobal;
class TTickPath;

struct TFeedPageHost {
  std::function<bool(const std::string& name, QWidget* page)> addPage;
  std::function<bool(QLineEdit* edit)> pickDateTime;  // the text and the "tag" minute key
  std::function<bool(QLineEdit* edit)> pickTime;
  QWidget* dialogParent = nullptr;                    // the main window
};

void AddFeedPages(TGlobal& global, TTickPath& path, const TFeedPageHost& host);

}  // namespace qavix
