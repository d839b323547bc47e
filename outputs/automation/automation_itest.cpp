// The automation server as a separate process, driven from this test process and from qavix-com:
// `qavix --automation` started by a client (symbol list, history, Photon calls, its end when the
// last object goes, a client killed meanwhile) and `qavix replay --serve` delivering live bars to
// two client objects. Every record is read back field by field at its offsets here.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "outputs/com/qvx_com.h"
#include "outputs/com/qvx_test_support.h"
#include "platform/com/activation.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"

using namespace std::chrono_literals;

namespace qavix {
namespace {

using namespace platform::com;
using qvx_testing::Fields;
using qvx_testing::RecordingSink;
using qvx_testing::kBase;
using qvx_testing::Text;
using testing_support::WriteFile;

const std::string kQavix = std::string(QAVIX_BINARY_DIR) + "/program/qavix";
const std::string kQavixCom = std::string(QAVIX_BINARY_DIR) + "/tools/com/qavix-com";

// Each test gets its own home, component registry and socket folder through environment variables,
// which the programs it starts inherit. The test process is itself a client, so it reads the same
// variables when it creates objects.
class AutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);  // detached servers become our children
    ::setenv("QAVIX_COM_REGISTRY", (dir.path() / "components.ini").c_str(), 1);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qvx-XXXXXX";  // socket paths must stay short
    runDir = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", runDir.c_str(), 1);
    ::setenv("QAVIX_HOME", home.c_str(), 1);
    ::setenv("LANG", "C", 1);
    ::setenv("LC_ALL", "C", 1);
    // Without a display, `qavix --automation` takes the path that needs no window.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(v);
    // Tables A, B (ten rows) and C.
    std::string rows;
    // Each k is a minute offset from kBase. Row 6 becomes 106;106.5;105.5;106.25;6 after its time,
    // so a merged bar shows by its prices and volume which rows it holds.
    for (int k : {1, 2, 3, 6, 8, 12, 21, 26, 31, 33}) {
      rows += std::to_string(kBase + k) + ";" + std::to_string(100 + k) + ";" +
              std::to_string(100 + k) + ".5;" + std::to_string(99 + k) + ".5;" +
              std::to_string(100 + k) + ".25;" + std::to_string(k) + "\n";
    }
    WriteFile(dir.path() / "b.txt", rows);
    WriteFile(dir.path() / "one.txt", std::to_string(kBase) + ";1\n");
    // The tests address these tables by position: A is 0, B is 1 and C is 2.
    for (const auto& [file, table] : {std::pair{"one.txt", "A"}, {"b.txt", "B"}, {"one.txt", "C"}})
      ASSERT_EQ(Run(kQavix + " import " + (dir.path() / file).string() + " " + table), 0);
  }
  void TearDown() override {
    // Only programs made by Start are in this list; one that was already reaped must have been
    // erased from it, as its pid may belong to another process by now.
    for (pid_t pid : started) ::kill(pid, SIGKILL);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::filesystem::remove_all(runDir);
  }
  // Runs a shell command with its output discarded and returns its exit code, or -1 when it did
  // not exit normally, so a crash never compares equal to 0.
  static int Run(const std::string& command) {
    int st = std::system((command + " > /dev/null 2>&1").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // Starts a program; with `input` its standard input is a pipe whose write end is returned,
  // with `output` its standard output one whose read end is returned.
  pid_t Start(std::vector<std::string> argv, int* input = nullptr, int* output = nullptr) {
    int in[2], out[2];
    if ((input && ::pipe(in) != 0) || (output && ::pipe(out) != 0)) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child must close its copy of the write end too, or its standard input would never
      // reach its end when the test closes the other copy.
      if (input) {
        ::dup2(in[0], 0);
        ::close(in[0]);
        ::close(in[1]);
      }
      if (output) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
      } else if (std::FILE* null = std::fopen("/dev/null", "w")) {
        ::dup2(::fileno(null), 1);
      }
      // execv wants a null-terminated array of writable strings. The pointers refer to argv's own
      // strings, which live until the exec replaces the process.
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (input) {
      ::close(in[0]);
      *input = in[1];
    }
    // With the parent's copy of the write end closed, a read returns 0 once the program has ended,
    // instead of blocking.
    if (output) {
      ::close(out[1]);
      *output = out[0];
    }
    started.push_back(pid);
    return pid;
  }
  // Waits until a child of ours ends (started servers are reparented to us); its pid or 0.
  pid_t WaitForAChildToEnd() {
    pid_t ended = 0;
    // Keeps this process's loop running while it polls, so work due here still gets done. With no
    // child at all waitpid gives -1, which counts as not yet and leads to the time-out.
    loop.pumpUntil([&] { return (ended = ::waitpid(-1, nullptr, WNOHANG)) > 0; }, 20s);
    // A reaped pid must not be killed again in TearDown.
    std::erase(started, ended);
    return ended > 0 ? ended : 0;
  }
  ComPtr<IDispatch> Create(const Guid& clsid) {
    ComPtr<IDispatch> obj;
    // kLocalServer asks for a server in another process. EXPECT is used because ASSERT cannot
    // return a value; on failure the result is null and callers check it.
    EXPECT_EQ(createInstance(clsid, &obj, kLocalServer), S_OK);
    return obj;
  }
  // Connects a recording sink to the object. Call it before ConnectQVX: the object captures its
  // sinks there, and one advised later gets no events until the list is captured again.
  ComPtr<RecordingSink> Advise(const ComPtr<IDispatch>& obj) {
    auto sink = make<RecordingSink>();
    ComPtr<IConnectionPoint> point;
    std::uint32_t cookie = 0;
    // The null Guid is accepted as the object's own event interface.
    EXPECT_EQ(obj.query<IConnectionPointContainer>()->FindConnectionPoint(Guid{}, point.put()),
              S_OK);
    if (point) EXPECT_EQ(point->Advise(sink->unknown(), &cookie), S_OK);
    return sink;
  }
  static HRESULT Call(const ComPtr<IDispatch>& obj, const std::string& name,
                      std::vector<Variant> args = {}) {
    return invokeByName(obj.get(), name, args, nullptr);
  }

  testing_support::TempDir dir{"qvxauto"};
  std::string home = (dir.path() / "home").string();
  platform::EpollEventLoop loop;
  std::vector<pid_t> started;
  std::string runDir;
};

