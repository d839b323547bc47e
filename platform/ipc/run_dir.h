// The per-user run folder that holds the local sockets of Qavix and its libraries:
// `$XDG_RUNTIME_DIR/qavix`, else `/tmp/qavix-<uid>`. It is created with mode 0700 and refused when
// it is a symbolic link, not a folder, owned by another user, or open to group or others.
#pragma once

#include <string>

namespace platform::ipc {

// Creates (when missing) and checks the run folder. Returns its path, or "" with `error` set.
std::string runDirectory(std::string* error);

// True when `name` may name a socket: 1 to 64 characters of letters, digits, '.', '-', '_', '{',
// '}'.
bool isValidEndpointName(const std::string& name);

// Path of the socket `name` in the run folder, or "" with `error` set.
std::string endpointPath(const std::string& name, std::string* error);

}  // namespace platform::ipc
