// Halvex as a host sees it: loaded with dlopen, each export reaching the stand-in client object's
// slot with its arguments, the failure values before a client exists, the report of a failed
// start, TearDown cycles, and the rules of result texts.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bridge/testing/orvane/orvane_standin.h"
#include "platform/testing/support/temp_dir.h"

namespace {

using orvane_standin::Call;
using orvane_standin::Recorder;
using orvane_standin::Reply;
using I32 = std::int32_t;
using Text = const char*;

constexpr const char* kClassLine = "[{9F5B9722-E3DE-3B14-A974-977E021C215C}]\n";

// 17 significant digits are enough to tell any two doubles apart, while short values stay short:
// 1.25 gives "1.25" and 1e6 gives "1000000".
std::string Show(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}
std::string Show(I32 v) { return std::to_string(v); }
// The quotes keep an empty text ('') apart from a null result, which would otherwise look alike in
// a failure message.
std::string Show(const char* v) { return v ? "'" + std::string(v) + "'" : "null-pointer"; }

// Gives each test a newly loaded library, a reset recorder and a captured standard error. No
// client exists after SetUp, because the library creates it on the first forwarding call; a test
// can therefore still change the registry or the creation result.
class HalvexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteRegistry(true);
    ::setenv("QAVIX_COM_REGISTRY", registry_.c_str(), 1);
    // A fresh copy per test: every test starts with a freshly loaded library.
    std::filesystem::copy_file(HALVEX_LIBRARY, dir_ / "libhalvex.so");
    // The loader hands back the already loaded object for a file it knows, with its old static
    // state. A copy is a different file and so starts with gState and the setters' modes at their
    // initial values.
    lib_ = ::dlopen((dir_ / "libhalvex.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << ::dlerror();
    // Opened from the same path that the registry file names, so the recorder fetched here is the
    // one the client objects write to.
    standin_ = ::dlopen(ORVANE_STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(standin_, nullptr) << ::dlerror();
    rec_ = reinterpret_cast<orvane_standin::RecorderFn>(
        ::dlsym(standin_, orvane_standin::kRecorderSymbol))();
    // Drops what an earlier test may have left in the recorder.
    rec_->Reset();
    // Pushes out pending text before descriptor 2 is redirected, so that it does not land in the
    // captured file.
    std::fflush(stderr);
    savedStderr_ = ::dup(2);
    const int fd = ::open(errFile_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  void TearDown() override {
    // Flushed while descriptor 2 still points to the file, so captured text does not reach the
    // real standard error.
    std::fflush(stderr);
    // A failed ASSERT in SetUp still leads here, possibly before the redirection; the check covers
    // that case.
    if (savedStderr_ >= 0) ::dup2(savedStderr_, 2), ::close(savedStderr_);
    if (lib_) ::dlclose(lib_);
    if (standin_) ::dlclose(standin_);
  }

  // Without the class the file still exists but holds just a comment, so the creation fails
  // because the class is unknown and not because the registry is missing.
  void WriteRegistry(bool withClass) {
    testing_support::WriteFile(
        registry_, withClass ? std::string(kClassLine) + "Library=" + ORVANE_STANDIN_LIBRARY + "\n"
                             : std::string("; no classes\n"));
  }
  // What went to standard error so far.
  std::string Errors() {
    std::fflush(stderr);
    // Returns everything since SetUp, not just the news since the last call; a test that needs the
    // difference must remember the earlier text.
    return testing_support::ReadFile(errFile_);
  }
  // Loads a further copy of the library under `name`: a new load with its own state.
  void Reload(const std::string& name) {
    // `name` must be new within the test, because copy_file fails when the target exists.
    std::filesystem::copy_file(HALVEX_LIBRARY, dir_ / (name + ".so"));
    lib_ = ::dlopen((dir_ / (name + ".so")).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << ::dlerror();
  }
  template <class F>
  F* Fn(const char* name) {
    void* p = ::dlsym(lib_, name);
    EXPECT_NE(p, nullptr) << name;
    // Nothing checks `F` against the real signature, so the caller must spell out the export's
    // exact parameter and result types.
    return reinterpret_cast<F*>(p);
  }
  // Calls the export `name` with `args` and renders its result.
  template <class R, class... A>
  std::string Do(const char* name, A... args) {
    // Callers list the parameter types explicitly where it matters: a bare nullptr would otherwise
    // be deduced as its own type and not as a text pointer.
    return Show(Fn<R(A...)>(name)(args...));
  }

  // Must stay ahead of the three paths below, which are initialised from it in declaration order.
  testing_support::TempDir tmp_{"halvex"};
  std::filesystem::path dir_ = tmp_.path();
  std::string registry_ = tmp_ / "components.ini";
  std::string errFile_ = tmp_ / "stderr.txt";
  void* lib_ = nullptr;
  void* standin_ = nullptr;
  Recorder* rec_ = nullptr;
  // -1 means that standard error has not been redirected.
  int savedStderr_ = -1;
};

// One line of the export table: the call to make, what the client must have received, what it
// answers, and what the host must get back.
struct Row {
  // Number under which the recorder files the call and looks up its reply.
  int slot;
  std::function<std::string(HalvexTest&)> call;
  std::vector<std::string> args;  // as the client received them
  std::string preset;             // the out value handed to the client
  Reply reply;
  std::string result;  // the export's result
};

// The leading fields are the result code and whether the client writes its out value at all; then
// come the integer, number and text to write. These three helpers build successful replies that do
// write.
Reply Int(I32 v) { return Reply{0, true, v, 0, {}}; }
Reply Num(double v) { return Reply{0, true, 0, v, {}}; }
Reply Str(const char* v) { return Reply{0, true, 0, 0, platform::com::ComString(v)}; }

// Lets the table hold exports of different signatures as one function type. The cast is valid
// because the rows run in tests of this fixture, and it is needed because a derived class may
// reach the protected Do only through its own type.
class HalvexExports : public HalvexTest {
 public:
  template <class R, class... A>
  static std::function<std::string(HalvexTest&)> Call(const char* name, A... args) {
    // Captures by copy, but a text argument is copied as a pointer, so the characters must outlive
    // the table; string literals do.
    return [=](HalvexTest& t) { return static_cast<HalvexExports&>(t).template Do<R>(name, args...); };
  }
};

// Distinct values for neighbouring arguments reveal a swapped order, and a distinct reply per slot
// reveals a wrong one. TearDown (slot 39) is left out because it would release the client that all
// rows share, and the two setters never reach the client.
TEST_F(HalvexExports, EachExportReachesItsSlotWithItsArgumentsInOrder) {
  using H = HalvexExports;
  const char* stamp = "20261213130507";
  // Used for Connected: the call reports failure yet writes 44, and the host must still see 44.
  Reply failingCall = Int(44);
  failingCall.hr = platform::com::E_FAIL;  // the result code is not examined
  const std::vector<Row> rows = {
      {7, H::Call<I32, Text, double, I32>("Ask", "EURUSD", 1.25, 100), {"'EURUSD'", "1.25", "100"}, "0", Int(7), "7"},
      {8, H::Call<I32, Text, double, I32, Text>("AskPlayback", "ES", 1.5, 3, stamp), {"'ES'", "1.5", "3", "'20261213130507'"}, "0", Int(8), "8"},
      {9, H::Call<double, Text, Text>("AvgEntryPrice", "acc", "ES"), {"'acc'", "'ES'"}, "0", Num(2.5), "2.5"},
      {10, H::Call<double, Text>("AvgFillPrice", "o1"), {"'o1'"}, "0", Num(3.25), "3.25"},
      {11, H::Call<I32, Text, double, I32>("Bid", nullptr, -0.5, -2), {"null", "-0.5", "-2"}, "0", Int(11), "11"},
      {12, H::Call<I32, Text, double, I32, Text>("BidPlayback", "", 0.125, 0, nullptr), {"''", "0.125", "0", "null"}, "0", Int(-12), "-12"},
      {13, H::Call<double, Text>("BuyingPower", "acc"), {"'acc'"}, "0", Num(1e6), "1000000"},
      {14, H::Call<double, Text>("CashValue", "acc"), {"'acc'"}, "0", Num(-12.75), "-12.75"},
      {15, H::Call<I32, Text, Text, Text, Text, I32, Text, double, double, Text, Text, Text, Text, Text>(
               "Command", "PLACE", "acc", "ES", "BUY", 2, "LIMIT", 101.5, 99.25, "DAY", "oco", "o1", "strat", nullptr),
       {"'PLACE'", "'acc'", "'ES'", "'BUY'", "2", "'LIMIT'", "101.5", "99.25", "'DAY'", "'oco'", "'o1'", "'strat'", "null"},
       "0", Int(15), "15"},
      {16, H::Call<I32, I32>("ConfirmOrders", 1), {"1"}, "0", Int(0), "0"},
      {17, H::Call<I32, I32>("Connected", 1), {"1"}, "0", failingCall, "44"},
      {18, H::Call<I32, Text>("Filled", "o1"), {"'o1'"}, "0", Int(5), "5"},
      {22, H::Call<I32, Text, double, I32>("Last", "ES", 4500.25, 7), {"'ES'", "4500.25", "7"}, "0", Int(22), "22"},
      {23, H::Call<I32, Text, double, I32, Text>("LastPlayback", "ES", 4500.5, 9, stamp), {"'ES'", "4500.5", "9", "'20261213130507'"}, "0", Int(23), "23"},
      {24, H::Call<double, Text, I32>("MarketData", "ES", 2), {"'ES'", "2"}, "0", Num(4500.5), "4500.5"},
      {25, H::Call<I32, Text, Text>("MarketPosition", "ES", "acc"), {"'ES'", "'acc'"}, "0", Int(-3), "-3"},
      {26, H::Call<char*>("NewOrderId"), {}, "null", Str("id42"), "'id42'"},
      {27, H::Call<char*, Text>("Orders", "strat"), {"'strat'"}, "null", Str("o1|o2"), "'o1|o2'"},
      {28, H::Call<char*, Text>("OrderStatus", "o1"), {"'o1'"}, "null", Str("Filled"), "'Filled'"},
      {29, H::Call<char*>("QueryInstrument"), {}, "null", Str("ES 12-26"), "'ES 12-26'"},
      {30, H::Call<double, Text>("RealizedPnL", "acc"), {"'acc'"}, "0", Num(17.5), "17.5"},
      {33, H::Call<I32, Text, I32>("SetUp", "host", 36973), {"'host'", "36973"}, "0", Int(0), "0"},
      {34, H::Call<char*, Text>("StopOrders", "s"), {"'s'"}, "null", Str("s1"), "'s1'"},
      {35, H::Call<I32, Text>("SubscribeMarketData", "ES"), {"'ES'"}, "0", Int(1), "1"},
      {36, H::Call<char*, Text>("Strategies", "acc"), {"'acc'"}, "null", Str(nullptr), "''"},
      {37, H::Call<I32, Text>("StrategyPosition", "A"), {"'A'"}, "0", Int(2), "2"},
      {38, H::Call<char*, Text>("TargetOrders", "A"), {"'A'"}, "null", Str(""), "''"},
      {40, H::Call<I32, Text>("UnsubscribeMarketData", "ES"), {"'ES'"}, "0", Int(1), "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("slot " + std::to_string(row.slot));
    // Makes calls[0] the call of this row.
    rec_->calls.clear();
    rec_->replies[row.slot] = row.reply;
    EXPECT_EQ(row.call(*this), row.result);
    // Fatal on purpose, since the checks below index the first call.
    ASSERT_EQ(rec_->calls.size(), 1u);
    EXPECT_EQ(rec_->calls[0].slot, row.slot);
    EXPECT_EQ(rec_->calls[0].args, row.args);
    // Shows that the client is handed a zeroed number or a null text and not a leftover of the
    // previous row.
    EXPECT_EQ(rec_->calls[0].preset, row.preset);
  }
  EXPECT_EQ(rec_->created, 1);  // one client for all calls
  EXPECT_EQ(Errors(), "");
}

// The replies carry 9 but are marked as not written, so a 9 in a result would be wrong. The
// integer result is 0 and not -1, because -1 stands for a call that never got to a client.
TEST_F(HalvexTest, AClientThatLeavesTheOutValueAloneGivesZeroOrAnEmptyText) {
  for (int slot : {7, 9, 26}) rec_->replies[slot] = Reply{platform::com::E_FAIL, false, 9, 9, {}};
  EXPECT_EQ((Do<I32, Text, double, I32>("Ask", "X", 1.0, 1)), "0");
  EXPECT_EQ((Do<double, Text, Text>("AvgEntryPrice", "a", "b")), "0");
  EXPECT_EQ(Do<char*>("NewOrderId"), "''");
}

TEST_F(HalvexTest, AClassThatIsNotRegisteredIsReportedOnceAndNeverTriedAgain) {
  // Early enough, since loading the library has not yet looked for the class.
  WriteRegistry(false);
  EXPECT_EQ((Do<I32, Text, double, I32>("Ask", "ES", 1.0, 1)), "-1");
  // 0x80040154 is the standard code for a class that is not registered.
  EXPECT_EQ(Errors(), "Error: Failed to initialize Orvane DLL Halvex.dll (0x80040154).\n");
  WriteRegistry(true);  // no second attempt, even now that the class is there
  // Covers each kind of failure value: -1, the 0 of Filled and MarketPosition, 0.0 shown as "0",
  // and the empty text.
  const std::vector<std::pair<std::function<std::string()>, std::string>> failures = {
      {[&] { return Do<I32, Text, double, I32, Text>("AskPlayback", "ES", 1.0, 1, "x"); }, "-1"},
      {[&] { return Do<I32, I32>("Connected", 1); }, "-1"},
      {[&] { return Do<I32, I32>("ConfirmOrders", 1); }, "-1"},
      {[&] { return Do<I32, Text, I32>("SetUp", "h", 1); }, "-1"},
      {[&] { return Do<I32, Text>("StrategyPosition", "A"); }, "-1"},
      {[&] { return Do<I32, Text>("SubscribeMarketData", "A"); }, "-1"},
      {[&] { return Do<I32, Text>("UnsubscribeMarketData", "A"); }, "-1"},
      {[&] { return Do<I32, Text>("Filled", "o1"); }, "0"},
      {[&] { return Do<I32, Text, Text>("MarketPosition", "ES", "acc"); }, "0"},
      {[&] { return Do<double, Text>("CashValue", "acc"); }, "0"},
      {[&] { return Do<double, Text, I32>("MarketData", "ES", 1); }, "0"},
      {[&] { return Do<char*, Text>("Orders", "acc"); }, "''"},
      {[&] { return Do<char*>("QueryInstrument"); }, "''"},
      {[&] { return Do<I32>("TearDown"); }, "-1"},  // no client to tear down
      {[&] { return Do<I32, Text, double, I32>("Last", "ES", 1.0, 1); }, "-1"},
  };
  // The order matters at the end: Last runs after TearDown and still gives -1, which shows that
  // TearDown does not reopen a failed start.
  for (const auto& [call, expected] : failures) EXPECT_EQ(call(), expected);
  // In allocation mode the empty text is still the caller's to free.
  EXPECT_EQ(Fn<I32(I32)>("SetAllocReturnString")(1), 1);
  // The failure text passes through the same allocation as a real result, so it must not be null
  // and must be freed.
  char* text = Fn<char*(Text)>("Orders")("acc");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  std::free(text);
  EXPECT_EQ(rec_->created, 0);
  EXPECT_TRUE(rec_->calls.empty());
  // Compares the whole captured text, so a second report from any call since the first would show
  // up.
  EXPECT_EQ(Errors(), "Error: Failed to initialize Orvane DLL Halvex.dll (0x80040154).\n");
}

// Covers the two failing outcomes of a creation: an error code, and success without an object.
TEST_F(HalvexTest, ACreationThatFailsOrGivesNoObjectIsReportedWithItsText) {
  struct Case {
    platform::com::HRESULT result;
    bool nothing;
    std::string line;
  };
  const Case cases[] = {
      {platform::com::E_OUTOFMEMORY, false, "Error: Failed to initialize Orvane DLL Halvex.dll (0x8007000e).\n"},
      {platform::com::S_OK, true, "Error: Unable to create client instance\n"},
  };
  int copy = 0;
  for (const Case& c : cases) {
    // Each case needs its own load, because a failed start is final and uses up the one report.
    Reload("copy" + std::to_string(++copy));
    // Also removes the creation settings of the previous case.
    rec_->Reset();
    rec_->creationResult = c.result;
    rec_->createNothing = c.nothing;
    // The capture file grows across the cases; cutting off this prefix leaves the lines of the
    // current one.
    const std::string before = Errors();
    // Must not count as a start: the state stays uninitialised, so the next call still makes its
    // attempt.
    EXPECT_EQ(Do<I32>("TearDown"), "0");  // before any forwarding call: nothing to do
    EXPECT_EQ((Do<I32, I32>("Connected", 1)), "-1");
    // The repeat must return the same value without adding a second line to the report.
    EXPECT_EQ((Do<I32, I32>("Connected", 1)), "-1");
    EXPECT_EQ(Errors().substr(before.size()), c.line);
    EXPECT_EQ(rec_->created, 0);
  }
}

// Follows the client through its life cycles by the counters: none created, one created and
// destroyed, a second one created and destroyed, then a creation that fails.
TEST_F(HalvexTest, TearDownReleasesTheClientAndTheNextCallMakesANewOne) {
  EXPECT_EQ(Do<I32>("TearDown"), "0");
  EXPECT_EQ(rec_->created, 0);
  // Slot 17 is Connected and slot 39 is TearDown; the 5 proves that TearDown returns the client's
  // out value.
  rec_->replies[17] = Int(0);
  rec_->replies[39] = Int(5);
  EXPECT_EQ((Do<I32, I32>("Connected", 1)), "0");
  EXPECT_EQ(Do<I32>("TearDown"), "5");
  EXPECT_EQ(rec_->calls.back().slot, 39);
  EXPECT_EQ(rec_->calls.back().preset, "0");
  EXPECT_EQ(rec_->destroyed, 1);
  EXPECT_EQ(Do<I32>("TearDown"), "0");  // again: nothing left to tear down
  // Still the one Connected and the one TearDown: the repeated TearDown did not reach a client.
  EXPECT_EQ(rec_->calls.size(), 2u);
  EXPECT_EQ((Do<I32, I32>("Connected", 1)), "0");
  EXPECT_EQ(rec_->created, 2);
  // After a successful start a later failure is not reported any more.
  EXPECT_EQ(Do<I32>("TearDown"), "5");
  // The state is uninitialised again, so the next call tries to create a client and fails. Nothing
  // is printed, because the first successful start switched the report off.
  rec_->creationResult = platform::com::REGDB_E_CLASSNOTREG;
  EXPECT_EQ((Do<I32, I32>("Connected", 1)), "-1");
  // -1 and not 0, since the failed attempt left the library in its failed state.
  EXPECT_EQ(Do<I32>("TearDown"), "-1");
  EXPECT_EQ(rec_->created, 2);
  EXPECT_EQ(rec_->destroyed, 2);
  EXPECT_EQ(Errors(), "");
}

TEST_F(HalvexTest, ResultTextsAreCutToTheMaximumLengthInTheSharedBuffer) {
  auto orders = Fn<char*(Text)>("Orders");
  auto setMax = Fn<I32(I32)>("SetMaxReturnStringLength");
  // Longer than the 65536 byte buffer, so the default limit has to cut it.
  const std::string longText(70000, 'x');
  rec_->replies[27] = Str(longText.c_str());
  char* first = orders("a");
  EXPECT_EQ(std::strlen(first), 65535u);  // the default length 65536 holds the terminator
  rec_->replies[27] = Str("xyz");
  char* second = orders("a");
  EXPECT_EQ(second, first);  // the same buffer, overwritten
  EXPECT_STREQ(second, "xyz");
  // Counts over the full buffer: 3 letters and 65533 zero bytes, although 65535 letters stood
  // there before.
  EXPECT_EQ(std::count(second, second + 65536, '\0'), 65536 - 3);  // the rest is cleared

  struct Case {
    I32 length;
    // Number of bytes of the long text that must survive, terminator not counted.
    std::size_t kept;
  };
  rec_->replies[27] = Str(longText.c_str());
  // 10 keeps 9 bytes; -1 and 100000 both end at the 65536 limit; 1 has room for the terminator
  // alone; 0 takes the separate branch that writes just a terminator.
  for (const Case& c : {Case{10, 9}, Case{-1, 65535}, Case{100000, 65535}, Case{1, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(setMax(c.length), c.length);
    char* text = orders("a");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), longText.substr(0, c.kept));
  }
  // The text is one byte longer than the limit, so both "J" and "K" must go: the tenth place
  // belongs to the terminator.
  setMax(10);
  rec_->replies[27] = Str("ABCDEFGHIJK");
  EXPECT_STREQ(orders("a"), "ABCDEFGHI");
  rec_->replies[27] = Str(nullptr);
  EXPECT_STREQ(orders("a"), "");  // a null result text counts as empty
}

// Holds two results at once to show that the second call leaves the first block alone, then
// switches back and expects the same shared pointer twice.
TEST_F(HalvexTest, InAllocationModeEachResultIsTheCallersOwnBlock) {
  auto orders = Fn<char*(Text)>("Orders");
  auto alloc = Fn<I32(I32)>("SetAllocReturnString");
  // Any nonzero flag counts as on and is reported as 1.
  EXPECT_EQ(alloc(5), 1);
  EXPECT_EQ(Fn<I32(I32)>("SetMaxReturnStringLength")(10), 10);
  rec_->replies[27] = Str("ABCDEFGHIJK");
  char* a = orders("a");
  rec_->replies[27] = Str("short");
  char* b = orders("b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_STREQ(a, "ABCDEFGHI");
  EXPECT_STREQ(b, "short");
  std::free(a);
  std::free(b);
  EXPECT_EQ(alloc(0), 0);
  char* shared = orders("c");
  EXPECT_EQ(orders("d"), shared);
}

// The dynamic symbol table of the library file: the defined global names, and whether its own
// calls bind inside it.
struct DynamicInfo {
  std::set<std::string> names;
  // True when the file asks the loader to look up the library's own references in the library
  // first.
  bool symbolic = false;
};

// Maps the file and walks its section headers, without loading the library. If the file cannot be
// opened or mapped the result is empty, which the calling test then reports as missing names.
DynamicInfo ReadDynamic(const std::string& path) {
  DynamicInfo info;
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0) return info;
  // The mapping stays valid after the descriptor is closed.
  void* map = ::mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return info;
  const auto* base = static_cast<const unsigned char*>(map);
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type == SHT_DYNSYM) {
      // For a symbol table, sh_link is the index of the section that holds its names.
      const char* strings = reinterpret_cast<const char*>(base + sh[sh[i].sh_link].sh_offset);
      const auto* sym = reinterpret_cast<const Elf64_Sym*>(base + sh[i].sh_offset);
      for (std::size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k) {
        const int bind = ELF64_ST_BIND(sym[k].st_info);
        // Undefined entries are imports from other libraries, and the reserved first entry is
        // undefined too, so both drop out. Local symbols are skipped because other modules cannot
        // bind to them.
        if (sym[k].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK))
          info.names.insert(strings + sym[k].st_name);
      }
    } else if (sh[i].sh_type == SHT_DYNAMIC) {
      const auto* dyn = reinterpret_cast<const Elf64_Dyn*>(base + sh[i].sh_offset);
      for (std::size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Dyn); ++k) {
        // A linker can record this request as a tag of its own or as a bit within DT_FLAGS, so
        // both forms count.
        if (dyn[k].d_tag == DT_SYMBOLIC) info.symbolic = true;
        if (dyn[k].d_tag == DT_FLAGS && (dyn[k].d_un.d_val & DF_SYMBOLIC)) info.symbolic = true;
      }
    }
  }
  ::munmap(map, st.st_size);
  return info;
}

// Comparing whole sets catches an extra visible symbol as well as a missing one. Binding inside
// matters because names such as Bid or TearDown are common: without it, the unload hook's call to
// TearDown could land in a function of the same name in the host.
TEST(HalvexLibrary, ExportsExactlyTheThirtyOneNamesAndBindsItsOwnCalls) {
  const std::set<std::string> expected = {
      "Ask", "AskPlayback", "AvgEntryPrice", "AvgFillPrice", "Bid", "BidPlayback", "BuyingPower",
      "CashValue", "Command", "ConfirmOrders", "Connected", "Filled", "Last", "LastPlayback",
      "MarketData", "MarketPosition", "NewOrderId", "Orders", "OrderStatus", "QueryInstrument",
      "RealizedPnL", "SetUp", "StopOrders", "SubscribeMarketData", "Strategies",
      "StrategyPosition", "TargetOrders", "TearDown", "UnsubscribeMarketData",
      "SetAllocReturnString", "SetMaxReturnStringLength"};
  // A set silently drops duplicates, so a name listed twice in place of another is caught here.
  ASSERT_EQ(expected.size(), 31u);
  const DynamicInfo info = ReadDynamic(HALVEX_LIBRARY);
  EXPECT_EQ(info.names, expected);
  EXPECT_TRUE(info.symbolic);
}

}  // namespace
