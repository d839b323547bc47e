// The shared mailbox message cache (see mem_msg_list.h).
#include "tradecore/stream/mem_msg_list.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/shm/interlocked.h"

namespace dravel {

namespace {
// Keeps a bounded list of message texts in shared memory, each with the personal and broadcast
// numbers of its document. A holder opens the cache, takes the mutex, reads or appends, and
// unlocks; the reading and writing methods take no lock themselves. Both ways of locking run
// Recover first, so the holder starts with a count within range. HasNewer and BuildReply compare a
// client's seen numbers with the entries, relying on their order from oldest to newest.
std::string crcHex(const std::string& text) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08lX", crc & 0xFFFFFFFFul);
  return buf;
}

std::int64_t readInt64(const std::byte* at) {
  std::int64_t v;
  // Entries start at 12 and are 525 bytes apart, so the second is at 537 and its numbers are
  // unaligned; copying bytes avoids an unaligned read.
  std::memcpy(&v, at, sizeof v);
  return v;
}

void writeInt64(std::byte* at, std::int64_t v) { std::memcpy(at, &v, sizeof v); }

constexpr std::size_t kMarkAt = 0, kCountAt = 4;
}  // namespace

std::string TMemMsgList::RegionName(const std::string& session) {
  std::string odd, even;
  // The index counts from 0, so index 0 is the 1st character and goes to odd: ABCDE splits into
  // ACE and BD.
  for (std::size_t i = 0; i < session.size(); ++i) (i % 2 == 0 ? odd : even) += session[i];
  return crcHex(odd) + crcHex(even);
}

bool TMemMsgList::Open(const std::string& session, const std::string& suffix,
                       std::string* error) {
  Close();
  std::string name = RegionName(session) + suffix;
  std::string why;
  if (!mutex_.open(name + "mutex", &why)) {
    *error = "Error creating mutex " + name + "mutex (error:" + why + ")";
    return false;
  }
  if (!region_.open(name, kRegionSize, &why)) {
    // Both or neither stay open, so a failed Open leaves no mutex behind.
    mutex_.close();
    *error = "Error creating shared memory " + name + " (error:" + why + ")";
    return false;
  }
  return true;
}

void TMemMsgList::Close() {
  region_.close();
  mutex_.close();
}

bool TMemMsgList::Lock() {
  // Yield while another process holds it: the holder is polling the server and we want what it
  // brings rather than a poll of our own.
  while (!mutex_.tryLock()) {
    // tryLock also fails on a mutex that is not open; without this test the loop would not end.
    if (!mutex_.isOpen()) return false;
    std::this_thread::yield();
  }
  Recover();
  return true;
}

bool TMemMsgList::TryLock() {
  if (!mutex_.tryLock()) return false;
  Recover();
  return true;
}

void TMemMsgList::Unlock() { mutex_.unlock(); }

void TMemMsgList::Recover() {
  std::byte* base = region_.data();
  int count = platform::shm::interlockedLoad(base + kCountAt);
  if (platform::shm::interlockedLoad(base + kMarkAt) != 0 || count < 0 || count > kMaxEntries) {
    // The count is cleared before the mark, so a holder dying between the two stores still leaves
    // the mark for the next one.
    platform::shm::interlockedStore(base + kCountAt, 0);
    platform::shm::interlockedStore(base + kMarkAt, 0);
  }
}

std::byte* TMemMsgList::EntryAt(int index) const {
  return region_.data() + kEntriesAt + static_cast<std::size_t>(index) * kEntrySize;
}

int TMemMsgList::Count() const {
  return platform::shm::interlockedLoad(region_.data() + kCountAt);
}

TMemMsgList::TEntry TMemMsgList::Get(int index) const {
  const std::byte* at = EntryAt(index);
  TEntry e;
  e.last = readInt64(at);
  e.lastBroadcast = readInt64(at + 8);
  const char* text = reinterpret_cast<const char*>(at + 16);
  e.xml.assign(text, strnlen(text, kTextSize - 1));
  return e;
}

void TMemMsgList::Append(std::int64_t last, std::int64_t lastBroadcast, std::string_view xml) {
  std::byte* base = region_.data();
  platform::shm::interlockedStore(base + kMarkAt, 1);
  int count = Count();
  if (count >= kMaxEntries) {
    // The regions overlap, hence memmove: entries 1 to 499 move down one place and the new one
    // takes index 499.
    std::memmove(EntryAt(0), EntryAt(1), (kMaxEntries - 1) * kEntrySize);
    count = kMaxEntries - 1;
  }
  std::byte* at = EntryAt(count);
  writeInt64(at, last);
  writeInt64(at + 8, lastBroadcast);
  // One byte is kept for the final zero: a text of 600 characters is cut to 508. The rest of the
  // field is zeroed, which also wipes a longer text stored there before.
  std::size_t n = std::min(xml.size(), kTextSize - 1);
  std::memcpy(at + 16, xml.data(), n);
  std::memset(at + 16 + n, 0, kTextSize - n);
  // The entry is counted only when fully written, and the mark is cleared last.
  platform::shm::interlockedStore(base + kCountAt, count + 1);
  platform::shm::interlockedStore(base + kMarkAt, 0);
}

void TMemMsgList::Clear() { platform::shm::interlockedStore(region_.data() + kCountAt, 0); }

bool TMemMsgList::HasNewer(std::int64_t seenLast, std::int64_t seenBroadcast) const {
  int count = Count();
  std::int64_t last = 0, broadcast = -1;
  if (count > 0) {
    const std::byte* at = EntryAt(count - 1);
    last = readInt64(at);
    broadcast = readInt64(at + 8);
  }
  // Either number is enough: a client at 120 and 45 gets true for a newest entry of 120 and 46.
  // For an empty cache, a client at 0 and -1 gets false.
  return last > seenLast || broadcast > seenBroadcast;
}

std::string TMemMsgList::BuildReply(std::int64_t seenLast, std::int64_t seenBroadcast) const {
  int count = Count();
  std::int64_t last = 0, broadcast = -1;
  if (count > 0) {
    last = readInt64(EntryAt(count - 1));
    broadcast = readInt64(EntryAt(count - 1) + 8);
  }
  std::string out = "<?xml version=\"1.0\" ?>\r\n<messages last=\"" + std::to_string(last) +
                    "\" last_brcast=\"" + std::to_string(broadcast) + "\" >\r\n";
  // A client that has seen nothing yet (0 and -1) gets only the newest numbers, without entries.
  if (seenLast > 0 || seenBroadcast >= 0) {
    int first = count;
    while (first > 0) {
      const std::byte* at = EntryAt(first - 1);
      // Walks back to the newest entry with both numbers already seen. With entries 118/45, 120/45
      // and 120/46 and a client at 118/45, it stops at the first and copies the other two, oldest
      // first.
      if (readInt64(at) <= seenLast && readInt64(at + 8) <= seenBroadcast) break;
      --first;
    }
    for (int i = first; i < count; ++i) {
      const char* text = reinterpret_cast<const char*>(EntryAt(i) + 16);
      out += ' ';
      out.append(text, strnlen(text, kTextSize - 1));
      out += "\r\n";
    }
  }
  return out + "</messages>";
}

}  // namespace dravel
