// TDDEScreenModel: the connection editor of the DDE screen, over DDEConnections and
// DDEConnectionItems (all values bound as parameters). Every save or delete registers the
// program's DDE services again.
#pragma once

#include <string>
#include <vector>

#include "feeds/dde/dde_server.h"

namespace qavix {

struct TDDEItemRow {
  std::string Server, Topic, Item;
  std::int32_t ValueIx = 0, RelationIx = 0, DateFormatIx = 0;
};

struct TDDEConnectionView {
  std::string Description;
  bool InstrumentTopic = false;
  std::vector<std::string> Tables;  // the tables the connection publishes
  std::vector<TDDEItemRow> Items;   // in ID order
};

class TDDEScreenModel {
 public:
  TDDEScreenModel(platform::sql::Database& db, TDDEServer& server) : db_(db), server_(server) {}

  std::vector<std::string> Connections();
  bool Load(const std::string& connection, TDDEConnectionView& out);
  // Writes the connection (updated when it exists, else inserted: *added true) and its item:
  // one row per checked table with the table as topic when InstrumentTopic, else one row with
  // the item's topic; an existing row (connection, server, topic, item) is updated, never doubled.
  bool Save(const std::string& connection, const std::string& description, bool instrumentTopic,
            const std::vector<std::string>& tables, const TDDEItemRow& item, bool* added,
            std::string* error);
  bool DeleteConnection(const std::string& connection, std::string* error);
  bool DeleteItem(const std::string& connection, const TDDEItemRow& item, std::string* error);

  // The names of the 22 value indexes (language index 0: German, else English), of the three
  // relations and of the eight date formats.
  static const std::vector<std::string>& ValueNames(int languageIndex);
  static const std::vector<std::string>& RelationNames();
  static const std::vector<std::string>& DateFormatNames();
  // The date format matters for value indexes 3-4, 16-17 and 20-21 only.
  static bool ShowsDateFormat(int valueIx);

 private:
  bool Reregister(std::string* error);

  platform::sql::Database& db_;
  TDDEServer& server_;
};

}  // namespace qavix
