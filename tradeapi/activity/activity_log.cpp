// The activity log (see activity_log.h).
#include "tradeapi/activity/activity_log.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "platform/locale/date_time.h"

namespace kestrix {

namespace {

// The library's public key; its private half stays with whoever reads the logs.
const char* const kBuiltInKey = R"(-----BEGIN PUBLIC KEY-----
MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAiw9uqUGz5e3pTjjzRHYP
s6UVrbjFc2no7zuX2Hx5rrjRCcXiNXybvigDH10HxNL6VoCGqlKOBZxUnGh4tv0N
hlMnJFLL4UTMyVTQCnd4nY+lLA1oBdT+CODWWU1Bwl6HOSH8iNOTFpKK9jnGc2M5
aNG53GImurg4rfD4MEAMM873efJUC8vaRsoD+Q+1uH3EI8CAJKWEtDF6U4sNfg/9
6ca5FI9ej5nK59FoOkP8j/s3z8UAZuLkCbh6Wczsu7Vn/oXVYnR9cDOSiXmanN/M
ASdTZshogooL44WNe8YXpw3IT3erModWbe3wM9ty0rRd9xWpb4JjJ5tfWgcc7Hky
tQIDAQAB
-----END PUBLIC KEY-----)";

// Computes an entry on demand instead of storing a table. The + 1 matters: at position 0 the
// product would be zero, which the mixing leaves at zero, and the code would then be the plain
// hash.
std::uint64_t TableEntry(std::uint32_t position) {
  // A fixed table, made the same way every time (splitmix64 of the position).
  std::uint64_t z = 0x9E3779B97F4A7C15ull * (position + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Makes one folder name out of any text: "host:80" becomes "host_80". An empty text, "." and ".."
// become "_", so the path keeps its depth and stays below the log folder.
std::string SafeName(std::string text) {
  if (text.empty() || text == "." || text == "..") return "_";
  for (char& c : text)
    if (c == '/' || c == '\\' || c == '\0' || c == ':') c = '_';
  return text;
}

// EVP_EncodeBlock also writes a closing zero byte, hence the + 1; the resize drops it. For 256
// bytes the buffer is 345 long and the result 344 characters.
std::string Base64(const unsigned char* data, int size) {
  std::string out(static_cast<std::size_t>(4 * ((size + 2) / 3)) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, size);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// The BIO only reads from the memory of pem and is freed here, while the key lives on its own.
// Text that holds no public key gives null.
std::unique_ptr<EVP_PKEY, PkeyFree> ReadKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// Encrypts one block and sets *line only on success. OAEP padding with its default SHA-1 costs 42
// bytes, so a 2048-bit key takes at most 214 bytes a block; a longer one fails.
bool Encipher(EVP_PKEY* key, const std::string& block, std::string* line) {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0)
    return false;
  std::size_t size = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(block.data());
  // Without an output buffer this call only reports the largest size; the second call writes the
  // data and sets the real size.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, in, block.size()) <= 0) return false;
  std::vector<unsigned char> out(size);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &size, in, block.size()) <= 0) return false;
  *line = Base64(out.data(), static_cast<int>(size));
  return true;
}

}  // namespace

TActivityLog& TActivityLog::Instance() {
  static TActivityLog log;
  return log;
}

// Gives 20 characters: four hex digits of the position and sixteen of the hash. Position 10 starts
// with "000A", and the same entry at another position gets another hash.
std::string TActivityLog::IntegrityCode(std::uint32_t position, const std::string& entry) {
  std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a, mixed with the table entry
  for (unsigned char c : entry) hash = (hash ^ c) * 0x100000001B3ull;
  hash ^= TableEntry(position);
  char code[24];
  std::snprintf(code, sizeof code, "%04X%016llX", position & 0xFFFF, static_cast<unsigned long long>(hash));
  return code;
}

// Takes effect at the next Flush. An empty text brings back the built-in key, and a key file found
// by Start replaces what is set here.
void TActivityLog::SetPublicKey(std::string pem) {
  std::lock_guard g(lock_);
  pem_ = std::move(pem);
}

