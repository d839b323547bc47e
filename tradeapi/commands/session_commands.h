// The commands of the logon and logoff sequences and of the session: the server's version and
// interface documents, logon, mailbox activation and deactivation, the trading state, logout,
// keep-alive and change of password.
#pragma once

#include <string>

#include "tradeapi/commands/command.h"

namespace kestrix {

// The library's build number; a version document asking for more refuses this library.
inline constexpr long long kBuildNumber = 2006042800;

// GET of the version or the interface document (from the server's own address and entry
// point, not from the table); the document loaded into the URL table and saved as the user's
// local copy.
class TGetDocumentCommand final : public TSCommand {
 public:
  TGetDocumentCommand(TCommandHost& host, TProtocolKind kind, const std::string& user);
  // The current version text (the reply without the SSL children of Trading and Charting).
  const std::string& VersionText() const { return versionText_; }

 protected:
  std::string BaseURL() override;
  void HandleReply(platform::xml::IXmlNode* reply) override;

 private:
  void HandleVersion(platform::xml::IXmlNode* reply);
  void HandleInterface(platform::xml::IXmlNode* reply);
  const TProtocolKind kind_;
  const std::string user_;
  std::string versionText_;
};

class TLoginCommand final : public TSCommand {
 public:
  TLoginCommand(TCommandHost& host, const std::string& login, const std::string& password);

 protected:
  bool PreCheck() override;
  void HandleReply(platform::xml::IXmlNode* reply) override;

 private:
  std::string login_, password_;
};

class TActivateMailBoxCommand final : public TSCommand {
 public:
  explicit TActivateMailBoxCommand(TCommandHost& host);

 protected:
  void HandleReply(platform::xml::IXmlNode* reply) override;
};

class TGetDataCommand final : public TSimpleCommand {
 public:
  explicit TGetDataCommand(TCommandHost& host);
  // The reply without the children of trades and orders.
  const std::string& DataText() const { return dataText_; }

 protected:
  void HandleReply(platform::xml::IXmlNode* reply) override;

 private:
  std::string dataText_;
};

class TLogoutCommand final : public TSimpleCommand {
 public:
  explicit TLogoutCommand(TCommandHost& host);

 protected:
  bool PreCheck() override;
  void Accepted(pugi::xml_node root) override;
};

class TDeActivateMailBoxCommand final : public TSimpleCommand {
 public:
  explicit TDeActivateMailBoxCommand(TCommandHost& host);

 protected:
  bool NeedsLogin() const override { return false; }
};

class TKeepAliveCommand final : public TSimpleCommand {
 public:
  explicit TKeepAliveCommand(TCommandHost& host);
};

class TChangePasswordCommand final : public TSimpleCommand {
 public:
  TChangePasswordCommand(TCommandHost& host, const std::string& user,
                         const std::string& oldPassword, const std::string& newPassword);
};

}  // namespace kestrix
