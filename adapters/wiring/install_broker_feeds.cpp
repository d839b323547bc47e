// The broker feeds in the program (see install_broker_feeds.h).
#include "adapters/wiring/install_broker_feeds.h"

#include <memory>

#include "adapters/kestrix/kestrix_feed.h"
#include "adapters/rates/rates_adapter.h"
#include "adapters/tws/tws_adapter.h"
#include "app/global.h"
#include "feeds/wiring/tick_path.h"

namespace qavix {
namespace {

// Creates the three broker adapters in a start-up hook and registers each under its connection
// type. Installing only allocates an empty holder; the adapters are built when the Database stage
// runs, because their constructors need the registry of the tick path. The registry receives raw
// pointers, while the holder owns the adapters.
struct TBrokerFeeds {
  std::unique_ptr<TTwsAdapter> tws;
  std::unique_ptr<TRatesAdapter> rates;
  std::unique_ptr<TFrmDF_KX> kestrix;
};

}  // namespace

// path points to a pointer that may still be null at this moment. It is read when the hook runs,
// so the pointer it refers to must live until then.
void InstallBrokerFeeds(TGlobal& global, TTickPath* const* path) {
  // The hook keeps this raw pointer; the holder stays alive because the TGlobal shares its
  // ownership.
  TBrokerFeeds* feeds = global.Adopt(std::make_shared<TBrokerFeeds>());
  global.AddStartupHook(TStartupStage::Database, "broker feeds",
                        [feeds, path](TGlobal&, TStartupReport& report) {
                          if (!*path) return true;  // no tick path: reported by its own step
                          TFeedRegistry& registry = (*path)->Registry();
                          feeds->tws = std::make_unique<TTwsAdapter>(registry);
                          feeds->rates = std::make_unique<TRatesAdapter>(registry);
                          registry.RegisterAdapter(TTwsAdapter::kConnectionType, feeds->tws.get());
                          registry.RegisterAdapter(TRatesAdapter::kConnectionType,
                                                   feeds->rates.get());
                          feeds->kestrix = std::make_unique<TFrmDF_KX>(registry);
                          registry.RegisterAdapter(TFrmDF_KX::kConnectionType,
                                                   feeds->kestrix.get());
                          report.Add(TStartupStage::Database, "IB, GC and KX feeds");
                          return true;
                        });
}

}  // namespace qavix
