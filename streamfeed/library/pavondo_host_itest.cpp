// Pavondo as a host program sees it: the library registered in a registry file of the test's
// own, controls created by ProgID (two on this thread, one on a second thread), events from the
// test quote server, snapshots, connection-mode arbitration, errors, and teardown while quotes
// are still arriving.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/com/com.h"
#include "platform/loop/epoll_event_loop.h"
#include "streamfeed/control/client_control.h"
#include "streamfeed/testing/quoteserver/quote_server.h"
#include "platform/testing/support/temp_dir.h"

namespace {

using namespace platform::com;
using pavondo::testing::QuoteServer;

// An upper limit for each wait, not a delay: a wait ends as soon as its condition holds.
constexpr platform::Duration kWait{10000};
const std::string kTimestamp = "\x01#20070309143005\x03";
// A refresh of `symbol`: bid 98.3125, ask 98.625 (unit code 4).
std::string Refresh(const std::string& symbol) {
  // The literals are split after the control characters because a hex escape takes every hex digit
  // that follows: "\x012" would be a single character. The last two digits of a price here count
  // 32nds, so 9810 is 98 + 10/32 = 98.3125 and 9820 is 98 + 20/32 = 98.625.
  return "\x01" "2" + symbol +
         ",1\x02" "4A00,9800,9900,9700,9816,9810,9820,-,9808,-,-,-,1000,2000,3000,A1\x03";
}
const std::string kBook = "%BESH7;2,1,9820,1,9821,4,9810,2,4";

// Dispatch ids of IClient, for the tests that go through IDispatch instead of the typed slots.
enum : DispId { kSymbols = 5, kConnectionMode = 7, kUsername = 8, kPassword = 9, kServer = 10,
                kPort = 11, kFilter = 12, kGetQuote = 2 };

// One embedded control and what its events said ("Q<symbol>", "B<symbol>", "T", "M", "E<code>").
class Host {
 public:
  // Follows the order a windowless host uses: create, advise the sink, InitNew, and only then put
  // properties. The creating thread must have its event loop already, since events are delivered
  // there.
  Host() {
    Guid clsid;
    EXPECT_EQ(clsidFromString("Pavondo.Client", &clsid), S_OK);
    EXPECT_EQ(createInstance(clsid, &control), S_OK);
    // The sink calls back into this Host through the captured pointer, so the Host must outlive
    // the delivery of events and stay at one address.
    sink = make<EventSink>([this](DispId id, Args a) { record(id, a); });
    EXPECT_EQ(adviseDefault(control.get(), sink.get(), &cookie, &point), S_OK);
    EXPECT_EQ(control.query<IPersistStreamInit>()->InitNew(), S_OK);
  }
  // Makes the settings that the process-wide feed processor shares, so one control per test calls
  // this and the others use the same connection. Symbols is left to the caller and comes
  // afterwards, because a subscription starts a connection attempt, which needs the server, port
  // and login in place.
  void connectTo(const QuoteServer& server, std::int32_t mode = 3) {
    EXPECT_EQ(putProperty(control.get(), kConnectionMode, Variant(mode)), S_OK);
    EXPECT_EQ(putProperty(control.get(), kServer, Variant("127.0.0.1")), S_OK);
    EXPECT_EQ(putProperty(control.get(), kPort, Variant(std::int32_t{server.port()})), S_OK);
    EXPECT_EQ(putProperty(control.get(), kUsername, Variant("user")), S_OK);
    EXPECT_EQ(putProperty(control.get(), kPassword, Variant("secret")), S_OK);
  }
  // Returns a copy taken under the lock, so callers can search or compare it while further events
  // are recorded.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return events;
  }
  bool saw(const std::string& e) {
    auto s = seen();
    return std::find(s.begin(), s.end(), e) != s.end();
  }
  int count(const std::string& e) {
    auto s = seen();
    return static_cast<int>(std::count(s.begin(), s.end(), e));
  }
  void unadvise() { point->Unadvise(cookie); }

