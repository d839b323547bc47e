// The program's DDE server items (rules in dde_server.h).
#include "feeds/dde/dde_server.h"

#include <algorithm>
#include <set>

#include "platform/dde/dde_wire.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"

namespace qavix {
namespace {

constexpr char kSection[] = "TDDEServer";

std::vector<std::string> SplitTables(const std::string& symbols) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = symbols.find('&', start);
    std::string t = symbols.substr(start, at == std::string::npos ? at : at - start);
    if (!t.empty()) out.push_back(t);
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

}  // namespace

TDDEServer::TDDEServer(TFeedRegistry& registry, platform::dde::DdeManager& dde,
                       platform::sql::Database& db, ClientList clients)
    : registry_(registry), dde_(dde), db_(db), clients_(std::move(clients)) {
  dde_.onConversation([this](const std::string& service, const std::string&, bool on) {
    OnConversation(service, on);
  });
}

TDDEServer::~TDDEServer() { dde_.onConversation(nullptr); }

bool TDDEServer::Register(std::string* error) {
  std::string local;
  if (!error) error = &local;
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
  for (const Row& r : rows) wanted.insert(platform::dde::foldCase(r.server));
  for (const std::string& s : dde_.services())
    if (!wanted.count(platform::dde::foldCase(s))) dde_.unregisterService(s);
  bool ok = true;
  for (const Row& r : rows) {
    std::string why;
    if (!dde_.registerService(r.server, &why)) {
      if (ok) *error = why;
      ok = false;
      continue;
    }
    dde_.addItem(r.server, r.topic, r.item);
  }
  if (!ok) registry_.Host().LogFailure(kSection, "Register", 1, *error);
  return ok;
}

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

void TDDEServer::OnConversation(const std::string& service, bool connected) {
  auto q = db_.prepare("SELECT Connection FROM DDEConnectionItems WHERE Server = ? ORDER BY ID");
  if (!q || !q->bind(1, service) || q->step() != platform::sql::Statement::Step::Row) return;
  const std::string connection = q->columnText(0);
  IFeedHost& host = registry_.Host();
  if (host.TraceEnabled()) host.Trace("ListConnection " + connection);
  int& count = clientsOf_[connection];
  // The records belong to the connection, not to each conversation: added with its first
  // client, dropped with its last, so reconnecting clients leave no duplicates behind.
  if (connected && ++count == 1) {
    ApplyConnection(connection, service, true);
    if (clients_) clients_(connection + " [DDE]", true);
  } else if (!connected && count > 0 && --count == 0) {
    ApplyConnection(connection, service, false);
    if (clients_) clients_(connection + " [DDE]", false);
  }
}

void TDDEServer::ApplyConnection(const std::string& connection, const std::string& service,
                                 bool on) {
  std::vector<std::string> tables;
  std::vector<TDDERecord> records;
  bool instrumentTopic = false;
  if (!ReadConnection(connection, service, tables, records, instrumentTopic)) {
    registry_.Host().LogFailure(kSection, "Connect", 2,
                                "DDE connection " + connection + " cannot be read");
    return;
  }
  for (const std::string& name : tables) {
    TTableItem* table = registry_.Table(name);
    if (!table) continue;
    TOutput& out = table->Output;
    std::erase_if(out.DDEItems, [&](const TDDERecord& r) { return r.Connection == connection; });
    if (on) {
      for (const TDDERecord& r : records)
        if (!instrumentTopic || r.Topic == name) out.DDEItems.push_back(r);
    }
    out.SendToDDE = !out.DDEItems.empty();
  }
}

bool TDDEServer::ValueText(const TOutput& output, const TDDERecord& r,
                           const platform::TLocaleSettings& locale, std::string& out) {
  const TCompressedQuote& b = output.Bar;
  auto dt = [&](std::int32_t key, const std::string& format) {
    return platform::FormatDateTime(format, TCommons::DateTimeFromMinuteKey(key), locale);
  };
  const std::string dateTime = locale.shortDateFormat + " " + locale.timeFormat;
  auto num = [&](double v) { return platform::FloatToStr(v, locale); };
  switch (r.ValueIx) {
    case 0: {
      static const char* kRelation[] = {"R", "H", "S"};
      out = output.Section + ";" + (r.RelationIx >= 0 && r.RelationIx <= 2 ? kRelation[r.RelationIx] : "R") +
            ";" + std::to_string(b.Compression) + ";" + (b.NewPeriod ? "True" : "False") + ";" +
            dt(b.PeriodStart, dateTime) + ";" + dt(b.LastSourceMinutes, dateTime) + ";" +
            num(b.Open) + ";" + num(b.High) + ";" + num(b.Low) + ";" + num(b.Close) + ";" +
            std::to_string(b.Volume);
      return true;
    }
    case 1: out = dt(b.PeriodStart, dateTime); return true;
    case 2: out = dt(b.PeriodEnd, dateTime); return true;
    case 3: out = dt(b.LastSourceMinutes, dateTime); return true;
    case 4: out = dt(b.LastSourceMinutes, locale.shortDateFormat); return true;
    case 5: out = dt(b.LastSourceMinutes, locale.timeFormat); return true;
    case 6: out = num(b.Open); return true;
    case 7: out = num(b.High); return true;
    case 8: out = num(b.Low); return true;
    case 9: out = num(b.Close); return true;
    case 10: out = std::to_string(b.Volume); return true;
    case 11: out = b.NewPeriod ? "True" : "False"; return true;
    default: return false;
  }
}

bool TDDEServer::SendBar(TOutput& output, std::string* error) {
  const auto& locale = registry_.Host().Locale();
  for (const TDDERecord& r : output.DDEItems) {
    if (r.Connection == "Elwave" && !output.SendToElwave) continue;
    if (!dde_.hasConversation(r.Server, r.Topic)) continue;
    if (!ValueText(output, r, locale, value_)) continue;
    dde_.addItem(r.Server, r.Topic, r.Item);
    dde_.updateItem(r.Server, r.Topic, r.Item, value_);
  }
  return true;
}

bool TDDEServer::Poke(const std::string& service, const std::string& topic,
                      const std::string& item, const std::string& value) {
  if (!dde_.hasConversation(service, topic)) return false;
  dde_.addItem(service, topic, item);
  return dde_.updateItem(service, topic, item, value);
}

}  // namespace qavix
