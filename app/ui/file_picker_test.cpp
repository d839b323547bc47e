// Every file dialog of the program goes through the file pickers (see file_picker.h): a dialog or
// file model that reads the files it lists would drop the program's database locks. The sources
// are searched for the ways around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

TEST(FilePickers, NoDialogOrFileModelOfTheProgramBypassesThem) {
  namespace fs = std::filesystem;
  const fs::path root = QAVIX_SOURCE_DIR;
  std::vector<std::string> offenders;
  for (const char* folder : {"app", "quotes", "feeds", "adapters", "outputs", "tools", "streamfeed"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string name = entry.path().filename().string();
      const std::string ext = entry.path().extension().string();
      if ((ext != ".cpp" && ext != ".h") || name.rfind("file_picker", 0) == 0) continue;
      if (name.find("_test.cpp") != std::string::npos || name.find("_guitest.cpp") != std::string::npos ||
          name.find("_itest.cpp") != std::string::npos)
        continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      // A dialog made here, or one of the static helpers, lists its first folder with Qt's
      // default provider.
      static const std::regex made(R"(QFileDialog\s+\w+\s*[({;]|new\s+QFileDialog|<QFileDialog>\()");
      if (std::regex_search(s, made) || s.find("QFileDialog::get") != std::string::npos ||
          s.find("QFileSystemModel") != std::string::npos ||
          s.find("QFileIconProvider") != std::string::npos ||
          s.find("QMimeDatabase") != std::string::npos)
        offenders.push_back(fs::relative(entry.path(), root).string());
    }
  }
  EXPECT_TRUE(offenders.empty()) << "use PickExistingFile or MakeFileDialog in: " << offenders[0];
}

}  // namespace
