// Inside the messaging layer: handles from the shared counter file and the socket names of
// endpoints (layouts in interapp.h).
#pragma once

#include <string>

#include "platform/interapp/interapp.h"

namespace platform::interapp {

// The next handle of the counter file; 0 with *error when the run folder cannot be used.
Handle allocateHandle(std::string* error);
// The endpoint name (run folder socket) of a handle.
std::string endpointName(Handle handle);

}  // namespace platform::interapp
