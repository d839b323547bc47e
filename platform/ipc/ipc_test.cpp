// Tests of the local IPC transport: frame decoding, the run folder, connections on the loop,
// limits that close one connection only, and the peer check against another user.
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipc/frame.h"
#include "platform/ipc/local_socket.h"
#include "platform/ipc/run_dir.h"
#include "platform/loop/epoll_event_loop.h"

namespace platform::ipc {
namespace {

using namespace std::chrono_literals;

// Builds wire bytes and drives the decoder, the run folder, servers, connections and blocking
// clients against real sockets within one process. The socket tests share a fixture: its server
// keeps accepted connections, answers with "echo:" plus the payload, and collects close reasons
// and log lines for the assertions. Accepting, reading and delayed writing happen while a test
// pumps the loop, so a test first acts, then pumps until a condition holds, then checks.
// Environment, log sink and descriptor limit are process-wide and are put back afterwards.
std::string frameBytes(std::uint16_t kind, std::string_view payload) {
  std::string out;
  encodeFrame(kind, payload, out);
  return out;
}

// The stream is 13 + 8 + 308 = 329 bytes, a frame being 8 header bytes plus its payload. Chunks
// below 8 split headers, 8 ends exactly on the first header, 9 takes one payload byte along, and
// 1000 delivers all three frames in one piece.
TEST(FrameDecoder, DecodesFramesSplitAtEveryByte) {
  std::string stream =
      frameBytes(7, "hello") + frameBytes(9, "") + frameBytes(1, std::string(300, 'x'));
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 8u, 9u, 1000u}) {
    FrameDecoder decoder;
    std::vector<Frame> frames;
    for (std::size_t pos = 0; pos < stream.size();) {
      std::size_t end = std::min(stream.size(), pos + chunk);
      while (pos < end) {
        // feed() stops at the end of a frame, so pos advances by what was consumed and not by what
        // was offered. With chunk 1000 this loop runs three times, consuming 13, 8 and 308 bytes.
        pos += decoder.feed(stream.data() + pos, end - pos);
        Frame f;
        while (decoder.next(f) == FrameDecoder::Status::kFrame) frames.push_back(f);
      }
    }
    ASSERT_EQ(frames.size(), 3u) << "chunk " << chunk;
    EXPECT_EQ(frames[0].kind, 7);
    EXPECT_EQ(frames[0].payload, "hello");
    EXPECT_EQ(frames[1].kind, 9);
    EXPECT_EQ(frames[1].payload, "");
    EXPECT_EQ(frames[2].payload.size(), 300u);
  }
}

// The first case fails on its first two bytes, though only once all 8 header bytes are in. The
// second has a valid header, but its length of 101 is one above the limit of 100 given to the
// decoder.
TEST(FrameDecoder, RejectsBadMagicAndOversizedFrames) {
  struct Case {
    std::string bytes;
    const char* error;
  } cases[] = {
      {std::string("GET / HTTP/1.1\r\n"), "bad frame magic"},
      {frameBytes(1, std::string(101, 'a')), "exceeds the limit"},
  };
  for (const auto& c : cases) {
    FrameDecoder decoder(100);
    decoder.feed(c.bytes.data(), c.bytes.size());
    Frame f;
    EXPECT_EQ(decoder.next(f), FrameDecoder::Status::kError);
    EXPECT_NE(decoder.error().find(c.error), std::string::npos) << decoder.error();
    EXPECT_EQ(decoder.feed(c.bytes.data(), c.bytes.size()), 0u);  // stays failed
  }
}

// The 18 bytes are a whole header announcing 4 MiB and 10 bytes of payload. The decoder reserves
// at most 64 KiB up front, so held() stays below 100 KiB despite the announced length.
TEST(FrameDecoder, HoldsWhatArrivedNotWhatAHeaderAnnounces) {
  FrameDecoder decoder;
  std::string header = frameBytes(1, std::string(kDefaultMaxPayload, 'x')).substr(0, 18);
  decoder.feed(header.data(), header.size());
  Frame f;
  EXPECT_EQ(decoder.next(f), FrameDecoder::Status::kNeedMore);
  EXPECT_LT(decoder.held(), 100u * 1024);
}

