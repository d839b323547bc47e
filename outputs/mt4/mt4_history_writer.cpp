// MT4 history files kept up to date in place (layout in mt4_history_writer.h).
#include "app/commons.h"
#include "outputs/mt4/mt4_history_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/file/temp_file.h"
#include "quotes/db/compression.h"

namespace qavix {
namespace {

// Turns each bar into a 44-byte record and puts it at the end of its history file. WriteBar finds
// the file through TargetOf and, while the period lasts, copies the record into a mapped window;
// otherwise WriteChecked opens the file by name, compares it with what is remembered and creates,
// overwrites or appends. Keep then maps the record just written, which opens the short way for the
// next write. Bars that share a file share one CurrentRecord, so its offset and period must change
// together and only after the file did.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Lowest byte first whatever the host's order: 400 is 0x190 and becomes 90 01 00 00. The shifts
// work on the unsigned value, so negative numbers keep their bit pattern.
void PutInt32(char* at, std::int32_t v) {
  std::uint32_t u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

// Shifts need an integer, so the bits of the double are copied into one first; a cast would
// convert the value instead.
void PutDouble(char* at, double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

// The reverse of PutInt32. The top byte is widened to unsigned before its shift, because from 128
// up it would run into the sign bit of an int.
std::int32_t GetInt32(const unsigned char* at) {
  return static_cast<std::int32_t>(at[0] | (at[1] << 8) | (at[2] << 16) |
                                   (static_cast<std::uint32_t>(at[3]) << 24));
}

// Closes a descriptor on every way out.
struct Fd {
  // Owned by this object; a negative value stands for a failed open and is not closed.
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// An empty result is the refusal, which callers must test for. "DAX" with 5 gives
// <folder>/DAX5.hst. The explicit length 3 below keeps the NUL in the set of forbidden characters,
// where a plain literal would end before it.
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
  // At most 63 of the 64 bytes are filled, so the text keeps a closing zero.
  std::memcpy(h.data() + 4, headerText_.data(), std::min<std::size_t>(headerText_.size(), 63));
  // All 12 bytes may be used: the field ends at 80, where the period starts, so a longer name is
  // cut and not allowed to run into it.
  std::memcpy(h.data() + 68, symbol.data(), std::min<std::size_t>(symbol.size(), 12));
  PutInt32(h.data() + 80, compression);
  PutInt32(h.data() + 84, kDigits);
  return h;  // time sign, last sync and the reserved words stay 0
}

// The time is cut to 32 bits without a test here, so the caller checks the range first, as
// WriteBar does. Low goes before high, and 4 + 5 * 8 bytes fill the record exactly.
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
  // The key is the address of the bar object, not its contents. A new slot has a null `current`,
  // which forces the long way; comparing the three fields catches a bar that was given another
  // table, length or folder since.
  auto& t = targets_[&bar];
  if (t.current && t.folder == bar.TargetFolder && t.symbol == bar.Symbol &&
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
  // The slot is filled only after every check has passed, so a refused bar is checked again on its
  // next write.
  t.folder = bar.TargetFolder;
  t.symbol = bar.Symbol;
  t.compression = bar.Compression;
  t.path = path;
  // The pointer may be kept because an unordered_map does not move its elements when it grows, and
  // no method here erases one. Removing entries from currentRecords_ would leave targets dangling.
  t.current = &currentRecords_[path];
  return &t;
}

// `record` must point to kRecordSize bytes. Header and first bar go out together, 192 bytes, so
// the new file never appears with a header alone.
bool TMT4HistoryWriter::CreateFile(const std::string& path, const TCompressedQuote& bar,
                                   const char* record, std::string* error) const {
  std::string content = Header(bar.Symbol, bar.Compression);
  content.append(record, kRecordSize);
  // A history folder chosen before it existed is made with its first file.
  std::error_code made;
  // A folder that exists already is no error here; the error_code form reports a failure instead
  // of throwing.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
  if (made) {
    SetError(error, "cannot create the folder of " + path + ": " + made.message());
    return false;
  }
  std::string why;
  auto tmp = platform::TempFile::CreateBeside(path, 0644, "tmp", &why);
  // The chain stops at the first step that fails, so Commit is reached only with the whole content
  // written.
  if (!tmp || !tmp->Write(content, &why) || !tmp->Commit(&why)) {
    SetError(error, "cannot write " + path + ": " + why);
    return false;
  }
  return true;
}

// pwrite may store fewer bytes than asked: after 20 of 44 the loop goes on with the other 24 at
// `at` + 20. An interrupted call is simply repeated.
bool TMT4HistoryWriter::WriteAll(int fd, const char* data, std::size_t size, std::uint64_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, and the caller would otherwise report a stale one.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n, size -= static_cast<std::size_t>(n), at += static_cast<std::uint64_t>(n);
  }
  return true;
}

TMT4HistoryWriter::~TMT4HistoryWriter() = default;

// openFiles_ counts mapped windows, so a second call must not lower it again. Offset and period
// stay known, as only the window is given up.
void TMT4HistoryWriter::Close(CurrentRecord& current) {
  if (!current.window.Mapped()) return;
  current.window.Unmap();
  --openFiles_;
}

// The descriptor stays the caller's and is closed soon after, so the window has to outlast it. The
// record's own window goes first; otherwise a remap would be counted twice.
void TMT4HistoryWriter::Keep(CurrentRecord& current, int fd) {
  Close(current);
  if (openFiles_ >= kMaxOpenFiles) {
    CurrentRecord* oldest = nullptr;
    // A scan of all known files, reached only at the limit. The smallest lastUse is the oldest,
    // since uses_ grows with every write that goes through a window or is kept here.
    for (auto& [path, c] : currentRecords_)
      if (c.window.Mapped() && (!oldest || c.lastUse < oldest->lastUse)) oldest = &c;
    if (oldest) Close(*oldest);
  }
  // Without a window (none left in the process) every write goes through the file.
  if (current.window.Map(fd, current.offset, kRecordSize)) ++openFiles_;
  current.lastUse = ++uses_;
  current.unchecked = 0;
}

bool TMT4HistoryWriter::WriteBar(TCompressedQuote& bar, std::string* error) {
  BarTarget* target = TargetOf(bar, error);
  if (!target) return false;
  // The record's time is a signed 32-bit count of seconds since 1970.
  const std::int64_t time = TCommons::UnixSeconds(bar.LastTick);
  // Must come before EncodeRecord, which narrows the time to 32 bits. INT32_MAX is 19 January
  // 2038, 03:14:07.
  if (time < 0 || time > INT32_MAX) {
    SetError(error, "bar of " + bar.Symbol + " refused: its time lies outside 1970 to 2038, "
                    "which an MT4 history cannot hold");
    return false;
  }
  char record[kRecordSize];
  EncodeRecord(bar, record);
  // Moves forward only: a bar of an earlier period leaves the mark where it is.
  if (bar.PeriodEnd > bar.RolledPeriodEnd) bar.RolledPeriodEnd = bar.PeriodEnd;
  CurrentRecord& current = *target->current;
  // The counter stands last in the condition, so it counts only writes that could take the short
  // way. After a check 1023 writes pass and the 1024th falls through to WriteChecked, where Keep
  // sets it back to 0.
  if (current.window.Mapped() && current.offset != 0 && bar.PeriodEnd == current.periodEnd &&
      ++current.unchecked < kCheckEvery) {
    // The current bar once more: its record rewritten in place.
    current.lastUse = ++uses_;
    if (current.window.Write(current.offset, record, kRecordSize)) return true;
    // Lowered by hand, on the understanding that a window whose write failed is no longer mapped;
    // Close() would then skip it and the count would stay one too high.
    --openFiles_;  // cut short by another program: through the file, which is checked again
  }
  return WriteChecked(*target, bar, record, error);
}

bool TMT4HistoryWriter::WriteChecked(BarTarget& target, TCompressedQuote& bar, const char* record,
                                     std::string* error) {
  CurrentRecord& current = *target.current;
  // Without O_CREAT a missing file shows up as ENOENT and is left to CreateFile, which makes it
  // complete in one step.
  int fd = ::open(target.path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    SetError(error, "cannot open " + target.path + ": " + std::strerror(errno));
    return false;
  }
  Fd f{fd};
  struct stat st {};
  if (f.fd >= 0 && ::fstat(f.fd, &st) != 0) {
    SetError(error, "cannot read " + target.path + ": " + std::strerror(errno));
    return false;
  }
  if (f.fd < 0 || (S_ISREG(st.st_mode) && st.st_size == 0)) {
    // No history yet: start it with this bar.
    if (!CreateFile(target.path, bar, record, error)) return false;
    current.offset = kHeaderSize;
    current.periodEnd = bar.PeriodEnd;
    // Opened anew by name, because any descriptor held so far belongs to the empty file that was
    // replaced. The bar is on disk by now, so failing here is no error.
    Fd created{::open(target.path.c_str(), O_RDWR | O_CLOEXEC)};
    if (created.fd >= 0) Keep(current, created.fd);
    return true;
  }
  unsigned char version[4] = {};
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) < kHeaderSize ||
      ::pread(f.fd, version, 4, 0) != 4 || GetInt32(version) != kVersion) {
    // Another program's file, or a history of another format version: never ours to replace.
    SetError(error, target.path + " is not a version " + std::to_string(kVersion) +
                        " MT4 history; it is left as it is");
    return false;
  }
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // Cannot wrap, as shorter files were refused above. 212 bytes: (212 - 148) % 44 = 20, which
  // leaves 192.
  size -= (size - kHeaderSize) % kRecordSize;  // a torn tail record is dropped
  // What is remembered counts only while that record is still the file's last one, as offset 192
  // is in a file of 236 bytes.
  if (current.offset == 0 || current.offset + kRecordSize != size) {
    // First write of this run (or the file changed): its last record tells the period it holds.
    current.offset = kHeaderSize;
    current.periodEnd = 0;
    unsigned char last[4];
    // A file with a header and no records keeps the offset 148 and period 0 set above, so the bar
    // becomes its first record.
    if (size > kHeaderSize) {
      if (::pread(f.fd, last, 4, static_cast<off_t>(size - kRecordSize)) != 4) {
        SetError(error, "cannot read " + target.path + ": " + std::strerror(errno));
        return false;
      }
      std::int64_t lastTime = GetInt32(last);
      // Rounds down for times before 1970 too: -30 / 60 gives 0, and the correction makes it
      // minute -1.
      std::int64_t minute = lastTime / 60 - (lastTime % 60 < 0 ? 1 : 0);
      current.offset = size - kRecordSize;
      current.periodEnd = PeriodEndOf(minute, bar.Compression);
    }
  }
  // The same period overwrites the last record at its offset; a later one goes to `size`, which
  // also covers a torn tail.
  std::uint64_t offset = current.offset;
  if (size > kHeaderSize) {
    if (bar.PeriodEnd < current.periodEnd) {
      SetError(error, "bar of " + bar.Symbol + " refused: it is older than the last record of " +
                          target.path);
      return false;
    }
    if (bar.PeriodEnd > current.periodEnd) offset = size;  // the last record becomes permanent
  }
  if (!WriteAll(f.fd, record, kRecordSize, offset)) {
    // Saved at once, since ftruncate may change errno before the message is built.
    const int cause = errno;
    // An append cut short is cut off again; should that fail too, the next write drops it.
    const bool cut = offset < size || ::ftruncate(f.fd, static_cast<off_t>(size)) == 0;
    SetError(error, "cannot write " + target.path + ": " + std::strerror(cause) +
                        (cut ? "" : " (a part of the record is left at the end)"));
    return false;
  }
  // Only an overwrite can leave something behind it: a torn tail is shorter than 44 bytes, so an
  // append covers it whole. A record rewritten at 148 in a file of 212 bytes cuts it to 192.
  if (static_cast<std::uint64_t>(st.st_size) > offset + kRecordSize &&
      ::ftruncate(f.fd, static_cast<off_t>(offset + kRecordSize)) != 0) {
    SetError(error, "cannot shorten " + target.path + ": " + std::strerror(errno));
    return false;
  }
  // Set only now, so a failed write is not remembered as done, and before Keep, which maps the
  // record at this offset.
  current.offset = offset;
  current.periodEnd = bar.PeriodEnd;
  Keep(current, f.fd);
  return true;
}

// Reads the file itself and not the remembered state, so it also works before the first write of a
// run. A torn tail is passed over.
std::optional<std::int32_t> TMT4HistoryWriter::LastBarTime(const std::string& folder,
                                                           const std::string& symbol,
                                                           std::int32_t compression) const {
  std::string path = HistoryPath(folder, symbol, compression);
  if (path.empty()) return std::nullopt;
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return std::nullopt;
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // Also keeps the subtraction below from wrapping.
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
  // A file that is not there counts as deleted. On a real failure what is remembered stays, as the
  // file does too.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    SetError(error, "cannot delete " + path + ": " + std::strerror(errno));
    return false;
  }
  // Reset in place and not erased, because bar targets point to it. Without closing the window,
  // later writes would go into the deleted file; offset 0 sends the next one to WriteChecked.
  if (auto it = currentRecords_.find(path); it != currentRecords_.end()) {
    Close(it->second);
    it->second.offset = 0;
    it->second.periodEnd = 0;
  }
  return true;
}

}  // namespace qavix
