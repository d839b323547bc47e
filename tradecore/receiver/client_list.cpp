// The registry tables in shared memory (see client_list.h).
#include "tradecore/receiver/client_list.h"

#include <algorithm>
#include <cstring>

#include "platform/shm/interlocked.h"

namespace dravel {

namespace {
// Turns entries into fixed-size byte records in a shared region and back. Get and Set copy one
// record at fixed offsets, while Append and Remove keep the used entries packed from index 0 and
// store the new count last. Nothing here takes a lock: callers must keep writers apart and pass
// Get and Set an index within the table.
std::string readText(const std::byte* at, std::size_t field) {
  const char* p = reinterpret_cast<const char*>(at);
  return std::string(p, strnlen(p, field - 1));
}

// Overlong text is cut, so a field of 65 bytes holds 64 characters and a zero. The rest of the
// field is cleared, so no tail of a longer earlier text remains.
void writeText(std::byte* at, std::size_t field, const std::string& text) {
  std::size_t n = std::min(text.size(), field - 1);
  std::memcpy(at, text.data(), n);
  std::memset(at + n, 0, field - n);
}

// Copied bytewise because the packed layout leaves integers unaligned, such as the use count at
// offset 65731.
std::int32_t readInt(const std::byte* at) {
  std::int32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

void writeInt(std::byte* at, std::int32_t v) { std::memcpy(at, &v, sizeof v); }
}  // namespace

// Guards the shared layout: 8 + 16 * 654 = 10472 and 8 + 16 * 65735 = 1051768. Processes with
// different sizes could not share a region.
static_assert(TLoginList::kRegionSize == 10472 && TDocumentList::kRegionSize == 1051768);

template <class T>
int TClientList<T>::Count() const {
  return std::clamp(platform::shm::interlockedLoad(base_ + 4), 0, kMaxClients);
}

template <class T>
bool TClientList<T>::Append(const T& entry) {
  int n = Count();
  if (n >= kMaxClients) return false;
  // The entry is written before the count is raised, so a reader that goes by the count does not
  // reach an unfilled slot.
  Set(n, entry);
  platform::shm::interlockedStore(base_ + 4, n + 1);
  return true;
}

template <class T>
void TClientList<T>::Remove(int index) {
  int n = Count();
  if (index < 0 || index >= n) return;
  // The ranges overlap, hence memmove. With 3 entries and index 0, two entries move down, slot 2
  // is cleared and the count becomes 2; for the last entry, zero bytes move.
  std::memmove(entry(index), entry(index + 1), kEntrySize * (n - index - 1));
  // Clears the vacated slot, so its login, digest or document does not stay in shared memory.
  std::memset(entry(n - 1), 0, kEntrySize);
  platform::shm::interlockedStore(base_ + 4, n - 1);
}

template <>
TLoginEntry TLoginList::Get(int index) const {
  const std::byte* e = entry(index);
  TLoginEntry r;
  r.host[0] = readText(e, 129);
  r.host[1] = readText(e + 129, 129);
  r.login = readText(e + 258, 65);
  r.digest = readText(e + 323, 65);
  r.session[0] = readText(e + 388, 129);
  r.session[1] = readText(e + 517, 129);
  r.count[0] = readInt(e + 646);
  r.count[1] = readInt(e + 650);
  return r;
}

template <>
void TLoginList::Set(int index, const TLoginEntry& r) {
  std::byte* e = entry(index);
  writeText(e, 129, r.host[0]);
  writeText(e + 129, 129, r.host[1]);
  writeText(e + 258, 65, r.login);
  writeText(e + 323, 65, r.digest);
  writeText(e + 388, 129, r.session[0]);
  writeText(e + 517, 129, r.session[1]);
  writeInt(e + 646, r.count[0]);
  writeInt(e + 650, r.count[1]);
}

template <>
TDocumentEntry TDocumentList::Get(int index) const {
  const std::byte* e = entry(index);
  TDocumentEntry r;
  r.host = readText(e, 129);
  r.user = readText(e + 129, 65);
  r.document = readText(e + 194, 65536);
  // Any byte other than 1 reads as a version document.
  r.isInterface = e[65730] == std::byte{1};
  r.count = readInt(e + 65731);
  return r;
}

template <>
void TDocumentList::Set(int index, const TDocumentEntry& r) {
  std::byte* e = entry(index);
  writeText(e, 129, r.host);
  writeText(e + 129, 65, r.user);
  writeText(e + 194, 65536, r.document);
  e[65730] = r.isInterface ? std::byte{1} : std::byte{0};
  writeInt(e + 65731, r.count);
}

// The member templates are defined in this file, so both tables must be instantiated here for
// other files to link; this has to follow the specializations of Get and Set.
template class TClientList<TLoginEntry>;
template class TClientList<TDocumentEntry>;

}  // namespace dravel
