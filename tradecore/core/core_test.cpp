// The core object: one server message container per process while cores live, the containers
// by identifier, the mailbox session and the shared cache it reads for getMessages.
#include "tradecore/core/core.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/locale/date_time.h"

#include "tradecore/receiver/session_state.h"
#include "tradecore/settings/msg_items_list.h"
#include "tradecore/settings/settings_container.h"
#include "tradecore/stream/mem_msg_list.h"
#include "tradecore/stream/server_time.h"

namespace dravel {
namespace {

// The tests create cores through make and check what those cores share in one process: the
// containers, the mailbox session name, the message cache and the server time shift. This state
// lies outside the core objects, so a test that changes it must put it back at its end. Core
// lifetime is part of what is tested, which is why the first test releases its two cores one at a
// time.
TEST(CoreTest, CoresShareTheProcessContainers) {
  auto settings = platform::com::make<TSettingsContainer>();
  auto a = platform::com::make<TCore>();
  auto b = platform::com::make<TCore>();
  ComPtr<IUnknown> x, y, z;
  a->GetContainer(kServerMsgContainerId, &x);
  b->get_ServerMsgContainer(&y);
  ASSERT_TRUE(x);
  EXPECT_EQ(x.get(), y.get());
  EXPECT_TRUE(x.query<IServerMsgContainer>());
  a->GetContainer(kMsgItemsListId, &z);
  EXPECT_EQ(z.get(), TMsgItemsList::Library()->unknown());
  a->GetContainer(kSettingsContainerId, &z);
  EXPECT_EQ(z.get(), settings->unknown());
  a->GetContainer(kNoContainerId, &z);
  EXPECT_FALSE(z);
  a.reset();
  EXPECT_TRUE(TCore::Slots().serverMsg);  // b still lives
  b.reset();
  EXPECT_FALSE(TCore::Slots().serverMsg);
}

TEST(CoreTest, GetMessagesReadsTheCacheOfTheMessagingSession) {
  // The process id keeps test processes running at the same time apart. The same suffix goes into
  // the environment and to cache.Open, so the core and the test meet in one cache.
  std::string suffix = "-core" + std::to_string(getpid());
  setenv("DRAVEL_REGISTRY_SUFFIX", suffix.c_str(), 1);
  auto core = platform::com::make<TCore>();
  core->put_MessagingSession(ComString("MB42"));
  EXPECT_EQ(TSessionState::Instance().Session(kMailboxSession), "MB42");
  TMemMsgList cache;
  std::string error;
  ASSERT_TRUE(cache.Open("MB42", suffix, &error)) << error;
  ASSERT_TRUE(cache.Lock());
  // The client asks with last number 3, so entry 4 is newer and comes back, and the head of the
  // document reports 4 as the new last number.
  cache.Append(4, 1, "<pair act=\"U\" />");
  cache.Unlock();
  ComString text;
  core->getMessages(3, 1, &text);
  EXPECT_EQ(text.str(),
            "<?xml version=\"1.0\" ?>\r\n<messages last=\"4\" last_brcast=\"1\" >\r\n"
            " <pair act=\"U\" />\r\n</messages>");
  TSessionState::Instance().SetSession(kMailboxSession, "");
}

TEST(CoreTest, ServerTimeShiftMovesTheStampsOfNewEntries) {
  auto core = platform::com::make<TCore>();
  platform::com::Date shift{1.0};  // the server runs a day behind
  core->SetServerTimeShift(&shift);
  platform::com::Date now = ServerNow();
  // The shift is local time minus server time in days, and the tolerance of 1e-3 days is about 86
  // seconds.
  EXPECT_NEAR(platform::LocalNow() - now.days, 1.0, 1e-3);
  shift.days = 0;
  core->SetServerTimeShift(&shift);
}

}  // namespace
}  // namespace dravel
