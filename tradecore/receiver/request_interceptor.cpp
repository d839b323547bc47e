// Session-level requests answered from, or recorded in, the shared registries
// (see request_interceptor.h).
#include "tradecore/receiver/request_interceptor.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/net/url.h"
#include "platform/xml/xml_node.h"

namespace dravel {

namespace {
// The value of query item `name` of `url`, percent-decoded; "" when absent.
std::string queryValue(const std::string& url, const std::string& name) {
  std::size_t q = url.find('?');
  if (q == std::string::npos) return {};
  std::stringstream items(url.substr(q + 1));
  std::string item;
  // The text is split at & and = before decoding, so an encoded separator stays part of the value:
  // password=a%26b gives a&b.
  while (std::getline(items, item, '&')) {
    std::size_t eq = item.find('=');
    if (item.substr(0, eq) == name)
      return eq == std::string::npos ? "" : platform::net::PercentDecode(item.substr(eq + 1));
  }
  return {};
}

// The identifier after `marker` up to the next double quote; "" when the marker is absent.
std::string quotedAfter(const std::string& text, const std::string& marker) {
  std::size_t at = text.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  std::size_t end = text.find('"', at);
  // For <logon session="S1" /> and the marker logon session=" the result is S1. Without a closing
  // quote the whole rest of the text is returned.
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string formatAnswer(const char* pattern, const std::string& id) {
  std::string out(pattern);
  // The pattern must contain %s, or find gives npos and replace throws. The id goes in as plain
  // text, so a percent sign in it has no effect.
  out.replace(out.find("%s"), 2, id);
  return out;
}

bool isInterfaceCase(TRequestInterceptor::TCase c) { return c == TRequestInterceptor::kInterface; }
}  // namespace

TRequestInterceptor::TRequestInterceptor(TSessionState& state, TRegistries& registries)
    : state_(state), registries_(registries) {}

TRequestInterceptor::~TRequestInterceptor() { Abandon(); }

// Does nothing once the request was answered or completed, so the destructor can call it whatever
// happened before.
void TRequestInterceptor::Abandon() {
  if (!locked_) return;
  registries_.UnlockBoth();
  locked_ = false;
  case_ = kNone;
}

TRequestInterceptor::TCase TRequestInterceptor::Classify(const std::string& url) {
  static const std::pair<const char*, TCase> kCases[] = {
      {"/logon", kLogon},         {"/logoff", kLogoff},
      {"/interface", kInterface}, {"/version", kVersion},
      {"/deactivateMailbox", kDeactivateMailbox}, {"/activateMailbox", kActivateMailbox}};
  for (auto [text, c] : kCases)
    if (url.find(text) != std::string::npos) return c;
  return kNone;
}

TRequestInterceptor::TOutcome TRequestInterceptor::Intercept(const std::string& url,
                                                             const std::string& sessionParam,
                                                             std::string* answer,
                                                             std::string* error) {
  case_ = Classify(url);
  if (case_ == kNone) return kPass;
  host_ = platform::net::ParseUrl(url).host;
  user_ = queryValue(url, "user");
  sessionParam_ = sessionParam;
  // Stored before Answer runs, because its digest is built from them. The other cases use the
  // credentials of the last logon.
  if (case_ == kLogon) state_.SetCredentials(queryValue(url, "login"), queryValue(url, "password"));
  if (!registries_.LockBoth(error)) {
    case_ = kNone;
    return kFailed;
  }
  locked_ = true;
  if (Answer(answer)) {
    registries_.UnlockBoth();
    locked_ = false;
    case_ = kNone;
    return kAnswered;
  }
  // Both locks stay held while the request is with the server. Another process asking for the same
  // logon waits meanwhile and can then find the recorded session instead of opening its own.
  return kPass;
}

bool TRequestInterceptor::Answer(std::string* answer) {
  TLoginManager& logins = registries_.Logins();
  std::string login = state_.Login();
  std::string digest = PasswordDigest(login, state_.Password());
  std::string ignored;
  switch (case_) {
    case kLogon:
    case kActivateMailbox: {
      TSessionKind kind = case_ == kLogon ? kLogonSession : kMailboxSession;
      int i = logins.Find(kind, host_, login, digest);
      if (i < 0) return false;
      TLoginEntry e = logins.List().Get(i);
      // The entry may have matched through its empty host and hold a session of the other kind
      // only; the server must then open one.
      if (e.count[kind] <= 0 || e.session[kind].empty()) return false;  // no live session
      // Counts one more user of the same session, say from 1 to 2, so that the first user's logoff
      // is answered here and does not end it at the server.
      if (!logins.Record(kind, host_, e.session[kind], digest, login, &ignored)) return false;
      state_.SetSession(kind, e.session[kind]);
      *answer = kind == kLogonSession
                    ? formatAnswer("<?xml version=\"1.0\" ?>\r\n<logon session=\"%s\" />",
                                   e.session[kind])
                    : formatAnswer("<activateMailbox bmssi=\"%s\" />", e.session[kind]);
      return true;
    }
    case kLogoff:
    case kDeactivateMailbox: {
      TSessionKind kind = case_ == kLogoff ? kLogonSession : kMailboxSession;
      std::string session = SessionOf(kind);
      int i = logins.FindBySession(kind, session);
      if (i < 0) {
        // The locks are still held at this point; Complete releases them but records nothing.
        case_ = kNone;  // passes without a completion step
        return false;
      }
      // With a count of 2, Release leaves 1 and the answer comes from here. With 1 the count stays
      // until the server's reply reaches Complete.
      if (logins.List().Get(i).count[kind] <= 1) return false;  // the last one asks the server
      logins.Release(kind, session, &ignored);
      state_.SetSession(kind, "");
      *answer = "<ok />";
      return true;
    }
    case kInterface:
    case kVersion: {
      TVersionManager& documents = registries_.Documents();
      int i = documents.Find(host_, user_, isInterfaceCase(case_));
      if (i < 0) return false;
      *answer = documents.List().Get(i).document;
      return true;
    }
    case kNone:
      break;
  }
  return false;
}

void TRequestInterceptor::Complete(const std::string* reply, std::string* error) {
  if (!locked_) return;
  std::string why;
  CompleteLocked(reply, &why);
  // Written on success too, as an empty text, so an earlier message does not linger.
  if (error) *error = why;
  registries_.UnlockBoth();
  locked_ = false;
  case_ = kNone;
}

void TRequestInterceptor::CompleteLocked(const std::string* reply, std::string* error) {
  if (!reply) {
    // Only a version request has a fallback when the exchange failed: its local copy goes into the
    // cache, from which Answer can serve later requests.
    if (case_ == kVersion) LoadLocalCopy(error);
    return;
  }
  TLoginManager& logins = registries_.Logins();
  std::string login = state_.Login();
  std::string digest = PasswordDigest(login, state_.Password());
  switch (case_) {
    case kLogon:
    case kActivateMailbox: {
      TSessionKind kind = case_ == kLogon ? kLogonSession : kMailboxSession;
      std::string id = quotedAfter(*reply, kind == kLogonSession ? "logon session=\""
                                                                 : "activateMailbox bmssi=\"");
      // A reply without the marker, such as a refusal, brings no id, so neither the state nor the
      // registry changes.
      if (id.empty()) return;
      // Kept for this process even when Record then fails because the table is full.
      state_.SetSession(kind, id);
      logins.Record(kind, host_, id, digest, login, error);
      return;
    }
    case kLogoff:
    case kDeactivateMailbox: {
      if (reply->find("ok") == std::string::npos) return;
      TSessionKind kind = case_ == kLogoff ? kLogonSession : kMailboxSession;
      // Release must come before the session is cleared: for a mailbox request without a
      // parameter, SessionOf reads the id from the state and would otherwise return "", leaving
      // the count as it was.
      logins.Release(kind, SessionOf(kind), error);
      state_.SetSession(kind, "");
      return;
    }
    case kInterface:
    case kVersion:
      registries_.Documents().Record(host_, user_, isInterfaceCase(case_), *reply, error);
      return;
    case kNone:
      return;
  }
}

// A logoff without a parameter yields "", for which FindBySession returns -1, so Answer passes the
// request on with nothing to record.
std::string TRequestInterceptor::SessionOf(TSessionKind kind) const {
  // The session the request names; a mailbox request without one means the current session.
  if (!sessionParam_.empty() || kind == kLogonSession) return sessionParam_;
  return state_.Session(kind);
}

void TRequestInterceptor::LoadLocalCopy(std::string* error) {
  std::string folder = state_.LibraryFolder();
  // Host and user name a file below our folder: neither may step out of it.
  auto safe = [](const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
  };
  if (folder.empty() || !safe(host_) || !safe(user_)) return;
  // For host srv and user bob this is servers/srv/bob.xml below the library folder.
  std::filesystem::path path = std::filesystem::path(folder) / "servers" / host_ / (user_ + ".xml");
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  std::string parseError;
  auto root = platform::xml::ParseXml(text.str(), &parseError);
  if (!root) return;  // a damaged copy is no answer
  // Parsing was only a check: the cache receives the file's text as read, under the version kind.
  registries_.Documents().Record(host_, user_, false, text.str(), error);
}

}  // namespace dravel
