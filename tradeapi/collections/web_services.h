// The web-services view of the trading API (IWebServices, hidden from type browsers): the
// session's login, password and identifiers and its documents, for the one program that knows the
// access code. Every member takes that code first; any other value fails with "Unauthorized".
//
// IWebServices: getLogin 1, getPassword 2, getSessionId 3, getMessages(LastId, LastBRCId) 4,
// getOpenCandles 5, GetHistory(Instrum, Interval, Depth) 6, getInitialData 7, getVersion 8.
#pragma once

#include <functional>
#include <string>

#include "platform/com/dispatch.h"

namespace kestrix {

class TWebServices final : public platform::com::Object<platform::com::IDispatch> {
 public:
  struct TLinks {
    std::function<std::string()> accessCode;
    std::function<std::string()> login, password, sessionId, openCandles, initialData, version;
    std::function<std::string(std::int32_t lastId, std::int32_t lastBroadcastId)> messages;
    std::function<std::string(std::int32_t instrument, std::int32_t interval, std::int32_t depth)> history;
  };
  explicit TWebServices(TLinks links);

  platform::com::HRESULT GetIDsOfNames(const std::string& name, platform::com::DispId* id) override;
  platform::com::HRESULT Invoke(platform::com::DispId id, platform::com::InvokeKind kind, platform::com::Args args,
                                platform::com::Variant* result) override;

 private:
  bool Authorized(platform::com::Args args) const;

  TLinks links_;
  platform::com::DispatchTable table_;
};

// The access code kept in `folder`/webservices.code (10 letters and digits, readable by the user
// only), made at the first call; empty with *error set when it can be neither read nor made.
std::string WebServicesAccessCode(const std::string& folder, std::string* error);

inline constexpr std::size_t kAccessCodeLength = 10;

}  // namespace kestrix
