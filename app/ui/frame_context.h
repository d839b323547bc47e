// What the main window and its pages take from the application core: texts, the run log, the
// global settings, the locale, the paths and addresses of the Qavix home. The program fills it
// from TGlobal; tests fill it with their own values.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/locale/locale_settings.h"

namespace qavix {

struct TFrameContext {
  // Language text of a screen section and key ("no caption" when missing).
  std::function<std::string(const std::string& section, const std::string& key)> caption;
  // Error text of a section and number ("no error message available" when missing).
  std::function<std::string(const std::string& section, int number)> errorText;
  // The error box of the common services: error text of a section and number, '%' replaced.
  std::function<void(const std::string& section, int number, const std::string& insert)> showError;
  // One line in the run log (sender, operation, extra, step).
  std::function<void(const std::string& sender, const std::string& operation,
                     const std::string& extra, int step)>
      logError;
  // [section] key of init/global.ini as text ("0" when missing), and writing it.
  std::function<std::string(const std::string& section, const std::string& key)> readGlobal;
  std::function<void(const std::string& section, const std::string& key, const std::string& value)>
      writeGlobal;
  // SplitText of the common services: splits at , / ; | (and blank when asked), no empty entries.
  std::function<std::vector<std::string>(const std::string& text, bool withBlank)> splitText;
  // Hands an address or a document to the desktop (xdg-open).
  std::function<void(const std::string& address)> openDocument;

  platform::TLocaleSettings locale;
  std::string version;         // "1.0.1.1"
  std::string languageCode;    // "de", "en"
  int languageIndex = 0;       // position in the sorted language list
  std::string vendorWebBase;   // empty when not set: help, news and links then say so
  std::string timeServerList;  // ressources/TimeServers.txt of the home
};

}  // namespace qavix
