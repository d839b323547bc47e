// Tests of the in-process component layer: identifiers, reference counting and QueryInterface,
// variants and strings, dispatch, connection points, streams, the registry file, error
// information, cross-thread sink proxies, and the stand-in library loaded through the registry.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/com/com_test_support.h"
#include "platform/com/connection_point.h"
#include "platform/com/remote.h"
#include "platform/com/sink_proxy.h"
#include "platform/com/stream.h"
#include "platform/com/wire.h"
#include "platform/loop/epoll_event_loop.h"

namespace platform::com {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Exercises the component layer from its smallest values up to whole objects: first identifiers,
// strings, variants and their binary form, then dispatch, events and streams, and finally
// activation through the registry file, a loaded library and a server. Small classes defined here
// serve as objects, and a recording sink notes each event with its arguments and thread. Tests
// with worker threads depend on the owner pumping its event loop, because calls into an apartment
// run only there; a test that stops pumping must first cancel the proxy or release the object.
TEST(Guid, ParsesAndFormats) {
  auto g = Guid::parse("{923bf33b-42c8-4fc0-b1c7-77fe9e80f238}");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->toString(), "{923BF33B-42C8-4FC0-B1C7-77FE9E80F238}");
  EXPECT_EQ(Guid::parse("923BF33B-42C8-4FC0-B1C7-77FE9E80F238"), g);
  // Besides the empty text, these are one digit short, have a plus where a hyphen belongs, or
  // contain a letter that is not hexadecimal. The last has the right length of 36 characters but
  // no hyphens, so a check of length alone would accept it.
  for (const char* bad :
       {"", "{923BF33B-42C8-4FC0-B1C7-77FE9E80F23}", "{923BF33B-42C8-4FC0-B1C7+77FE9E80F238}",
        "{923BF33B-42C8-4FC0-B1C7-77FE9E80F23G}", "923BF33B42C84FC0B1C777FE9E80F2380000"}) {
    EXPECT_FALSE(Guid::parse(bad)) << bad;
  }
  EXPECT_TRUE(Guid{}.isNull());
}

struct IFirst : IUnknown {
  static constexpr Guid kIid = guid("{08DD9652-C681-4C32-AB2F-29C045277EB8}");
  using Base = IUnknown;
  virtual int first() = 0;
};
// Derives from IDispatch, not directly from IUnknown, so that a query for IDispatch has to follow
// the Base chain to succeed.
struct ISecond : IDispatch {
  static constexpr Guid kIid = guid("{5A3F0C1E-7B2D-4E11-9C3A-2F6D8E4B1A90}");
  using Base = IDispatch;
  virtual int second() = 0;
};

// Implements two interfaces that each bring their own IUnknown base, so a plain conversion to
// IUnknown would be ambiguous and the tests use unknown(). The destructor adds to a counter
// outside the object, which lets a test see whether the object is gone without touching it.
class Both final : public Object<IFirst, ISecond> {
 public:
  explicit Both(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~Both() override { ++*destroyed_; }
  int first() override { return 1; }
  int second() override { return 2; }
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId, InvokeKind, Args, Variant*) override { return DISP_E_MEMBERNOTFOUND; }

 private:
  std::atomic<int>* destroyed_;
};

