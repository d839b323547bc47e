// TCoreContainers: the Dravel objects one KX_API uses, made through the component registry by
// class identifier (so Kestrix links against no Dravel code): the core object with the
// process's containers (message list, settings, server messages, instruments and their quote
// records, dealing rates, accounts, open positions, orders), and a data receiver container.
#pragma once

#include <string>

#include "tradecore/accounts/account_interfaces.h"
#include "tradecore/core/core_interfaces.h"
#include "tradecore/market/market_interfaces.h"
#include "tradecore/receiver/dravel_interfaces.h"
#include "tradecore/settings/settings_interfaces.h"
#include "tradecore/stream/stream_interfaces.h"

namespace kestrix {

struct TCoreContainers {
  dravel::ComPtr<dravel::ICore> core;
  dravel::ComPtr<dravel::IDataReceiverContainer> receiver;
  dravel::ComPtr<dravel::ISettingsContainer> settings;
  dravel::ComPtr<dravel::IMsgItemsList> messages;
  dravel::ComPtr<dravel::IServerMsgContainer> serverMessages;
  dravel::ComPtr<dravel::IInstrumentContainer> instruments;
  dravel::ComPtr<dravel::ICurrencyReferenceRatesContainer> rates;
  dravel::ComPtr<dravel::IDealingRatesContainer> dealingRates;
  dravel::ComPtr<dravel::IAccountContainer> accounts;
  dravel::ComPtr<dravel::IOpenPositionContainer> positions;
  dravel::ComPtr<dravel::IOrderListContainer> orders;

  // False with *error when Dravel's classes cannot be made (not registered, say).
  bool Create(std::string* error);
  // A new string container for one reply.
  dravel::ComPtr<dravel::IStringContainer> NewStringContainer() const;
  // Ends the receiver's exchanges (joins its threads) and lets go of every object.
  void Finalize();
};

}  // namespace kestrix
