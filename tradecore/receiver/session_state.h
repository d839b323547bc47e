// What every data receiver of a process shares: the login and password of the last logon request
// (for HTTP authentication), the current logon and mailbox session identifiers, the four failure
// counters and their limits, and the library folder for local copies of server documents.
#pragma once

#include <mutex>
#include <string>

#include "tradecore/receiver/semaphores.h"

namespace dravel {

enum TSessionKind { kLogonSession = 0, kMailboxSession = 1 };

class TSessionState {
 public:
  static constexpr int kAuthFailureLimit = 0;    // reported when a counter exceeds it
  static constexpr int kOtherFailureLimit = 10;

  static TSessionState& Instance();

  void SetCredentials(const std::string& login, const std::string& password);
  std::string Login() const;
  std::string Password() const;
  void SetSession(TSessionKind kind, const std::string& id);
  std::string Session(TSessionKind kind) const;

  TIntSemaphore& AuthFailures(TSessionKind kind) { return authFailures_[kind]; }
  TIntSemaphore& OtherFailures(TSessionKind kind) { return otherFailures_[kind]; }

  // The library's own folder: $DRAVEL_LIBRARY_DIR when set, else what SetLibraryFolder gave, else
  // the folder of the library registered for Dravel's type library.
  std::string LibraryFolder() const;
  void SetLibraryFolder(const std::string& folder);

  // Back to a fresh process (tests).
  void Reset();

 private:
  mutable std::mutex mutex_;
  std::string login_, password_, sessions_[2], libraryFolder_;
  TIntSemaphore authFailures_[2], otherFailures_[2];
};

}  // namespace dravel
