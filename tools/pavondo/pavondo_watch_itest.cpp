// pavondo-watch as a user runs it: the library registered, the test quote server streaming
// quotes and a book, the program printing them and ending after the count it was given.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

#include "platform/com/com.h"
#include "streamfeed/testing/quoteserver/quote_server.h"
#include "platform/testing/support/temp_dir.h"

namespace {

using namespace platform::com;
using pavondo::testing::QuoteServer;

TEST(PavondoWatch, PrintsQuotesAndBooksFromTheServer) {
  testing_support::TempDir dir("pavondo_watch");
  // Set before the library registers itself: the registration lands in the temporary folder, and
  // the program started below inherits the variable and so finds the control there.
  setenv("QAVIX_COM_REGISTRY", (dir / "components.ini").c_str(), 1);
  void* library = loadLibrary(PAVONDO_LIBRARY);
  ASSERT_TRUE(library);
  ASSERT_EQ(reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"))(), S_OK);

  QuoteServer server({});
  // With --book the program asks for the symbol with a "!" in front, so the server is expected to
  // hear !ESH7 for esh7.
  std::string command = std::string(PAVONDO_WATCH) + " --server 127.0.0.1:" +
                        std::to_string(server.port()) +
                        " --mode 3 --user user --password secret --symbols esh7 --book --count 2";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_TRUE(out);
  // Sending before the program has asked for the symbol could lose the quotes, so the test waits
  // up to ten seconds for the request.
  ASSERT_TRUE(server.waitFor([&] { return server.received().find("stream listen !ESH7") !=
                                         std::string::npos; },
                             platform::Duration(10000)));
  // The literals are split because a hex escape takes every hex digit after it: "\x01" joined to
  // "2ESH7" would read as \x012.
  const std::string refresh =
      "\x01" "2ESH7,1\x02" "4A00,9800,9900,9700,9816,9810,9820,-,9808,-,-,-,1000,2000,3000,A1\x03";
  // Only quotes count towards --count 2, so the book between them is printed and the second quote
  // ends the program.
  server.send(refresh + "\n%BESH7;1,1,9820,1,9810,2,4\n" + refresh + "\n");
  std::string text;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  EXPECT_EQ(pclose(out), 0);
  // The fraction is in 32nds: 9810 is 98 + 10/32 = 98.3125 and 9820 is 98 + 20/32 = 98.625.
  EXPECT_EQ(text,
            "ESH7       bid 98.3125 x 0  ask 98.625 x 0  element \n"
            "ESH7       book ask 98.625x1 | bid 98.3125x2\n"
            "ESH7       bid 98.3125 x 0  ask 98.625 x 0  element \n");
}

}  // namespace
