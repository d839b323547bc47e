// MT4 history files kept up to date in place (layout in mt4_history_writer.h).
#include "app/commons.h"
#include "outputs/mt4/mt4_history_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/file/temp_file.h"

namespace qavix {
namespace {

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

void PutInt32(char* at, std::int32_t v) {
  std::uint32_t u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

void PutDouble(char* at, double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::int32_t GetInt32(const unsigned char* at) {
  return static_cast<std::int32_t>(at[0] | (at[1] << 8) | (at[2] << 16) |
                                   (static_cast<std::uint32_t>(at[3]) << 24));
}

// Closes a descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string TMT4HistoryWriter::HistoryPath(const std::string& folder, const std::string& symbol,
                                           std::int32_t compression) {
  // A table name is a file name in the folder, never a path: no separators, no NUL.
  if (folder.empty() || symbol.empty() || symbol.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    return {};
  std::string path = folder;
  if (path.back() != '/') path += '/';
  return path + symbol + std::to_string(compression) + ".hst";
}

std::string TMT4HistoryWriter::Header(const std::string& symbol, std::int32_t compression) const {
  std::string h(kHeaderSize, '\0');
  PutInt32(h.data(), kVersion);
  std::memcpy(h.data() + 4, headerText_.data(), std::min<std::size_t>(headerText_.size(), 63));
  std::memcpy(h.data() + 68, symbol.data(), std::min<std::size_t>(symbol.size(), 12));
  PutInt32(h.data() + 80, compression);
  PutInt32(h.data() + 84, kDigits);
  return h;  // time sign, last sync and the reserved words stay 0
}

void TMT4HistoryWriter::EncodeRecord(const TCompressedQuote& bar, char (&out)[kRecordSize]) {
  PutInt32(out, static_cast<std::int32_t>(TCommons::UnixSeconds(bar.LastTick)));
  PutDouble(out + 4, bar.Open);
  PutDouble(out + 12, bar.Low);
  PutDouble(out + 20, bar.High);
  PutDouble(out + 28, bar.Close);
  PutDouble(out + 36, static_cast<double>(bar.Volume));
}

TMT4HistoryWriter::BarTarget* TMT4HistoryWriter::TargetOf(const TCompressedQuote& bar,
                                                          std::string* error) {
  auto& t = targets_[&bar];
  if (t.offset && t.folder == bar.TargetFolder && t.symbol == bar.Symbol &&
      t.compression == bar.Compression)
    return &t;
  if (bar.TargetFolder.empty()) {
    SetError(error, "no MT4 history folder is set");
    return nullptr;
  }
  if (bar.Compression <= 0) {
    SetError(error, "bar length of " + bar.Symbol + " is not positive");
    return nullptr;
  }
  std::string path = HistoryPath(bar.TargetFolder, bar.Symbol, bar.Compression);
  if (path.empty()) {
    SetError(error, "table name " + bar.Symbol + " is not a valid file name");
    return nullptr;
  }
  t.folder = bar.TargetFolder;
  t.symbol = bar.Symbol;
  t.compression = bar.Compression;
  t.path = path;
  t.offset = &currentRecordOffset_[path];
  return &t;
}

bool TMT4HistoryWriter::CreateFile(const std::string& path, const TCompressedQuote& bar,
                                   const char* record, std::string* error) const {
  std::string content = Header(bar.Symbol, bar.Compression);
  content.append(record, kRecordSize);
  std::string why;
  auto tmp = platform::TempFile::CreateBeside(path, 0644, "tmp", &why);
  if (!tmp || !tmp->Write(content, &why) || !tmp->Commit(&why)) {
    SetError(error, "cannot write " + path + ": " + why);
    return false;
  }
  return true;
}

bool TMT4HistoryWriter::WriteBar(TCompressedQuote& bar, std::string* error) {
  BarTarget* target = TargetOf(bar, error);
  if (!target) return false;
  char record[kRecordSize];
  EncodeRecord(bar, record);
  const bool roll = bar.PeriodEnd > bar.RolledPeriodEnd;
  if (roll) bar.RolledPeriodEnd = bar.PeriodEnd;

  Fd f{::open(target->path.c_str(), O_RDWR | O_CLOEXEC)};
  if (f.fd < 0 && errno != ENOENT) {
    SetError(error, "cannot open " + target->path + ": " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  unsigned char version[4] = {};
  bool valid = f.fd >= 0 && ::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) &&
               static_cast<std::uint64_t>(st.st_size) >= kHeaderSize &&
               ::pread(f.fd, version, 4, 0) == 4 && GetInt32(version) == kVersion;
  if (!valid) {
    // No history yet, or one that is not a history file: start it with this bar.
    if (!CreateFile(target->path, bar, record, error)) return false;
    *target->offset = kHeaderSize;
    return true;
  }
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  size -= (size - kHeaderSize) % kRecordSize;  // a torn tail record is dropped
  std::uint64_t& offset = *target->offset;
  if (roll) {
    offset = size;  // the previous last record becomes permanent
  } else if (offset == 0 || offset > size) {
    offset = size > kHeaderSize ? size - kRecordSize : kHeaderSize;
  }
  if (::pwrite(f.fd, record, kRecordSize, static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(kRecordSize)) {
    SetError(error, "cannot write " + target->path + ": " + std::strerror(errno));
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > offset + kRecordSize &&
      ::ftruncate(f.fd, static_cast<off_t>(offset + kRecordSize)) != 0) {
    SetError(error, "cannot shorten " + target->path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

std::optional<std::int32_t> TMT4HistoryWriter::LastBarTime(const std::string& folder,
                                                           const std::string& symbol,
                                                           std::int32_t compression) const {
  std::string path = HistoryPath(folder, symbol, compression);
  if (path.empty()) return std::nullopt;
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return std::nullopt;
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size < kHeaderSize + kRecordSize) return std::nullopt;
  size -= (size - kHeaderSize) % kRecordSize;
  unsigned char time[4];
  if (::pread(f.fd, time, 4, static_cast<off_t>(size - kRecordSize)) != 4) return std::nullopt;
  return GetInt32(time);
}

bool TMT4HistoryWriter::StartFresh(const std::string& folder, const std::string& symbol,
                                   std::int32_t compression, std::string* error) {
  std::string path = HistoryPath(folder, symbol, compression);
  if (path.empty()) {
    SetError(error, folder.empty() ? "no MT4 history folder is set"
                                   : "table name " + symbol + " is not a valid file name");
    return false;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    SetError(error, "cannot delete " + path + ": " + std::strerror(errno));
    return false;
  }
  if (auto it = currentRecordOffset_.find(path); it != currentRecordOffset_.end()) it->second = 0;
  return true;
}

}  // namespace qavix
