// dravel-test-client BASEURL STEP...: one more process using the data receiver, for tests of the
// registries shared between processes. Steps run in order:
//   get:PATH   GET BASEURL+PATH, wait for its end, print "reply <text>" (line ends as \n -> |)
//   logoff     GET BASEURL/logoff with the session of the last logon reply, print as get
//   pause      print "paused" and wait for a line on standard input
// Exits 0 when every step ran.
#include <iostream>
#include <string>
#include <thread>

#include "tradecore/receiver/data_receiver_container.h"
#include "tradecore/receiver/string_container.h"

int main(int argc, char** argv) {
  using namespace dravel;
  if (argc < 2) {
    std::cerr << "usage: dravel-test-client BASEURL STEP...\n";
    return 2;
  }
  std::string base = argv[1];
  auto container = platform::com::make<TDataReceiverContainer>();
  std::string session;
  for (int i = 2; i < argc; ++i) {
    std::string step = argv[i];
    if (step == "logoff") step = "get:/logoff?ssi=" + session;
    if (step == "pause") {
      std::cout << "paused" << std::endl;
      std::string line;
      std::getline(std::cin, line);
    } else if (step.rfind("get:", 0) == 0) {
      auto s = platform::com::make<TStringContainer>();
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
