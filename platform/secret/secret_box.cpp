// AES-256-GCM protection of stored passwords with a per-user key file (layouts in secret_box.h).
#include "platform/secret/secret_box.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/file/temp_file.h"

namespace platform {
namespace {

// Turns a password into printable text and back with a key read from disk for each operation.
// Protect() packs nonce, ciphertext and tag into one buffer and returns it as Base64 behind
// kPrefix; Reveal() cuts the buffer at the same offsets and hands out the plain text only after
// the tag has matched. Both get the key through LoadKey(), but only Protect() lets it create one,
// because a new key could not open text sealed with an earlier one.
constexpr int kKeySize = 32;
// This is OpenSSL's default nonce length for GCM, so no call is needed to set it; another value
// would need one in both directions.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string Base64Encode(const unsigned char* data, size_t n) {
  // Four characters per started group of three bytes, plus the terminating zero EVP_EncodeBlock()
  // writes: 28 bytes need 40 + 1. The returned length leaves out the zero.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(len);
  return out;
}

std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
  int len = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
  if (len < 0) return std::nullopt;
  // EVP_DecodeBlock() counts padding as decoded zero bytes, so they are taken off here: "QQ=="
  // decodes to 3 bytes, minus 2 for the padding, leaving 1.
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(len) - pad);
  return out;
}

// Lets the cipher context be released on each way out of Protect() and Reveal().
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

}  // namespace

std::string SecretBox::DefaultKeyPath() {
  std::filesystem::path base;
  // A variable that is set but empty counts as unset.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = "/tmp";
  }
  return (base / "qavix" / "secret.key").string();
}

bool SecretBox::LoadKey(bool create, unsigned char (&key)[32], std::string* error) const {
  // O_NOFOLLOW makes the open fail when the key path itself is a symbolic link. That error is not
  // ENOENT, so it does not start the creation of a key.
  int fd = ::open(keyPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT && create) {
    std::error_code ec;
    auto folder = std::filesystem::path(keyPath_).parent_path();
    // Only a folder that did not exist gets mode 0700; an existing one keeps its mode. Errors here
    // are not reported at once, since creating the key file then fails with a message of its own.
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
      std::filesystem::create_directories(folder, ec);
      ::chmod(folder.c_str(), 0700);
    }
    unsigned char fresh[kKeySize];
    if (RAND_bytes(fresh, kKeySize) != 1) {
      SetError(error, "no random bytes for a new key");
      return false;
    }
    // A unique temporary name: one left behind by a crash never stands in the way. The key is
    // published with link(), so a key that another process made meanwhile counts instead.
    std::string why;
    auto tmp = TempFile::CreateBeside(keyPath_, 0600, "new", &why);
    const bool ok = tmp && tmp->Write(std::string_view(reinterpret_cast<const char*>(fresh),
                                                       kKeySize),
                                      &why) &&
                    tmp->CommitUnlessExists(&why);
    // Wiped before the result is checked, so the copy is gone whether or not the write succeeded.
    OPENSSL_cleanse(fresh, sizeof fresh);
    if (!ok) {
      SetError(error, "cannot write key file " + keyPath_ + ": " + why);
      return false;
    }
    // The key is read back from the file instead of taken from fresh, because another process's
    // key may be the one that was published.
    fd = ::open(keyPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) {
    SetError(error, "cannot open key file " + keyPath_ + ": " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  // Examines the opened descriptor, not the path, so the checks apply to the very file that is
  // read below.
  bool ok = ::fstat(fd, &st) == 0;
  // Any permission bit for group or others is refused: 0640 & 0077 leaves 0040, while 0600 leaves
  // 0.
  if (ok && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)) {
    SetError(error, "key file " + keyPath_ + " must be a file of this user with mode 0600");
    ok = false;
  } else if (ok && st.st_size != kKeySize) {
    SetError(error, "key file " + keyPath_ + " has the wrong size");
    ok = false;
  } else if (ok) {
    ok = ::read(fd, key, kKeySize) == kKeySize;
    if (!ok) SetError(error, "cannot read key file " + keyPath_);
  }
  ::close(fd);
  return ok;
}

std::optional<std::string> SecretBox::Protect(std::string_view plain, std::string* error) const {
  unsigned char key[kKeySize];
  if (!LoadKey(true, key, error)) return std::nullopt;
  // GCM adds no padding, so the ciphertext is as long as the password: 8 characters give 12 + 8 +
  // 16 = 36 bytes, or 48 Base64 characters.
  std::vector<unsigned char> buf(kNonceSize + plain.size() + kTagSize);
  // Every call needs a new nonce, as GCM loses its protection when one is repeated under the same
  // key. It also makes equal passwords give different stored text.
  if (RAND_bytes(buf.data(), kNonceSize) != 1) {
    SetError(error, "no random bytes for a nonce");
    return std::nullopt;
  }
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0, fin = 0;
  // The order matters: the tag can be fetched only after the final step, and it is stored right
  // behind the ciphertext.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, buf.data()) == 1 &&
            EVP_EncryptUpdate(ctx.get(), buf.data() + kNonceSize, &len,
                              reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), buf.data() + kNonceSize + len, &fin) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                buf.data() + kNonceSize + plain.size()) == 1;
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) {
    SetError(error, "encryption failed");
    return std::nullopt;
  }
  return std::string(kPrefix) + Base64Encode(buf.data(), buf.size());
}

std::optional<std::string> SecretBox::Reveal(std::string_view stored, std::string* error) const {
  // Text without the prefix is returned unchanged, so values stored as plain text remain readable.
  if (!IsProtected(stored)) return std::string(stored);
  auto raw = Base64Decode(stored.substr(kPrefix.size()));
  // Requires at least 28 bytes, which keeps the subtraction for n from wrapping around. Exactly 28
  // is valid and stands for an empty password.
  if (!raw || raw->size() < static_cast<size_t>(kNonceSize + kTagSize)) {
    SetError(error, "stored secret is damaged");
    return std::nullopt;
  }
  unsigned char key[kKeySize];
  if (!LoadKey(false, key, error)) return std::nullopt;
  size_t n = raw->size() - kNonceSize - kTagSize;
  std::string plain(n, '\0');
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0, fin = 0;
  // The update step writes plain text before anything is verified. The tag must be set before the
  // final step, which does the comparison and fails on a mismatch.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, raw->data()) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                              raw->data() + kNonceSize, static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                                raw->data() + kNonceSize + n) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len,
                                &fin) == 1;
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) {
    // The buffer may hold unverified output, so it is wiped and not returned. A different key and
    // altered data end here alike.
    OPENSSL_cleanse(plain.data(), plain.size());
    SetError(error, "stored secret does not decrypt with this user's key");
    return std::nullopt;
  }
  return plain;
}

}  // namespace platform
