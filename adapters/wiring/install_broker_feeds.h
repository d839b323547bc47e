// Puts the broker feeds into the program: once the tick path exists (the start-up step of
// InstallOutputs), the TWS adapter serves connection type 2 (IB) and the rates-server adapter
// type 3 (GC), the trading API feed type 5 (KX). They live as long as the TGlobal.
//
//   TTickPath* const* path = InstallOutputs(global, core, store);
//   InstallBrokerFeeds(global, path);
#pragma once

namespace qavix {

class TGlobal;
class TTickPath;

void InstallBrokerFeeds(TGlobal& global, TTickPath* const* path);

}  // namespace qavix
