// The process-wide table of marshalled proxies (see marshal.h).
// Marshal data: "QXM1" (4 bytes), then the token (8 bytes, native order).
#include "platform/com/marshal.h"

#include <cstring>
#include <map>
#include <mutex>

namespace platform::com {
namespace {

// Parks a proxy in a table under a fresh token and writes only that token to the stream, so the
// data means something in this process alone. Unmarshalling or releasing reads the token back and
// removes the entry, which makes it good for one use. One mutex guards the table and the counter;
// stream calls run outside it.
constexpr char kMagic[4] = {'Q', 'X', 'M', '1'};

struct Marshalled {
  Guid iid;
  std::shared_ptr<void> proxy;
};

std::mutex gMutex;
std::map<std::uint64_t, Marshalled>& table() {
  static auto* t = new std::map<std::uint64_t, Marshalled>();  // lives until the process ends
  return *t;
}
// Starts at 1, so that 0 can stand for "no token" and matches no entry.
std::uint64_t gNext = 1;

// The token of the stream's marshal data, or 0.
std::uint64_t readToken(IStream* stream) {
  char data[12];
  std::uint32_t read = 0;
  if (!stream || failed(stream->Seek(0, SeekOrigin::kBegin, nullptr)) ||
      failed(stream->Read(data, sizeof data, &read)) || read != sizeof data ||
      std::memcmp(data, kMagic, 4) != 0)
    return 0;
  std::uint64_t token = 0;
  std::memcpy(&token, data + 4, 8);
  return token;
}

}  // namespace

namespace detail {

HRESULT marshalAny(std::shared_ptr<void> proxy, const Guid& iid, IStream* stream) {
  if (!stream || !proxy) return E_POINTER;
  std::uint64_t token = 0;
  {
    std::lock_guard lock(gMutex);
    token = gNext++;
    table().emplace(token, Marshalled{iid, std::move(proxy)});
  }
  char data[12];
  std::memcpy(data, kMagic, 4);
  std::memcpy(data + 4, &token, 8);
  std::uint32_t written = 0;
  // The entry is already in the table, so a failed write must take it out again, or the proxy
  // would stay with no token to reach it.
  if (failed(stream->Seek(0, SeekOrigin::kBegin, nullptr)) || failed(stream->SetSize(0)) ||
      failed(stream->Write(data, sizeof data, &written)) || written != sizeof data) {
    std::lock_guard lock(gMutex);
    table().erase(token);
    return E_FAIL;
  }
  return S_OK;
}

std::shared_ptr<void> unmarshalAny(IStream* stream, const Guid& iid, HRESULT* hr) {
  std::uint64_t token = readToken(stream);
  std::shared_ptr<void> proxy;
  {
    std::lock_guard lock(gMutex);
    auto it = table().find(token);
    // A wrong interface id leaves the entry in place, so a later call with the right one still
    // succeeds.
    if (it != table().end() && it->second.iid == iid) {
      proxy = std::move(it->second.proxy);
      table().erase(it);
    }
  }
  *hr = proxy ? S_OK : E_FAIL;
  return proxy;  // dropped outside the table's lock
}

}  // namespace detail

HRESULT releaseMarshalData(IStream* stream) {
  std::uint64_t token = readToken(stream);
  // Declared outside the block so that the proxy is dropped after the lock is released.
  std::shared_ptr<void> proxy;
  {
    std::lock_guard lock(gMutex);
    auto it = table().find(token);
    if (it == table().end()) return S_FALSE;
    proxy = std::move(it->second.proxy);
    table().erase(it);
  }
  return S_OK;
}

}  // namespace platform::com
