// Settings: number readings, the fallback chain of the lookups, loading, and the changes the
// message stream makes (events, previous values, update waiters), also from two threads.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/xml/xml_node.h"
#include "tradecore/settings/settings_container.h"

namespace dravel {
namespace {
using platform::com::make;

// Records the events it receives (one thread).
class RecordingSink final : public platform::com::Object<IDispatch> {
 public:
  // One received call, with its arguments in the order sent.
  struct Event {
    platform::com::DispId id;
    std::vector<Variant> args;
  };
  // No name needs resolving, since the container invokes the sink by a fixed id.
  HRESULT GetIDsOfNames(const std::string&, platform::com::DispId*) override {
    return platform::com::DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(platform::com::DispId id, platform::com::InvokeKind, platform::com::Args args,
                 Variant*) override {
    // The arguments are copied because the sender's array lives only as long as the call.
    events.push_back({id, std::vector<Variant>(args.begin(), args.end())});
    return platform::com::S_OK;
  }
  std::vector<Event> events;
};

ComPtr<IUnknown> Xml(const std::string& text) {
  std::string error;
  ComPtr<platform::xml::IXmlNode> node = platform::xml::ParseXml(text, &error);
  // This check does not stop the test: bad XML is reported with the parser's message and the
  // caller goes on with a null node.
  EXPECT_TRUE(node) << error;
  return ComPtr<IUnknown>(node.get());
}

// Takes the getter as a member pointer, so that one helper serves every text property and checks
// its result code as well.
std::string Text(ISetting* s, HRESULT (ISetting::*get)(ComString*)) {
  ComString v;
  EXPECT_EQ((s->*get)(&v), platform::com::S_OK);
  return v.str();
}

TEST(SettingTest, ReadsNumbersWithEitherDecimalSeparatorAndFallsBackOnAnythingElse) {
  // The defaults 99 and -1 differ from the 0 of AsInteger, so each column shows which fallback was
  // taken. "$1F" is 1 * 16 + 15 = 31 as an integer but no float, and "2147483648" is one above
  // INT32_MAX, so only the float reading takes it.
  struct Case {
    const char* value;
    std::int32_t asInteger, defInt;
    double defFloat;
  } cases[] = {
      {"12", 12, 12, 12},          {" -3 ", -3, -3, -3},       {"1.5", 0, 99, 1.5},
      {"1,5", 0, 99, 1.5},         {"", 0, 99, -1},            {"abc", 0, 99, -1},
      {"$1F", 31, 31, -1},         {"2147483648", 0, 99, 2147483648.0},
      {"-2147483648", INT32_MIN, INT32_MIN, -2147483648.0},   {"1.5.2", 0, 99, -1},
  };
  for (const Case& c : cases) {
    auto s = make<TSetting>();
    s->put_SValue(c.value);
    // No row expects 7, so an output that was never written shows up as a failure.
    std::int32_t i = 7, d = 7;
    double f = 7;
    s->AsInteger(&i);
    s->GetDefInt(99, &d);
    s->GetDefFloat(-1, &f);
    EXPECT_EQ(i, c.asInteger) << c.value;
    EXPECT_EQ(d, c.defInt) << c.value;
    EXPECT_EQ(f, c.defFloat) << c.value;
  }
}

TEST(SettingTest, PreviousIntegerNeedsAValueAndAnIntegerPreviousValue) {
  struct Case {
    const char *value, *prev;
    std::int32_t expected;
  } cases[] = {{"", "5", 99}, {"3", "5", 5}, {"3", "x", 99}, {"3", "", 99}};
  for (const Case& c : cases) {
    auto s = make<TSetting>();
    // The order of the two puts does not matter, as setting the value does not touch the previous
    // one.
    s->put_SValue(c.value);
    s->put_SPrevValue(c.prev);
    std::int32_t r = 0;
    s->GetDefPrevInt(99, &r);
    EXPECT_EQ(r, c.expected) << c.value << " / " << c.prev;
  }
}

TEST(SettingTest, OpenFromXmlTakesThePresentAttributesOfASettingElementOnly) {
  auto s = make<TSetting>();
  // The element below has no type attribute, so this text has to survive the load.
  s->put_SType("keep");
  ASSERT_EQ(s->OpenFromXML(Xml("<setting name=\"N\" system_id=\"S\" value=\"v\" />").get()),
            platform::com::S_OK);
  EXPECT_EQ(Text(s.get(), &ISetting::get_SName), "N");
  EXPECT_EQ(Text(s.get(), &ISetting::get_SType), "keep");
  EXPECT_EQ(Text(s.get(), &ISetting::get_SSystem_Id), "S");
  EXPECT_EQ(Text(s.get(), &ISetting::get_SValue), "v");
  EXPECT_EQ(Text(s.get(), &ISetting::get_SPrevValue), "v");
  // An element of another name must change nothing, even though it carries a name attribute.
  s->OpenFromXML(Xml("<other name=\"X\" />").get());
  EXPECT_EQ(Text(s.get(), &ISetting::get_SName), "N");
  EXPECT_NE(s->OpenFromXML(nullptr), platform::com::S_OK);
}

class SettingsContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seven of the eight children are "setting" elements, so the count starts at 7. A exists with
    // both types, D has another type and no system, and G belongs to another system. The fatal
    // check keeps a test body from running on a failed load.
    ASSERT_EQ(settings->OpenFromXML(Xml(R"(<settings>
        <setting name="A" type="0" system_id="S" value="5" />
        <setting name="A" type="1" system_id="S" value="6" />
        <setting name="B" type="1" system_id="S" value="x" />
        <setting name="C" type="1" system_id="S" value="8" />
        <setting name="D" type="2" system_id="" value="9" />
        <setting name="F" type="0" system_id="S" value="abc" />
        <setting name="G" type="1" system_id="T" value="1" />
        <other name="H" value="1" />
      </settings>)").get()),
              platform::com::S_OK);
  }
  std::int32_t Count() {
    // Starts at a count no container can have, so a failed call is not mistaken for an empty list.
    std::int32_t n = -1;
    settings->get_Count(&n);
    return n;
  }
  // Made anew for each test before SetUp runs, which also makes it the current container.
  ComPtr<TSettingsContainer> settings = make<TSettingsContainer>();
};

TEST_F(SettingsContainerTest, LookupsFallBackFromExactToDefaultedToAnySettingOfTheName) {
  EXPECT_EQ(Count(), 7);
  EXPECT_EQ(TSettingsContainer::Current().get(), settings.get()) << "the one made last";
  struct Case {
    const char *name, *system;
    std::int32_t expectedInt;
    const char* expectedString;
  } cases[] = {
      {"A", "S", 5, "5"},    // type "0" wins over type "1"
      {"B", "S", 42, "x"},   // only type "1", not an integer: the default
      {"C", "S", 8, "8"},    // type "1"
      {"D", "S", 9, "def"},  // neither: any setting of the name
      {"F", "S", 42, "abc"}, // type "0" that is not an integer: the default
      {"G", "S", 1, "def"},  // another system: by name only
      {"E", "S", 42, "def"}, // unknown
  };
  // G is stored for system "T" and asked for with "S": both typed searches miss, the integer
  // lookup then finds it by name and gives 1, and the string lookup, which has no such step, gives
  // "def".
  for (const Case& c : cases) {
    std::int32_t i = 0;
    ComString s;
    settings->GetAvailibleInt(c.name, c.system, 42, &i);
    settings->GetAvailibleString(c.name, c.system, "def", &s);
    EXPECT_EQ(i, c.expectedInt) << c.name;
    EXPECT_EQ(s.str(), c.expectedString) << c.name;
  }
  // D and G were also reached by name but already existed, so E alone raises the count from 7 to
  // 8.
  EXPECT_EQ(Count(), 8) << "the integer lookup of the unknown E made a setting for it";
}

TEST_F(SettingsContainerTest, GetByNameNeverGivesNothingWhileTheExactLookupsMay) {
  ComPtr<ISetting> s;
  settings->GetByName("A", &s);
  // A was loaded with "5" and then "6"; the search from the end meets "6" first.
  EXPECT_EQ(Text(s.get(), &ISetting::get_SValue), "6") << "the last of the name";
  settings->GetByName("Unknown", &s);
  ASSERT_TRUE(s);
  EXPECT_EQ(Text(s.get(), &ISetting::get_SName), "Unknown");
  EXPECT_EQ(Text(s.get(), &ISetting::get_SValue), "");
  // The seven loaded settings plus the one made for "Unknown".
  EXPECT_EQ(Count(), 8);

  struct Case {
    const char *name, *system, *type;
    const char* value;  // nullptr: nothing found
  } cases[] = {{"A", "S", "0", "5"}, {"A", "S", "1", "6"}, {"A", "T", "0", nullptr},
               {"A", "S", "2", nullptr}, {"D", "", "2", "9"}};
  for (const Case& c : cases) {
    // The same pointer is used for all rows, so a lookup that finds nothing has to overwrite the
    // earlier result with null.
    settings->GetByNameSystemType(c.name, c.system, c.type, &s);
    if (c.value) EXPECT_EQ(Text(s.get(), &ISetting::get_SValue), c.value) << c.name;
    else EXPECT_FALSE(s) << c.name << c.system << c.type;
  }
  settings->GetByNameType("A", "1", &s);
  EXPECT_EQ(Text(s.get(), &ISetting::get_SValue), "6");
  settings->GetByNameSystem("G", "T", &s);
  EXPECT_EQ(Text(s.get(), &ISetting::get_SValue), "1");

  // This A has neither type nor system, yet it wins the lookup by name because it was added last.
  settings->OpenFromXML(Xml("<settings><setting name=\"A\" value=\"7\" /></settings>").get());
  settings->GetByName("A", &s);
  EXPECT_EQ(Text(s.get(), &ISetting::get_SValue), "7") << "loading again appends";
  settings->ClearAll();
  EXPECT_EQ(Count(), 0);
}

// Records SettingWillBeUpdated calls into a shared trace.
class TraceWaiter final : public platform::com::Object<ISettingsUpdateWaiter> {
 public:
  // The trace is not owned and must outlive the calls. Sharing one between waiters is what makes
  // the order across them visible.
  TraceWaiter(std::string tag, std::vector<std::string>* trace) : tag_(tag), trace_(trace) {}
  HRESULT SettingWillBeUpdated(const ComString& name) override {
    trace_->push_back(tag_ + ":" + name.str());
    return platform::com::S_OK;
  }

