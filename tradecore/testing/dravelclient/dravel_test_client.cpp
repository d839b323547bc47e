// dravel-test-client BASEURL STEP...: one more process using the data receiver, for tests of the
// registries shared between processes. Steps run in order:
//   get:PATH   GET BASEURL+PATH, wait for its end, print "reply <text>" (line ends as \n -> |)
//   logoff     GET BASEURL/logoff with the session of the last logon reply, print as get
//   pause      print "paused" and wait for a line on standard input
// Its objects come from libdravel.so through the component registry, as in any host program.
// Exits 0 when every step ran.
#include <iostream>
#include <string>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/registry.h"
#include "tradecore/receiver/dravel_interfaces.h"

namespace {

// An object of Dravel by its ProgID, or null with a line on standard error.
template <class I>
platform::com::ComPtr<I> Create(const char* progId) {
  platform::com::ComPtr<I> object;
  platform::com::Guid clsid;
  if (platform::com::clsidFromString(progId, &clsid) != platform::com::S_OK ||
      platform::com::createInstance(clsid, &object) != platform::com::S_OK)
    std::cerr << "cannot create " << progId << " (is libdravel.so registered?)\n";
  return object;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dravel;
  if (argc < 2) {
    std::cerr << "usage: dravel-test-client BASEURL STEP...\n";
    return 2;
  }
  std::string base = argv[1];
  auto container = Create<IDataReceiverContainer>("Dravel.DataReceiverContainer");
  if (!container) return 1;
  std::string session;
  for (int i = 2; i < argc; ++i) {
    std::string step = argv[i];
    if (step == "logoff") step = "get:/logoff?ssi=" + session;
    if (step == "pause") {
      std::cout << "paused" << std::endl;
      std::string line;
      std::getline(std::cin, line);
    } else if (step.rfind("get:", 0) == 0) {
      auto s = Create<IStringContainer>("Dravel.StringContainer");
      if (!s) return 1;
      container->DoGet(ComString(base + step.substr(4)), s.get(), true, false);
      std::int32_t n = 1;
      while (n > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        container->Clear();
        container->get_ThreadCount(&n);
      }
      ComString reply;
      s->get_Str(&reply);
      std::string text = reply.str();
      if (std::size_t at = text.find("session=\""); at != std::string::npos)
        session = text.substr(at + 9, text.find('"', at + 9) - at - 9);
      for (char& c : text)
        if (c == '\r' || c == '\n') c = '|';
      std::cout << "reply " << text << std::endl;
    } else {
      std::cerr << "unknown step " << step << "\n";
      return 2;
    }
  }
  container->Finalize();
  return 0;
}
