// Local copies of the server documents: written whole, read back only when they are this
// library's own, complete and of the asked kind.
#include "tradeapi/servers/local_copy.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/testing/support/temp_dir.h"

namespace kestrix {
namespace {

// Saves and loads copies in a temporary folder that takes the place of the library folder, new for
// each test. One test goes through SaveLocalCopy and back; the other mostly writes the files
// itself, to get contents and modes that saving would not produce. dir_ must stay declared before
// folder_, since members are initialised in that order and folder_ reads its path.
class LocalCopyTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir_{"localcopy"};
  std::string folder_ = dir_.path().string();
};

TEST_F(LocalCopyTest, SavedCopyLoadsBackAsItsKindOnly) {
  std::string error;
  ASSERT_TRUE(SaveLocalCopy(folder_, "srv.example", "trader", kInterfaceDocument,
                            "<trading-system-interface><application/></trading-system-interface>",
                            &error))
      << error;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "servers/srv.example/interface-trader.xml"),
            "<?xml version=\"1.0\" ?><trading-system-interface><application/>"
            "</trading-system-interface>");
  auto root = LoadLocalCopy(folder_, "srv.example", "trader", kInterfaceDocument, &error);
  ASSERT_TRUE(root) << error;
  EXPECT_STREQ(root->Node().name(), "trading-system-interface");
  // The version document has its own file, trader.xml, which was never saved, so this load finds
  // nothing to open.
  EXPECT_FALSE(LoadLocalCopy(folder_, "srv.example", "trader", kVersionDocument, &error));
  EXPECT_FALSE(LoadLocalCopy(folder_, "srv.example", "other", kInterfaceDocument, &error));
  // No temporary file is left beside the copy.
  int files = 0;
  // Counts every entry in the folder; a leftover temporary file would make it two.
  for (auto& e : std::filesystem::directory_iterator(dir_ / "servers/srv.example")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(LocalCopyTest, TornForeignOrUnsafeCopiesAreRefused) {
  // The path LocalCopyPath builds for address "h", user "trader" and the version document, so the
  // load below opens what each case puts here.
  const std::string path = dir_ / "servers/h/trader.xml";
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    bool symlink;
  } cases[] = {
      {"torn", "<?xml version=\"1.0\" ?><version><Trading>", 0600, false},
      {"not written by this library", "<version/>", 0600, false},
      {"another document", "<?xml version=\"1.0\" ?><trading-system-interface/>", 0600, false},
      {"writable by others", "<?xml version=\"1.0\" ?><version/>", 0666, false},
      {"a link to elsewhere", "<?xml version=\"1.0\" ?><version/>", 0600, true},
  };
  // Each case breaks one rule. The last two hold a good version document, so only the mode or the
  // link can cause the refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case, since create_symlink fails on an existing path. Removing a missing
    // file is no error.
    std::filesystem::remove(path);
    if (c.symlink) {
      std::string target = testing_support::WriteFile(dir_ / "elsewhere.xml", c.content);
      std::filesystem::create_directories(dir_ / "servers/h");
      std::filesystem::create_symlink(target, path);
    } else {
      // The mode is set after writing because the umask usually takes the write bits for others
      // away from a new file.
      testing_support::WriteFile(path, c.content);
      ::chmod(path.c_str(), c.mode);
    }
    std::string error;
    EXPECT_FALSE(LoadLocalCopy(folder_, "h", "trader", kVersionDocument, &error));
    EXPECT_FALSE(error.empty());
  }
  // An empty path makes SaveLocalCopy return before it creates any folder.
  for (const char* user : {"../evil", "a/b", "..", ""}) {
    SCOPED_TRACE(user);
    std::string error;
    EXPECT_EQ(LocalCopyPath(folder_, "h", user, kVersionDocument), "");
    EXPECT_FALSE(SaveLocalCopy(folder_, "h", user, kVersionDocument, "<version/>", &error));
  }
  EXPECT_EQ(LocalCopyPath(folder_, "../h", "trader", kVersionDocument), "");
}

}  // namespace
}  // namespace kestrix
