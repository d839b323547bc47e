// The folder of Dravel's own files (servers.api.ini, dictionaries, servers/<host>/ copies of the
// server documents, logs): $DRAVEL_LIBRARY_DIR when set (tests), else the folder of the library
// registered for Dravel's type library in the registry file, else the folder of the library file
// that holds this code. Read afresh at every call, so a new registration counts at once.
#pragma once

#include <string>

#include "platform/com/guid.h"

namespace dravel {

// The type library of Dravel; its registry entry names the library file.
inline constexpr platform::com::Guid kDravelTypeLibrary =
    platform::com::guid("{A68F325D-8958-4CC0-B7F8-7208B054A7E6}");

std::string DravelLibraryFolder();

}  // namespace dravel
