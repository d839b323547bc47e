// TCommons: the query helper over the quote database, and the file and shell helpers.
//
// PerformQuery: when the first blank-delimited word of the statement is not exactly SELECT, the
// statement is executed and succeeds when it changed at least one row. Otherwise each row's first
// `fieldCount` fields become text (NULL empty, reals in the locale's general format) and are
// joined with '|' by DelimitedText; non-empty lines go to the result list. Failures are logged as
// "Commons PerformQuery LP: <step> <error>", where step tells how far it got: 0 before opening,
// 1 after opening, 2 at the start of a row, 3 after reading its fields, 4 after adding its line,
// 5 after the last row, 6 after copying the result.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/commons.h"

extern char** environ;

namespace qavix {

using platform::sql::Statement;
using platform::sql::Value;

std::string TCommons::DelimitedText(const std::vector<std::string>& fields) {
  if (fields.size() == 1 && fields[0].empty()) return "\"\"";
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '|';
    const std::string& f = fields[i];
    bool quote = std::any_of(f.begin(), f.end(), [](char c) {
      return static_cast<unsigned char>(c) <= 32 || c == '"' || c == '|';
    });
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

bool TCommons::PerformQuery(const std::string& statement, const std::vector<Value>& params,
                            int fieldCount, std::vector<std::string>& result) {
  int step = 0;
  auto fail = [&](const std::string& why) {
    LogError(kClassLabel, "PerformQuery", why, step);
    return false;
  };
  if (!db_) return fail("no database is open");
  std::size_t first = statement.find_first_not_of(' ');
  std::string word =
      first == std::string::npos ? "" : statement.substr(first, statement.find(' ', first) - first);

  auto stmt = db_->prepare(statement);
  if (!stmt) return fail(db_->lastError());
  if (!stmt->bindAll(params)) return fail(db_->lastError());

  if (word != "SELECT") {
    const std::int64_t before = db_->totalChanges();
    if (!stmt->run()) return fail(db_->lastError());
    return db_->totalChanges() > before;
  }

  std::vector<std::string> lines;
  step = 1;
  std::vector<std::string> fields;
  for (;;) {
    Statement::Step s = stmt->step();
    if (s == Statement::Step::Done) break;
    if (s == Statement::Step::Error) return fail(db_->lastError());
    step = 2;
    if (fieldCount < 0 || fieldCount > stmt->columnCount()) {
      return fail("the query has " + std::to_string(stmt->columnCount()) + " fields, not " +
                  std::to_string(fieldCount));
    }
    fields.clear();
    for (int i = 0; i < fieldCount; ++i) {
      switch (stmt->columnType(i)) {
        case Statement::Type::Null:
          fields.emplace_back();
          break;
        case Statement::Type::Integer:
          fields.push_back(std::to_string(stmt->columnInt(i)));
          break;
        case Statement::Type::Real:
          fields.push_back(FloatToText(stmt->columnDouble(i)));
          break;
        default:
          fields.push_back(stmt->columnText(i));
          break;
      }
    }
    step = 3;
    std::string line = DelimitedText(fields);
    if (!line.empty()) lines.push_back(std::move(line));
    step = 4;
  }
  step = 5;
  result = std::move(lines);
  step = 6;
  return true;
}

bool TCommons::LocateKey(const std::string& table, const std::string& key) {
  if (!db_) return false;
  auto it = locators_.find(table);
  if (it == locators_.end()) {
    // The primary key column of the table, or the row id when it has none.
    std::string column = "rowid";
    auto info = db_->prepare("SELECT name FROM pragma_table_info(?1) WHERE pk = 1");
    if (!info || !info->bind(1, table)) return false;
    if (info->step() == Statement::Step::Row)
      column = platform::sql::QuoteIdentifier(info->columnText(0));
    auto stmt = db_->prepare("SELECT 1 FROM " + platform::sql::QuoteIdentifier(table) + " WHERE " +
                             column + " = ?1 LIMIT 1");
    if (!stmt) {
      LogError(kClassLabel, "LocateKey", db_->lastError(), 0);
      return false;
    }
    it = locators_.emplace(table, std::make_unique<Statement>(std::move(*stmt))).first;
  }
  Statement& stmt = *it->second;
  stmt.reset();
  if (!stmt.bind(1, key)) return false;
  Statement::Step s = stmt.step();
  stmt.reset();
  return s == Statement::Step::Row;
}

void TCommons::CloseTable(const std::string& table) {
  locators_.erase(table);
}

bool TCommons::EmptyTable(const std::string& table) {
  if (!db_ || !db_->tableExists(table)) return false;
  if (db_->run("DELETE FROM " + platform::sql::QuoteIdentifier(table))) return true;
  LogError(kClassLabel, "EmptyTable", db_->lastError(), 1);
  return false;
}

// ---- files and shell

std::string TCommons::FolderOfFile(std::string_view path) {
  std::string p;
  for (char c : path) {
    if (c != '"') p += c;
  }
  std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

bool TCommons::ConcatenateFiles(const std::vector<std::string>& sources,
                                const std::string& target) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) {
    LogError(kClassLabel, "ConcatenateFiles", "cannot create " + target, 0);
    return false;
  }
  int step = 1;
  for (const auto& source : sources) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      LogError(kClassLabel, "ConcatenateFiles", "cannot read " + source, step);
      return false;
    }
    out << in.rdbuf();
    ++step;
  }
  out.close();
  if (!out) {
    LogError(kClassLabel, "ConcatenateFiles", "cannot write " + target, step);
    return false;
  }
  return true;
}

bool TCommons::RenameFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (!ec) return true;
  LogError(kClassLabel, "RenameFile", from + " -> " + to + ": " + ec.message(), 0);
  return false;
}

bool TCommons::ListFolder(const std::string& folder, std::vector<std::string>& list,
                          std::string_view extension, bool strip) {
  list.clear();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return false;
  const std::string suffix = "." + std::string(extension);
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    if (strip) {
      // Every occurrence, as a plain text replacement would.
      for (std::size_t at; !suffix.empty() && (at = name.find(suffix)) != std::string::npos;) {
        name.erase(at, suffix.size());
      }
    }
    list.push_back(std::move(name));
  }
  std::sort(list.begin(), list.end());
  return !list.empty();
}

bool TCommons::OpenDocument(const std::string& path) {
  // No shell: the path is one argument of xdg-open whatever it holds.
  const char* argv[] = {"xdg-open", path.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    LogError(kClassLabel, "OpenDocument", "cannot start xdg-open for " + path, 0);
    return false;
  }
  Trace("OpenDocument: " + path);
  // xdg-open may wait for the program it starts; collect it aside so the main thread goes on and
  // no zombie stays.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

bool TCommons::DdePoke(const std::string& service, const std::string& topic,
                       const std::string& item, const std::string& value) {
  if (dde_ && dde_->Poke(service, topic, item, value)) return true;
  ShowStatus(FormatMessage(GetErrorText("GLOBAL", 5), service + "|" + topic), kColourRed);
  return false;
}

}  // namespace qavix
