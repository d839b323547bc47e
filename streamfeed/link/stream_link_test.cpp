// Tests of the feed link's settings (no connection is made).
#include "streamfeed/link/stream_link.h"

#include <gtest/gtest.h>

namespace pavondo {
namespace {

class SilentOwner : public LinkOwner {
 public:
  void processMessage(std::string_view) override {}
  void linkError(ErrorConstants) override {}
  void linkLog(std::string_view) override {}
};

TEST(StreamLinkSettings, PortRangeModeByteAndServerLength) {
  SilentOwner owner;
  StreamLink link(owner);
  EXPECT_TRUE(link.setPort(65535));
  EXPECT_FALSE(link.setPort(70000));
  EXPECT_FALSE(link.setPort(-1));
  EXPECT_EQ(link.port(), 65535);
  EXPECT_TRUE(link.setPort(0));  // the mode's default
  EXPECT_EQ(link.port(), 0);

  link.setConnectionMode(pvdOverride | pvdNTService | pvdTCPClient);
  EXPECT_EQ(link.connectionMode(), pvdTCPClient);  // the low byte is kept

  link.setServer(std::string(200, 'h'));
  EXPECT_EQ(link.server().size(), 127u);
  EXPECT_FALSE(link.started());  // nothing starts before the first subscription
}

}  // namespace
}  // namespace pavondo
