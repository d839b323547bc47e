// HttpFetcher: whole pages fetched by GET on a worker thread of its own, so the owner's thread
// never waits on the network. Several requests run at once; every reply (page or failure) is
// handed to its handler on the owner's EventLoop as soon as it is there, except that replies to
// requests of one order key come in the order those requests were made (a quick reply never
// overtakes an earlier slow one of the same key). A page passing the size bound ends its
// transfer at once. The page body is decoded to UTF-8 by the charset the reply declares (see
// charset.h).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/loop/event_loop.h"
#include "platform/net/http_client.h"

namespace platform::net {

struct FetchedPage {
  HttpResult result;  // result.ok(): a 2xx reply that arrived whole
  std::string body;   // UTF-8; empty unless result.ok()
  std::size_t rawSize = 0;  // bytes as received, before decoding
};

class HttpFetcher {
 public:
  struct Options {
    HttpClient::Options http{.userAgent = "Qavix", .caFile = {}, .connectTimeout = Duration(10'000),
                             .timeout = Duration(20'000)};
    std::size_t parallel = 8;          // transfers at once
    std::size_t maxBytes = 16 << 20;   // a longer body is a failure
  };
  using Handler = std::function<void(FetchedPage&& page)>;

  // `owner`: the loop whose thread makes the requests and receives the replies.
  HttpFetcher(EventLoop& owner, Options options);
  // Ends the worker; replies not yet handed over are dropped, their handlers never run.
  ~HttpFetcher();
  HttpFetcher(const HttpFetcher&) = delete;
  HttpFetcher& operator=(const HttpFetcher&) = delete;

  // Owner thread. `onDone` runs later on the owner loop, never inside fetch(). Requests of one
  // `orderKey` are answered in order (all requests without a key share one).
  void fetch(std::string url, Handler onDone, std::string orderKey = {});
  // Requests whose handler has not run yet (owner thread).
  std::size_t pending() const;

 private:
  struct Shared;
  struct Worker;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace platform::net