// Gives each test its own XDG_RUNTIME_DIR, so that run folders and sockets cannot meet those of a
// running program or another test. The former value returns in TearDown, since the environment
// outlives the test.
class RunDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qavix-ipc-test-XXXXXX";
    base_ = ::mkdtemp(tmpl);
    // Copied into a string before setenv, which may invalidate the pointer getenv returned. An
    // unset variable is kept as an empty string, which TearDown turns back into unset.
    old_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + base_ + "'";
    [[maybe_unused]] int r = std::system(cmd.c_str());
    if (old_.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    }
  }
  std::string base_, old_;
};

// Checks both ways to mode 0700: a folder that runDirectory creates, and an existing one widened
// to 0777 that the second call must narrow again while returning the same path.
TEST_F(RunDirTest, CreatesPrivateFolderAndClosesAnOpenOne) {
  std::string error;
  std::string dir = runDirectory(&error);
  ASSERT_EQ(dir, base_ + "/qavix") << error;
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode carries beside the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(dir.c_str(), 0777);
  EXPECT_EQ(runDirectory(&error), dir);
  ::stat(dir.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The link points at a real folder, so the refusal shows that the link itself is examined and not
// its target.
TEST_F(RunDirTest, RefusesSymlinkAndForeignFolder) {
  std::string dir = base_ + "/qavix";
  ASSERT_EQ(::symlink("/tmp", dir.c_str()), 0);
  std::string error;
  EXPECT_EQ(runDirectory(&error), "");
  EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
  ::unlink(dir.c_str());
  // Giving a folder to another uid takes root; for other users the test ends with the symlink
  // half.
  if (::geteuid() == 0) {
    ::mkdir(dir.c_str(), 0700);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(runDirectory(&error), "");
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
  }
}

// Names become file names in the run folder, so separators, "..", blanks and control characters
// must fail, as must the empty name and one of 65 characters.
TEST(EndpointName, AcceptsOnlyPlainNames) {
  for (const char* good : {"dde", "com-{923BF33B-42C8-4FC0-B1C7-77FE9E80F238}", "a.b_c"}) {
    EXPECT_TRUE(isValidEndpointName(good)) << good;
  }
  for (const char* bad : {"", "..", "a/b", "a b", "x\n"})
    EXPECT_FALSE(isValidEndpointName(bad)) << bad;
  EXPECT_FALSE(isValidEndpointName(std::string(65, 'a')));
}

// Adds an echo server and a log capture to the private run folder. Base SetUp comes first and base
// TearDown last, so the folder exists for as long as the fixture is in use.
class ConnectionTest : public RunDirTest {
 protected:
  void SetUp() override {
    RunDirTest::SetUp();
    // The sink writes into this fixture, so TearDown must remove it before the members go. The
    // mutex is needed because log() may be called from a thread other than the one reading the
    // lines.
    setLogSink([this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      logged_.push_back(line);
    });
  }
  void TearDown() override {
    setLogSink(nullptr);
    RunDirTest::TearDown();
  }
  std::unique_ptr<Server> listen(Limits limits = {}) {
    std::string error;
    auto server = Server::listen(
        loop_, "test",
        [this](std::shared_ptr<Connection> c) {
          // The connection owns its frame handler, so capturing the shared pointer there would
          // make it own itself and never be freed. The raw pointer holds because the handler runs
          // only while the connection exists.
          auto* raw = c.get();
          accepted_.push_back(c);
          // closed_ gets a reason when the peer ends or the connection fails. A close() called on
          // the server side adds nothing, because close() drops the close handler.
          c->start([raw](Frame& f) { raw->send(f.kind, "echo:" + f.payload); },
                   [this](const std::string& reason) { closed_.push_back(reason); });
        },
        &error, limits);
    EXPECT_TRUE(server) << error;
    return server;
  }
  // Returns a copy, so that callers can walk the lines without holding the lock.
  std::vector<std::string> logged() {
    std::lock_guard lock(logMutex_);
    return logged_;
  }

  // Declared before accepted_ and thus destroyed after it: a connection's destructor still calls
  // the loop to drop its watch and timer.
  EpollEventLoop loop_;
  std::vector<std::shared_ptr<Connection>> accepted_;
  std::vector<std::string> closed_;
  std::mutex logMutex_;
  std::vector<std::string> logged_;
};

// Client and server live in the same process, so the peer's pid is our own. The 1 MiB frame
// between two short ones checks that order survives when a frame is too large for one read.
TEST_F(ConnectionTest, EchoesFramesBothWaysAndReportsThePeer) {
  auto server = listen();
  std::string error;
  auto client = Connection::connect(loop_, "test", &error);
  ASSERT_TRUE(client) << error;
  EXPECT_EQ(client->peer().pid, ::getpid());
  std::vector<std::string> replies;
  client->start([&](Frame& f) { replies.push_back(f.payload); }, nullptr);
  std::string big(1 << 20, 'b');
  EXPECT_TRUE(client->send(1, "one"));
  EXPECT_TRUE(client->send(2, big));
  EXPECT_TRUE(client->send(3, "three"));
  ASSERT_TRUE(loop_.pumpUntil([&] { return replies.size() == 3; }, 5s));
  EXPECT_EQ(replies[0], "echo:one");
  // The answer is 5 bytes longer than the question for the "echo:" prefix: 1048576 becomes
  // 1048581.
  EXPECT_EQ(replies[1].size(), big.size() + 5);
  EXPECT_EQ(replies[2], "echo:three");

  client->close();
  // The client's close reaches the server as an end of stream on its next read, which only happens
  // while the loop is pumped.
  ASSERT_TRUE(loop_.pumpUntil([&] { return closed_.size() == 1; }, 5s));
}

// The name is refused while a listener answers on it, then taken over when just the file is left.
// Both cases begin with bind() failing on an existing file, so it is the probe connect that tells
// them apart.
TEST_F(ConnectionTest, SecondServerOnALiveNameFailsAndAStaleSocketIsReplaced) {
  auto server = listen();
  std::string error;
  EXPECT_FALSE(Server::listen(loop_, "test", nullptr, &error));
  EXPECT_NE(error.find("already running"), std::string::npos) << error;
  // A socket file without a listener (a crashed server) is taken over.
  std::string path = server->path();
  // The destructor removes the socket file, which frees the path for the bind below.
  server.reset();
  // Binding creates the file, and closing the descriptor does not remove it. As listen() is never
  // called, a connect to it is refused, just as after a crash.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(Server::listenAt(loop_, path, nullptr, &error)) << error;
}

// The first limit is the largest payload, here 1000, so 1001 bytes is the smallest frame that
// fails. The blocking client does not check sizes when sending, which lets the oversized frame
// reach the server.
TEST_F(ConnectionTest, MalformedFrameClosesOnlyThatConnection) {
  auto server = listen(Limits{1000, 1u << 20});
  std::string error;
  auto good = Connection::connect(loop_, "test", &error);
  ASSERT_TRUE(good) << error;
  BlockingClient bad;
  ASSERT_TRUE(bad.connect("test", &error)) << error;
  ASSERT_TRUE(bad.send(1, std::string(1001, 'x'), &error));
  ASSERT_TRUE(loop_.pumpUntil([&] { return closed_.size() == 1; }, 5s));
  EXPECT_NE(closed_[0].find("exceeds the limit"), std::string::npos) << closed_[0];
  // fail() logs before it calls the close handler, so once closed_ has its entry the log line is
  // there as well.
  auto lines = logged();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("malformed input"), std::string::npos) << lines[0];

  // The other connection carries on.
  std::vector<std::string> replies;
  good->start([&](Frame& f) { replies.push_back(f.payload); }, nullptr);
  ASSERT_TRUE(good->send(5, "still here"));
  ASSERT_TRUE(loop_.pumpUntil([&] { return replies.size() == 1; }, 5s));
  EXPECT_EQ(replies[0], "echo:still here");
}

// Nothing is pumped while sending, so once the kernel's buffer is full the rest piles up in the
// connection. Each frame is 65544 bytes: with three whole ones waiting (196632), another would
// make 262176, above the limit of 262144, and send() closes the connection.
TEST_F(ConnectionTest, PeerThatStopsReadingIsClosedAtTheSendLimit) {
  auto server = listen(Limits{kDefaultMaxPayload, 256 * 1024});
  std::string error;
  BlockingClient lazy;
  ASSERT_TRUE(lazy.connect("test", &error)) << error;
  ASSERT_TRUE(lazy.send(1, "hi", &error));
  ASSERT_TRUE(loop_.pumpUntil([&] { return accepted_.size() == 1; }, 5s));
  std::string chunk(64 * 1024, 'z');
  bool sent = true;
  // The count of 200 chunks, about 12.5 MiB, only ends the loop should the limit fail to act.
  for (int i = 0; i < 200 && sent; ++i) sent = accepted_[0]->send(2, chunk);
  EXPECT_FALSE(sent);
  EXPECT_FALSE(accepted_[0]->isOpen());
  auto lines = logged();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("send buffer full"), std::string::npos) << lines.back();
}

