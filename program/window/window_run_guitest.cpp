// The window program's start: the window's loop must be the main thread's apartment, where
// components (the stream feed control, for one) deliver their events, so a start on a thread
// whose first loop is another one is refused before anything runs.
#include "program/window/window_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

TEST(WindowRun, RefusesToStartWhenAnotherLoopOwnsTheMainThread) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing_support::TempDir home("window_run");
  TStartupOptions options;
  options.home = home.path().string();
  platform::EpollEventLoop idle;  // made first: the thread's apartment, never pumped
  char name[] = "qavix";
  char* argv[] = {name, nullptr};
  const std::string shot = home / "shot.png";
  EXPECT_EQ(RunWithWindow(1, argv, options, shot), 1);
  EXPECT_FALSE(std::filesystem::exists(shot)) << "nothing started";
}

}  // namespace
}  // namespace qavix
