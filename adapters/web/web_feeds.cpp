// The five web feeds and their registration (see web_feeds.h).
#include "adapters/web/web_feeds.h"

#include "feeds/model/feed_registry.h"

namespace qavix {

// Builds the five feeds on the same registry, commons and options, then registers their addresses
// by connection type. Registration comes last, when all of them exist.
TWebFeeds::TWebFeeds(TFeedRegistry& registry, TCommons& commons,
                     const platform::net::HttpFetcher::Options& options)
    : registry_(registry),
      realTime_(registry, commons, false, options),
      endOfDay_(registry, commons, true, options),
      gg_(registry, commons, TWebPortalFeed::Kind::GG, options),
      yh_(registry, commons, TWebPortalFeed::Kind::YH, options),
      ms_(registry, commons, TWebPortalFeed::Kind::MS, options) {
  registry.RegisterAdapter(kWE, &realTime_);
  registry.RegisterAdapter(kGG, &gg_);
  registry.RegisterAdapter(kYH, &yh_);
  registry.RegisterAdapter(kMS, &ms_);
  registry.RegisterAdapter(kIN, &endOfDay_);
}

TWebFeeds::~TWebFeeds() {
  // This body runs before the members are destroyed, so the registry has dropped the addresses by
  // the time the feeds go. The registry must outlive this object.
  for (int type : {kWE, kGG, kYH, kMS, kIN}) registry_.RegisterAdapter(type, nullptr);
}

}  // namespace qavix