TEST(Object, QueryInterfaceKeepsIdentityAndCountsReferences) {
  std::atomic<int> destroyed = 0;
  {
    auto both = make<Both>(&destroyed);
    ComPtr<IFirst> first = both;
    auto second = first.query<ISecond>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->second(), 2);
    auto disp = first.query<IDispatch>();  // a base of the second interface
    ASSERT_TRUE(disp);
    EXPECT_EQ(static_cast<IDispatch*>(second.get()), disp.get());
    // The identity rule of COM: a query for IUnknown gives the same pointer whichever interface it
    // starts from, so comparing these pointers tells whether two references mean one object.
    EXPECT_EQ(first.query<IUnknown>().get(), second.query<IUnknown>().get());
    HRESULT hr = S_OK;
    EXPECT_FALSE(first.query<IStream>(&hr));
    EXPECT_EQ(hr, E_NOINTERFACE);
    both.reset();
    first.reset();
    disp.reset();
    // Three references are gone, but "second" still holds the object. The end of the block drops
    // that last one and the counter becomes 1.
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(Object, ReferencesFromManyThreadsBalance) {
  std::atomic<int> destroyed = 0;
  auto both = make<Both>(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread owns a reference through its capture and makes and drops 10000 more. With a
    // count that is not atomic, lost updates would destroy the object early or leave it alive at
    // the end.
    threads.emplace_back([p = ComPtr<IFirst>(both)] {
      for (int i = 0; i < 10000; ++i) ComPtr<IFirst> copy(p);
    });
  }
  // A finished thread has also destroyed its captured reference, so after the joins only "both" is
  // left.
  for (auto& t : threads) t.join();
  EXPECT_EQ(destroyed, 0);
  both.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(ComString, NullDiffersFromEmpty) {
  // The cast picks the constructor for const char*, which has to treat a null pointer as null text
  // and not read from it.
  ComString null, empty(""), nullChar(static_cast<const char*>(nullptr));
  EXPECT_TRUE(null.isNull());
  EXPECT_TRUE(nullChar.isNull());
  EXPECT_FALSE(empty.isNull());
  EXPECT_NE(null, empty);
  EXPECT_EQ(null.str(), "");
  EXPECT_EQ(Variant(null).describe(), "null");
  EXPECT_EQ(Variant(empty).describe(), "\"\"");
}

// A number that does not fit gives an overflow error and is not cut off: 1 << 40 is refused for 32
// bits. Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. True becomes -1, an empty
// variant 0, and text must be a number in full, so "4x" is a type mismatch.
TEST(Variant, ConvertsWhereTheValueFits) {
  struct Case {
    Variant in;
    HRESULT hr32;
    std::int32_t i32;
  } cases[] = {
      {Variant(std::int16_t{-7}), S_OK, -7},
      {Variant(std::int64_t{1} << 40), DISP_E_OVERFLOW, 0},
      {Variant(2.5), S_OK, 2},  // half to even
      {Variant(3.5f), S_OK, 4},
      {Variant(true), S_OK, -1},
      {Variant("42"), S_OK, 42},
      {Variant("4x"), DISP_E_TYPEMISMATCH, 0},
      {Variant(), S_OK, 0},
      {Variant(ByteArray{1, 2}), DISP_E_TYPEMISMATCH, 0},
      {Variant(1e300), DISP_E_OVERFLOW, 0},
  };
  for (const auto& c : cases) {
    std::int32_t v = 0;
    EXPECT_EQ(c.in.toInt32(&v), c.hr32) << c.in.describe();
    // After a failure only the result code is compared; what the output then holds is left open.
    if (succeeded(c.hr32)) {
      EXPECT_EQ(v, c.i32) << c.in.describe();
    }
  }
  ComString s;
  EXPECT_EQ(Variant(0.1).toString(&s), S_OK);
  EXPECT_EQ(s.str(), "0.1");
  EXPECT_EQ(Variant(false).toString(&s), S_OK);
  EXPECT_EQ(s.str(), "False");
  bool b = false;
  EXPECT_EQ(Variant("True").toBool(&b), S_OK);
  EXPECT_TRUE(b);
}

TEST(Wire, VariantsRoundTripAndBadInputIsRejected) {
  std::vector<Variant> values = {Variant(),
                                 Variant(true),
                                 Variant(std::int16_t{-2}),
                                 Variant(-5),
                                 Variant(std::int64_t{-1} << 50),
                                 Variant(1.5f),
                                 Variant(-0.25),
                                 Variant(Date{45000.5}),
                                 Variant(ComString()),
                                 Variant("héllo"),
                                 Variant(ByteArray{0, 255}),
                                 Variant(VariantArray{Variant(1), Variant("x")})};
  wire::Writer w;
  for (const auto& v : values) ASSERT_EQ(w.variant(v), S_OK);
  wire::Reader r(w.data());
  for (const auto& v : values) {
    Variant back;
    ASSERT_TRUE(r.variant(&back));
    EXPECT_EQ(back, v) << v.describe();
  }
  // Reaching the end exactly shows that the reader took as many bytes as the writer produced,
  // value by value.
  EXPECT_TRUE(r.atEnd());
  // Every truncation fails cleanly.
  for (std::size_t n = 0; n < w.data().size(); ++n) {
    // Each prefix is read until a value fails. A cut between two values also has to end with ok()
    // false, because the next read then finds no type byte.
    wire::Reader t(std::string_view(w.data()).substr(0, n));
    Variant v;
    while (t.variant(&v)) {
    }
    EXPECT_FALSE(t.ok());
  }
  wire::Writer obj;
  std::atomic<int> destroyed = 0;
  auto both = make<Both>(&destroyed);
  // An object pointer means nothing in another process, so the writer refuses it with an error and
  // does not write an address.
  EXPECT_EQ(obj.variant(Variant(ComPtr<IUnknown>(both->unknown()))), DISP_E_TYPEMISMATCH);
  // Builds 20 arrays nested in one another. It starts with 20 type bytes and puts a four-byte
  // count of 1 behind each: the first goes in at 1, the second at 6, and so on in steps of 5. With
  // the closing empty value that makes 101 bytes. The reader must limit the depth, or a short
  // message could exhaust the stack.
  std::string deep(20, static_cast<char>(VarType::kArray));
  for (int i = 0; i < 20; ++i)
    deep.insert(static_cast<std::size_t>(i) * 5 + 1, std::string("\1\0\0\0", 4));
  deep.push_back(static_cast<char>(VarType::kEmpty));  // well formed, but 20 levels deep
  wire::Reader d(deep);
  Variant v;
  EXPECT_FALSE(d.variant(&v));
}

// A minimal dispatch object that leaves name lookup and argument checks to its table. "Twice"
// takes exactly one argument, as its entry states, so its function may read a[0] without checking.
// "Value" is a property that keeps its number in the object.
class Calc final : public Object<IDispatch> {
 public:
  HRESULT GetIDsOfNames(const std::string& n, DispId* id) override { return table_.find(n, id); }
  HRESULT Invoke(DispId id, InvokeKind k, Args a, Variant* r) override {
    return table_.invoke(id, k, a, r);
  }

 private:
  std::int32_t value_ = 0;
  DispatchTable table_{
      {1, "Twice",
       [](Args a, Variant* r) {
         std::int32_t x;
         // The conversion error goes back to the caller unchanged, which is why the text "x" gives
         // a type mismatch below.
         if (HRESULT hr = a[0].toInt32(&x); failed(hr)) return hr;
         *r = Variant(2 * x);
         return S_OK;
       },
       1},
      {2, "Value",
       [this](Args a, Variant* r) {
         // One function serves both directions: with a result pointer it is a read, without one a
         // write that takes its first argument. The entry therefore sets no fixed argument count
         // (-1).
         if (r) return *r = Variant(value_), S_OK;
         return a[0].toInt32(&value_);
       },
       -1, true},
  };
};

TEST(Dispatch, FindsNamesAndChecksCalls) {
  auto calc = make<Calc>();
  Variant r;
  Variant arg(21);
  // The name is registered as "Twice"; lookup by name ignores case.
  EXPECT_EQ(invokeByName(calc.get(), "twice", Args(&arg, 1), &r), S_OK);
  EXPECT_EQ(r, Variant(42));
  DispId id = 0;
  EXPECT_EQ(calc->GetIDsOfNames("Nope", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(calc->Invoke(9, InvokeKind::kMethod, {}, &r), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(calc->Invoke(1, InvokeKind::kMethod, {}, &r), DISP_E_BADPARAMCOUNT);
  Variant text("x");
  EXPECT_EQ(calc->Invoke(1, InvokeKind::kMethod, Args(&text, 1), &r), DISP_E_TYPEMISMATCH);
  Variant seven(7);
  EXPECT_EQ(calc->Invoke(2, InvokeKind::kPropertyPut, Args(&seven, 1), nullptr), S_OK);
  EXPECT_EQ(calc->Invoke(2, InvokeKind::kPropertyGet, {}, &r), S_OK);
  EXPECT_EQ(r, Variant(7));
  // Id 1 exists, but as a method. Assigning to it is answered as if there were no such member.
  EXPECT_EQ(calc->Invoke(1, InvokeKind::kPropertyPut, Args(&seven, 1), nullptr),
            DISP_E_MEMBERNOTFOUND);
}

TEST(ConnectionPoint, SingleAndMultiSink) {
  // The second argument limits the number of sinks; with 1, the next Advise is refused. Without
  // it, as in the line below, several sinks can connect.
  auto single = ConnectionPoint::create(kStandInEvents, 1);
  auto multi = ConnectionPoint::create(kStandInEvents);
  auto a = make<RecordingSink>(), b = make<RecordingSink>();
  std::uint32_t ca = 0, cb = 0;
  EXPECT_EQ(single->Advise(a->unknown(), &ca), S_OK);
  EXPECT_EQ(single->Advise(b->unknown(), &cb), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(multi->Advise(a->unknown(), &ca), S_OK);
  EXPECT_EQ(multi->Advise(b->unknown(), &cb), S_OK);
  EXPECT_NE(ca, cb);
  Variant one(1);
  // Returns how many sinks were called, here both.
  EXPECT_EQ(multi->fire(5, Args(&one, 1)), 2);
  EXPECT_EQ(multi->Unadvise(ca), S_OK);
  // A cookie is good for one Unadvise; the second attempt must fail and must not hit the other
  // sink.
  EXPECT_EQ(multi->Unadvise(ca), CONNECT_E_NOCONNECTION);
  multi->fire(6, {});
  ASSERT_EQ(a->events.size(), 1u);
  // Event 5 went to both sinks and event 6 only to b, since a had left: one event against two.
  ASSERT_EQ(b->events.size(), 2u);
  EXPECT_EQ(b->events[1].id, 6);
  std::atomic<int> destroyed = 0;
  auto noDispatch = make<Both>(&destroyed);  // has IDispatch through ISecond: accepted
  EXPECT_EQ(multi->Advise(noDispatch->unknown(), &ca), S_OK);
  auto stream = createMemoryStream();
  // A sink has to answer to IDispatch, as that is how events are delivered. A stream does not, so
  // it is refused when it connects and not at the first event.
  EXPECT_EQ(multi->Advise(stream.get(), &ca), CONNECT_E_CANNOTCONNECT);
}

TEST(MemoryStream, ReadsWritesSeeksAndSizes) {
  auto s = createMemoryStream();
  std::uint32_t n = 0;
  EXPECT_EQ(s->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(n, 11u);
  std::uint64_t pos = 0;
  // Five back from the end of 11 bytes is position 6, the start of "world".
  EXPECT_EQ(s->Seek(-5, SeekOrigin::kEnd, &pos), S_OK);
  EXPECT_EQ(pos, 6u);
  char buf[16] = {};
  // Asks for 16 bytes where 5 are left: a short read is reported as S_FALSE with the true count in
  // n, not as an error.
  EXPECT_EQ(s->Read(buf, 16, &n), S_FALSE);
  EXPECT_EQ(std::string(buf, n), "world");
  EXPECT_EQ(s->Seek(-1, SeekOrigin::kBegin, &pos), E_INVALIDARG);
  EXPECT_EQ(s->SetSize(5), S_OK);
  std::string all;
  EXPECT_EQ(readAll(s.get(), &all), S_OK);
  EXPECT_EQ(all, "hello");
  // The stream is 5 bytes long, so this moves to 7. The one byte written there makes the length 8,
  // with zeros at positions 5 and 6.
  EXPECT_EQ(s->Seek(2, SeekOrigin::kEnd, nullptr), S_OK);  // writing past the end zero-fills
  EXPECT_EQ(s->Write("!", 1, nullptr), S_OK);
  EXPECT_EQ(readAll(s.get(), &all), S_OK);
  EXPECT_EQ(all, std::string("hello\0\0!", 8));
}

TEST(ErrorInfo, IsPerThreadAndTakenOnce) {
  // fail() stores the source and text for this thread and hands its code back, so it can stand in
  // a return statement.
  EXPECT_EQ(fail(E_INVALIDARG, "Here", "bad"), E_INVALIDARG);
  std::thread([] { EXPECT_FALSE(takeErrorInfo()); }).join();
  auto info = takeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->source, "Here");
  EXPECT_EQ(info->description, "bad");
  // Taking the information also clears it, so an old message cannot be mistaken for the cause of a
  // later failure.
  EXPECT_FALSE(takeErrorInfo());
  EXPECT_EQ(resultName(DISP_E_MEMBERNOTFOUND), "DISP_E_MEMBERNOTFOUND");
}

class RegistryTest : public ComEnvironment {};

TEST_F(RegistryTest, MergesEntriesAndUnregistersPerKind) {
  ClassEntry lib;
  lib.clsid = kStandIn;
  lib.progId = "Qavix.StandIn.1";
  lib.versionIndependentProgId = "Qavix.StandIn";
  lib.library = "/x/lib.so";
  ASSERT_EQ(registerClasses(std::span(&lib, 1)), S_OK);
  ClassEntry server;
  server.clsid = kStandIn;
  server.server = "/x/server\n[{00000000-0000-0000-0000-000000000001}]";  // cannot forge a section
  // The second entry fills in only the server. Registering merges by class, so the library written
  // before must survive.
  ASSERT_EQ(registerClasses(std::span(&server, 1)), S_OK);
  std::vector<ClassEntry> all;
  ASSERT_TRUE(Registry::load(Registry::defaultPath(), &all, nullptr));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].library, "/x/lib.so");
  // The line break has become a blank, which keeps the whole value on one line of the file;
  // otherwise the rest would be read as the head of a new section.
  EXPECT_EQ(all[0].server, "/x/server [{00000000-0000-0000-0000-000000000001}]");
  Guid id;
  // Matches the version-independent name, again without regard to case.
  EXPECT_EQ(clsidFromString("qavix.standin", &id), S_OK);
  EXPECT_EQ(id, kStandIn);
  EXPECT_EQ(clsidFromString("Qavix.Nothing", &id), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(unregisterLibraryClasses(std::span(&kStandIn, 1)), S_OK);
  auto e = Registry::find(kStandIn);
  ASSERT_TRUE(e);
  // Only the library part is removed, and the entry stays because the server still needs it. Once
  // that goes too, nothing is left and the class disappears.
  EXPECT_EQ(e->library, "");
  EXPECT_EQ(unregisterServerClasses(std::span(&kStandIn, 1)), S_OK);
  EXPECT_FALSE(Registry::find(kStandIn));
}

TEST_F(RegistryTest, AFileOthersCouldHaveWrittenIsRefused) {
  ClassEntry lib;
  lib.clsid = kStandIn;
  lib.progId = "Qavix.StandIn.1";
  lib.library = "/x/lib.so";
  ASSERT_EQ(registerClasses(std::span(&lib, 1)), S_OK);
  const std::string path = Registry::defaultPath();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 022 masks the write bits of group and others.
  EXPECT_EQ(st.st_mode & 022, 0u);  // the writer makes it the user's alone
  std::vector<ClassEntry> all;
  ASSERT_TRUE(Registry::load(path, &all, nullptr));
  // 0666 lets everyone write, 0620 only the group; either is enough to refuse the file, as its
  // entries decide which code gets loaded and started.
  for (mode_t mode : {0666, 0620}) {
    ::chmod(path.c_str(), mode);
    std::string error;
    EXPECT_FALSE(Registry::load(path, &all, &error)) << mode;
    EXPECT_NE(error.find("no one else may write"), std::string::npos) << error;
    // A refused file counts as having no entries, so activation finds no class in it.
    EXPECT_FALSE(Registry::find(kStandIn));
  }
  ::chmod(path.c_str(), 0600);
  if (::geteuid() == 0) {  // only root can hand the file to another user
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(Registry::load(path, &all, nullptr));
    // The file has to go back to its owner, or the last check of this test would fail for root.
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  }
  EXPECT_TRUE(Registry::find(kStandIn));
}

TEST_F(RegistryTest, SkipsMalformedLinesAndKeepsUnknownKeys) {
  // "Library=/no" stands under a head that is no identifier and must not end up in any class. The
  // valid section has blanks around its key and value, which are to be trimmed.
  std::ofstream(Registry::defaultPath())
      << "garbage\nKey=before any section\n[not a guid]\nLibrary=/no\n"
         "[{0515DF5C-9E60-4CC8-8DE2-FA78B5B8D428}]\nLibrary = /lib.so \n"
         "Extra=kept\n";
  ClassEntry touch;
  touch.clsid = kStandIn;
  touch.name = "StandIn";
  // Registering reads the file, merges the new name and writes everything back, so a key this code
  // does not know has to survive the rewrite.
  ASSERT_EQ(registerClasses(std::span(&touch, 1)), S_OK);
  auto e = Registry::find(kStandIn);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->library, "/lib.so");
  EXPECT_EQ(e->other["Extra"], "kept");
}

TEST_F(RegistryTest, UnregisteredClassesAndBrokenLibrariesFailWithErrorInfo) {
  ComPtr<IDispatch> obj;
  EXPECT_EQ(createInstance(kStandIn, &obj, kInProcess), REGDB_E_CLASSNOTREG);
  // This also clears the information, so the text checked further down can only come from the
  // library that failed to load.
  EXPECT_TRUE(takeErrorInfo());
  ClassEntry broken;
  broken.clsid = kStandIn;
  broken.library = dir_ + "/missing.so";
  ASSERT_EQ(registerClasses(std::span(&broken, 1)), S_OK);
  // The class is found this time but its file is missing, so the result differs from that of an
  // unknown class.
  EXPECT_EQ(createInstance(kStandIn, &obj, kInProcess), CO_E_SERVER_EXEC_FAILURE);
  auto info = takeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_NE(info->description.find("cannot load"), std::string::npos) << info->description;
}

TEST_F(RegistryTest, LocalClassObjectsComeFirstAndCanBeRevoked) {
  auto cookie = registerClassObject(kStandIn, ComPtr<IClassFactory>(new ClassFactory([] {
                                      return ComPtr<IUnknown>(make<Calc>()->unknown());
                                    })));
  ComPtr<IDispatch> obj;
  // The registry holds no entry for this class, so success here can only come from the factory
  // registered above.
  ASSERT_EQ(createInstance(kStandIn, &obj), S_OK);
  Variant arg(2), r;
  EXPECT_EQ(invokeByName(obj.get(), "Twice", Args(&arg, 1), &r), S_OK);
  EXPECT_EQ(r, Variant(4));
  revokeClassObject(cookie);
  // The context is limited to this process, so the search ends here and does not go on to look for
  // a server program.
  EXPECT_EQ(createInstance(kStandIn, &obj, kInProcess), REGDB_E_CLASSNOTREG);
}

// ---- the stand-in library through the registry and dlopen ----

class StandInTest : public ComEnvironment {
 protected:
  // Lets the library register itself in the registry file, so that create() takes the full route:
  // name to class, class to library, library to factory.
  void SetUp() override {
    ComEnvironment::SetUp();
    registerStandInLibrary();
  }
  ComPtr<IDispatch> create() {
    Guid clsid;
    EXPECT_EQ(clsidFromString("Qavix.StandIn", &clsid), S_OK);
    ComPtr<IDispatch> obj;
    EXPECT_EQ(createInstance(clsid, &obj, kInProcess), S_OK);
    return obj;
  }
  Variant call(const ComPtr<IDispatch>& obj, const std::string& name,
               std::vector<Variant> args = {}) {
    Variant r;
    EXPECT_EQ(invokeByName(obj.get(), name, args, &r), S_OK) << name;
    return r;
  }
  // As a member of the fixture the loop exists before the first object is created and outlives the
  // objects a test body holds.
  EpollEventLoop loop_;
};

TEST_F(StandInTest, WorksThroughTheRegistryWithEventsAndErrors) {
  auto entry = Registry::find(kStandIn);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->library.find('/'), 0u);  // the library wrote its own absolute path
  auto obj = create();
  ASSERT_TRUE(obj);
  EXPECT_EQ(call(obj, "Add", {Variant(2), Variant(40)}), Variant(42));
  EXPECT_EQ(call(obj, "Name"), Variant(ComString()));
  Variant empty("");
  // The name was null before; setting it to empty text must read back as empty, which shows that
  // the two stay distinct through dispatch.
  EXPECT_EQ(obj->Invoke(6, InvokeKind::kPropertyPut, Args(&empty, 1), nullptr), S_OK);
  EXPECT_EQ(call(obj, "Name"), Variant(""));
  auto sink = make<RecordingSink>();
  ASSERT_NE(adviseSink(obj, sink->unknown()), 0u);
  call(obj, "Fire", {Variant(3)});
  // Fire(3) sends three numbered events and a closing text, four in all. They arrive within the
  // call, as nothing pumps the loop in between.
  ASSERT_EQ(sink->events.size(), 4u);
  EXPECT_EQ(sink->events[2].args[0], Variant(3));
  EXPECT_EQ(sink->events[3].args[0], Variant("fired 3"));
  Variant text("boom");
  EXPECT_EQ(invokeByName(obj.get(), "Fail", Args(&text, 1), nullptr), E_FAIL);
  auto info = takeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->source, "StandIn");
  EXPECT_EQ(info->description, "boom");
}

TEST_F(StandInTest, EventsFromAWorkerArriveOnTheOwnersLoopInOrder) {
  auto obj = create();
  auto sink = make<RecordingSink>();
  ASSERT_NE(adviseSink(obj, sink->unknown()), 0u);
  call(obj, "FireFromWorker", {Variant(200)});
  // The worker's events run only while this thread pumps its loop; simply waiting here would block
  // both sides.
  ASSERT_TRUE(loop_.pumpUntil([&] { return sink->events.size() == 200; }, 10s));
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(sink->events[i].args[0], Variant(i + 1));
    // The sink notes the thread of each call. It has to be the owner's, although a worker raised
    // the event.
    EXPECT_EQ(sink->events[i].thread, std::this_thread::get_id());
  }
  call(obj, "StopWorker");
}

TEST_F(StandInTest, TeardownWhileTheWorkerWaitsInASinkCallNeitherHangsNorCallsFreedSinks) {
  // Repeated because the worker may be at a different point each time the object is released.
  for (int round = 0; round < 20; ++round) {
    auto obj = create();
    auto sink = make<RecordingSink>();
    ASSERT_NE(adviseSink(obj, sink->unknown()), 0u);
    // Far more events than will be delivered, so the worker is still sending when the object goes
    // away.
    call(obj, "FireFromWorker", {Variant(1'000'000)});
    ASSERT_TRUE(loop_.pumpUntil([&] { return sink->events.size() >= 3; }, 10s));
    // The worker is now waiting for this thread; releasing the object cancels and joins it.
    obj.reset();
    // The test still holds the sink, so its count can be read after the object is gone. Draining
    // the loop must not change it, even if calls were already queued.
    std::size_t seen = sink->events.size();
    while (loop_.pump(Duration::zero()) > 0) {
    }  // stale posted calls must do nothing
    EXPECT_EQ(sink->events.size(), seen);
  }
}

// A server and its client on one thread: the client's call pumps the loop the server runs on.
TEST_F(RegistryTest, ServerStartedForAutomationQuitsUnusedOrAfterTheLastRelease) {
  auto factory = ComPtr<IClassFactory>(
      new ClassFactory([] { return ComPtr<IUnknown>(make<Calc>()->unknown()); }));
  {
    // The manual clock makes the 30 seconds pass without waiting. The block ends the first server
    // and its loop before a second one offers the same class.
    ManualClock clock;
    EpollEventLoop loop(clock);
    ComServer server(loop);
    server.offer(kStandIn, factory);
    server.quitWhenUnused(30s);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    // One second past the grace time, with no object ever created, so the timer is due as soon as
    // the loop runs.
    clock.advance(31s);
    loop.run();  // returns through the grace timer's quit
  }
  ManualClock clock;
  EpollEventLoop loop(clock);
  ComServer server(loop);
  server.offer(kStandIn, factory);
  server.quitWhenUnused(30s);
  bool quit = false;
  server.setOnLastRelease([&] { quit = true; });
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  ComPtr<IDispatch> obj;
  // Client and server share this thread. The call can return only because waiting for the answer
  // pumps the loop that also serves the request.
  ASSERT_EQ(createRemoteInstance(kStandIn, IDispatch::kIid, obj.putVoid()), S_OK);
  Variant arg(5), r;
  EXPECT_EQ(invokeByName(obj.get(), "Twice", Args(&arg, 1), &r), S_OK);
  EXPECT_EQ(r, Variant(10));
  EXPECT_EQ(server.objectCount(), 1u);
  clock.advance(31s);
  while (loop.pump(Duration::zero()) > 0) {
  }
  // The grace time has passed, but an object is in use, so the server has to stay.
  EXPECT_FALSE(quit);
  obj.reset();
  // The release reaches the server as a message, so the loop must be pumped before the object is
  // dropped and the callback runs.
  ASSERT_TRUE(loop.pumpUntil([&] { return quit; }, 10s));
  EXPECT_EQ(server.objectCount(), 0u);
}

TEST(SinkProxy, CallsFromManyWorkersRunOnTheOwnerAndFailAfterCancel) {
  EpollEventLoop loop;
  auto sink = make<RecordingSink>();
  auto proxy = SinkProxy<IDispatch>::create(loop, ComPtr<IDispatch>(sink.get()));
  std::atomic<int> ok = 0, disconnected = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    // Each call blocks its worker until the owner has run it, so the three threads advance only as
    // fast as the loop below is pumped.
    workers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        HRESULT hr =
            proxy->call([](IDispatch& s) { return s.Invoke(1, InvokeKind::kMethod, {}, nullptr); });
        (hr == S_OK ? ok : disconnected)++;
      }
    });
  }
  ASSERT_TRUE(loop.pumpUntil([&] { return sink->events.size() >= 150; }, 10s));
  // Must come before the joins: from here on nobody pumps the loop, and a worker still waiting for
  // its answer would block join() for good.
  proxy->cancel();  // the workers' remaining calls fail at once
  for (auto& w : workers) w.join();
  // Each of the 3 * 100 calls ends in one of two ways, run or disconnected; none is lost or
  // counted twice.
  EXPECT_EQ(ok + disconnected, 300);
  EXPECT_GE(ok, 150);
  for (const auto& e : sink->events) EXPECT_EQ(e.thread, std::this_thread::get_id());
  EXPECT_EQ(proxy->call([](IDispatch&) { return S_OK; }), RPC_E_DISCONNECTED);
  EXPECT_FALSE(proxy->post([](IDispatch&) { return S_OK; }));
  while (loop.pump(Duration::zero()) > 0) {
  }
  // As many events as successes: no call ran and was then reported as disconnected, and the
  // drained loop added none.
  EXPECT_EQ(static_cast<int>(sink->events.size()), ok.load());
}

