// The commands of the logon and logoff sequences and of the session: the server's version and
// interface documents, logon, mailbox activation and deactivation, the trading state, logout,
// keep-alive and change of password.
#pragma once

#include <string>
#include <vector>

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

// The web report's logon; on success the report's URL for the account (empty: all).
class TReportCommand final : public TSCommand {
 public:
  TReportCommand(TCommandHost& host, const std::string& login, const std::string& password,
                 const std::string& accountId);
  // The report's URL; it holds the report session, so it is shown to nobody but the client.
  const std::string& ReportURL() const { return reportUrl_; }

 protected:
  void HandleReply(platform::xml::IXmlNode* reply) override;

 private:
  std::string accountId_, reportUrl_;
};

// The positions closed between two dates (days, local time), of one account (its identifier) or
// of all (empty): the reply document kept as text.
class TGetClosedPositionsCommand final : public TSCommand {
 public:
  TGetClosedPositionsCommand(TCommandHost& host, double from, double to, const std::string& accountId);
  const std::string& ReplyText() const { return text_; }

 protected:
  void HandleReply(platform::xml::IXmlNode* reply) override;

 private:
  std::string text_;
};

// "mm/dd/yyyy" of a date (days): the servers' form of a date in a query.
std::string QueryDate(double days);

// The subscription of instruments to the mailbox's rate feed: a POST of the contract below.
class TCustomizeFeedCommand final : public TSimpleCommand {
 public:
  TCustomizeFeedCommand(TCommandHost& host, const std::vector<std::string>& instrumentIds);
  // "<feed-distribution-contract>...<currency instrumentId="1" />...</feed-distribution-contract>"
  static std::string Contract(const std::vector<std::string>& instrumentIds);
};

}  // namespace kestrix
