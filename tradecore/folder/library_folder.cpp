// Finding Dravel's library folder (see library_folder.h).
#include "tradecore/folder/library_folder.h"

#include <cstdlib>
#include <filesystem>

#include "platform/com/registry.h"

namespace dravel {

// Tries its sources in order of precedence and keeps nothing between calls. The environment value
// is returned as written, while a library path is cut to its parent directory.
std::string DravelLibraryFolder() {
  if (const char* dir = std::getenv("DRAVEL_LIBRARY_DIR"); dir && *dir) return dir;
  std::string library;
  if (auto entry = platform::com::Registry::find(kDravelTypeLibrary)) library = entry->library;
  // An entry without a library path counts as no entry.
  if (library.empty())
    library = platform::com::modulePathOf(reinterpret_cast<const void*>(&DravelLibraryFolder));
  return std::filesystem::path(library).parent_path().string();
}

}  // namespace dravel
