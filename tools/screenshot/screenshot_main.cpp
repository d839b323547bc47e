// qavix_screenshot --home DIR OUT.png [PAGE]: starts Qavix on a home exactly as the program does
// and saves an image of the main window, showing the page PAGE when given (for the documentation;
// runs with QT_QPA_PLATFORM=offscreen).
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/home.h"
#include "program/window/window_run.h"

int main(int argc, char** argv) {
  if ((argc != 4 && argc != 5) || std::string(argv[1]) != "--home") {
    std::cerr << "usage: qavix_screenshot --home DIR OUT.png [PAGE]\n";
    return 2;
  }
  qavix::TStartupOptions options;
  options.home = argv[2];
  qavix::EnvLookup env = [](const char* name) { return std::getenv(name); };
  options.shareDir = qavix::FindShareDir(env);
  std::error_code ec;
  std::filesystem::create_directories(options.home, ec);
  return qavix::RunWithWindow(1, argv, std::move(options), argv[3], argc == 5 ? argv[4] : "");
}
