// TMT4HistoryWriter: keeps one MT4 history file (format version 400) per table and bar length in
// the history folder, named <table><minutes>.hst, with the current bar as its last record.
//
// File layout (little-endian):
//   header, 148 bytes: 0 int32 version (400) | 4 char[64] header text, zero-padded |
//     68 char[12] symbol, zero-padded (not terminated when 12 characters or longer) |
//     80 int32 period (minutes) | 84 int32 digits (6) | 88 int32 time sign (0) |
//     92 int32 last sync (0) | 96 int32[13] reserved (0)
//   records, 44 bytes each: 0 int32 time (Unix seconds of the bar's last tick) | 4 double open |
//     12 double low | 20 double high | 28 double close | 36 double volume
//
// The file is the finished bars followed by the current bar. While a bar's period lasts, every
// write overwrites that last record; when a new period begins the last record becomes permanent
// and the new bar is appended. The period of the last record comes from its time, so a new run
// within the same period continues that record. A bar of an earlier period than the last record,
// or with a time the 32-bit field cannot hold, is refused. Both writes are single positioned
// writes of one whole record, so a write costs the same whatever the length of the history, and a
// reader sees either the old or the new record; an append that fails (a full disk) is cut off
// again. A file that does not exist yet is built in a temporary file and renamed into place; an
// existing file that is not a version 400 history is never touched.
//
// The current record of each table that ticks stays mapped (at most kMaxOpenFiles, the least
// recently written is let go first), so a write within the current period is a memory copy and
// no system call. A new period, the first write of a run, every kCheckEvery-th write and a write
// that found the file cut short open and check the file again by its name, so a file that was
// replaced or shortened meanwhile is picked up again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/file/mapped_window.h"
#include "quotes/records/quote_records.h"

namespace qavix {

class TMT4HistoryWriter {
 public:
  static constexpr std::size_t kHeaderSize = 148;
  static constexpr std::size_t kRecordSize = 44;
  static constexpr std::int32_t kVersion = 400;
  static constexpr std::int32_t kDigits = 6;

  static constexpr std::size_t kMaxOpenFiles = 512;  // mapped records
  // A mapped record is written through the file and checked again after this many writes, so a
  // file cut short inside the record's page (which a mapping does not notice) is repaired soon.
  static constexpr std::uint32_t kCheckEvery = 1024;

  explicit TMT4HistoryWriter(std::string headerText = "qavix") : headerText_(std::move(headerText)) {}
  ~TMT4HistoryWriter();
  TMT4HistoryWriter(const TMT4HistoryWriter&) = delete;
  TMT4HistoryWriter& operator=(const TMT4HistoryWriter&) = delete;

  // Writes the bar as the current record of <bar.TargetFolder>/<bar.Symbol><bar.Compression>.hst.
  // False with *error when the folder is empty, the table name would leave the folder, the
  // compression is not positive, the file is not a version 400 history, the bar is older than
  // the file's last record or its time does not fit, or the file cannot be written.
  bool WriteBar(TCompressedQuote& bar, std::string* error = nullptr);

  // The history file of a table and bar length; empty when the name is not a safe file name.
  static std::string HistoryPath(const std::string& folder, const std::string& symbol,
                                 std::int32_t compression);
  // Unix seconds of the last record of that file (where an export continues), or nullopt.
  std::optional<std::int32_t> LastBarTime(const std::string& folder, const std::string& symbol,
                                          std::int32_t compression) const;
  // Deletes the history file so the next write starts it anew.
  bool StartFresh(const std::string& folder, const std::string& symbol, std::int32_t compression,
                  std::string* error = nullptr);

  // The 148 header bytes and the 44 bytes of one bar.
  std::string Header(const std::string& symbol, std::int32_t compression) const;
  static void EncodeRecord(const TCompressedQuote& bar, char (&out)[kRecordSize]);

 private:
  struct CurrentRecord {  // the last record of a history file and the period it holds
    std::uint64_t offset = 0;  // 0 = not known yet
    std::int32_t periodEnd = 0;
    platform::MappedWindow window;  // holds the record while the table ticks
    std::uint64_t lastUse = 0;
    std::uint32_t unchecked = 0;  // writes through the window since the last check
  };
  struct BarTarget {  // the file a bar was last written to, kept so a write builds no path
    std::string folder, symbol, path;
    std::int32_t compression = 0;
    CurrentRecord* current = nullptr;
  };
  BarTarget* TargetOf(const TCompressedQuote& bar, std::string* error);
  bool CreateFile(const std::string& path, const TCompressedQuote& bar, const char* record,
                  std::string* error) const;
  // Writes the record by the path, checking the file as it is now; keeps the file open.
  bool WriteChecked(BarTarget& target, TCompressedQuote& bar, const char* record,
                    std::string* error);
  void Keep(CurrentRecord& current, int fd);
  void Close(CurrentRecord& current);
  // Writes all bytes at `at`; false with errno saying why (a full disk is ENOSPC).
  static bool WriteAll(int fd, const char* data, std::size_t size, std::uint64_t at);

  std::unordered_map<std::string, CurrentRecord> currentRecords_;
  std::unordered_map<const TCompressedQuote*, BarTarget> targets_;
  std::string headerText_;
  std::size_t openFiles_ = 0;
  std::uint64_t uses_ = 0;
};

}  // namespace qavix