// Calls queued while the owner is busy run in the order made, one-way ones and waiting ones
// alike, and the whole burst takes one task of the owner's loop (one wake-up).
TEST(SinkProxy, ABurstOfCallsRunsInOrderInOneTask) {
  EpollEventLoop loop;
  auto sink = make<RecordingSink>();
  auto proxy = SinkProxy<IDispatch>::create(loop, ComPtr<IDispatch>(sink.get()));
  std::vector<int> ran;  // owner thread only
  // The first promise tells the owner that all 300 calls are queued. The second holds the worker
  // back, so that its waiting call cannot slip into the first pump.
  std::promise<void> posted, go;
  HRESULT waited = E_FAIL;
  std::thread worker([&] {
    for (int i = 0; i < 300; ++i)
      proxy->postBounded([&ran, i](IDispatch&) { return ran.push_back(i), S_OK; }, 1000);
    posted.set_value();
    go.get_future().wait();
    waited = proxy->call([&ran](IDispatch&) { return ran.push_back(-1), S_FALSE; });
  });
  posted.get_future().wait();  // the owner is busy: nothing runs meanwhile
  std::vector<int> expected;
  for (int i = 0; i < 300; ++i) expected.push_back(i);
  // pump() returns the number of tasks it ran: one for 300 calls, in the order in which they were
  // posted.
  EXPECT_EQ(loop.pump(Duration::zero()), 1);
  EXPECT_EQ(ran, expected);
  go.set_value();
  // 301 is the 300 posted calls and the one the worker waits for.
  ASSERT_TRUE(loop.pumpUntil([&] { return ran.size() == 301; }, 10s));
  // The worker writes "waited" after its call returns, so the join must come before that value is
  // read. The S_FALSE shows that the function's own result comes back.
  worker.join();
  expected.push_back(-1);
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(waited, S_FALSE);
}