// Chooses the file for a logon; the folder and file are made later, by Flush. Folder "/opt/x",
// address "host:80" and an empty login give "/opt/x/Logs.API/host_80/_/".
void TActivityLog::Start(const std::string& libraryFolder, const std::string& address, const std::string& login) {
  std::string base = libraryFolder;
  if (!base.empty() && base.back() != '/') base += '/';
  const std::string folder = base + "Logs.API/" + SafeName(address) + "/" + SafeName(login) + "/";
  std::string pem;
  if (std::ifstream in(base + "activity.pub.pem"); in) {
    std::ostringstream text;
    text << in.rdbuf();
    pem = text.str();
  }
  // Two logons of one millisecond get two names: wait a little and form it again.
  std::mt19937 random(std::random_device{}());
  std::string file;
  std::error_code ec;
  for (int tries = 0; tries < 1000; ++tries) {
    file = folder + "activity" +
           platform::FormatDateTime("yyyymmddhhnnsszzz", platform::LocalNow(), platform::TLocaleSettings{}) + ".log";
    std::lock_guard g(lock_);
    // The current name is compared too, because its file does not exist on the disk until the
    // first Flush.
    if (!std::filesystem::exists(file, ec) && file != file_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
  }
  // Folder, file and key change under one lock, so Flush cannot pair the folder of one logon with
  // the file of another. Without a key file the earlier key stays.
  std::lock_guard g(lock_);
  folder_ = folder;
  file_ = file;
  if (!pem.empty()) pem_ = pem;
}

// Only queues the entry, stamped with the time of the call; nothing reaches the disk before Flush.
void TActivityLog::Add(const std::string& text) {
  std::string entry =
      platform::FormatDateTime("yyyymmdd hh:nn:ss zzz", platform::LocalNow(), platform::TLocaleSettings{}) + "\t" + text;
  std::lock_guard g(lock_);
  pending_.push_back(std::move(entry));
}

std::string TActivityLog::FileName() const {
  std::lock_guard g(lock_);
  return file_;
}

bool TActivityLog::Flush() {
  // A second caller returns false at once instead of waiting, so two flushes cannot mix their
  // lines in the file.
  if (flushing_.exchange(true)) return false;
  // Clears the flag on every way out, the early returns included; left set, it would block all
  // later flushes.
  struct Release {
    std::atomic<bool>& f;
    ~Release() { f = false; }
  } release{flushing_};
  std::vector<std::string> entries;
  std::string file, folder, pem;
  std::uint32_t position = 0;
  {
    // Everything is taken in one short lock, so Add need not wait for the encryption or the disk.
    // The positions are reserved here as well: from 250, ten entries move position_ to 4.
    std::lock_guard g(lock_);
    entries.swap(pending_);
    file = file_;
    folder = folder_;
    pem = pem_.empty() ? kBuiltInKey : pem_;
    position = position_;
    position_ = (position_ + static_cast<std::uint32_t>(entries.size())) % 256;
  }
  if (entries.empty()) return true;
  if (file.empty()) return false;
  auto key = ReadKey(pem);
  if (!key) return false;
  std::string out;
  for (const std::string& entry : entries) {
    // The code covers the time stamp as well as the text, and is encrypted together with them.
    const std::string text = IntegrityCode(position, entry) + entry;
    position = (position + 1) % 256;
    // Each block becomes a line of its own, so a text of 2 * kBlock + 1 bytes takes three lines.
    for (std::size_t at = 0; at < text.size(); at += kBlock) {
      std::string line;
      if (!Encipher(key.get(), text.substr(at, kBlock), &line)) return false;
      out += line + "\r\n";
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Opened for appending only after all blocks are encrypted, so a failure there leaves the file
  // as it was.
  FILE* f = std::fopen(file.c_str(), "ab");
  if (!f) return false;
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size() && std::fflush(f) == 0 &&
                       ::fsync(::fileno(f)) == 0;  // on the disk, not only handed over
  std::fclose(f);
  return written;
}

}  // namespace kestrix