// Both connections are filled past the pace mark in the same way; only the reading side differs.
// So the outcomes depend on the peer alone: 1 when it drains, 0 when the timeout closes it.
TEST_F(ConnectionTest, APacedSenderWaitsForItsReaderAndAReaderThatNeverReadsIsClosed) {
  Limits limits;
  limits.paceBytes = 64 * 1024;
  limits.paceTimeout = 1s;
  auto server = listen(limits);
  std::string error;
  std::size_t received = 0;
  auto reader = Connection::connect(loop_, "test", &error);  // reads everything, on the loop
  ASSERT_TRUE(reader) << error;
  reader->start([&](Frame&) { ++received; }, [](const std::string&) {});
  BlockingClient lazy;  // reads nothing
  ASSERT_TRUE(lazy.connect("test", &error)) << error;
  ASSERT_TRUE(loop_.pumpUntil([&] { return accepted_.size() == 2; }, 5s));
  const std::string chunk(16 * 1024, 'p');
  std::vector<int> outcomes(2, -1);  // -1 waiting, 0 closed, 1 drained
  std::size_t sent[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    // Connections are accepted in the order they were made, so index 0 belongs to the reader and
    // index 1 to the lazy client.
    Connection& c = *accepted_[static_cast<std::size_t>(i)];
    // The loop is not pumped here, so even the good reader takes nothing yet. Four waiting frames
    // of 16392 bytes make 65568, just over the mark of 65536.
    while (!c.backlogged()) {
      ASSERT_TRUE(c.send(2, chunk));
      ++sent[i];
    }
    EXPECT_GT(c.pendingOutput(), limits.paceBytes);
    // The callback's bool is stored as 1 or 0, which keeps it apart from the -1 of a sender still
    // waiting.
    c.whenDrained([&outcomes, i](bool open) { outcomes[static_cast<std::size_t>(i)] = open; });
  }
  // The reader catches up: its sender may go on. The other one is closed after a second.
  ASSERT_TRUE(loop_.pumpUntil([&] { return outcomes[0] != -1 && outcomes[1] != -1; }, 10s));
  EXPECT_EQ(outcomes[0], 1);
  EXPECT_TRUE(accepted_[0]->isOpen());
  EXPECT_LE(accepted_[0]->pendingOutput(), limits.paceBytes);
  EXPECT_EQ(outcomes[1], 0);
  EXPECT_FALSE(accepted_[1]->isOpen());
  // Draining only means falling to the pace mark, so up to 64 KiB may still be on its way when
  // outcomes[0] is set.
  ASSERT_TRUE(loop_.pumpUntil([&] { return received == sent[0]; }, 5s));
  auto lines = logged();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("read none of its answer for 1 s"), std::string::npos) << lines[0];
}

