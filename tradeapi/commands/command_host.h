// What a command needs from the API object that runs it: the client's loop, the URL table and
// the current server, the session, Dravel's data receiver, the message list and the handlers of
// the session replies. The API object implements it; tests give a small one of their own.
#pragma once

#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "platform/loop/event_loop.h"
#include "platform/xml/xml_node.h"
#include "tradeapi/commands/kx_types.h"
#include "tradeapi/servers/server_url_list.h"
#include "tradecore/receiver/dravel_interfaces.h"

namespace kestrix {

// The logon state of the process. Secrets: login password and session ids go to Dravel and the
// server only, never into a text.
struct TSession {
  bool loggedIn = false;
  std::string login, password;
  std::string ssi;    // the logon session
  std::string bmssi;  // the mailbox session (the logon session until activation)
  std::string userId;
};

class TCommandHost {
 public:
  virtual platform::EventLoop& Loop() = 0;
  virtual TServerURLList& URLList() = 0;
  virtual TserverDescriptor& Server() = 0;
  virtual TSession& Session() = 0;
  virtual dravel::IDataReceiverContainer* Receiver() = 0;
  // A new string container for one reply (Dravel's class, made through the registry).
  virtual dravel::ComPtr<dravel::IStringContainer> NewStringContainer() = 0;
  // One line of the message list; `sender` is the command number.
  virtual void Log(std::int32_t sender, MessageLevel level, const std::string& text,
                   const std::string& hash = "") = 0;
  // One line of the activity log.
  virtual void ActivityLog(const std::string& text) = 0;
  // Dravel's library folder (local copies of the server documents).
  virtual std::string LibraryFolder() = 0;

  // Session replies. Each returns the command's result.
  virtual void LoggedOn(const std::string& session) = 0;
  virtual void MailboxActivated(const std::string& bmssi) = 0;
  virtual ERRORS DataReceived(platform::xml::IXmlNode* all) = 0;
  // Before the logout command goes out: lock the message container, stop the timer threads.
  virtual void LogoutSending() = 0;
  // After a successful logout: the session and Dravel's data are cleared.
  virtual void LoggedOut() = 0;
  // A trading command learned that the server no longer knows an order or position.
  virtual void ForgetOrder(const std::string& id) {}
  virtual void ForgetPosition(const std::string& id) {}
  // After every trading command: recalculate and refresh Dravel's containers.
  virtual void RefreshTradingData() {}

 protected:
  ~TCommandHost() = default;
};

}  // namespace kestrix