TEST_F(AutomationTest, StartedByAClientItServesSymbolsAndHistoryAndEndsWithTheLastObject) {
  // Writes the registry entries that let createInstance find and start the server program.
  ASSERT_EQ(Run(kQavix + " --regserver"), 0);
  {
    // This scope ends before the wait at the bottom, because the server stays up as long as a
    // client holds an object.
    ComPtr<IDispatch> obj = Create(kCLSID_QVXCom);
    ASSERT_TRUE(obj);
    auto sink = Advise(obj);
    EXPECT_EQ(Call(obj, "GetSymbID"), S_OK);
    EXPECT_TRUE(sink->events.empty());  // no sink list before ConnectQVX
    EXPECT_EQ(Call(obj, "ConnectQVX", {Variant("WL5-Symbols")}), S_OK);
    EXPECT_EQ(Call(obj, "GetSymbID"), S_OK);
    std::vector<std::string> texts;
    for (const auto& e : sink->events) texts.push_back(Text(e.arg));
    // "1" is the connection count sent by OnConnect. The brand WL5-Symbols makes GetSymbID send
    // END just before the last table, not after it.
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "A;0", "B;1", "END", "C;2"}));

    sink->events.clear();
    EXPECT_EQ(Call(obj, "GetHistByPeriod", {Variant(std::int32_t{1}), Variant(kBase * 60),
                                            Variant((kBase + 40) * 60), Variant(std::int32_t{5})}),
              S_OK);
    // The call returns only after its last event has been delivered, so the events can be checked
    // without waiting.
    ASSERT_EQ(sink->Ids(), (std::vector<DispId>{kOnHistStart, kOnHistQuote, kOnHistQuote,
                                                kOnHistQuote, kOnHistQuote, kOnHistEnd}));
    // The number counts all bars built, while the first and last are not sent: 6 bars give 4
    // quotes.
    EXPECT_EQ(Text(sink->events[0].arg), "B_6");
    // Bars 2..5 of (E - 5, E]: rows 6 and 8, row 12, row 21, row 26.
    struct Bar {
      std::int64_t start;
      double open, high, low, last;
      std::int32_t volume;
    };
    // The first bar merges rows 6 and 8: open from row 6, high and last from row 8, low from row
    // 6, volume 6 + 8 = 14. No row falls in (15, 20], so no bar starts at 15.
    const Bar want[] = {{5, 106, 108.5, 105.5, 108.25, 14},
                        {10, 112, 112.5, 111.5, 112.25, 12},
                        {20, 121, 121.5, 120.5, 121.25, 21},
                        {25, 126, 126.5, 125.5, 126.25, 26}};
    // Event 0 is the start event, so quote i is event 1 + i.
    for (int i = 0; i < 4; ++i) {
      const ByteArray* b = sink->events[1 + i].arg.bytes();
      ASSERT_TRUE(b);
      // The record is packed without padding: 4 + 2 * 8 + 4 * 8 + 4 = 56 bytes.
      ASSERT_EQ(b->size(), 56u);
      Fields f{*b};
      EXPECT_EQ(f.I32(0), 1);
      EXPECT_EQ(f.I64(4), (kBase + want[i].start) * 60);
      // A history bar carries the end of its period, five minutes after the start, and not the
      // time of its last row.
      EXPECT_EQ(f.I64(12), (kBase + want[i].start + 5) * 60);
      EXPECT_EQ(f.F64(20), want[i].open);
      EXPECT_EQ(f.F64(28), want[i].high);
      EXPECT_EQ(f.F64(36), want[i].low);
      EXPECT_EQ(f.F64(44), want[i].last);
      EXPECT_EQ(f.I32(52), want[i].volume);
    }
    // The end event carries the table's id, here 1 for B.
    EXPECT_EQ(sink->events[5].arg, Variant(std::int32_t{1}));

    // The second class is offered by the same server, so this object keeps it running as well.
    ComPtr<IDispatch> photon = Create(kCLSID_Photon2QVX);
    ASSERT_TRUE(photon);
    EXPECT_EQ(Call(photon, "DataChange", {Variant("X"), Variant("1.5"), Variant("1"), Variant("t")}),
              S_OK);
  }
  // Both objects released: the server program ends.
  EXPECT_NE(WaitForAChildToEnd(), 0);
}

