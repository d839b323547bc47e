// File windows mapped for writing, guarded against files cut short (see mapped_window.h).
#include "platform/file/mapped_window.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// Lets a record be written by memcpy into a shared mapping and turns a SIGBUS in such a mapping
// into a false result. Map enters its address range in a process-wide slot table, which the signal
// handler can search without a lock or an allocation. On a hit the handler puts a private page
// under the fault and sets the slot's broken mark. Write reads that mark after its copy, and Unmap
// gives the slot back.
struct Slot {
  // An end of 0 means the slot is free: ClaimSlot takes a slot by changing end from 0, and Unmap
  // writes the 0 back.
  std::atomic<std::uintptr_t> begin{0}, end{0};
  std::atomic<bool> broken{false};
};
Slot g_slots[MappedWindow::kMaxWindows];
struct sigaction g_previous {};

void OnBusError(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& s : g_slots) {
    if (at < s.begin.load(std::memory_order_acquire) || at >= s.end.load(std::memory_order_acquire))
      continue;
    // Past the end of a file that was cut short: the write goes to a private page instead.
    const std::uintptr_t page = at & ~static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE) - 1);
    // MAP_FIXED swaps the page at the very address that faulted, so the interrupted copy repeats
    // its store there and goes on.
    if (::mmap(reinterpret_cast<void*>(page), static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)),
               PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
      break;
    s.broken.store(true, std::memory_order_release);
    return;
  }
  // Not ours: as if this handler were not there.
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(sig, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
  } else {
    ::signal(sig, SIG_DFL);  // the fault repeats on return and ends the process as usual
  }
}

void InstallHandler() {
  static std::once_flag once;
  // Once per process: a second installation would store OnBusError itself in g_previous, and
  // foreign faults would then call it without end.
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous);
  });
}

int ClaimSlot(std::uintptr_t begin, std::uintptr_t end) {
  for (int i = 0; i < MappedWindow::kMaxWindows; ++i) {
    std::uintptr_t free = 0;
    // The exchange succeeds for one thread only, so two windows never get the same slot.
    if (g_slots[i].end.compare_exchange_strong(free, end, std::memory_order_acq_rel)) {
      g_slots[i].broken.store(false, std::memory_order_relaxed);
      g_slots[i].begin.store(begin, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

}  // namespace

// Base and slot leave the source together, so its destructor neither unmaps the pages nor frees
// the slot.
MappedWindow::MappedWindow(MappedWindow&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), first_(other.first_), length_(other.length_),
      slot_(std::exchange(other.slot_, -1)) {}

MappedWindow& MappedWindow::operator=(MappedWindow&& other) noexcept {
  if (this != &other) {
    Unmap();
    base_ = std::exchange(other.base_, nullptr);
    first_ = other.first_;
    length_ = other.length_;
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

bool MappedWindow::Map(int fd, std::uint64_t offset, std::size_t size) {
  Unmap();
  InstallHandler();
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // mmap takes page-aligned offsets only. With pages of 4096, offset 5000 and size 4000 give first
  // 4096 and length 8192, up to 12288.
  const std::uint64_t first = offset / page * page;
  const auto length = static_cast<std::size_t>((offset + size + page - 1) / page * page - first);
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                      static_cast<off_t>(first));
  if (base == MAP_FAILED) return false;
  const auto begin = reinterpret_cast<std::uintptr_t>(base);
  slot_ = ClaimSlot(begin, begin + length);
  if (slot_ < 0) {
    ::munmap(base, length);
    return false;
  }
  base_ = static_cast<char*>(base);
  first_ = first;
  length_ = length;
  return true;
}

void MappedWindow::Unmap() {
  if (!base_) return;
  Slot& s = g_slots[slot_];
  s.begin.store(0, std::memory_order_release);
  ::munmap(base_, length_);
  // Cleared after munmap, so no other window can claim the slot while the pages are still mapped.
  s.end.store(0, std::memory_order_release);
  base_ = nullptr;
  slot_ = -1;
}

bool MappedWindow::Write(std::uint64_t offset, const void* data, std::size_t size) {
  // Nothing is checked here: the window must be mapped and Holds true for this range.
  std::memcpy(base_ + (offset - first_), data, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the handler's mark is read after the copy
  if (!g_slots[slot_].broken.load(std::memory_order_acquire)) return true;
  Unmap();
  return false;
}

}  // namespace platform
