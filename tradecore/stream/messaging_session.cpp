// The process's messaging session (see messaging_session.h).
#include "tradecore/stream/messaging_session.h"

#include <mutex>

#include "tradecore/receiver/session_state.h"

namespace dravel {

namespace {
// Keeps one mutex-guarded name for the process; a non-empty name wins, and the lock is dropped
// before TSessionState is asked, so setting an empty name restores the fallback.
std::mutex gMutex;
std::string gSession;
}  // namespace

void SetMessagingSession(const std::string& session) {
  std::lock_guard lock(gMutex);
  gSession = session;
}

std::string CurrentMessagingSession() {
  {
    std::lock_guard lock(gMutex);
    if (!gSession.empty()) return gSession;
  }
  return TSessionState::Instance().Session(kMailboxSession);
}

}  // namespace dravel