 private:
  std::string tag_;
  std::vector<std::string>* trace_;
};

TEST_F(SettingsContainerTest, ServerMessagesChangeValuesRaiseTheEventAndTellTheWaitersInOrder) {
  auto sink = make<RecordingSink>();
  settings->put_Events(sink.get());
  std::vector<std::string> trace;
  ComPtr<ISettingsUpdateWaiterList> waiters;
  settings->get_SettingsUpdateWaiterList(&waiters);
  auto w1 = make<TraceWaiter>("w1", &trace), w2 = make<TraceWaiter>("w2", &trace);
  // w2 is added before w1, so the expected order can only come from the order of adding. The entry
  // for "C" must stay silent, as no message changes C.
  waiters->Add(w2.get(), "A");
  waiters->Add(w1.get(), "A");
  waiters->Add(w1.get(), "C");

  struct Case {
    const char* element;
    int events;
    std::vector<std::string> trace;
  } cases[] = {
      {R"(<setting act="U" name="A" type="0" system_id="S" value="50" />)", 1, {"w2:A", "w1:A"}},
      {R"(<setting act="U" name="A" type="0" system_id="S" value="50" />)", 0, {}},  // same value
      {R"(<setting act="D" name="A" type="0" system_id="S" value="51" />)", 0, {}},
      {R"(<setting act="U" name="A" type="0" value="52" />)", 0, {}},  // no such setting: added
      {R"(<other act="U" name="A" type="0" system_id="S" value="53" />)", 0, {}},
  };
  // The rows build on each other: the second is a repeat only because the first has stored "50".
  // The fourth has no system_id, so it misses the setting of system "S" and is added without an
  // event.
  for (const Case& c : cases) {
    sink->events.clear();
    trace.clear();
    settings->ProcessServerMsg(Xml(c.element).get());
    EXPECT_EQ(static_cast<int>(sink->events.size()), c.events) << c.element;
    EXPECT_EQ(trace, c.trace) << c.element;
  }
  ComPtr<ISetting> a;
  settings->GetByNameSystemType("A", "S", "0", &a);
  EXPECT_EQ(Text(a.get(), &ISetting::get_SValue), "50");
  EXPECT_EQ(Text(a.get(), &ISetting::get_SPrevValue), "5");
  std::int32_t prev = 0;
  // With 0 as the default, a 5 can only come from the stored previous value.
  settings->GetAvailiblePrevInt("A", "S", 0, &prev);
  EXPECT_EQ(prev, 5);
  // The added setting is found under the empty system identifier, which is how its missing
  // attribute was stored.
  settings->GetByNameSystemType("A", "", "0", &a);
  ASSERT_TRUE(a) << "the unknown one was added";
  EXPECT_EQ(Text(a.get(), &ISetting::get_SValue), "52");

  sink->events.clear();
  // Had this repeat counted as a change, the previous value would be lost and the event count
  // below would be 2.
  settings->ProcessServerMsg(Xml(cases[0].element).get());  // 50 again: no change
  settings->ProcessServerMsg(
      Xml(R"(<setting act="U" name="A" type="0" system_id="S" value="60" />)").get());
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].id, kOnSettingsChange);
  // The order is name, old value, new value.
  EXPECT_EQ(sink->events[0].args,
            (std::vector<Variant>{Variant("A"), Variant("50"), Variant("60")}));

