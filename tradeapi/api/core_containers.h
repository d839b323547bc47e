// TCoreContainers: the Dravel objects one KX_API uses, made through the component registry by
// class identifier (so Kestrix links against no Dravel code): the data receiver container, the
// settings container and the message list.
#pragma once

#include <string>

#include "tradecore/receiver/dravel_interfaces.h"
#include "tradecore/settings/settings_interfaces.h"

namespace kestrix {

struct TCoreContainers {
  dravel::ComPtr<dravel::IDataReceiverContainer> receiver;
  dravel::ComPtr<dravel::ISettingsContainer> settings;
  dravel::ComPtr<dravel::IMsgItemsList> messages;

  // False with *error when Dravel's classes cannot be made (not registered, say).
  bool Create(std::string* error);
  // A new string container for one reply.
  dravel::ComPtr<dravel::IStringContainer> NewStringContainer() const;
  // Ends the receiver's exchanges (joins its threads) and lets go of every object.
  void Finalize();
};

}  // namespace kestrix
