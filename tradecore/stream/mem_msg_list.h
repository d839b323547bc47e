// TMemMsgList: the mailbox message cache that every process of the user on one mailbox session
// shares, so that only one of them polls the server at a time and the others read what it
// fetched. A named shared region guarded by a named mutex (both of platform/shm: a process that
// dies releases the mutex, and a region nobody holds any more starts empty).
//
// Name: the session identifier's characters at odd positions (1st, 3rd, ...) and at even
// positions are two texts; the region is named by the CRC-32 (zlib's: initial value all ones,
// final complement) of each, as 8 upper-case hex digits, first then second; the mutex by the
// region name followed by "mutex".
//
// Layout (262512 bytes, little-endian):
//   0    int32  write mark: 1 while a holder changes the entries (a holder that died mid-write
//               leaves it set, and the next holder empties the cache instead of trusting it)
//   4    int32  entry count (interlocked)
//   8    int32  reserved
//   12   500 entries of 525 bytes, oldest first:
//          0   int64  last personal message number of the document the entry came in
//          8   int64  last broadcast number of that document
//          16  char[509] the message element's XML, zero-terminated, cut to 508 characters
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shm/named_mutex.h"
#include "platform/shm/shared_region.h"

namespace dravel {

class TMemMsgList {
 public:
  static constexpr int kMaxEntries = 500;
  static constexpr std::size_t kEntrySize = 525;
  static constexpr std::size_t kTextSize = 509;
  static constexpr std::size_t kEntriesAt = 12;
  static constexpr std::size_t kRegionSize = kEntriesAt + kMaxEntries * kEntrySize;

  struct TEntry {
    std::int64_t last = 0;
    std::int64_t lastBroadcast = 0;
    std::string xml;
  };

  // The region name for a mailbox session identifier (see above).
  static std::string RegionName(const std::string& session);

  // Opens (or creates) the cache of `session`; `suffix` isolates tests ($DRAVEL_REGISTRY_SUFFIX
  // when called from the library). False with the reason.
  bool Open(const std::string& session, const std::string& suffix, std::string* error);
  void Close();
  bool IsOpen() const { return region_.isOpen(); }

  // Takes the cache's mutex, yielding while another process holds it; a cache left half-written
  // by a holder that died is emptied here. False only on a system error.
  bool Lock();
  // Takes the mutex only when it is free now.
  bool TryLock();
  void Unlock();

  // The holder only.
  int Count() const;
  TEntry Get(int index) const;
  // Appends an entry; a full cache drops its oldest first.
  void Append(std::int64_t last, std::int64_t lastBroadcast, std::string_view xml);
  void Clear();
  // True when the newest entry is newer than what the client has seen (an empty cache counts as
  // personal number 0 and broadcast number -1).
  bool HasNewer(std::int64_t seenLast, std::int64_t seenBroadcast) const;
  // The messages document of the entries newer than what the client has seen.
  std::string BuildReply(std::int64_t seenLast, std::int64_t seenBroadcast) const;

 private:
  std::byte* EntryAt(int index) const;
  void Recover();

  platform::shm::SharedRegion region_;
  platform::shm::NamedMutex mutex_;
};

}  // namespace dravel
