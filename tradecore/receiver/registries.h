// The two registries that the processes of one user share through named shared memory, each
// guarded by its named mutex: the login registry (TLoginManager: logon and mailbox sessions with
// their use counts) and the document cache (TVersionManager: version and interface documents).
// Operations expect the caller to hold the registry (Lock); they fail with the "locked" text
// when another process holds it. The password is kept only as a digest.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shm/named_mutex.h"
#include "platform/shm/shared_region.h"
#include "tradecore/receiver/client_list.h"
#include "tradecore/receiver/session_state.h"

namespace dravel {

// SHA-256 of login and password as 64 hex digits: the same in every process.
std::string PasswordDigest(const std::string& login, const std::string& password);

class TLockedSharedMemory {
 public:
  bool Open(const std::string& region, const std::string& mutex, std::size_t size,
            std::string* error);
  // Waits at most `wait` for other processes; "Memory locked by another process." when it ends.
  bool Lock(std::chrono::milliseconds wait, std::string* error);
  void Unlock() { mutex_.unlock(); }
  // True unless another thread or process holds the mutex now.
  bool Free();
  std::byte* Data() const { return region_.data(); }

 private:
  platform::shm::SharedRegion region_;
  platform::shm::NamedMutex mutex_;
};

class TLoginManager {
 public:
  static constexpr const char* kRegion = "FB283FD4-2ABA-4930-8224-F29E6B4A8ABE";
  static constexpr const char* kMutex = "540A40EE-B9F2-44AF-AF3B-312DBC27E166";

  bool Open(const std::string& suffix, std::string* error);
  TLockedSharedMemory& Memory() { return memory_; }
  TLoginList List() const { return TLoginList(memory_.Data()); }

  // Index of the first entry with this login and digest whose host of `kind` is `host` or
  // empty; -1 when none.
  int Find(TSessionKind kind, const std::string& host, const std::string& login,
           const std::string& digest) const;
  // Index of the entry whose session of `kind` is `text` after its first "=" (if any); -1.
  int FindBySession(TSessionKind kind, const std::string& text) const;
  bool Record(TSessionKind kind, const std::string& host, const std::string& session,
              const std::string& digest, const std::string& login, std::string* error);
  // One process less on the session: the last one clears the session of that kind and removes
  // the entry once neither kind is in use.
  bool Release(TSessionKind kind, const std::string& session, std::string* error);

 private:
  TLockedSharedMemory memory_;
};

class TVersionManager {
 public:
  static constexpr const char* kRegion = "4A6519A7-E6A8-40FB-9F9C-9607861DE87A";
  static constexpr const char* kMutex = "42F7DE20-6FB2-4407-BCA3-2E6B178860FC";

  bool Open(const std::string& suffix, std::string* error);
  TLockedSharedMemory& Memory() { return memory_; }
  TDocumentList List() const { return TDocumentList(memory_.Data()); }

  int Find(const std::string& host, const std::string& user, bool isInterface) const;
  // Caches `document`; one longer than a cache slot is not cached (true, nothing stored).
  bool Record(const std::string& host, const std::string& user, bool isInterface,
              const std::string& document, std::string* error);

 private:
  TLockedSharedMemory memory_;
};

// The registries of this process, opened on first use. Tests may isolate themselves by naming
// a suffix in $DRAVEL_REGISTRY_SUFFIX, read at the first open.
class TRegistries {
 public:
  static constexpr std::chrono::milliseconds kLockWait{10'000};

  static TRegistries& Instance();
  // Opens both when not yet open; false with the reason.
  bool Ensure(std::string* error);
  // Locks both, login registry first, waiting at most kLockWait.
  bool LockBoth(std::string* error);
  void UnlockBoth();
  TLoginManager& Logins() { return *logins_; }
  TVersionManager& Documents() { return *documents_; }
  // Discards and re-creates both managers (they reopen on next use).
  void Reset();

 private:
  std::recursive_mutex mutex_;
  std::unique_ptr<TLoginManager> logins_;
  std::unique_ptr<TVersionManager> documents_;
};

// Releases this process's use of its current session of `kind` in the login registry and forgets
// the session (nothing when there is none).
void ReleaseCurrentSession(TSessionKind kind);
// The connection-loss check of the session of `kind`: one authorisation failure, or more than the
// limit of other failures, resets its counter, releases the session once and gives the reason
// to report (`authReason`, `otherReason`), in that order.
std::vector<std::int32_t> TakeConnectionLosses(TSessionKind kind, std::int32_t authReason,
                                               std::int32_t otherReason);

}  // namespace dravel
