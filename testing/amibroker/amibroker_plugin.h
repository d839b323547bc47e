// The AmiBroker side of the AmiBroker link, as a test peer: it finds Qavix's receiver by a call,
// announces its own receiver, asks for the symbol list, history and yearly extremes, and collects
// every text that comes back, in order. Qavix answers a request with sends into this process
// while the request's own send still waits, so a request's answers are complete when it returns.
#pragma once

#include <string>
#include <vector>

#include "outputs/interapp/inter_app_client.h"

namespace amibroker_plugin {

class TAmiBrokerPlugin {
 public:
  // Qavix streams a long history inside one request.
  static constexpr platform::Duration kRequestTimeout{600'000};

  explicit TAmiBrokerPlugin(platform::EventLoop& loop) : client_(loop) {}

  // The first receiver other than ours that answers a call; 0 when none does.
  qavix::Handle FindQavix();
  // Sends our receiver's handle; true when "BACK:<handle>" came back, which is then the target.
  bool Announce(qavix::Handle qavix);
  // One request; returns the texts that came back while it was handled.
  std::vector<std::string> Request(const std::string& text);
  std::vector<std::string> Symbols() { return Request("GetSymbId"); }
  std::vector<std::string> History(const std::string& symbol, long long first, long long last) {
    return Request("GetHistByPeriod:" + symbol + ":" + std::to_string(first) + ":" +
                   std::to_string(last));
  }
  std::vector<std::string> YearInfo(const std::string& symbol) {
    return Request("GetYearInfo:" + symbol);
  }
  qavix::TInterAppClient& Client() { return client_; }
  qavix::Handle Target() const { return target_; }

 private:
  qavix::TInterAppClient client_;
  qavix::Handle target_ = 0;
};

}  // namespace amibroker_plugin
