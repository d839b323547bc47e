// Process-wide session state of the data receivers (see session_state.h).
#include "tradecore/receiver/session_state.h"

#include <cstdlib>

#include "tradecore/folder/library_folder.h"

namespace dravel {

// Holds one set of login, session and folder values for the whole process, created at the first
// call here. One mutex guards these texts and readers get copies, so a later change does not alter
// what they hold. The failure counters lock themselves.
TSessionState& TSessionState::Instance() {
  static TSessionState state;
  return state;
}

void TSessionState::SetCredentials(const std::string& login, const std::string& password) {
  std::lock_guard lock(mutex_);
  login_ = login;
  password_ = password;
}

std::string TSessionState::Login() const {
  std::lock_guard lock(mutex_);
  return login_;
}

std::string TSessionState::Password() const {
  std::lock_guard lock(mutex_);
  return password_;
}

void TSessionState::SetSession(TSessionKind kind, const std::string& id) {
  std::lock_guard lock(mutex_);
  sessions_[kind] = id;
}

std::string TSessionState::Session(TSessionKind kind) const {
  std::lock_guard lock(mutex_);
  return sessions_[kind];
}

std::string TSessionState::LibraryFolder() const {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("DRAVEL_LIBRARY_DIR"); env && *env) return env;
  std::string folder;
  {
    std::lock_guard lock(mutex_);
    folder = libraryFolder_;
  }
  return folder.empty() ? DravelLibraryFolder() : folder;
}

void TSessionState::SetLibraryFolder(const std::string& folder) {
  std::lock_guard lock(mutex_);
  libraryFolder_ = folder;
}

// The folder given to SetLibraryFolder is kept. The counters are reset outside the block because
// each has its own lock.
void TSessionState::Reset() {
  {
    std::lock_guard lock(mutex_);
    login_.clear();
    password_.clear();
    sessions_[0].clear();
    sessions_[1].clear();
  }
  for (int k = 0; k < 2; ++k) {
    authFailures_[k].Reset();
    otherFailures_[k].Reset();
  }
}

}  // namespace dravel
