// qavix-regsvr: registers or unregisters component libraries in the registry file, through the
// libraries' own DllRegisterServer / DllUnregisterServer, and lists what is registered.
//   qavix-regsvr LIBRARY...        register
//   qavix-regsvr -u LIBRARY...     unregister
//   qavix-regsvr --list            print the registered classes
// Exit status: 0 when every library succeeded, 1 otherwise, 2 for a usage error.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/activation.h"

using namespace platform::com;

namespace {
int usage(std::FILE* to = stderr) {
  std::fprintf(to,
               "usage: qavix-regsvr [-u] LIBRARY...\n"
               "       qavix-regsvr --list\n"
               "Registers (or with -u unregisters) component libraries in %s\n",
               Registry::defaultPath().c_str());
  return to == stderr ? 2 : 0;
}

void printError(const std::string& what, HRESULT hr) {
  auto info = takeErrorInfo();
  std::fprintf(stderr, "qavix-regsvr: %s: %s%s%s\n", what.c_str(), resultName(hr).c_str(),
               info ? ": " : "", info ? info->description.c_str() : "");
}

int list() {
  std::vector<ClassEntry> entries;
  std::string error;
  if (!Registry::load(Registry::defaultPath(), &entries, &error)) {
    std::fprintf(stderr, "qavix-regsvr: %s\n", error.c_str());
    return 1;
  }
  for (const auto& e : entries) {
    std::printf("%s %s", e.clsid.toString().c_str(), e.progId.empty() ? "-" : e.progId.c_str());
    if (!e.library.empty()) std::printf(" library=%s", e.library.c_str());
    if (!e.server.empty()) std::printf(" server=%s", e.server.c_str());
    std::printf("\n");
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
    return argc == 2 ? usage(stdout) : usage();
  // Any other option is a mistake, never a library's name.
  if (argv[1][0] == '-' && std::strcmp(argv[1], "-u") != 0 && std::strcmp(argv[1], "--list") != 0)
    return usage();
  if (std::strcmp(argv[1], "--list") == 0) return argc == 2 ? list() : usage();
  bool unregister = std::strcmp(argv[1], "-u") == 0;
  int first = unregister ? 2 : 1;
  if (first >= argc) return usage();
  int rc = 0;
  for (int i = first; i < argc; ++i) {
    // An absolute path, so dlopen never searches the library path for a bare name.
    char resolved[PATH_MAX];
    if (!::realpath(argv[i], resolved)) {
      std::fprintf(stderr, "qavix-regsvr: %s: %s\n", argv[i], std::strerror(errno));
      rc = 1;
      continue;
    }
    void* lib = loadLibrary(resolved);
    if (!lib) {
      printError(argv[i], CO_E_SERVER_EXEC_FAILURE);
      rc = 1;
      continue;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<DllRegisterServerFn>(::dlsym(lib, entry));
    if (!fn) {
      std::fprintf(stderr, "qavix-regsvr: %s: not a component library (no %s)\n", argv[i], entry);
      rc = 1;
      continue;
    }
    HRESULT hr = fn();
    if (failed(hr)) {
      printError(argv[i], hr);
      rc = 1;
      continue;
    }
    std::printf("%s: %s\n", unregister ? "unregistered" : "registered", resolved);
  }
  return rc;
}
