// The process-wide account data: one account container, group table, open position container
// and order container per process, made on first use, and the loaders and recalculation of a
// whole get-data reply.
#pragma once

#include <pugixml.hpp>

#include "tradecore/accounts/accounts.h"
#include "tradecore/accounts/orders.h"
#include "tradecore/accounts/positions.h"

namespace dravel {

struct TAccountData {
  ComPtr<TAccountContainer> accounts;
  ComPtr<TAccountTRGroupContainer> groups;  // lives as long as the library
  ComPtr<TOpenPositionContainer> positions;
  ComPtr<TOrderListContainer> orders;
};

// The containers of the process (made on the first call).
TAccountData AccountData();
// Under the data lock: the slots themselves, no reference taken.
const TAccountData& AccountDataLocked();
// Drops the process's accounts, positions and orders (the group table stays).
void ReleaseAccountData();

// A get-data reply (root "all"): pairs, accounts, trades, orders in this order, then orders,
// positions and accounts recalculated. The settings are loaded first when present, so the
// shifts and rules apply. Logs what it skipped.
void LoadTradingState(pugi::xml_node all);
// After a change of rates: the positions and then the accounts. Allocates nothing while no list
// and no setting changed.
void RecalculateAfterRates();
// Everything, as after a message document: orders, positions, accounts.
void RecalculateAll();

}  // namespace dravel