  ComPtr<IDispatch> control;
  ComPtr<EventSink> sink;
  ComPtr<IConnectionPoint> point;
  std::uint32_t cookie = 0;
  bool keepQuotes = false;  // the host holds on to every other quote (this control's thread)
  std::vector<ComPtr<IDispatch>> kept;
  int quotes = 0;

 private:
  // Turns one event into a short string. For quotes and book quotes the symbol is read back from
  // the object in the first argument, through its property 1. The lock covers only the final push,
  // so it is not held during calls into the quote; kept and quotes are outside it and belong to
  // the control's thread.
  void record(DispId id, Args a) {
    std::string e;
    if (id == 101) e = "T";
    if (id == 102 || id == 103) {
      ComPtr<IDispatch> quote;
      Variant symbol;
      if (succeeded(a[0].toObject(&quote))) getProperty(quote.get(), 1, &symbol);
      // The counter is tested before it is raised, so quotes 0, 2, 4 and so on are kept, starting
      // with the first.
      if (keepQuotes && id == 102 && quotes++ % 2 == 0) kept.push_back(quote);
      ComString text;
      symbol.toString(&text);
      e = (id == 102 ? "Q" : "B") + text.str();
    }
    if (id == 104) e = "M";
    if (id == 105) e = "E" + a[0].describe();
    std::lock_guard lock(mutex);
    events.push_back(e);
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

// Gives each test its own registry file and registers the library in it. The variable has to be
// set before the library is loaded and registered, and the ProgID lookups in Host depend on that
// registration.
class PavondoHost : public ::testing::Test {
 protected:
  PavondoHost() : dir("pavondo_host") {
    setenv("QAVIX_COM_REGISTRY", (dir / "components.ini").c_str(), 1);
    void* library = loadLibrary(PAVONDO_LIBRARY);
    if (!library) {
      auto info = takeErrorInfo();
      ADD_FAILURE() << (info ? info->description : "the library does not load");
      // A constructor cannot end the test with a fatal assertion, and the lines below need the
      // library handle, so the program stops here.
      std::abort();
    }
    auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
    EXPECT_EQ(reg(), S_OK);
  }
  // Runs this thread's loop, which is what delivers events to the controls created on it. It gives
  // false on a timeout, so callers assert the result.
  bool pumpUntil(const std::function<bool()>& done) { return loop.pumpUntil(done, kWait); }

  testing_support::TempDir dir;
  platform::EpollEventLoop loop;
};

// Three controls share one connection but see different things: a wants ESH7 quotes and books, raw
// has filter 2 and gets messages only, and the control on the second thread wants NQH7.
TEST_F(PavondoHost, ThreeControlsOnTwoThreads) {
  QuoteServer server({});
  Host a, raw;
  a.connectTo(server);
  ASSERT_EQ(putProperty(a.control.get(), kSymbols, Variant("!esh7")), S_OK);
  ASSERT_EQ(putProperty(raw.control.get(), kFilter, Variant(std::int32_t{2})), S_OK);
  ASSERT_EQ(putProperty(raw.control.get(), kSymbols, Variant("ESH7")), S_OK);
  Variant symbols;
  getProperty(a.control.get(), kSymbols, &symbols);
  EXPECT_EQ(symbols, Variant("!ESH7"));

  std::atomic<bool> otherReady{false}, otherDone{false};
  std::vector<std::string> otherSeen;
  std::thread other([&] {
    // The loop is declared before the Host so that it exists when the control is created and is
    // destroyed after it.
    platform::EpollEventLoop own;
    {
      Host c;
      putProperty(c.control.get(), kSymbols, Variant("NQH7"));
      otherReady = true;
      own.pumpUntil([&] { return c.saw("QNQH7") && c.saw("T"); }, kWait);
      // Copied before the inner block destroys the Host. The plain vector needs no lock, as the
      // main thread reads it only after join.
      otherSeen = c.seen();
    }
    otherDone = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return otherReady.load(); }));
  // The server sees one merged list: ESH7 from raw and !ESH7 from a become the single entry !ESH7.
  // Waiting for both symbols before sending keeps a control from missing its quote.
  ASSERT_TRUE(server.waitFor([&] { return server.received().find("stream listen !ESH7,NQH7") !=
                                         std::string::npos; }, kWait))
      << server.received();
  // Four messages go out. a gets three events, the timestamp and the quote and book of ESH7; raw
  // gets all four as messages; the second thread gets the timestamp and the NQH7 quote.
  for (const auto& m : {kTimestamp, Refresh("ESH7"), kBook, Refresh("NQH7")})
    ASSERT_TRUE(server.send(m + "\n"));
  ASSERT_TRUE(pumpUntil([&] { return a.saw("BESH7") && raw.seen().size() == 4; }));
  EXPECT_EQ(a.seen(), (std::vector<std::string>{"T", "QESH7", "BESH7"}));
  EXPECT_EQ(raw.seen(), (std::vector<std::string>{"M", "M", "M", "M"})) << "raw: messages only";
  // This thread keeps its loop running until the other control is gone, and joins only then.
  ASSERT_TRUE(pumpUntil([&] { return otherDone.load(); }));
  other.join();
  EXPECT_EQ(otherSeen, (std::vector<std::string>{"T", "QNQH7"}));

  // Snapshots: any case, and no object for a symbol without data.
  Variant arg("esh7"), result;
  ASSERT_EQ(a.control->Invoke(kGetQuote, InvokeKind::kMethod, Args(&arg, 1), &result), S_OK);
  ComPtr<IDispatch> quote;
  ASSERT_EQ(result.toObject(&quote), S_OK);
  Variant bid;
  getProperty(quote.get(), 6, &bid);
  EXPECT_EQ(bid, Variant(98.3125f));
  arg = Variant("ZZZ");
  ASSERT_EQ(a.control->Invoke(kGetQuote, InvokeKind::kMethod, Args(&arg, 1), &result), S_OK);
  // Two outcomes pass: the result cannot be read as an object, or it yields a null one. The call
  // itself succeeds in both.
  EXPECT_FALSE(result.toObject(&quote) == S_OK && quote);
}

// The mode belongs to the shared processor, not to one control, so what one control puts can be
// read through the other.
TEST_F(PavondoHost, ConnectionModeArbitrationAndRunModeSettings) {
  Host first, second;
  Variant mode;
  ASSERT_EQ(putProperty(first.control.get(), kConnectionMode, Variant(std::int32_t{6})), S_OK);
  getProperty(first.control.get(), kConnectionMode, &mode);
  EXPECT_EQ(mode, Variant(std::int32_t{6}));
  putProperty(second.control.get(), kConnectionMode, Variant(std::int32_t{1}));
  getProperty(second.control.get(), kConnectionMode, &mode);
  EXPECT_EQ(mode, Variant(std::int32_t{6})) << "the first control chose";
  // 257 is 256 + 1: the 256 part overrides the mode chosen earlier, and 1 becomes the new mode for
  // both controls.
  ASSERT_EQ(putProperty(second.control.get(), kConnectionMode, Variant(std::int32_t{257})), S_OK);
  getProperty(first.control.get(), kConnectionMode, &mode);
  EXPECT_EQ(mode, Variant(std::int32_t{1})) << "override";
  EXPECT_EQ(putProperty(first.control.get(), kPort, Variant(std::int32_t{70000})), E_INVALIDARG);
  // The empty entry between the commas refuses the whole list. Symbols therefore stays empty
  // instead of holding ES or NQ.
  EXPECT_EQ(putProperty(first.control.get(), kSymbols, Variant("ES,,NQ")), E_INVALIDARG);
  Variant symbols;
  getProperty(first.control.get(), kSymbols, &symbols);
  EXPECT_EQ(symbols, Variant(""));
  // Host already called InitNew in its constructor, and a second call is refused.
  EXPECT_EQ(first.control.query<IPersistStreamInit>()->InitNew(), E_UNEXPECTED);
  // The service flag connects a control that was never initialised, once.
  Guid clsid;
  clsidFromString("Pavondo.Client", &clsid);
  // Created directly instead of through Host, so that InitNew is not called and the control starts
  // out unconnected.
  ComPtr<IDispatch> service;
  ASSERT_EQ(createInstance(clsid, &service), S_OK);
  Variant user;
  putProperty(service.get(), kUsername, Variant("lost"));
  EXPECT_EQ(getProperty(service.get(), kUsername, &user), E_POINTER) << "not connected";
  // 4096 is the service flag, added to the override value 257 from above. The same put both
  // connects the control and sets mode 1.
  EXPECT_EQ(putProperty(service.get(), kConnectionMode, Variant(std::int32_t{4096 + 257})), S_OK);
  EXPECT_EQ(getProperty(service.get(), kUsername, &user), S_OK);
  EXPECT_EQ(user, Variant("")) << "a put before connecting is lost";
  EXPECT_EQ(putProperty(service.get(), kConnectionMode, Variant(std::int32_t{4096})), E_INVALIDARG);
}

// Only a subscribes, yet b must get the error too, because the failure concerns the connection
// they share.
TEST_F(PavondoHost, LockoutIsReportedToEveryControl) {
  QuoteServer::Options options;
  options.lockout = true;
  QuoteServer server(options);
  Host a, b;
  a.connectTo(server);
  putProperty(a.control.get(), kSymbols, Variant("ESH7"));
  ASSERT_TRUE(pumpUntil([&] { return a.saw("E1") && b.saw("E1"); }));
  EXPECT_EQ(a.count("E1"), 1);
}

TEST_F(PavondoHost, RefusedConnectIsReportedOnce) {
  Host a;
  QuoteServer::Options options;
  // No server is started here; the options only carry the free port number.
  options.port = pavondo::testing::freeLoopbackPort();  // nothing listens there
  Variant port(std::int32_t{options.port});
  putProperty(a.control.get(), kConnectionMode, Variant(std::int32_t{3}));
  putProperty(a.control.get(), kServer, Variant("127.0.0.1"));
  putProperty(a.control.get(), kPort, port);
  putProperty(a.control.get(), kSymbols, Variant("ESH7"));
  ASSERT_TRUE(pumpUntil([&] { return a.saw("E2"); }));
  // A second subscription tries again at once, without a second report.
  putProperty(a.control.get(), kSymbols, Variant("NQH7"));
  // The condition is never true, so the loop runs for the whole duration and gives an unwanted
  // second E2 the chance to arrive before the count.
  loop.pumpUntil([] { return false; }, platform::Duration(300));
  EXPECT_EQ(a.count("E2"), 1);
}

// Ends controls in three ways while quotes arrive: released without unadvising on another thread,
// unadvised and then destroyed, and released without unadvising on this thread.
TEST_F(PavondoHost, TeardownWithQuotesInFlight) {
  QuoteServer server({});
  auto a = std::make_unique<Host>(), b = std::make_unique<Host>();
  a->connectTo(server);
  putProperty(a->control.get(), kSymbols, Variant("ESH7"));
  putProperty(b->control.get(), kSymbols, Variant("ESH7"));
  std::atomic<bool> stop{false};
  std::thread other([&] {
    platform::EpollEventLoop own;
    Host c;
    putProperty(c.control.get(), kSymbols, Variant("ESH7"));
    own.pumpUntil([&] { return c.count("QESH7") > 50; }, kWait);
    // Released while quotes keep arriving, without unadvising.
    c.control.reset();
    c.point.reset();
    own.pumpUntil([&] { return stop.load(); }, kWait);
  });
  ASSERT_TRUE(server.waitFor([&] { return server.loggedIn(); }, kWait));
  std::thread feeder([&] {
    // Sends far more refreshes than the counts below ask for, so the controls are torn down in the
    // middle of the flow; stop ends it early.
    for (int i = 0; i < 20000 && !stop; ++i) server.send(Refresh("ESH7") + "\n");
  });
  ASSERT_TRUE(pumpUntil([&] { return a->count("QESH7") > 100 && b->count("QESH7") > 100; }));
  b->unadvise();             // one control disconnects by unadvising...
  b.reset();
  // The Host is destroyed right after its references are dropped. An event delivered later would
  // reach a sink whose Host is gone, so the release alone has to end delivery.
  a->control.reset();        // ...the other is released without it
  a->point.reset();
  a.reset();
  // Set before the joins, since both threads watch it: the feeder to leave its loop, the other to
  // stop pumping.
  stop = true;
  feeder.join();
  other.join();
}

// The control reuses a quote object only once its host let go of it: quotes a host keeps stay
// the snapshots they were, while the ones it drops are filled anew.
TEST_F(PavondoHost, QuotesAHostKeepsStayAsTheyWere) {
  QuoteServer server({});
  Host a;
  a.connectTo(server);
  putProperty(a.control.get(), kSymbols, Variant("ESH7"));
  ASSERT_TRUE(server.waitFor([&] { return server.loggedIn(); }, kWait));
  // Update i carries the price 9800 + i, which makes every update recognisable by its number, from
  // 9800 to 9999.
  auto update = [](int i) {
    return "\x01" "2ESH7,0\x02" "4A00" + std::to_string(9800 + i) + ",10D1\x03\n";
  };
  std::string bytes = Refresh("ESH7") + "\n";
  for (int i = 0; i < 200; ++i) bytes += update(i);
  // Switched on before anything is sent, so the refresh is quote 0 and the counting below holds.
  a.keepQuotes = true;
  ASSERT_TRUE(server.send(bytes));
  // One refresh and 200 updates make 201 events. Keeping numbers 0, 2, up to 200 leaves 101
  // objects.
  ASSERT_TRUE(pumpUntil([&] { return a.count("QESH7") == 201; }));
  ASSERT_EQ(a.kept.size(), 101u);
  for (int k = 1; k < 101; ++k) {  // kept[0] is the refresh, kept[k] the update 2k - 1
    Variant source;
    getProperty(a.kept[k].get(), 10, &source);
    ComString text;
    source.toString(&text);
    // A kept object that had been filled again would show a later price. For k = 3 the object came
    // with event 6, which is update 5, so its source text must still contain "9805,".
    EXPECT_NE(text.str().find(std::to_string(9800 + 2 * k - 1) + ","), std::string::npos)
        << k << ": " << text.str();
  }
}

// Creates the object as IDispatch and then asks it for the typed interface. The result is null if
// the object does not offer it, so callers check before use.
template <class I>
ComPtr<I> CreateByProgId(const char* progId) {
  Guid clsid;
  EXPECT_EQ(clsidFromString(progId, &clsid), S_OK) << progId;
  ComPtr<IDispatch> object;
  EXPECT_EQ(createInstance(clsid, &object), S_OK) << progId;
  return object.query<I>();
}

// The dual interfaces called through their typed slots (the table of functions), on objects the
// library made by ProgID.
TEST_F(PavondoHost, TypedSlotsOfTheDualInterfaces) {
  auto symbol = CreateByProgId<pavondo::ISymbol>("Pavondo.Symbol");
  ASSERT_TRUE(symbol);
  ComString text;
  std::int32_t number = 0;
  // Starts at 1 so that the 0 expected from get_IsCall shows that the getter wrote it.
  std::int16_t flag = 1;
  EXPECT_EQ(symbol->get_SymbolType(&number), E_FAIL) << "before the first put";
  ASSERT_EQ(symbol->put_Symbol(ComString("esh7")), S_OK);
  ASSERT_EQ(symbol->get_Symbol(&text), S_OK);
  EXPECT_EQ(text.str(), "ESH7");
  ASSERT_EQ(symbol->get_SymbolType(&number), S_OK);
  EXPECT_EQ(number, 1) << "future";
  ASSERT_EQ(symbol->get_RootSymbol(&text), S_OK);
  EXPECT_EQ(text.str(), "ES");
  ASSERT_EQ(symbol->get_Month(&text), S_OK);
  EXPECT_EQ(text.str(), "H");
  ASSERT_EQ(symbol->get_IsCall(&flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(symbol->get_Year(nullptr), E_POINTER);

  auto values = CreateByProgId<pavondo::IValues>("Pavondo.Values");
  ASSERT_TRUE(values);
  ASSERT_EQ(values->Add(Variant(1.5f)), S_OK);
  ASSERT_EQ(values->Add(Variant("x")), S_OK);
  ASSERT_EQ(values->get_Count(&number), S_OK);
  EXPECT_EQ(number, 2);
  Variant item;
  // Items count from 1: index 1 is the 1.5 added first. An index given as text is refused, even
  // where the text is a number.
  ASSERT_EQ(values->get_Item(Variant(std::int16_t{1}), &item), S_OK);
  EXPECT_EQ(item, Variant(1.5f));
  EXPECT_EQ(values->get_Item(Variant("1"), &item), E_INVALIDARG);
  EXPECT_EQ(values->Remove(Variant(std::int32_t{1})), E_NOTIMPL);
  ASSERT_EQ(values->Clear(), S_OK);
  ASSERT_EQ(values->get_Count(&number), S_OK);
  EXPECT_EQ(number, 0);

  QuoteServer server({});
  Host host;
  // The typed interface comes from the same control that Host advised, so puts through these slots
  // lead to events that host records.
  auto client = host.control.query<pavondo::IClient>();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->put_Port(70000), E_INVALIDARG);
  ASSERT_EQ(client->put_ConnectionMode(3), S_OK);
  ASSERT_EQ(client->put_Server(ComString("127.0.0.1")), S_OK);
  ASSERT_EQ(client->put_Port(server.port()), S_OK);
  ASSERT_EQ(client->put_Username(ComString("user")), S_OK);
  ASSERT_EQ(client->put_Password(ComString("secret")), S_OK);
  // The list comes back normalised: letters in upper case, the blank after the comma dropped, and
  // the ! kept on its own symbol.
  ASSERT_EQ(client->put_Symbols(ComString("esh7, !nqh7")), S_OK);
  ASSERT_EQ(client->get_Symbols(&text), S_OK);
  EXPECT_EQ(text.str(), "ESH7,!NQH7");
  ASSERT_EQ(client->get_ConnectionMode(&number), S_OK);
  EXPECT_EQ(number, 3);
  ASSERT_EQ(client->get_Port(&number), S_OK);
  EXPECT_EQ(number, server.port());
  ASSERT_TRUE(server.waitFor([&] { return server.loggedIn(); }, kWait));
  // The timestamp goes first, so once the quote event has been seen the control's Timestamp can be
  // read as well.
  ASSERT_TRUE(server.send(kTimestamp + "\n" + Refresh("ESH7") + "\n"));
  ASSERT_TRUE(pumpUntil([&] { return host.saw("QESH7"); }));

  double stamp = 0;
  ASSERT_EQ(client->get_Timestamp(&stamp), S_OK);
  EXPECT_NE(stamp, 0.0);
  ComPtr<pavondo::IQuote> quote;
  ASSERT_EQ(client->GetQuote(ComString("esh7"), quote.put()), S_OK);
  ASSERT_TRUE(quote);
  float price = 0;
  ASSERT_EQ(quote->get_Bid(&price), S_OK);
  EXPECT_EQ(price, 98.3125f);
  ASSERT_EQ(quote->get_Ask(&price), S_OK);
  EXPECT_EQ(price, 98.625f);
  ASSERT_EQ(quote->get_Symbol(&text), S_OK);
  EXPECT_EQ(text.str(), "ESH7");
  ComPtr<pavondo::ISession> session;
  ASSERT_EQ(quote->get_Session(1, session.put()), S_OK);
  EXPECT_TRUE(session);
  // 3 is a valid session number with nothing behind it: the call succeeds and the pointer that
  // held session 1 comes back empty. 5 is outside the accepted numbers and is an error instead.
  ASSERT_EQ(quote->get_Session(3, session.put()), S_OK);
  EXPECT_FALSE(session) << "no such session: no object";
  EXPECT_EQ(quote->get_Session(5, session.put()), E_INVALIDARG);
  ASSERT_EQ(client->GetQuote(ComString("ZZZ"), quote.put()), S_OK);
  EXPECT_FALSE(quote) << "a symbol without data gives no object";
  ComPtr<pavondo::IBookQuote> book;
  // NQH7 is subscribed, but no book message was sent for it, so there is no object to return.
  ASSERT_EQ(client->GetBookQuote(ComString("NQH7"), book.put()), S_OK);
  EXPECT_FALSE(book);
}

}  // namespace
