// The two registry tables as they lie in shared memory, read and written field by field. Every
// read is bounded by its field and the entry count is clamped, because another process may have
// left anything there.
//
// Login registry (10472 bytes): 0 reserved(4) | 4 entry count (int32, interlocked) |
//   8 + 654*i entry: 0 logon host(129) | 129 mailbox host(129) | 258 login(65) |
//   323 password digest(65) | 388 logon session(129) | 517 mailbox session(129) |
//   646 logon use count(int32) | 650 mailbox use count(int32)
// Document cache (1051768 bytes): 0 reserved(4) | 4 entry count | 8 + 65735*i entry:
//   0 host(129) | 129 user(65) | 194 document(65536) | 65730 kind(1: interface, 0: version) |
//   65731 use count(int32)
// Texts are zero-terminated single-byte strings cut to their field's size minus one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace dravel {

inline constexpr int kMaxClients = 16;

struct TLoginEntry {
  std::string host[2];  // by session kind: 0 logon, 1 mailbox
  std::string login;
  std::string digest;
  std::string session[2];
  std::int32_t count[2] = {0, 0};
};

struct TDocumentEntry {
  std::string host;
  std::string user;
  std::string document;
  bool isInterface = false;
  std::int32_t count = 0;
};

// A table of entries at `base` (the whole region); T is TLoginEntry or TDocumentEntry.
template <class T>
class TClientList {
 public:
  static constexpr std::size_t kEntrySize = std::is_same_v<T, TLoginEntry> ? 654 : 65735;
  static constexpr std::size_t kRegionSize = 8 + kMaxClients * kEntrySize;

  explicit TClientList(std::byte* base) : base_(base) {}
  int Count() const;  // 0..16 whatever the memory holds
  T Get(int index) const;
  void Set(int index, const T& entry);
  // False when the table is full.
  bool Append(const T& entry);
  void Remove(int index);

 private:
  std::byte* entry(int index) const { return base_ + 8 + kEntrySize * index; }
  std::byte* base_;
};

using TLoginList = TClientList<TLoginEntry>;
using TDocumentList = TClientList<TDocumentEntry>;

// The largest document a cache entry holds.
inline constexpr std::size_t kMaxCachedDocument = 65535;

}  // namespace dravel
