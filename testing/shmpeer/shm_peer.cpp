// qavix-shm-peer: the other process of the shared-memory tests. Answers on standard output, one
// line per step, and holds what it opened until its standard input closes:
//   mutex NAME                         lock NAME, print "locked"
//   region NAME SIZE OFFSET BYTE       open, print "new B" or "old B" (B: the byte found at
//                                      OFFSET), write BYTE there, print "ready"
//   count NAME SIZE OFFSET N           open, print "ready", wait for a line "go", add 1 to the
//                                      32-bit count at OFFSET N times, print "done"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/shm/interlocked.h"
#include "platform/shm/named_mutex.h"
#include "platform/shm/shared_region.h"

namespace {
void say(const std::string& line) {
  std::cout << line << std::endl;
}

void waitForEndOfInput() {
  std::string line;
  while (std::getline(std::cin, line)) {
  }
}

int fail(const std::string& error) {
  std::cerr << "qavix-shm-peer: " << error << "\n";
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 2 ? argv[1] : "";
  std::string error;
  if (command == "mutex" && argc == 3) {
    platform::shm::NamedMutex m;
    if (!m.open(argv[2], &error)) return fail(error);
    if (!m.lock()) return fail("cannot lock");
    say("locked");
    waitForEndOfInput();
    m.unlock();
    return 0;
  }
  if ((command == "region" || command == "count") && argc == 6) {
    std::size_t size = std::strtoul(argv[3], nullptr, 10);
    std::size_t offset = std::strtoul(argv[4], nullptr, 10);
    platform::shm::SharedRegion region;
    if (!region.open(argv[2], size, &error)) return fail(error);
    if (offset + 4 > size) return fail("offset out of the region");
    if (command == "region") {
      int found = static_cast<int>(region.data()[offset]);
      say((region.createdNew() ? "new " : "old ") + std::to_string(found));
      region.data()[offset] = static_cast<std::byte>(std::atoi(argv[5]));
      say("ready");
    } else {
      say("ready");
      std::string line;
      if (!std::getline(std::cin, line) || line != "go") return fail("no go");
      long n = std::atol(argv[5]);
      for (long i = 0; i < n; ++i) platform::shm::interlockedIncrement(region.data() + offset);
      say("done");
    }
    waitForEndOfInput();
    return 0;
  }
  return fail("usage: mutex NAME | region NAME SIZE OFFSET BYTE | count NAME SIZE OFFSET N");
}
