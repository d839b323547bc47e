// The time service against chrony serving its own clock on a loopback port (no system clock
// changes: chronyd runs with -x, in the foreground, from a private folder).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "app/time/utc_date_time.h"
#include "platform/loop/epoll_event_loop.h"

extern char** environ;
using namespace std::chrono_literals;

namespace {
const char* const kChronyd = "/usr/sbin/chronyd";

// Owns one chronyd process and its private folder; the destructor ends both.
class Chrony {
 public:
  // True means only that the process was spawned, not that it already serves, so the caller has to
  // retry its queries.
  bool Start() {
    // mkdtemp replaces the X characters in place, which needs a writable array and not a string
    // literal.
    char pattern[] = "/tmp/qavix-chrony-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    dir_ = pattern;
    // A free loopback port: bind to port 0, read it, release it for chronyd.
    platform::EpollEventLoop probeLoop;
    platform::UdpSocket probe(probeLoop);
    platform::UdpEndpoint any;
    if (!platform::UdpEndpoint::resolve("127.0.0.1", 0, any) || !probe.open(any, nullptr))
      return false;
    port_ = probe.localEndpoint().port();
    // The port must be free again before chronyd tries to bind it.
    probe.close();
    const std::string conf = dir_ + "/chrony.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // chronyd reads it. "local" lets chronyd answer as a synchronised server without any time
    // source of its own.
    std::ofstream(conf) << "port " << port_ << "\nbindaddress 127.0.0.1\nlocal stratum 8\n"
                        << "allow 127.0.0.1\ncmdport 0\npidfile " << dir_ << "/chronyd.pid\n"
                        << "driftfile " << dir_ << "/drift\n";
    // mkdtemp creates the folder for its owner only. Run as root, chronyd could switch to another
    // account and lose access to it, so it is told to stay root.
    std::string user = getuid() == 0 ? "root" : "";
    std::vector<std::string> args = {kChronyd, "-x", "-d", "-f", conf};
    if (!user.empty()) args.insert(args.end(), {"-u", user});
    std::vector<char*> argv;
    // argv points into the strings of `args`, which must not change until the spawn is done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir_ + "/chronyd.log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order added: stdout is the log by now, so stderr joins it there.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int rc = posix_spawn(&pid_, kChronyd, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }
  ~Chrony() {
    // The check matters because kill with -1, the initial value, would signal every process the
    // user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waiting reaps the child and makes sure it no longer uses the folder when that is removed.
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};
}  // namespace

TEST(TUTCDateTimeWithChrony, AgreesWithChronyWithinASecond) {
  if (access(kChronyd, X_OK) != 0) GTEST_SKIP() << "chronyd not installed";
  Chrony chrony;
  ASSERT_TRUE(chrony.Start());
  platform::EpollEventLoop loop;
  // chronyd needs a moment before it serves: ask until it answers (each try has its time-out).
  std::optional<qavix::SntpResult> answer;
  qavix::SntpClient client(loop);
  // At most 20 tries of 500 ms, about 10 s in all. An answer that is unusable is retried like a
  // missing one.
  for (int attempt = 0; attempt < 20 && !(answer && answer->answered); ++attempt) {
    answer.reset();
    client.query(chrony.Address(), 500ms, [&](const qavix::SntpResult& r) { answer = r; });
    loop.pumpUntil([&] { return answer.has_value(); }, 2s);
  }
  ASSERT_TRUE(answer && answer->answered) << (answer ? answer->error : "no result");
  EXPECT_LT(std::abs(answer->offsetSeconds), 1.0);
  EXPECT_EQ(answer->stratum, 8);  // the "local stratum" of the configuration

  qavix::TUTCDateTime service(loop);
  // Initialise asks only once, so the loop above must have seen chronyd answer first.
  service.Initialise(chrony.Address());
  EXPECT_TRUE(service.Synchronised()) << service.QueryError();
  // The service rounds to whole seconds, so an offset below half a second reads as 0.
  EXPECT_EQ(service.Difference(), 0);
  const double local = qavix::TUTCDateTime::LocalDateTime(std::chrono::system_clock::now());
  EXPECT_LT(std::abs(service.CorrectedNow() - local) * 86400.0, 1.0);
}
