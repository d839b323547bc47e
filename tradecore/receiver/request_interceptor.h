// TRequestInterceptor: recognises the session-level GET requests (logon, logoff, version and
// interface documents, mailbox activation and deactivation) and answers them from the shared
// registries when another process already holds what they ask for; otherwise the request goes to
// the server with both registries locked, and Complete() records what the reply brought.
//
//   switch (interceptor.Intercept(url, sessionParam, &answer, &error)) {
//     case kAnswered: ...answer is the reply...
//     case kPass:     ...send; interceptor.Complete(&reply) or Complete(nullptr) on failure...
//     case kFailed:   ...error says why (registries unavailable)...
//   }
#pragma once

#include <string>

#include "tradecore/receiver/registries.h"

namespace dravel {

class TRequestInterceptor {
 public:
  enum TOutcome { kPass, kAnswered, kFailed };
  enum TCase { kNone, kLogon, kLogoff, kInterface, kVersion, kDeactivateMailbox, kActivateMailbox };

  explicit TRequestInterceptor(TSessionState& state = TSessionState::Instance(),
                               TRegistries& registries = TRegistries::Instance());
  // Lets go of the registries when still held.
  ~TRequestInterceptor();
  TRequestInterceptor(const TRequestInterceptor&) = delete;
  TRequestInterceptor& operator=(const TRequestInterceptor&) = delete;

  TOutcome Intercept(const std::string& url, const std::string& sessionParam,
                     std::string* answer, std::string* error);
  // After a passed request: `reply` is the server's reply, or null when the exchange failed.
  // Unlocks the registries. Errors of the registries (full, locked) go to *error when given.
  void Complete(const std::string* reply, std::string* error = nullptr);
  // After a passed request that brought nothing to record: lets go of the registries.
  void Abandon();

  static TCase Classify(const std::string& url);

 private:
  bool Answer(std::string* answer);
  void CompleteLocked(const std::string* reply, std::string* error);
  void LoadLocalCopy(std::string* error);
  std::string SessionOf(TSessionKind kind) const;

  TSessionState& state_;
  TRegistries& registries_;
  bool locked_ = false;
  TCase case_ = kNone;
  std::string host_, user_, session_, sessionParam_;
};

}  // namespace dravel
