// The session commands (see session_commands.h).
#include "tradeapi/commands/session_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/locale/date_time.h"
#include "platform/net/url.h"
#include "tradeapi/servers/local_copy.h"

namespace kestrix {
namespace {

// Builds the requests that open, keep up and end a server session, and turns their replies into
// host state, a result code and log lines. Constructors gather the parameters, PreCheck can end a
// command before it is sent, and the reply handlers branch on the name of the root element. The
// session held by the host links the commands: logon fills in ssi and bmssi, mailbox activation
// replaces bmssi, and later commands read them in their constructors. Such a command must
// therefore be created after the reply that sets its identifier.
std::string XmlOf(pugi::xml_node node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

// Text without a leading number gives 0, and so does a missing attribute, which pugixml reads as
// an empty string. Callers rely on this: a version document without MINVER sets no minimum, and an
// error without a code counts as code 0.
long long NumberOf(const char* text) {
  return std::strtoll(text, nullptr, 10);
}

}  // namespace

TGetDocumentCommand::TGetDocumentCommand(TCommandHost& host, TProtocolKind kind,
                                         const std::string& user)
    : TSCommand(host, kind == kInterfaceDocument ? kGetInterfaceCommand : kGetVersionCommand,
                kind == kInterfaceDocument ? "Get interface command" : "Get version command"),
      kind_(kind),
      user_(user) {
  AddParam("user", user);
}

// The entry point is joined directly to the port, so it has to bring its own leading slash.
std::string TGetDocumentCommand::BaseURL() {
  const TserverDescriptor& s = host_.Server();
  return "http://" + s.address + ":" + s.port +
         (kind_ == kInterfaceDocument ? s.interfaceEntryPoint : s.versionEntryPoint);
}

void TGetDocumentCommand::HandleReply(platform::xml::IXmlNode* reply) {
  if (kind_ == kInterfaceDocument)
    HandleInterface(reply);
  else
    HandleVersion(reply);
}

void TGetDocumentCommand::HandleVersion(platform::xml::IXmlNode* reply) {
  pugi::xml_node root = reply->Node();
  {
    // The SSL children are removed from a copy because root itself is loaded into the URL table
    // and saved further down, and must still have them. The text is taken before the checks, so
    // VersionText() also returns a reply that is then refused.
    pugi::xml_document copy;
    copy.append_copy(root);
    for (const char* service : {"Trading", "Charting"})
      for (pugi::xml_node s = copy.document_element().child(service); s;
           s = s.next_sibling(service))
        while (s.child("SSL")) s.remove_child("SSL");
    versionText_ = XmlOf(copy.document_element());
  }
  if (std::string(root.name()) != "version") {
    SetResult(PARSE_ERROR);
    Log(ML_ERROR, "Version check failed.");
    return;
  }
  const std::string current = root.attribute("CURVER").value();
  if (NumberOf(root.attribute("MINVER").value()) > kBuildNumber) {
    Log(ML_ERROR, FillTemplate("You version unsupported, download new version. Now availible %s.",
                               {current}));
    return;
  }
  // A newer current version is only announced; the document is still loaded and this library goes
  // on working with it.
  if (NumberOf(current.c_str()) > kBuildNumber)
    Log(ML_MESSAGE, FillTemplate("Now availible %s.", {current}));
  else
    Log(ML_MESSAGE, "Version check OK.");
  if (host_.URLList().LoadVersionDocument(root, &host_.Server())) {
    std::string error;
    // Saved only after the URL table has accepted the document, so a refused one does not replace
    // the user's local copy. XmlOf takes root here, not the stripped copy.
    SaveLocalCopy(host_.LibraryFolder(), host_.Server().address, user_, kVersionDocument,
                  XmlOf(root), &error);
  }
}

void TGetDocumentCommand::HandleInterface(platform::xml::IXmlNode* reply) {
  pugi::xml_node root = reply->Node();
  std::string error;
  if (host_.URLList().LoadInterfaceDocument(root, &host_.Server(), &error)) {
    Log(ML_MESSAGE, "Interface check OK.");
    SaveLocalCopy(host_.LibraryFolder(), host_.Server().address, user_, kInterfaceDocument,
                  XmlOf(root), &error);
  } else {
    // The loader's own reason, if it gave one, is logged ahead of the general failure line.
    if (!error.empty()) Log(ML_ERROR, error);
    Log(ML_ERROR, "Interface check failed.");
    SetResult(PARSE_ERROR);
  }
}

TLoginCommand::TLoginCommand(TCommandHost& host, const std::string& login,
                             const std::string& password)
    : TSCommand(host, kLoginCommand, "Login command"), login_(login), password_(password) {
  AddParam("login", login);
  AddParam("password", password);
}

bool TLoginCommand::PreCheck() {
  // True means the command has ended and is not to be sent. The base check goes first, and if it
  // has already ended the command, the logon state is not looked at and no second result is set.
  if (TSCommand::PreCheck()) return true;
  if (host_.Session().loggedIn) {
    SetResult(ALREADY_LOGGED_ERROR);
    Log(ML_ERROR, "User already logged in.");
    Finish();
    return true;
  }
  return false;
}

void TLoginCommand::HandleReply(platform::xml::IXmlNode* reply) {
  pugi::xml_node root = reply->Node();
  if (EqualNoCase(root.name(), "logon")) {
    // Login and password were kept from construction for this moment: they enter the session only
    // when the server has accepted them, so a failed logon leaves the session as it was.
    TSession& session = host_.Session();
    session.loggedIn = true;
    session.login = login_;
    session.password = password_;
    session.ssi = root.attribute("session").value();
    // Until a mailbox is activated, bmssi equals ssi, so commands built with bmssi carry the
    // logon's identifier.
    session.bmssi = session.ssi;
    // Called after the session fields are set, so the host finds them complete when it is told of
    // the logon.
    host_.LoggedOn(session.ssi);
    Log(ML_MESSAGE, "User logged in.");
  } else if (EqualNoCase(root.name(), "error")) {
    Log(ML_ERROR, FillTemplate("Login failed (%s).", {root.attribute("message").value()}));
    long long code = NumberOf(root.attribute("code").value());
    // Codes -1 and 200 both mean a wrong password. Any other code gives UNKNOWN_ERROR, including
    // the 0 read from an error without a code.
    SetResult(code == -1 || code == 200 ? WRONG_PASSWORD : UNKNOWN_ERROR);
  } else {
    Log(ML_ERROR, FillTemplate("Command XML parsing error (%s).", {root.name()}));
    SetResult(XML_CONTENT_ERROR);
  }
}

TActivateMailBoxCommand::TActivateMailBoxCommand(TCommandHost& host)
    : TSCommand(host, kActivateMailBoxCommand, "Activate mailbox command") {
  authorization_ = true;
}

void TActivateMailBoxCommand::HandleReply(platform::xml::IXmlNode* reply) {
  pugi::xml_node root = reply->Node();
  if (EqualNoCase(root.name(), "activateMailbox")) {
    // Replaces the value that logon copied from ssi. The host is told afterwards and is given the
    // new identifier from the session; ssi stays unchanged.
    host_.Session().bmssi = root.attribute("bmssi").value();
    host_.MailboxActivated(host_.Session().bmssi);
    Log(ML_MESSAGE, "Mailbox activation OK.");
  } else if (EqualNoCase(root.name(), "error")) {
    Log(ML_ERROR, FillTemplate("Mailbox activation failed (%s).",
                               {root.attribute("message").value()}));
    long long code = NumberOf(root.attribute("code").value());
    // The server's number becomes the result as it stands, except 0, which would not tell of a
    // failure with a known cause and is turned into UNKNOWN_ERROR.
    SetResult(code == 0 ? UNKNOWN_ERROR : static_cast<ERRORS>(code));
  } else {
    Log(ML_ERROR, FillTemplate("Command XML parsing error (%s).", {root.name()}));
    SetResult(XML_CONTENT_ERROR);
  }
}

TGetDataCommand::TGetDataCommand(TCommandHost& host)
    : TSimpleCommand(host, kGetDataCommand, "Get data command", "all") {
  AddParam("ssi", host.Session().ssi);
}

void TGetDataCommand::HandleReply(platform::xml::IXmlNode* reply) {
  pugi::xml_node root = reply->Node();
  {
    // The lists are emptied in a copy, since DataReceived needs the full reply below. The trades
    // and orders elements themselves stay, without children. As the text is taken before the
    // root's name is checked, DataText() also shows a reply that was not accepted.
    pugi::xml_document copy;
    copy.append_copy(root);
    for (const char* list : {"trades", "orders"})
      if (pugi::xml_node n = copy.document_element().child(list))
        while (n.first_child()) n.remove_child(n.first_child());
    dataText_ = XmlOf(copy.document_element());
  }
  if (!EqualNoCase(root.name(), "all")) {
    SetResult(PARSE_ERROR);
    Log(ML_ERROR, "No data received.");
    return;
  }
  ERRORS result = host_.DataReceived(reply);
  // The host decides whether the data could be used, and its verdict becomes the command's result;
  // the success line is logged only for NO_ERROR.
  SetResult(result);
  if (result == NO_ERROR) Log(ML_MESSAGE, "Data received.");
}

TLogoutCommand::TLogoutCommand(TCommandHost& host)
    : TSimpleCommand(host, kLogoutCommand, "Logout command") {
  AddParam("ssi", host.Session().ssi);
}

bool TLogoutCommand::PreCheck() {
  if (TSimpleCommand::PreCheck()) return true;
  // Reached only when the base check lets the command through, so the host hears of a logout that
  // is about to be sent. LoggedOut() waits for Accepted().
  host_.LogoutSending();
  return false;
}

void TLogoutCommand::Accepted(pugi::xml_node) {
  host_.LoggedOut();
}

TDeActivateMailBoxCommand::TDeActivateMailBoxCommand(TCommandHost& host)
    : TSimpleCommand(host, kDeactivateMailBoxCommand, "DeActivate mailbox command") {
  AddParam("bmssi", host.Session().bmssi);
}

TKeepAliveCommand::TKeepAliveCommand(TCommandHost& host)
    : TSimpleCommand(host, kKeepAliveCommand, "KeepAlive command", "keepAlive") {
  AddParam("ssi", host.Session().ssi);
}

TChangePasswordCommand::TChangePasswordCommand(TCommandHost& host, const std::string& user,
                                               const std::string& oldPassword,
                                               const std::string& newPassword)
    : TSimpleCommand(host, kChangePasswordCommand, "Change password command") {
  AddParam("login_name", user);
  AddParam("old_password", oldPassword);
  AddParam("new_password", newPassword);
  AddParam("ssi", host.Session().ssi);
}

TReportCommand::TReportCommand(TCommandHost& host, const std::string& login,
                               const std::string& password, const std::string& accountId)
    : TSCommand(host, kReportCommand, "Get Report command"), accountId_(accountId) {
  AddParam("login", login);
  AddParam("password", password);
}

void TReportCommand::HandleReply(platform::xml::IXmlNode* reply) {
  pugi::xml_node root = reply->Node();
  if (!EqualNoCase(root.name(), "logon")) {
    SetResult(PARSE_ERROR);
    Log(ML_ERROR, "No report received.");
    return;
  }
  const auto date = QueryDate;
  // Dates count in days, so now + 1 is tomorrow and the report spans today and the next day: on
  // 12/31/2005 the end date is 01/01/2006.
  const double now = platform::LocalNow();
  // The session from this logon goes into the URL alone; the host's own session is not touched.
  // Values are percent-encoded so that a character such as & cannot split the query.
  reportUrl_ = host_.URLList().URL(kReportServlet) + "?ssi=" +
               platform::net::PercentEncode(root.attribute("session").value());
  if (!accountId_.empty()) reportUrl_ += "&AccountID=" + platform::net::PercentEncode(accountId_);
  reportUrl_ += "&StartDate=" + platform::net::PercentEncode(date(now)) +
                "&EndDate=" + platform::net::PercentEncode(date(now + 1)) +
                "&action=displayForm&language=en&country=";
  Log(ML_MESSAGE, "Report received.");
}

std::string QueryDate(double days) {
  platform::DateParts p = platform::DecodeDate(days);
  // Ten characters and the terminating null fit with room to spare, and snprintf cuts off a longer
  // year instead of writing past the end. April 28, 2006 gives 04/28/2006.
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", p.month, p.day, p.year);
  return text;
}

TGetClosedPositionsCommand::TGetClosedPositionsCommand(TCommandHost& host, double from, double to,
                                                       const std::string& accountId)
    : TSCommand(host, kGetClosedPositionsCommand, "GetClosedPositions command") {
  AddParam("ssi", host.Session().ssi);
  AddParam("date1", QueryDate(from));
  AddParam("date2", QueryDate(to));
  AddParam("accId", accountId);
  AddParam("traderId", host.Session().userId);
}

void TGetClosedPositionsCommand::HandleReply(platform::xml::IXmlNode* reply) {
  // Node() cannot be called on a null reply, so that case ends here.
  if (!reply) return SetResult(XML_CONTENT_ERROR);
  pugi::xml_node root = reply->Node();
  if (EqualNoCase(root.name(), "error")) {
    Log(ML_ERROR, FillTemplate("Closed positions received error (%s).", {root.attribute("message").value()}));
    const long long code = NumberOf(root.attribute("code").value());
    // Only a positive code is passed on as the result; 0, a missing code or a negative one becomes
    // UNKNOWN_ERROR. Mailbox activation differs in that it passes negative codes on.
    return SetResult(code > 0 ? static_cast<ERRORS>(code) : UNKNOWN_ERROR);
  }
  text_ = XmlOf(root);
  Log(ML_MESSAGE, "Closed positions received.");
  SetResult(NO_ERROR);
}

TCustomizeFeedCommand::TCustomizeFeedCommand(TCommandHost& host,
                                             const std::vector<std::string>& instrumentIds)
    : TSimpleCommand(host, kCustomizeFeedCommand, "Customize Feed command", "customizeFeed") {
  AddParam("bmssi", host.Session().bmssi);
  post_ = true;
  // The contract is built now, so later changes to the caller's list do not reach the request.
  body_ = Contract(instrumentIds);
}

// Identifiers are inserted as they are, so they must already be fit for an XML attribute value.
// Each gives one currency line in the order of the list, duplicates included; an empty list gives
// an include-currencies element without entries.
std::string TCustomizeFeedCommand::Contract(const std::vector<std::string>& instrumentIds) {
  std::string body =
      "<feed-distribution-contract>\r\n\t<transport>messaging</transport>\r\n\t"
      "<include-currencies>\r\n";
  for (const std::string& id : instrumentIds)
    body += "\t\t<currency instrumentId=\"" + id + "\" />\r\n";
  return body + "\t</include-currencies>\r\n</feed-distribution-contract>";
}

}  // namespace kestrix
