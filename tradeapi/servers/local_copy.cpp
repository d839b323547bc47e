// Local copies of the server documents (see local_copy.h).
#include "tradeapi/servers/local_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/ini/ini_file.h"

namespace kestrix {
namespace {

// Keeps one XML file per server address, user and document kind, and checks the name, the file and
// the content before giving a document back. SaveLocalCopy and LoadLocalCopy both get the path
// from LocalCopyPath, so a copy is looked for where it was saved; an empty path means the names
// were refused. Saving puts kDeclaration before the document and loading demands exactly that
// text, so changing it makes existing copies unreadable. The error argument must point to a
// string, as failures write to it.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" ?>";
constexpr std::size_t kMaxCopy = 4 * 1024 * 1024;

// Address and user each become one part of a path, so neither may hold a separator or step up a
// folder. With 200 bytes, "interface-" and ".xml" make 214, below the usual limit of 255 for a
// file name.
bool SafeName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
  // The bytes are taken as unsigned because a signed char would make UTF-8 bytes negative, and the
  // test for control characters would refuse them.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

const char* RootOf(TProtocolKind kind) {
  return kind == kInterfaceDocument ? "trading-system-interface" : "version";
}

}  // namespace

std::string LocalCopyPath(const std::string& libraryFolder, const std::string& address,
                          const std::string& user, TProtocolKind kind) {
  if (libraryFolder.empty() || !SafeName(address) || !SafeName(user)) return "";
  if (kind != kVersionDocument && kind != kInterfaceDocument) return "";
  std::string file = (kind == kInterfaceDocument ? "interface-" : "") + user + ".xml";
  return (std::filesystem::path(libraryFolder) / "servers" / address / file).string();
}

bool SaveLocalCopy(const std::string& libraryFolder, const std::string& address,
                   const std::string& user, TProtocolKind kind, const std::string& documentXml,
                   std::string* error) {
  std::string path = LocalCopyPath(libraryFolder, address, user, kind);
  if (path.empty()) {
    *error = "no safe file name for the local copy";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // The error code is tested, not the return value, which is false when the folder already exists.
  if (ec) {
    *error = "cannot create the folder of the local copy: " + ec.message();
    return false;
  }
  return platform::IniFile::writeFileAtomically(path, kDeclaration + documentXml, error);
}

platform::com::ComPtr<platform::xml::IXmlNode> LoadLocalCopy(const std::string& libraryFolder,
                                                             const std::string& address,
                                                             const std::string& user,
                                                             TProtocolKind kind,
                                                             std::string* error) {
  std::string path = LocalCopyPath(libraryFolder, address, user, kind);
  if (path.empty()) {
    *error = "no safe file name for the local copy";
    return {};
  }
  // O_NOFOLLOW makes the open fail when the copy itself is a symbolic link.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *error = "no local copy";
    return {};
  }
  struct stat st{};
  std::string text;
  // Asks the open descriptor, not the path, so the answers hold for the very file that is read
  // below. Mode 0644 passes, 0666 does not. The size is checked before memory is taken for it.
  bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
             (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
             static_cast<std::size_t>(st.st_size) <= kMaxCopy;
  if (own) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // read may return less than asked for, so it is repeated until the size is reached. If the
    // file ends early or a read fails, the text is cut to the bytes that arrived.
    while (done < text.size()) {
      ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    text.resize(done);
  }
  ::close(fd);
  if (!own) {
    *error = "the local copy is not a file of this user";
    return {};
  }
  if (text.rfind(kDeclaration, 0) != 0) {
    *error = "the local copy is not one this library wrote";
    return {};
  }
  std::string parseError;
  auto root = platform::xml::ParseXml(text, &parseError);
  if (!root) {
    *error = "the local copy is damaged (" + parseError + ")";
    return {};
  }
  // Catches a well-formed document of the other kind stored under this name.
  if (std::string(root->Node().name()) != RootOf(kind)) {
    *error = "the local copy holds another document";
    return {};
  }
  return root;
}

}  // namespace kestrix
