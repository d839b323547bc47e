// One ZIP member from memory: minizip's unzip over an in-memory file of its I/O interface.
#include "platform/zip/zip_member.h"

#include <minizip/unzip.h>

#include <cstring>

namespace platform::zip {

namespace {
// Unpacks one named member of an archive that stays in memory. ReadZipMember keeps a cursor over
// the caller's bytes on its stack and gives minizip its address as the opaque pointer; the open
// callback returns that pointer as the stream, so reads, seeks and tells share one position. The
// archive is viewed, not copied. Success is decided by the error text: ok is set only when no step
// has left one.
struct MemoryFile {
  std::string_view data;
  ZPOS64_T pos = 0;
};

voidpf openMemory(voidpf opaque, const void*, int) { return opaque; }

uLong readMemory(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  if (f->pos >= f->data.size()) return 0;
  // Near the end fewer bytes than asked are copied: with 10 bytes of data and pos 8, a request for
  // 4 yields 2.
  uLong n = static_cast<uLong>(std::min<ZPOS64_T>(size, f->data.size() - f->pos));
  std::memcpy(buf, f->data.data() + f->pos, n);
  f->pos += n;
  return n;
}

uLong writeMemory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T tellMemory(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->pos; }

long seekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<MemoryFile*>(stream);
  ZPOS64_T base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                  : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->pos
                                                     : f->data.size();
  // Compared by subtraction so that base + offset cannot wrap around. With 100 bytes and base 90,
  // offset 10 reaches the end and is allowed; 11 fails and leaves pos unchanged.
  if (offset > f->data.size() || base > f->data.size() - offset) return -1;
  f->pos = base + offset;
  return 0;
}

int closeMemory(voidpf, voidpf) { return 0; }
int errorMemory(voidpf, voidpf) { return 0; }
}  // namespace

ZipMember ReadZipMember(std::string_view archive, const std::string& name, std::size_t maxSize) {
  ZipMember result;
  MemoryFile file{archive, 0};
  zlib_filefunc64_def io{};
  io.zopen64_file = &openMemory;
  io.zread_file = &readMemory;
  io.zwrite_file = &writeMemory;
  io.ztell64_file = &tellMemory;
  io.zseek64_file = &seekMemory;
  io.zclose_file = &closeMemory;
  io.zerror_file = &errorMemory;
  io.opaque = &file;
  unzFile zip = unzOpen2_64("memory", &io);
  if (!zip) {
    result.error = "Not a ZIP archive";
    return result;
  }
  if (unzLocateFile(zip, name.c_str(), 1) != UNZ_OK) {
    result.error = "ZIP archive has no member " + name;
  } else if (unzOpenCurrentFile(zip) != UNZ_OK) {
    result.error = "ZIP member " + name + " cannot be opened";
  } else {
    char buf[16384];
    int n;
    while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) {
      // Tested before the append, so data never exceeds maxSize; a member of exactly maxSize bytes
      // passes.
      if (result.data.size() + static_cast<std::size_t>(n) > maxSize) {
        // A negative n keeps the size message: the CRC text below needs n == 0, the damage text an
        // empty error.
        n = UNZ_BADZIPFILE;
        result.error = "ZIP member " + name + " is larger than " + std::to_string(maxSize) +
                       " bytes";
        break;
      }
      result.data.append(buf, static_cast<std::size_t>(n));
    }
    int closed = unzCloseCurrentFile(zip);  // UNZ_CRCERROR when the content does not match
    if (n < 0 && result.error.empty()) result.error = "ZIP member " + name + " is damaged";
    if (n == 0 && closed != UNZ_OK) result.error = "ZIP member " + name + " fails its CRC check";
    result.ok = result.error.empty();
  }
  unzClose(zip);
  if (!result.ok) result.data.clear();
  return result;
}

}  // namespace platform::zip