// A call that cancels the proxy (a host that lets go inside an event) ends its batch: the calls
// queued behind it never run.
TEST(SinkProxy, CancelInsideABatchDropsTheRest) {
  EpollEventLoop loop;
  auto sink = make<RecordingSink>();
  auto proxy = SinkProxy<IDispatch>::create(loop, ComPtr<IDispatch>(sink.get()));
  std::vector<int> ran;
  // A shared counter that tells whether a queued call still exists: the third call holds a copy,
  // so the count drops back to 1 only when that call has been destroyed.
  auto held = std::make_shared<int>(0);
  proxy->post([&](IDispatch&) { return ran.push_back(1), S_OK; });
  // Cancels from inside a running call, on the owner's thread, while the third call is already
  // queued in the same batch. The cancel must neither wait for the batch it is part of nor let the
  // rest run.
  proxy->post([&](IDispatch&) { return ran.push_back(2), proxy->cancel(), S_OK; });
  proxy->post([&, held](IDispatch&) { return ran.push_back(3), S_OK; });
  while (loop.pump(Duration::zero()) > 0) {
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(held.use_count(), 1) << "the dropped call released what it held";
  // After a cancel, post() refuses new calls and says so with false, so a caller can tell that its
  // call will not run.
  EXPECT_FALSE(proxy->post([&](IDispatch&) { return ran.push_back(4), S_OK; }));
}

}  // namespace
}  // namespace platform::com
