// qavix-dde as a user runs it: one process serves EUR/USD prices, others advise, request, poke
// and list; a service nobody serves fails at once.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing/support/child_process.h"

namespace {

using testing_support::ChildProcess;

std::string run(std::vector<std::string> args, int* status) {
  args.insert(args.begin(), QAVIX_DDE);
  ChildProcess p(args);
  p.closeInput();
  *status = p.wait();
  return p.output();
}

TEST(QavixDde, ServeAdviseRequestPokeAndList) {
  const std::string service = "QAVIXTOOL" + std::to_string(::getpid());
  ChildProcess server({QAVIX_DDE, "serve", service, "EURUSD", "Bid=1.1000", "Ask=1.1002"});
  ASSERT_TRUE(server.waitForOutput("serving " + service + "\n"));

  ChildProcess advise({QAVIX_DDE, "advise", "--count", "3", service, "EURUSD", "Bid"});
  ASSERT_TRUE(advise.waitForOutput("Bid=1.1000\n"));  // the current value first
  server.write("Bid=1.1001\nAsk=1.1003\nBid=1.1004\n");
  EXPECT_EQ(advise.wait(), 0);
  EXPECT_EQ(advise.output(), "Bid=1.1000\nBid=1.1001\nBid=1.1004\n");

  int status = -1;
  EXPECT_EQ(run({"request", service, "EURUSD", "Ask"}, &status), "1.1003\n");
  EXPECT_EQ(status, 0);
  run({"poke", service, "EURUSD", "Ask", "1.2"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run({"request", service, "eurusd", "ASK"}, &status), "1.2\n");
  run({"request", service, "EURUSD", "Volume"}, &status);
  EXPECT_EQ(status, 1);
  std::string listed = run({"list"}, &status);
  EXPECT_NE(listed.find(service + "\n"), std::string::npos);

  server.closeInput();  // the end of the input ends the server
  EXPECT_EQ(server.wait(), 0);
  run({"request", service, "EURUSD", "Ask"}, &status);
  EXPECT_EQ(status, 1);
}

}  // namespace