TEST_F(AutomationTest, AClientKilledMidStreamLeavesTheServerToTheOthers) {
  ASSERT_EQ(Run(kQavix + " --regserver"), 0);
  // qavix-com starts the server and subscribes; it is killed while it waits for events.
  int output = -1;
  // The type 100 has the three digits AdviseRT requires, and its leading 1 is what makes the call
  // change the subscription.
  pid_t tool = Start({kQavixCom, "--wait", "60000", "Qavix.QVXCom", "ConnectQVX", "s:tool", "--",
                      "AdviseRT", "1", "true", "100"},
                     nullptr, &output);
  ASSERT_GE(output, 0);
  std::string printed;  // the tool's object is connected and subscribed once it says so
  char buf[256];
  // A read may return any part of the output, so the search covers all text so far. It comes
  // before the read, which would otherwise block once the awaited line is there; a read of 0 means
  // the tool ended early.
  for (ssize_t n; printed.find("AdviseRT = empty") == std::string::npos &&
                  (n = ::read(output, buf, sizeof buf)) > 0;)
    printed.append(buf, static_cast<std::size_t>(n));
  ::close(output);
  ASSERT_NE(printed.find("AdviseRT = empty"), std::string::npos) << printed;
  ComPtr<IDispatch> obj = Create(kCLSID_QVXCom);
  ASSERT_TRUE(obj);
  auto sink = Advise(obj);
  EXPECT_EQ(Call(obj, "ConnectQVX", {Variant("test")}), S_OK);
  ::kill(tool, SIGKILL);
  // Reaps exactly the tool, so that the only child left for WaitForAChildToEnd to find is the
  // server.
  ASSERT_EQ(::waitpid(tool, nullptr, 0), tool);
  std::erase(started, tool);
  EXPECT_EQ(Call(obj, "GetUTCDiff"), S_OK);
  // A reply after the kill shows that the server outlived its first client.
  EXPECT_EQ(sink->Ids(), (std::vector<DispId>{kOnConnect, kOnUTCDiff}));
  EXPECT_EQ(sink->events[0].arg, Variant(std::int32_t{2}));  // the tool's connection was the first
  obj.reset();
  // The killed client's object was released too: the server ends after ours.
  EXPECT_NE(WaitForAChildToEnd(), 0);
}

