// The server message container without a server: the poll URL, what a messages document stores
// and raises, elements that are skipped with a log line, and announcements.
#include "tradecore/stream/server_msg_container.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/com/event_sink.h"
#include "tradecore/settings/msg_items_list.h"
#include "tradecore/settings/settings_container.h"

namespace dravel {
namespace {

using platform::com::Args;
using platform::com::DispId;
using platform::com::EventSink;

// Most tests hand parsed XML straight to ProcessDocument and then look at what it left behind:
// events caught by TRecorder, the current entry of the message list, and numbers read back from
// the container or the settings. No test calls a polling method. Each test builds its own
// container and ends by calling StopT on it.
struct TRecorded {
  DispId id;
  std::vector<std::string> args;
};

// Events of the container, recorded on the poll thread (no loop runs on the test's thread).
struct TRecorder {
  std::mutex mutex;
  std::vector<TRecorded> events;
  // The sink keeps a plain pointer to this recorder, so the recorder must stay at its address
  // until the last event has arrived.
  ComPtr<EventSink> sink = platform::com::make<EventSink>([this](DispId id, Args args) {
    TRecorded r{id, {}};
    // Arguments are kept as text, so a numeric priority of 2 is compared as "2".
    for (const Variant& v : args) {
      ComString s;
      v.toString(&s);
      r.args.push_back(s.str());
    }
    // The text is built before the lock is taken; the lock covers only the shared vector, which
    // Ids() may read from another thread.
    std::lock_guard lock(mutex);
    events.push_back(std::move(r));
  });
  std::vector<DispId> Ids() {
    std::lock_guard lock(mutex);
    std::vector<DispId> ids;
    for (auto& e : events) ids.push_back(e.id);
    return ids;
  }
};

void Process(TServerMsgContainer& c, const std::string& xml) {
  pugi::xml_document doc;
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  c.ProcessDocument(doc.document_element());
}

std::string LastLogText() {
  auto list = TMsgItemsList::Library();
  std::int32_t id = -1;
  list->get_CurrentItemID(&id);
  ComPtr<IMsgItem> item;
  // A failed lookup gives an empty text, so a search in it fails the expectation instead of using
  // a null item.
  if (list->get_ItemByID(id, &item) != platform::com::S_OK || !item) return "";
  ComString text;
  item->get_sEventDetail(&text);
  return text.str();
}

TEST(ServerMsgContainerTest, PollUrlCarriesLidLidbrcAndZipInThisOrder) {
  auto c = platform::com::make<TServerMsgContainer>();
  c->put_GetMessagesURL(ComString("http://h/getMessages"));
  c->SetLastMsgId(120, 7, ComString(""));
  EXPECT_EQ(c->PollUrl(), "http://h/getMessages?lid=120&lidbrc=7&zip=Z");
  c->StopT();
}

TEST(ServerMsgContainerTest, AnEmptyMessagesDocumentStoresItsNumbersAndRaisesNothing) {
  auto c = platform::com::make<TServerMsgContainer>();
  TRecorder rec;
  c->put_Events(rec.sink.get());
  // 9000000000 does not fit in 32 bits, so this also proves that the number stays 64-bit from the
  // attribute to the getter.
  Process(*c, "<messages last=\"9000000000\" last_brcast=\"4\" />");
  std::int64_t last = 0, brc = 0;
  c->get_LastMsgId(&last);
  c->get_LastBroadCastId(&brc);
  EXPECT_EQ(last, 9000000000LL);
  EXPECT_EQ(brc, 4);
  EXPECT_TRUE(rec.Ids().empty());
  c->StopT();
}

TEST(ServerMsgContainerTest, UnknownKindsAreSkippedWithALogLineAndTheRestIsApplied) {
  // This object is never passed to the container; the value 2 read from it below shows that both
  // work on the same settings.
  auto settings = platform::com::make<TSettingsContainer>();
  auto c = platform::com::make<TServerMsgContainer>();
  TRecorder rec;
  c->put_Events(rec.sink.get());
  Process(*c,
          "<messages last=\"3\" last_brcast=\"0\"><gizmo act=\"U\" /><offer />"
          "<setting act=\"U\" name=\"TRADER_BUY_RATE_SHIFT\" value=\"2\" /></messages>");
  std::int32_t shift = 0;
  settings->GetAvailibleInt(ComString("TRADER_BUY_RATE_SHIFT"), ComString(""), 0, &shift);
  EXPECT_EQ(shift, 2);
  // Only the current entry is read, so the check also needs the elements after gizmo to leave that
  // entry in place.
  EXPECT_NE(LastLogText().find("Skipped message <gizmo>: unknown kind"), std::string::npos)
      << LastLogText();
  EXPECT_TRUE(rec.Ids().empty());
  c->StopT();
}

TEST(ServerMsgContainerTest, AServerErrorGoesToTheMessageList) {
  auto c = platform::com::make<TServerMsgContainer>();
  // The root element here is error itself, not a messages document holding one.
  Process(*c, "<error message=\"mailbox closed\" />");
  EXPECT_NE(LastLogText().find(" Server error: mailbox closed"), std::string::npos)
      << LastLogText();
  c->StopT();
}

TEST(ServerMsgContainerTest, AnnouncementsReachTheSinkWithTheirFields) {
  auto c = platform::com::make<TServerMsgContainer>();
  TRecorder rec;
  c->put_Events(rec.sink.get());
  Process(*c,
          "<messages last=\"1\" last_brcast=\"0\"><announcement><from>desk</from>"
          "<source>ops</source><priority>2</priority>"
          "<content mime-type=\"text/plain\"><data>Closed on Friday</data></content>"
          "<destination type=\"1\"><param name=\"a\" value=\"1\" /><param name=\"b\" value=\"2\" />"
          "<param name=\"c\" value=\"3\" /></destination></announcement></messages>");
  ASSERT_EQ(rec.events.size(), 1u);  // an announcement is no change: no OnChangesStart
  EXPECT_EQ(rec.events[0].id, kOnNewAnnounce);
  // The order is from, source, MIME type, data, priority, destination type, then name and value
  // pairs. Three parameters are sent but only a and b are delivered.
  EXPECT_EQ(rec.events[0].args,
            (std::vector<std::string>{"desk", "ops", "text/plain", "Closed on Friday", "2", "1",
                                      "a", "1", "b", "2"}));
  c->StopT();
}

}  // namespace
}  // namespace dravel
