// TDDEServer: the program's own DDE server. Which table is published under which service, topic
// and item comes from the database tables DDEConnections and DDEConnectionItems; registration
// runs at start and after every change of them. When a client connects to a service, the tables
// of the connection that owns the service get its items (published item records) and their DDE
// switch; when its last client leaves they lose them again. Every bar a table dispatches then
// updates those items (SendDDEItems), the items of the connection "Elwave" only while the Elwave
// switch is on.
//
// Values by ValueIx (date-times from the bar's minute keys, in the locale's formats):
//   0  section;R|H|S (RelationIx 0, 1, 2);compression;True|False (new period);period start;
//      last source minute;open;high;low;close;volume
//   1  period start   2 period end   3 last source minute   4 its date   5 its time
//   6..9 open, high, low, close   10 volume   11 new period "True"/"False"
//   12..21 have no value: such items are not updated.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "app/commons.h"
#include "feeds/model/feed_registry.h"
#include "platform/dde/dde_manager.h"
#include "platform/sql/database.h"

namespace qavix {

class TDDEServer final : public TOutputTarget, public IDdePoke {
 public:
  // `clients` hears "<connection> [DDE]" added (true) and removed (false).
  using ClientList = std::function<void(const std::string& entry, bool added)>;
  TDDEServer(TFeedRegistry& registry, platform::dde::DdeManager& dde, platform::sql::Database& db,
             ClientList clients = {});
  ~TDDEServer() override;

  // Registers the configured services and items. Services no longer configured stop (their
  // clients see the end), items no longer configured go; the other services and their
  // conversations stay, and the tables of a connection with clients get its changed items. False
  // when a service could not be registered (another program serves it) or the tables cannot be
  // read.
  bool Register(std::string* error = nullptr);
  // The value text of a bar for a value index; false for indexes without a value.
  static bool ValueText(const TOutput& output, const TDDERecord& record,
                        const platform::TLocaleSettings& locale, std::string& out);

  // SendDDEItems.
  bool SendBar(TOutput& output, std::string* error) override;
  // Sets one of our items when a client holds a conversation on (service, topic).
  bool Poke(const std::string& service, const std::string& topic, const std::string& item,
            const std::string& value) override;

  platform::dde::DdeManager& Manager() { return dde_; }

 private:
  void OnConversation(const std::string& service, bool connected);
  // The tables of a connection, whether they take one topic each, and its item records.
  bool ReadConnection(const std::string& connection, const std::string& service,
                      std::vector<std::string>& tables, std::vector<TDDERecord>& records,
                      bool& instrumentTopic);
  void ApplyConnection(const std::string& connection, const std::string& service, bool on);

  TFeedRegistry& registry_;
  platform::dde::DdeManager& dde_;
  platform::sql::Database& db_;
  ClientList clients_;
  struct TLinked {
    std::string service;
    int conversations = 0;
  };
  std::map<std::string, TLinked> linked_;  // connection -> its clients' conversations now open
  std::string value_;                     // reused value text
};

}  // namespace qavix
