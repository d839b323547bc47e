// The process's current mailbox session as the host names it (ICore::MessagingSession): the
// session whose shared message cache the poll uses and ICore::getMessages reads. When the host
// has named none, the mailbox session of the data receiver's last activation counts.
#pragma once

#include <string>

namespace dravel {

void SetMessagingSession(const std::string& session);
// The named session, else the data receiver's mailbox session ("" when neither).
std::string CurrentMessagingSession();

}  // namespace dravel
