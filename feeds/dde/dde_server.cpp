// The program's DDE server items (rules in dde_server.h).
#include "feeds/dde/dde_server.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "platform/dde/dde_wire.h"
#include "platform/locale/append_text.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"

namespace qavix {
namespace {

// Section under which failures are logged; the number passed along tells a failed registration (1)
// from a connection that cannot be read (2).
constexpr char kSection[] = "TDDEServer";

// Takes apart the table list that the connection editor joins with '&'. Empty parts are dropped,
// so an empty text gives no tables.
std::vector<std::string> SplitTables(const std::string& symbols) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = symbols.find('&', start);
    // Without a further '&' the count is npos, which takes the rest of the text. For
    // "EURUSD&GBPUSD" the first pass cuts 6 characters from 0, the second everything from 7.
    std::string t = symbols.substr(start, at == std::string::npos ? at : at - start);
    if (!t.empty()) out.push_back(t);
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

}  // namespace

// Only subscribes to conversations; nothing is published until Register runs. The registry, the
// DDE manager and the database are held by reference and must outlive this object. The topic of a
// conversation is dropped, since clients are counted per service.
TDDEServer::TDDEServer(TFeedRegistry& registry, platform::dde::DdeManager& dde,
                       platform::sql::Database& db, ClientList clients)
    : registry_(registry), dde_(dde), db_(db), clients_(std::move(clients)) {
  dde_.onConversation([this](const std::string& service, const std::string&, bool on) {
    OnConversation(service, on);
  });
}

// The handler holds `this`, so it must be gone before the object is.
TDDEServer::~TDDEServer() { dde_.onConversation(nullptr); }

// Brings the DDE manager in line with the database: unwanted services go first, then the
// configured ones and their items are added, then leftover items are removed, and last the tables
// of connected clients are refreshed. All rows are read before the first service is touched, so an
// unreadable table changes nothing.
bool TDDEServer::Register(std::string* error) {
  std::string local;
  // The text is also needed for the log below, so a caller without interest in it gets a local
  // one.
  if (!error) error = &local;
  // The join leaves out items whose connection row is missing, and a connection without items
  // registers no service.
  auto stmt = db_.prepare(
      "SELECT T2.Server, T2.Topic, T2.Item FROM DDEConnections T1, DDEConnectionItems T2 "
      "WHERE T1.Connection = T2.Connection ORDER BY T2.ID");
  if (!stmt) {
    *error = "the DDE tables cannot be read: " + db_.lastError();
    return false;
  }
  struct Row {
    std::string server, topic, item;
  };
  std::vector<Row> rows;
  while (stmt->step() == platform::sql::Statement::Step::Row)
    rows.push_back({stmt->columnText(0), stmt->columnText(1), stmt->columnText(2)});
  std::set<std::string> wanted;
  // Names are compared in folded case, so a service that differs from its row only in case is kept
  // along with its conversations.
  for (const Row& r : rows) wanted.insert(platform::dde::foldCase(r.server));
  for (const std::string& s : dde_.services())
    if (!wanted.count(platform::dde::foldCase(s))) dde_.unregisterService(s);
  bool ok = true;
  std::set<std::string> items;  // service, topic and item, folded
  for (const Row& r : rows) {
    std::string why;
    // One service that fails does not stop the others: the loop goes on, the first reason is kept,
    // and the result is false although the remaining services are live.
    if (!dde_.registerService(r.server, &why)) {
      if (ok) *error = why;
      ok = false;
      continue;
    }
    dde_.addItem(r.server, r.topic, r.item);
    // The separator keeps the parts apart: without it, topic "AB" with item "C" and topic "A" with
    // item "BC" would give the same key.
    items.insert(platform::dde::foldCase(r.server + '\x1f' + r.topic + '\x1f' + r.item));
  }
  // Whatever is not in the configured set goes, including items that only Poke has added.
  for (const std::string& s : dde_.services())
    for (const auto& [topic, item] : dde_.items(s))
      if (!items.count(platform::dde::foldCase(s + '\x1f' + topic + '\x1f' + item)))
        dde_.removeItem(s, topic, item);
  // Connections with clients: their tables follow the changed items at once.
  for (const auto& [connection, link] : linked_)
    if (link.conversations > 0) ApplyConnection(connection, link.service, true);
  if (!ok) registry_.Host().LogFailure(kSection, "Register", 1, *error);
  return ok;
}

// Reads only the items that the connection has under this service, in ID order, which becomes the
// order of the updates in SendBar. Records are appended, so the caller passes an empty vector.
// False when the connection row is missing or a query cannot be set up.
bool TDDEServer::ReadConnection(const std::string& connection, const std::string& service,
                                std::vector<std::string>& tables,
                                std::vector<TDDERecord>& records, bool& instrumentTopic) {
  auto c = db_.prepare(
      "SELECT Symbols, InstrumentTopic FROM DDEConnections WHERE Connection = ?");
  if (!c || !c->bind(1, connection) || c->step() != platform::sql::Statement::Step::Row)
    return false;
  tables = SplitTables(c->columnText(0));
  instrumentTopic = c->columnInt(1) != 0;
  auto items = db_.prepare(
      "SELECT Topic, Item, ValueIx, DateFormatIx, RelationIx FROM DDEConnectionItems "
      "WHERE Server = ? AND Connection = ? ORDER BY ID");
  if (!items || !items->bind(1, service) || !items->bind(2, connection)) return false;
  while (items->step() == platform::sql::Statement::Step::Row) {
    TDDERecord r;
    r.Connection = connection;
    r.Server = service;
    r.Topic = items->columnText(0);
    r.Item = items->columnText(1);
    r.ValueIx = static_cast<std::int32_t>(items->columnInt(2));
    r.DateFormatIx = static_cast<std::int32_t>(items->columnInt(3));
    r.RelationIx = static_cast<std::int32_t>(items->columnInt(4));
    records.push_back(std::move(r));
  }
  return true;
}

// Finds the connection behind a service and counts its open conversations. If several connections
// use the service, the one with the lowest item ID owns it.
void TDDEServer::OnConversation(const std::string& service, bool connected) {
  std::string connection;
  auto q = db_.prepare("SELECT Connection FROM DDEConnectionItems WHERE Server = ? ORDER BY ID");
  if (q && q->bind(1, service) && q->step() == platform::sql::Statement::Step::Row) {
    connection = q->columnText(0);
  } else {
    // A connection deleted meanwhile: its clients still leave it.
    for (const auto& [name, link] : linked_)
      if (platform::dde::equalFolded(link.service, service)) connection = name;
  }
  // No item row and no earlier client name this service, so there is nothing to count.
  if (connection.empty()) return;
  IFeedHost& host = registry_.Host();
  if (host.TraceEnabled()) host.Trace("ListConnection " + connection);
  // Creates the entry with a count of 0 on first contact. It stays after the last client has left,
  // which is why Register checks the count before it refreshes a connection.
  TLinked& link = linked_[connection];
  link.service = service;
  // The records belong to the connection, not to each conversation: added with its first
  // client, dropped with its last, so reconnecting clients leave no duplicates behind.
  if (connected && ++link.conversations == 1) {
    // With two clients the count goes 1, 2, 1, 0: the records are added at the first step and
    // dropped at the last, and nothing happens in between.
    ApplyConnection(connection, service, true);
    if (clients_) clients_(connection + " [DDE]", true);
  } else if (!connected && link.conversations > 0 && --link.conversations == 0) {
    ApplyConnection(connection, service, false);
    if (clients_) clients_(connection + " [DDE]", false);
  }
}

// Rebuilds the connection's records in all tables, or only removes them when `on` is false. It
// leaves linked_ alone, so Register can call it while walking through that map.
void TDDEServer::ApplyConnection(const std::string& connection, const std::string& service,
                                 bool on) {
  std::vector<std::string> tables;
  std::vector<TDDERecord> records;
  bool instrumentTopic = false;
  // A failed read matters only when switching on. Removal needs just the connection name, so the
  // records of a deleted connection can still be dropped.
  if (!ReadConnection(connection, service, tables, records, instrumentTopic) && on) {
    registry_.Host().LogFailure(kSection, "Connect", 2,
                                "DDE connection " + connection + " cannot be read");
    return;
  }
  // Every table drops the connection's records (it may have left the connection meanwhile);
  // the connection's tables get them anew.
  for (const auto& table : registry_.Tables()) {
    TOutput& out = table->Output;
    // Dropping before adding keeps a repeated call from doubling records. Those of other
    // connections on the same table are left in place.
    std::erase_if(out.DDEItems, [&](const TDDERecord& r) { return r.Connection == connection; });
    // With one topic per table, a table takes only the records whose topic is its own name: EURUSD
    // gets its Close and Volume, GBPUSD its own Close. Otherwise each table of the connection
    // takes all of them.
    if (on && std::find(tables.begin(), tables.end(), table->Name) != tables.end()) {
      for (const TDDERecord& r : records)
        if (!instrumentTopic || r.Topic == table->Name) out.DDEItems.push_back(r);
    }
    // Taken from the whole list, so the switch stays on while another connection still has records
    // here.
    out.SendToDDE = !out.DDEItems.empty();
  }
}

bool TDDEServer::ValueText(const TOutput& output, const TDDERecord& r,
                           const platform::TLocaleSettings& locale, std::string& out) {
  // Appended into `out`, whose room is reused from bar to bar: no allocation on the live path.
  const TCompressedQuote& b = output.Bar;
  auto date = [&](std::int32_t key) {
    platform::AppendDateTime(locale.shortDateFormat, TCommons::DateTimeFromMinuteKey(key), locale,
                             out);
  };
  auto time = [&](std::int32_t key) {
    platform::AppendDateTime(locale.timeFormat, TCommons::DateTimeFromMinuteKey(key), locale, out);
  };
  auto dateTime = [&](std::int32_t key) {
    date(key);
    out += ' ';
    time(key);
  };
  auto num = [&](double v) { platform::AppendFloat(v, locale, out); };
  auto integer = [&](std::int64_t v) {
    // A 64-bit integer needs at most 20 characters with its sign, so the conversion always fits
    // and its error code needs no check.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end);
  };
  // Clearing keeps the capacity but removes the previous item's text; for an index without a
  // value, `out` therefore stays empty.
  out.clear();
  switch (r.ValueIx) {
    // Eleven fields joined by ';', for example "EURUSD;S;5;True;12/13/2026 09:00:00;12/13/2026
    // 09:02:00;1.5;2;1.25;1.75;42" for RelationIx 2 and compression 5.
    case 0: {
      static const char* kRelation[] = {"R", "H", "S"};
      out += output.Section;
      out += ';';
      // The range check guards the array; an index outside 0 to 2 is written as "R".
      out += r.RelationIx >= 0 && r.RelationIx <= 2 ? kRelation[r.RelationIx] : "R";
      out += ';';
      integer(b.Compression);
      out += b.NewPeriod ? ";True;" : ";False;";
      dateTime(b.PeriodStart);
      out += ';';
      dateTime(b.LastSourceMinutes);
      for (double v : {b.Open, b.High, b.Low, b.Close}) {
        out += ';';
        num(v);
      }
      out += ';';
      integer(b.Volume);
      return true;
    }
    case 1: dateTime(b.PeriodStart); return true;
    case 2: dateTime(b.PeriodEnd); return true;
    case 3: dateTime(b.LastSourceMinutes); return true;
    case 4: date(b.LastSourceMinutes); return true;
    case 5: time(b.LastSourceMinutes); return true;
    case 6: num(b.Open); return true;
    case 7: num(b.High); return true;
    case 8: num(b.Low); return true;
    case 9: num(b.Close); return true;
    case 10: integer(b.Volume); return true;
    case 11: out += b.NewPeriod ? "True" : "False"; return true;
    default: return false;
  }
}

// Goes through the records that ApplyConnection has put on the table. Skipped items are no
// failure: the result is true in all cases and `error` is not written, so it may be null.
bool TDDEServer::SendBar(TOutput& output, std::string* error) {
  const auto& locale = registry_.Host().Locale();
  for (const TDDERecord& r : output.DDEItems) {
    if (r.Connection == "Elwave" && !output.SendToElwave) continue;
    // Records arrive with a conversation on the service, whatever its topic, so a table can hold
    // items for a topic nobody has opened. Checking first saves building their text.
    if (!dde_.hasConversation(r.Server, r.Topic)) continue;
    // value_ is shared by all items and calls, so bars must be sent one at a time.
    if (!ValueText(output, r, locale, value_)) continue;
    dde_.updateItem(r.Server, r.Topic, r.Item, value_);
  }
  return true;
}

// Without a conversation it returns before adding anything. Otherwise the item is added first, so
// that one not configured in the database can be set as well; the switches that SendBar checks
// play no part here.
bool TDDEServer::Poke(const std::string& service, const std::string& topic,
                      const std::string& item, const std::string& value) {
  if (!dde_.hasConversation(service, topic)) return false;
  dde_.addItem(service, topic, item);
  return dde_.updateItem(service, topic, item, value);
}

}  // namespace qavix