TEST_F(AutomationTest, QavixComPrintsTheEventsWithTheirRecordsDecoded) {
  ASSERT_EQ(Run(kQavix + " --regserver"), 0);
  // "--" separates the calls, which run in order on one object of table 2, C. The properties set
  // by the first come back in the events of the second.
  std::string command = kQavixCom +
                        " Qavix.QVXCom ConnectQVX s:me -- SetSymbProperties 2 true false 15 --"
                        " GetSymbProperties 2 -- AdviseRT 2 true 1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose also reaps the command, so the wait below can only see the server end.
  EXPECT_EQ(WEXITSTATUS(::pclose(p)), 1);  // AdviseRT with one digit fails
  // Events print before the result of the call that raised them, since they arrive while it is
  // still running. True is -1 in the record but "True" in the text.
  EXPECT_EQ(out,
            "event #11 OnConnect 1\nConnectQVX = empty\nSetSymbProperties = empty\n"
            "event #2 OnSymbProperties SymbID=2 UTCDiff=0 Compression=15 isExport=-1 isEoP=0\n"
            "event #13 OnSymbPropertiesAsStr \"<SY><ID>2</ID><NAME>C</NAME><UTC>0</UTC><EXP>True"
            "</EXP><COMP>15</COMP><EOP>False</EOP></SY>\"\n"
            "GetSymbProperties = empty\n"
            "AdviseRT failed: E_UNEXPECTED: AdviseRT: the type 1 has fewer than three digits\n");
  EXPECT_NE(WaitForAChildToEnd(), 0);
}

// Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar).
std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d))
      .time_since_epoch()
      .count();
}

