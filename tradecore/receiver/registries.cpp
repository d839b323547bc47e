// The shared login registry and document cache (see registries.h).
#include "tradecore/receiver/registries.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace dravel {

namespace {
// The text itself is the format string and kMaxClients its only argument, so callers must pass a
// fixed text with a single integer conversion. A result longer than 63 characters is cut to fit
// the buffer.
std::string format16(const char* text) {
  char buf[64];
  std::snprintf(buf, sizeof buf, text, kMaxClients);
  return buf;
}
}  // namespace

std::string PasswordDigest(const std::string& login, const std::string& password) {
  // The zero byte marks where the login ends: without it "ab" with "c" and "a" with "bc" would
  // give the same digest.
  std::string input = login + '\0' + password;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(input.data(), input.size(), md, &n, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    // High half of the byte first, so 0x4f becomes "4f".
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

bool TLockedSharedMemory::Open(const std::string& region, const std::string& mutex,
                               std::size_t size, std::string* error) {
  std::string why;
  // Parts already open are skipped, so after a failed region a repeated call keeps the mutex and
  // retries only the region.
  if (!mutex_.isOpen() && !mutex_.open(mutex, &why)) {
    *error = "Error creating mutex " + mutex + " (error:" + why + ")";
    return false;
  }
  if (!region_.isOpen() && !region_.open(region, size, &why)) {
    *error = "Error creating shared memory " + region + " (error:" + why + ")";
    return false;
  }
  return true;
}

bool TLockedSharedMemory::Lock(std::chrono::milliseconds wait, std::string* error) {
  if (mutex_.lockFor(wait)) return true;
  *error = "Memory locked by another process.";
  return false;
}

// Takes the mutex and gives it back at once, so the answer holds only for that moment.
// ReleaseCurrentSession reaches this while already holding the lock, which relies on the owner
// being able to take it again; the unlock then undoes just that extra level.
bool TLockedSharedMemory::Free() {
  if (!mutex_.tryLock()) return false;
  mutex_.unlock();
  return true;
}

bool TLoginManager::Open(const std::string& suffix, std::string* error) {
  return memory_.Open(kRegion + suffix, kMutex + suffix, TLoginList::kRegionSize, error);
}

int TLoginManager::Find(TSessionKind kind, const std::string& host, const std::string& login,
                        const std::string& digest) const {
  TLoginList list = List();
  for (int i = 0; i < list.Count(); ++i) {
    TLoginEntry e = list.Get(i);
    // An empty host matches every host because Release clears it when a kind falls out of use; the
    // login's next session of that kind then joins the existing entry instead of adding a second
    // one.
    if (e.login == login && e.digest == digest && (e.host[kind] == host || e.host[kind].empty()))
      return i;
  }
  return -1;
}

int TLoginManager::FindBySession(TSessionKind kind, const std::string& text) const {
  // "ssi=ABC" and plain "ABC" both look for "ABC"; later equal signs stay part of the id.
  std::size_t eq = text.find('=');
  std::string id = eq == std::string::npos ? text : text.substr(eq + 1);
  // An empty id would otherwise match an entry whose session of this kind has been cleared.
  if (id.empty()) return -1;
  TLoginList list = List();
  for (int i = 0; i < list.Count(); ++i)
    if (list.Get(i).session[kind] == id) return i;
  return -1;
}

bool TLoginManager::Record(TSessionKind kind, const std::string& host,
                           const std::string& session, const std::string& digest,
                           const std::string& login, std::string* error) {
  if (!memory_.Free()) {
    *error = "Cannot perform operation on locked login manager.";
    return false;
  }
  TLoginList list = List();
  int i = Find(kind, host, login, digest);
  if (i >= 0) {
    TLoginEntry e = list.Get(i);
    // A logon session in use keeps its stored host and id and only gains a use, while a mailbox
    // session replaces both each time.
    if (kind == kMailboxSession || e.count[kind] <= 0) {  // a new session for this kind
      e.host[kind] = host;
      e.session[kind] = session;
    }
    // A negative count is lifted to 0 first, so -1 becomes 1.
    e.count[kind] = std::max(e.count[kind], 0) + 1;
    list.Set(i, e);
    return true;
  }
  TLoginEntry e;
  e.host[kind] = host;
  e.session[kind] = session;
  e.login = login;
  e.digest = digest;
  e.count[kind] = 1;
  if (!list.Append(e)) {
    *error = format16("Maximum of %d clients allowed.");
    return false;
  }
  return true;
}

// Releasing an unknown session, or one with no uses left, changes nothing and counts as success.
bool TLoginManager::Release(TSessionKind kind, const std::string& session, std::string* error) {
  if (!memory_.Free()) {
    *error = "Cannot perform operation on locked login manager.";
    return false;
  }
  TLoginList list = List();
  int i = FindBySession(kind, session);
  if (i < 0) return true;
  TLoginEntry e = list.Get(i);
  if (e.count[kind] <= 0) return true;
  // With two uses the first release leaves the session in place for the other user; the second
  // brings the count to 0 and clears it.
  if (--e.count[kind] == 0) {
    e.session[kind].clear();
    e.host[kind].clear();
  }
  // Counts of 0 and 1 keep the entry, since the other kind still needs its login and digest.
  if (e.count[0] <= 0 && e.count[1] <= 0)
    list.Remove(i);
  else
    list.Set(i, e);
  return true;
}

bool TVersionManager::Open(const std::string& suffix, std::string* error) {
  return memory_.Open(kRegion + suffix, kMutex + suffix, TDocumentList::kRegionSize, error);
}

int TVersionManager::Find(const std::string& host, const std::string& user,
                          bool isInterface) const {
  TDocumentList list = List();
  for (int i = 0; i < list.Count(); ++i) {
    TDocumentEntry e = list.Get(i);
    if (e.host == host && e.user == user && e.isInterface == isInterface) return i;
  }
  return -1;
}

// For a host, user and document type already listed, only the count rises: the stored document
// stays and the one passed in is not written.
bool TVersionManager::Record(const std::string& host, const std::string& user, bool isInterface,
                             const std::string& document, std::string* error) {
  if (!memory_.Free()) {
    *error = "Cannot perform operation on locked version manager.";
    return false;
  }
  if (document.size() > kMaxCachedDocument) return true;  // would be served cut
  TDocumentList list = List();
  int i = Find(host, user, isInterface);
  if (i >= 0) {
    TDocumentEntry e = list.Get(i);
    ++e.count;
    list.Set(i, e);
    return true;
  }
  if (!list.Append({host, user, document, isInterface, 1})) {
    *error = format16("Maximum of %d clients allowed.");
    return false;
  }
  return true;
}

TRegistries& TRegistries::Instance() {
  static TRegistries registries;
  return registries;
}

bool TRegistries::Ensure(std::string* error) {
  std::lock_guard lock(mutex_);
  if (logins_ && documents_) return true;
  const char* env = std::getenv("DRAVEL_REGISTRY_SUFFIX");
  std::string suffix = env ? env : "";
  auto logins = std::make_unique<TLoginManager>();
  auto documents = std::make_unique<TVersionManager>();
  // The members are set only after both opens succeed, so a failure leaves them empty and the next
  // call starts afresh.
  if (!logins->Open(suffix, error) || !documents->Open(suffix, error)) return false;
  logins_ = std::move(logins);
  documents_ = std::move(documents);
  return true;
}

bool TRegistries::LockBoth(std::string* error) {
  if (!Ensure(error)) return false;
  TLoginManager* logins;
  TVersionManager* documents;
  {
    std::lock_guard lock(mutex_);  // not held while waiting: UnlockBoth needs it
    logins = logins_.get();
    documents = documents_.get();
  }
  // The wait applies to each registry in turn, so the call can last up to twice kLockWait. Taking
  // the login registry first everywhere keeps two processes from each holding one and waiting for
  // the other.
  if (!logins->Memory().Lock(kLockWait, error)) return false;
  if (!documents->Memory().Lock(kLockWait, error)) {
    // Gives the first lock back, so false means that neither is held.
    logins->Memory().Unlock();
    return false;
  }
  return true;
}

// Call only after LockBoth returned true, from the same thread; the managers are used without a
// null check.
void TRegistries::UnlockBoth() {
  std::lock_guard lock(mutex_);
  documents_->Memory().Unlock();
  logins_->Memory().Unlock();
}

// No lock or reference from Logins() or Documents() may be outstanding, as both managers are
// destroyed here. The next Ensure builds new ones and reads the suffix again.
void TRegistries::Reset() {
  std::lock_guard lock(mutex_);
  documents_.reset();
  logins_.reset();
}

void ReleaseCurrentSession(TSessionKind kind) {
  TSessionState& state = TSessionState::Instance();
  std::string session = state.Session(kind);
  if (session.empty()) return;
  TRegistries& registries = TRegistries::Instance();
  std::string error;
  // On failure the session is kept in the local state, so a later call can try the release again.
  if (!registries.LockBoth(&error)) return;
  registries.Logins().Release(kind, session, &error);
  registries.UnlockBoth();
  state.SetSession(kind, "");
}

std::vector<std::int32_t> TakeConnectionLosses(TSessionKind kind, std::int32_t authReason,
                                               std::int32_t otherReason) {
  TSessionState& state = TSessionState::Instance();
  std::vector<std::int32_t> reasons;
  if (state.AuthFailures(kind).ResetIfAbove(TSessionState::kAuthFailureLimit)) {
    ReleaseCurrentSession(kind);
    reasons.push_back(authReason);
  }
  if (state.OtherFailures(kind).ResetIfAbove(TSessionState::kOtherFailureLimit)) {
    // Both counters are checked even if the first one fired, so one call can report two reasons.
    // The release is not repeated, which also avoids a second wait when the first could not get
    // the locks.
    if (reasons.empty()) ReleaseCurrentSession(kind);
    reasons.push_back(otherReason);
  }
  return reasons;
}

}  // namespace dravel