// The first receive times out although the server has not accepted yet: connect() succeeds as soon
// as the connection is in the listen queue.
TEST_F(ConnectionTest, BlockingClientTimesOutAndSeesTheEnd) {
  auto server = listen();
  std::string error;
  BlockingClient client;
  ASSERT_TRUE(client.connect("test", &error)) << error;
  Frame f;
  EXPECT_FALSE(client.receive(f, 10, &error));
  EXPECT_EQ(error, "timed out");
  // The server side of the connection exists only after the loop has accepted it, so pump before
  // closing it.
  ASSERT_TRUE(loop_.pumpUntil([&] { return accepted_.size() == 1; }, 5s));
  accepted_[0]->close();
  EXPECT_FALSE(client.receive(f, 5000, &error));
  EXPECT_EQ(error, "peer closed the connection");
  EXPECT_FALSE(client.connect("nobody-listens", &error));
}

// All five connects succeed, because the kernel queues them before the server decides. The server
// then keeps the first two and closes the other three, with one log line for the three refusals.
TEST_F(ConnectionTest, ConnectionsBeyondTheCapAreRefusedWithOneLogLine) {
  Limits limits;
  limits.maxConnections = 2;
  auto server = listen(limits);
  std::string error;
  std::vector<std::unique_ptr<BlockingClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<BlockingClient>());
    ASSERT_TRUE(clients.back()->connect("test", &error)) << error;
  }
  auto refusals = [&] {
    int n = 0;
    // The comparison binds tighter than +=, so each matching line adds 1.
    for (const auto& line : logged()) n += line.find("refusing connections beyond 2") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(loop_.pumpUntil([&] { return accepted_.size() == 2 && refusals() == 1; }, 5s));
  // One more round gives a wrongly accepted connection or a repeated log line the chance to show
  // up.
  loop_.pump(0ms);
  EXPECT_EQ(accepted_.size(), 2u);
  EXPECT_EQ(refusals(), 1);
  Frame f;
  for (int i = 2; i < 5; ++i) {
    EXPECT_FALSE(clients[i]->receive(f, 5000, &error));
    EXPECT_EQ(error, "peer closed the connection");
  }
  // A place that becomes free is taken again.
  accepted_[0]->close();
  // Closing gives the place back at once, although accepted_ still holds the closed object. That
  // vector keeps its old entries, so the late client makes it three long.
  BlockingClient late;
  ASSERT_TRUE(late.connect("test", &error)) << error;
  ASSERT_TRUE(loop_.pumpUntil([&] { return accepted_.size() == 3; }, 5s));
}