TEST_F(AutomationTest, LiveBarsReachEverySinkOfEveryClientInOrder) {
  // The feed maps .GDAXI to table C, and the output settings give five-minute bars in mode 0; both
  // values are read back from the records below.
  WriteFile(std::filesystem::path(home) / "feeds/F1/GUI.ini", "[DEFAULT]\nCT=2\nSYMB=A\n");
  WriteFile(std::filesystem::path(home) / "feeds/F1/symbols.ini",
            "[C]\nA=.GDAXI\nTABLE=C\nPRIORITY=1\nMAXIDLE=600\n");
  WriteFile(std::filesystem::path(home) / "init/output.ini", "[C]\nActive=1\nCompression=5\nMode=0\n");
  int input = -1;
  Start({kQavix, "replay", "--feed", "F1", "--serve", "--home", home, "-"}, &input);
  ASSERT_GE(input, 0);
  ComPtr<IDispatch> first;
  // Nothing was registered in this test, so creation cannot start a server. It fails until the
  // replay has begun to serve, and is retried until then.
  loop.pumpUntil([&] { return succeeded(createInstance(kCLSID_QVXCom, &first, kLocalServer)); },
                 20s);
  ASSERT_TRUE(first);
  ComPtr<IDispatch> second = Create(kCLSID_QVXCom);
  // Two sinks on one object and one on another cover both loops of the broadcast: over the objects
  // and over each object's sinks.
  std::vector<ComPtr<RecordingSink>> sinks = {Advise(first), Advise(first), Advise(second)};
  EXPECT_EQ(Call(first, "ConnectQVX", {Variant("one")}), S_OK);
  EXPECT_EQ(Call(second, "ConnectQVX", {Variant("two")}), S_OK);
  // The subscription belongs to the table and not to the client, so the second object gets the
  // bars too without a call of its own.
  EXPECT_EQ(Call(first, "AdviseRT", {Variant(std::int32_t{2}), Variant(true), Variant(std::int32_t{100})}),
            S_OK);
  // Drops the OnConnect events, so that the indexes below count from the first tick.
  for (auto& s : sinks) s->events.clear();

  // Two mid ticks a day ahead of now (the replay clock only moves forward).
  const auto tomorrow = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) + std::chrono::days(2);
  // The date is two days after today's UTC date, so even shortly before midnight the ticks lie
  // more than 24 hours ahead.
  const std::chrono::year_month_day ymd{tomorrow};
  char date[16];
  // The month comes first: 9 March is written 03/09.
  std::snprintf(date, sizeof date, "%02u/%02u/%04d", unsigned(ymd.month()), unsigned(ymd.day()),
                int(ymd.year()));
  // Midnight of that date in Unix seconds. The expected times add to it: 10:02:10 is 36000 + 130 =
  // 36130, and 10:03:40 is 36220.
  const std::int64_t day = DaysFromCivil(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())) * 86400;
  const std::string ticks = std::string(".GDAXI;M;101.5;2;") + date + ";10:02:10\n" +
                            ".GDAXI;M;102.25;2;" + date + ";10:03:40\n";
  ASSERT_EQ(::write(input, ticks.data(), ticks.size()), static_cast<ssize_t>(ticks.size()));
  // Two ticks of six events make 12. Objects are served in creation order, so the second object's
  // sink gets each event last, and the others are complete by then.
  loop.pumpUntil([&] { return sinks[2]->events.size() >= 12; }, 20s);

  // One bar pair, then an ask pair and a bid pair, each a record followed by its text. Both sides
  // go out on every tick.
  const std::vector<DispId> perTick = {kOnRTChange,       kOnRTChangeAsStr, kOnAskChange,
                                       kOnAskChangeAsStr, kOnBidChange,     kOnBidChangeAsStr};
  struct Tick {
    std::int64_t end;
    double open, high, low, last, price;
  };
  // The second tick falls in the same five minutes, so it raises high and last to 102.25 while
  // open and low stay at 101.5.
  const Tick want[] = {{day + 36130, 101.5, 101.5, 101.5, 101.5, 101.5},
                       {day + 36220, 101.5, 102.25, 101.5, 102.25, 102.25}};
  for (auto& s : sinks) {
    std::vector<DispId> ids;
    for (int t = 0; t < 2; ++t) ids.insert(ids.end(), perTick.begin(), perTick.end());
    // Must stop the test on a mismatch, as the indexes below rely on exactly 12 events.
    ASSERT_EQ(s->Ids(), ids);
    for (int t = 0; t < 2; ++t) {
      const auto& ev = s->events;
      const ByteArray* rt = ev[6 * t].arg.bytes();
      ASSERT_TRUE(rt);
      // Packed as 4 + 1 + 4 + 2 + 2 * 8 + 4 * 8 + 4 = 63 bytes, hence the odd offsets after the
      // one-byte mode.
      ASSERT_EQ(rt->size(), 63u);
      Fields f{*rt};
      EXPECT_EQ(f.I32(0), 2);
      EXPECT_EQ(f.I8(4), 0);
      EXPECT_EQ(f.I32(5), 5);
      EXPECT_EQ(f.I64(11), day + 36000);  // 10:00, the start of the five-minute period
      // Unlike a history bar, a live bar ends at its last tick: 10:02:10 first, then 10:03:40.
      EXPECT_EQ(f.I64(19), want[t].end);
      EXPECT_EQ(f.F64(27), want[t].open);
      EXPECT_EQ(f.F64(35), want[t].high);
      EXPECT_EQ(f.F64(43), want[t].low);
      EXPECT_EQ(f.F64(51), want[t].last);
      const std::string text = Text(ev[6 * t + 1].arg);
      // Compares "<SI>" (4 characters), "2;0;5;" with the new-period flag and its semicolon (8),
      // and the start second. The flag is taken from the record, so this checks that text and
      // record agree.
      EXPECT_EQ(text.substr(0, 4 + 8 + std::to_string(day + 36000).size()),
                "<SI>2;0;5;" + std::string(f.I16(9) ? "1" : "0") + ";" + std::to_string(day + 36000));
      // Events 2 and 4 of a tick are the ask and bid records. A mid price must appear on both
      // sides.
      for (int side : {2, 4}) {
        const ByteArray* p = ev[6 * t + side].arg.bytes();
        ASSERT_TRUE(p);
        // 4 + 8 + 4 + 8 bytes; the volume at offset 12 is not compared.
        ASSERT_EQ(p->size(), 24u);
        Fields q{*p};
        EXPECT_EQ(q.I32(0), 2);
        EXPECT_EQ(q.F64(4), want[t].price);
        EXPECT_EQ(q.I64(16), want[t].end);
      }
    }
  }
  // Both objects go while the server still runs, so it has no clients left when its input ends.
  first.reset();
  second.reset();
  ::close(input);  // the end of the ticks ends the replay
  EXPECT_NE(WaitForAChildToEnd(), 0);
}

}  // namespace
}  // namespace qavix
