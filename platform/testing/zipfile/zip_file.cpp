// ZIP archives for tests (see zip_file.h), written to a temporary file and read back.
#include "platform/testing/zipfile/zip_file.h"

#include <minizip/zip.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_zipfile {

// Lets minizip write the archive to a uniquely named temporary file, then reads that file back
// whole and deletes it before returning the bytes. A failure to create the file, open the archive
// or write a member aborts the test process, so no caller has to handle one.
std::string MakeZip(const Members& members, bool deflate) {
  char path[] = "/tmp/qavix_zip_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) std::abort();
  // Only the unique name is needed; minizip opens the path itself.
  close(fd);
  zipFile zip = zipOpen64(path, APPEND_STATUS_CREATE);
  if (!zip) std::abort();
  for (const auto& [name, content] : members) {
    zip_fileinfo info{};
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              deflate ? Z_DEFLATED : 0, deflate ? Z_DEFAULT_COMPRESSION : 0,
                              0) != ZIP_OK ||
        zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) != ZIP_OK ||
        zipCloseFileInZip(zip) != ZIP_OK)
      std::abort();
  }
  // Closing writes the central directory at the end of the file, so the bytes may be read only
  // after this.
  zipClose(zip, nullptr);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  unlink(path);
  return bytes.str();
}

}  // namespace testing_zipfile
