// The DDE screen's connection editor (see dde_screen_model.h).
#include "feeds/dde/dde_screen_model.h"

namespace qavix {

using Step = platform::sql::Statement::Step;

// Lists the connection names in rowid order, so a save that updates an existing row leaves its
// place in the list unchanged. A statement that cannot be prepared gives the same empty list as a
// table without rows.
std::vector<std::string> TDDEScreenModel::Connections() {
  std::vector<std::string> names;
  auto q = db_.prepare("SELECT Connection FROM DDEConnections ORDER BY rowid");
  while (q && q->step() == Step::Row) names.push_back(q->columnText(0));
  return names;
}

// Reads the connection row first and its items second. False means that the connection does not
// exist or that one of the two queries could not be set up; in the second case `out` may already
// hold the fields of the connection row.
bool TDDEScreenModel::Load(const std::string& connection, TDDEConnectionView& out) {
  // Tables and Items are only appended to below, so a view reused from an earlier Load has to be
  // emptied first.
  out = TDDEConnectionView{};
  auto c = db_.prepare(
      "SELECT Description, InstrumentTopic, Symbols FROM DDEConnections WHERE Connection = ?");
  if (!c || !c->bind(1, connection) || c->step() != Step::Row) return false;
  out.Description = c->columnText(0);
  // Takes off one enclosing pair of quotes: "my chart" stored with its quotes is shown without
  // them. The size check keeps a lone quote character, which is both front and back, from being
  // cut.
  if (out.Description.size() >= 2 && out.Description.front() == '"' &&
      out.Description.back() == '"')
    out.Description = out.Description.substr(1, out.Description.size() - 2);
  out.InstrumentTopic = c->columnInt(1) != 0;
  const std::string symbols = c->columnText(2);
  // Splits at '&' and skips empty parts. With "A&&B", start goes 0, 2, 3, 5 and the tables are A
  // and B. For the last part `at` becomes the size, so start ends one past it and the loop stops;
  // an empty text yields no table.
  for (std::size_t start = 0; start <= symbols.size();) {
    std::size_t at = symbols.find('&', start);
    if (at == std::string::npos) at = symbols.size();
    if (at > start) out.Tables.push_back(symbols.substr(start, at - start));
    start = at + 1;
  }
  auto items = db_.prepare(
      "SELECT Server, Topic, Item, ValueIx, RelationIx, DateFormatIx FROM DDEConnectionItems "
      "WHERE Connection = ? ORDER BY ID");
  if (!items || !items->bind(1, connection)) return false;
  while (items->step() == Step::Row) {
    out.Items.push_back({items->columnText(0), items->columnText(1), items->columnText(2),
                         static_cast<std::int32_t>(items->columnInt(3)),
                         static_cast<std::int32_t>(items->columnInt(4)),
                         static_cast<std::int32_t>(items->columnInt(5))});
  }
  return true;
}

// Stores the connection and its item rows in one transaction, then registers the services from the
// stored rows. `error` must point to a string, because the failure paths write to it unchecked;
// `added` may be null.
bool TDDEScreenModel::Save(const std::string& connection, const std::string& description,
                           bool instrumentTopic, const std::vector<std::string>& tables,
                           const TDDEItemRow& item, bool* added, std::string* error) {
  if (added) *added = false;
  if (connection.empty()) {
    *error = "a connection needs a name";
    return false;
  }
  std::string symbols;
  // Joins the tables in the form that Load and the server split again: EURUSD and GBPUSD become
  // "EURUSD&GBPUSD".
  for (const auto& t : tables) symbols += (symbols.empty() ? "" : "&") + t;
  const std::int64_t flag = instrumentTopic ? 1 : 0;
  // The lookups below decide between update and insert, so they must run in the same transaction
  // as the writes. Taking the write lock at once keeps another writer from adding the same row in
  // between.
  platform::sql::Transaction tx(db_, platform::sql::Transaction::Kind::Immediate);
  auto exists = db_.prepare("SELECT 1 FROM DDEConnections WHERE Connection = ?");
  const bool known = exists && exists->bind(1, connection) && exists->step() == Step::Row;
  bool ok = known ? db_.run("UPDATE DDEConnections SET Symbols = ?, Description = ?, "
                            "InstrumentTopic = ? WHERE Connection = ?",
                            {symbols, description, flag, connection})
                  : db_.run("INSERT INTO DDEConnections (Connection, Symbols, Description, "
                            "InstrumentTopic) VALUES (?, ?, ?, ?)",
                            {connection, symbols, description, flag});
  // With instrumentTopic the table names replace item.Topic, which is then ignored, and an empty
  // table list writes no item row. Otherwise the item gets a single row under its own topic,
  // whatever the tables are.
  std::vector<std::string> topics = instrumentTopic ? tables : std::vector{item.Topic};
  for (const std::string& topic : topics) {
    if (!ok) break;
    // These four values identify an item row, in the order of the placeholders in the query below.
    // The value, relation and date format are not part of the key, so changing them updates the
    // row.
    const std::vector<platform::sql::Value> key = {connection, item.Server, topic, item.Item};
    auto row = db_.prepare(
        "SELECT ID FROM DDEConnectionItems WHERE Connection = ? AND Server = ? AND Topic = ? AND "
        "Item = ?");
    const bool rowExists = row && row->bindAll(key) && row->step() == Step::Row;
    const std::int64_t v = item.ValueIx, d = item.DateFormatIx, r = item.RelationIx;
    // The update goes by the ID just found, so the row keeps its place in the ID order that Load
    // and the server read by.
    ok = rowExists
             ? db_.run("UPDATE DDEConnectionItems SET ValueIx = ?, DateFormatIx = ?, RelationIx = ? "
                       "WHERE ID = ?",
                       {v, d, r, row->columnInt(0)})
             : db_.run("INSERT INTO DDEConnectionItems (Connection, Server, Topic, Item, ValueIx, "
                       "DateFormatIx, RelationIx) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {connection, item.Server, topic, item.Item, v, d, r});
  }
  // The commit is tried only when all writes succeeded.
  if (!ok || !tx.commit()) {
    *error = db_.lastError();
    return false;
  }
  // Set only after the commit, so a save that failed to store reports false here. A failing
  // registration afterwards still returns false from Save, with the rows stored and `added`
  // already set.
  if (added) *added = !known;
  return Reregister(error);
}

// Removes the connection row and its item rows before registering, so that the server no longer
// finds them and ends a service that no other connection uses. A name that matches no row is not
// an error.
bool TDDEScreenModel::DeleteConnection(const std::string& connection, std::string* error) {
  if (!db_.run("DELETE FROM DDEConnections WHERE Connection = ?", {connection}) ||
      !db_.run("DELETE FROM DDEConnectionItems WHERE Connection = ?", {connection})) {
    *error = db_.lastError();
    return false;
  }
  return Reregister(error);
}

// Only Server, Topic and Item of `item` are compared; its indexes are ignored. The connection row
// stays, even when its last item goes.
bool TDDEScreenModel::DeleteItem(const std::string& connection, const TDDEItemRow& item,
                                 std::string* error) {
  if (!db_.run("DELETE FROM DDEConnectionItems WHERE Connection = ? AND Server = ? AND "
               "Topic = ? AND Item = ?",
               {connection, item.Server, item.Topic, item.Item})) {
    *error = db_.lastError();
    return false;
  }
  return Reregister(error);
}

bool TDDEScreenModel::Reregister(std::string* error) { return server_.Register(error); }

// The position in the list is the ValueIx stored with an item, so entries must keep their order
// and both languages must stay in step: index 6 is "Eröffnung" or "Open", and
// TDDEServer::ValueText writes the bar's open for it.
const std::vector<std::string>& TDDEScreenModel::ValueNames(int languageIndex) {
  static const std::vector<std::string> german = {
      "Alle",        "Unixzeit Start",      "Unixzeit Ende", "Datum Zeit",     "Datum",
      "Zeit",        "Eröffnung",           "Höchst",        "Tiefst",         "Letzter",
      "Volumen",     "komplett",            "Hist-Datensatz", "Instrument Datensatz",
      "Ask-Preis",   "Ask-Volumen",         "Ask-Timestamp", "Ask-Datensatz",  "Bid-Preis",
      "Bid-Volumen", "Bid-Timestamp",       "Bid-Datensatz"};
  static const std::vector<std::string> english = {
      "All",        "Unix time start", "Unix time end", "Date Time",  "Date",
      "Time",       "Open",            "High",          "Low",        "Last",
      "Volume",     "complete",        "Hist data set", "Instrument data set",
      "Ask price",  "Ask volume",      "Ask timestamp", "Ask data set", "Bid price",
      "Bid volume", "Bid timestamp",   "Bid data set"};
  return languageIndex == 0 ? german : english;
}

// Indexed by RelationIx, in the order of the letters R, H and S that TDDEServer::ValueText writes
// for 0, 1 and 2.
const std::vector<std::string>& TDDEScreenModel::RelationNames() {
  static const std::vector<std::string> names = {"Real time", "History", "Symbol"};
  return names;
}

// Indexed by DateFormatIx, so the order is tied to the stored rows. The quotes around the
// separators are part of the names.
const std::vector<std::string>& TDDEScreenModel::DateFormatNames() {
  static const std::vector<std::string> names = {
      "System",       "DD\".\"MM\".\"YYYY", "DD\"/\"MM\"/\"YYYY", "DD\"-\"MM\"-\"YYYY",
      "MM\"/\"DD\"/\"YYYY", "MM\"-\"DD\"-\"YYYY", "DD\".\"MM\".\"YY",   "MM\"/\"DD\"/\"YY"};
  return names;
}

// The indexes refer to ValueNames: date time and date, then the timestamp and data set of the ask
// and of the bid. Index 5, the time alone, gives false.
bool TDDEScreenModel::ShowsDateFormat(int v) {
  return v == 3 || v == 4 || v == 16 || v == 17 || v == 20 || v == 21;
}

}  // namespace qavix