  waiters->Remove(w2.get());
  trace.clear();
  waiters->SendForAll("A");
  // w1 is told once: its entry for "A" survives the removal of w2, and its entry for "C" does not
  // match.
  EXPECT_EQ(trace, std::vector<std::string>{"w1:A"});
}

TEST_F(SettingsContainerTest, PollThreadAndClientThreadUseTheContainerAtOnce) {
  // The sink is called on the poll thread while the client reads.
  std::atomic<int> changes{0};
  // Counts calls in an atomic of the test, because they arrive on the poll thread.
  struct CountingSink final : platform::com::Object<IDispatch> {
    std::atomic<int>* n;
    HRESULT GetIDsOfNames(const std::string&, platform::com::DispId*) override {
      return platform::com::DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(platform::com::DispId, platform::com::InvokeKind, platform::com::Args,
                   Variant*) override {
      ++*n;
      return platform::com::S_OK;
    }
  };
  auto sink = make<CountingSink>();
  // Has to be set before put_Events, as Invoke uses the pointer without a check.
  sink->n = &changes;
  settings->put_Events(sink.get());
  std::thread poll([&] {
    for (int i = 0; i < 2000; ++i) {
      // A starts at "5" and the first message sends "6", then they alternate, so each of the 2000
      // messages is a real change.
      std::string v = std::to_string(i % 2 ? 5 : 6);
      settings->ProcessServerMsg(
          Xml("<setting act=\"U\" name=\"A\" type=\"0\" system_id=\"S\" value=\"" + v + "\" />")
              .get());
      // The first 50 rounds add N0 to N49, growing the list while the client searches it. Later
      // rounds send the same "1" again and raise no event, so they do not disturb the count.
      settings->ProcessServerMsg(
          Xml("<setting act=\"U\" name=\"N" + std::to_string(i % 50) + "\" value=\"1\" />").get());
    }
  });
  int odd = 0;
  for (int i = 0; i < 2000; ++i) {
    std::int32_t v = 0;
    settings->GetAvailibleInt("A", "S", 0, &v);
    // The default 0 counts as odd too, so a lookup that missed A or read a torn value would be
    // noticed.
    odd += v != 5 && v != 6;
    ComPtr<ISetting> s;
    // The result may be null if the poll thread has not added that name yet, so it is not checked.
    settings->GetByNameSystem("N" + std::to_string(i % 50), "", &s);
  }
  // Joining first makes the count final and keeps the thread from outliving the locals it uses.
  poll.join();
  EXPECT_EQ(odd, 0);
  EXPECT_EQ(changes, 2000);
}

}  // namespace
}  // namespace dravel