// Each part is within the limit for one frame, but together they pass the shared one: four peers
// hold at least 4 x 153592 = 614368 bytes, above 524288. So a connection must fail by the fourth
// at the latest, and its release makes room for others.
TEST_F(ConnectionTest, PartialFramesOfAllConnectionsTogetherAreBounded) {
  Limits limits;
  limits.maxHeldInput = 512 * 1024;
  auto server = listen(limits);
  // Each peer announces a frame of the largest size and sends a part of it.
  std::string part = frameBytes(1, std::string(kDefaultMaxPayload, 'p')).substr(0, 150 * 1024);
  std::vector<int> fds;
  for (int i = 0; i < 6; ++i) {
    std::string error;
    PeerCredentials peer;
    int fd = connectLocal("test", false, &peer, &error);
    ASSERT_GE(fd, 0) << error;
    fds.push_back(fd);
    // The server reads only while the loop is pumped, so a blocking send could hang here if the
    // part did not fit the socket buffer; this way the test fails instead.
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_DONTWAIT), static_cast<ssize_t>(part.size()));
  }
  ASSERT_TRUE(loop_.pumpUntil([&] { return !closed_.empty(); }, 5s));
  EXPECT_NE(closed_[0].find("input held for all connections together exceeds 524288 bytes"),
            std::string::npos)
      << closed_[0];
  EXPECT_LT(closed_.size(), 6u);  // the others carry on
  for (int fd : fds) ::close(fd);
}

