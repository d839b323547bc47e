// The library folder: the environment override, the registry entry, and the library's own place.
#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/com/registry.h"
#include "platform/testing/support/temp_dir.h"
#include "tradecore/folder/library_folder.h"

namespace dravel {
namespace {

// The test goes through the three sources of the folder from the weakest to the strongest, adding
// one at a time, so each step shows that the newly added source wins. The order matters, because
// the registry entry stays in place when the environment variable is set.
TEST(LibraryFolderTest, OverrideThenRegistryEntryThenTheLibraryItself) {
  testing_support::TempDir dir("dravelfolder");
  ::setenv("QAVIX_COM_REGISTRY", (dir / "components.ini").c_str(), 1);
  ::unsetenv("DRAVEL_LIBRARY_DIR");

  // The registry file lies in a fresh temporary folder and has no entry yet, so the answer must
  // come from the loaded code itself.
  std::string own = DravelLibraryFolder();
  EXPECT_FALSE(own.empty());
  EXPECT_TRUE(std::filesystem::is_directory(own)) << own;

  platform::com::ClassEntry typeLibrary;
  typeLibrary.clsid = kDravelTypeLibrary;
  typeLibrary.name = "Dravel";
  typeLibrary.library = "/opt/qavix/lib/libdravel.so";
  ASSERT_EQ(platform::com::registerClasses({&typeLibrary, 1}), platform::com::S_OK);
  // The entry names a file and the answer is its parent folder; the file need not exist.
  EXPECT_EQ(DravelLibraryFolder(), "/opt/qavix/lib");

  ::setenv("DRAVEL_LIBRARY_DIR", dir.path().c_str(), 1);
  EXPECT_EQ(DravelLibraryFolder(), dir.path().string());
  ::unsetenv("DRAVEL_LIBRARY_DIR");
  ::unsetenv("QAVIX_COM_REGISTRY");
}

}  // namespace
}  // namespace dravel