// The client connects before the descriptors run out and waits in the listen queue. The listener
// therefore stays readable while accept cannot succeed, the state in which a plain retry would
// spin and log on every round.
TEST_F(ConnectionTest, RunningOutOfDescriptorsPausesAcceptingWithOneLogLine) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime probes memory through a pipe of its own, which it cannot open here.
  GTEST_SKIP() << "needs free descriptors for the sanitizer runtime";
#endif
  ManualClock clock;
  EpollEventLoop loop(clock);
  std::string error;
  std::vector<std::shared_ptr<Connection>> accepted;
  auto server = Server::listen(
      loop, "test", [&](std::shared_ptr<Connection> c) { accepted.push_back(c); }, &error);
  ASSERT_TRUE(server) << error;
  BlockingClient client;
  ASSERT_TRUE(client.connect("test", &error)) << error;
  // Use up the descriptors below a lowered limit, then let the server try to accept.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  int top = ::dup(0);
  rlimit low = old;
  // The limit is one above the highest number allowed, so top + 15 is the last usable one and the
  // loop below needs few dup() calls to use them up.
  low.rlim_cur = static_cast<rlim_t>(top + 16);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> spent{top};
  for (int fd; (fd = ::dup(0)) >= 0;) spent.push_back(fd);
  for (int i = 0; i < 200; ++i) loop.pump(0ms);
  auto accepts = [&] {
    int n = 0;
    for (const auto& line : logged()) n += line.find("cannot accept") != std::string::npos;
    return n;
  };
  // 200 rounds with a caller waiting must give a single line, not one per round.
  EXPECT_EQ(accepts(), 1);
  EXPECT_TRUE(accepted.empty());
  clock.advance(std::chrono::seconds(3));  // retries while still starved stay quiet
  for (int i = 0; i < 5; ++i) loop.pump(0ms);
  EXPECT_EQ(accepts(), 1);
  // Descriptors must be free before the clock moves on, so that the next retry can accept the
  // client still in the queue.
  for (int fd : spent) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(loop.pumpUntil([&] { return accepted.size() == 1; }, 5s));
  EXPECT_NE(logged().back().find("accepting connections again"), std::string::npos);
}

// A process of another user must not get through, even where the folder lets it reach the socket.
TEST_F(ConnectionTest, PeerOfAnotherUserIsRefused) {
  // Only root can change to another uid, which the child below has to do.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  std::string dir = base_ + "/open";
  ::mkdir(dir.c_str(), 0711);
  ::chmod(base_.c_str(), 0711);
  std::string error;
  // Uses a path of its own, since the run folder has mode 0700 and would stop the other user
  // before the uid check. Mode 0711 lets others pass through a folder without listing it.
  auto server = Server::listenAt(
      loop_, dir + "/s.sock", [this](std::shared_ptr<Connection> c) { accepted_.push_back(c); },
      &error);
  ASSERT_TRUE(server) << error;
  ::chmod((dir + "/s.sock").c_str(), 0777);
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because after setuid the child may no longer change it. The child
    // leaves through _exit, since running the destructors of its inherited copies would remove the
    // server's socket file. Exit code 2 means the user could not be changed, 1 that the refusal
    // did not come.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::string e;
    PeerCredentials peer;
    int fd = connectLocal(dir + "/s.sock", false, &peer, &e);
    // The server runs as root: the child refuses it too.
    ::_exit(fd < 0 && e.find("refused") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  // Pumps while waiting, so the server can accept and check the peer while the child runs or after
  // it has ended; the kernel recorded its credentials at connect time.
  ASSERT_TRUE(loop_.pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(loop_.pumpUntil([&] { return !logged().empty(); }, 5s));
  EXPECT_TRUE(accepted_.empty());
  auto lines = logged();
  EXPECT_NE(lines[0].find("runs as uid 65534, refused"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace platform::ipc
