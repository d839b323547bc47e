// The activity log read back with the private half of a test key: entries with their integrity
// codes, 128-character blocks, one file name per logon, folder names that stay below the log.
#include "tradeapi/activity/activity_log.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fstream>
#include <memory>

#include "platform/testing/support/temp_dir.h"

namespace kestrix {
namespace {

// Reads the activity log back from disk to check what was written. A generated RSA key pair gives
// its public half to the log and keeps the private half for the test, so each line can be turned
// back into its plain block. The tests call SetPublicKey, Start, Add and Flush in that order,
// split the file into lines, decipher them and join the blocks into entries. They use log objects
// of their own and temporary folders, so nothing is shared between them.
struct TestKey {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  ~TestKey() { EVP_PKEY_free(key); }
  std::string PublicPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied into the string before BIO_free.
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
  }
  std::string Decipher(const std::string& line) const {
    // Base64 gives three bytes for four characters, so a buffer as long as the text is ample: 256
    // bytes make 344 characters, which decode to 258 with the two padding bytes.
    std::vector<unsigned char> raw(line.size());
    EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size()));
    // EVP_DecodeBlock counts the padding bytes too: an RSA block is exactly the key size.
    const int n = EVP_PKEY_get_size(key);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
    std::size_t size = 0;
    // Called without an output buffer, this gives the largest possible size; the second call sets
    // the actual one, to which the text is then cut.
    EVP_PKEY_decrypt(ctx, nullptr, &size, raw.data(), static_cast<std::size_t>(n));
    std::string out(size, '\0');
    if (EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &size, raw.data(), static_cast<std::size_t>(n)) <= 0)
      out = "<undecipherable>";
    out.resize(size);
    EVP_PKEY_CTX_free(ctx);
    return out;
  }
};

std::vector<std::string> Lines(const std::string& file) {
  // Binary mode keeps the CR before each LF, which the check below needs on platforms that would
  // translate line ends.
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r');
    line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(ActivityLog, EntriesAreEncipheredInBlocksWithTheirIntegrityCodes) {
  testing_support::TempDir dir("kxactivity");
  TestKey key;
  TActivityLog log;
  log.SetPublicKey(key.PublicPem());
  log.Start(dir.path().string(), "127.0.0.1", "trader");
  const std::string file = log.FileName();
  EXPECT_EQ(file.rfind((dir / "Logs.API/127.0.0.1/trader/activity"), 0), 0u) << file;
  EXPECT_EQ(file.substr(file.size() - 4), ".log");
  log.Add("Sent\tCreate order");
  const std::string longText = "Recive\t" + std::string(300, 'x');
  log.Add(longText);
  ASSERT_TRUE(log.Flush());
  const auto lines = Lines(file);
  // 20 + 22 + 17 characters: one block; 20 + 22 + 307: three.
  ASSERT_EQ(lines.size(), 4u);
  const std::string first = key.Decipher(lines[0]);
  ASSERT_GE(first.size(), 42u) << first;
  // The integrity code takes 20 characters (4 + 16), and the entry starts right after it.
  const std::string entry = first.substr(20);
  EXPECT_EQ(entry.substr(17, 1), " ") << "yyyymmdd hh:nn:ss zzz";
  // 18 characters are the tab after the time and the 17 of the text.
  EXPECT_EQ(entry.substr(entry.size() - 18), "\tSent\tCreate order");
  EXPECT_EQ(first.substr(0, 20), TActivityLog::IntegrityCode(0, entry));
  EXPECT_EQ(first.substr(0, 4), "0000");
  std::string second;
  for (int i = 1; i < 4; ++i) {
    const std::string block = key.Decipher(lines[static_cast<std::size_t>(i)]);
    EXPECT_LE(block.size(), TActivityLog::kBlock);
    second += block;
  }
  EXPECT_EQ(second.substr(0, 4), "0001");
  // 20 for the code and 22 for the time with its tab.
  EXPECT_EQ(second.substr(20 + 22), longText);
  EXPECT_EQ(second.substr(0, 20), TActivityLog::IntegrityCode(1, second.substr(20)));
  EXPECT_NE(TActivityLog::IntegrityCode(1, "a"), TActivityLog::IntegrityCode(1, "b"));
  EXPECT_NE(TActivityLog::IntegrityCode(1, "a"), TActivityLog::IntegrityCode(2, "a"));
  // Nothing pending: nothing written.
  ASSERT_TRUE(log.Flush());
  EXPECT_EQ(Lines(file).size(), 4u);
}

TEST(ActivityLog, EveryLogonGetsItsOwnFileBelowTheLogFolder) {
  testing_support::TempDir dir("kxactivity2");
  TestKey key;
  TActivityLog log;
  log.SetPublicKey(key.PublicPem());
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    log.Start(dir.path().string(), "srv", "trader");
    log.Add("x");
    ASSERT_TRUE(log.Flush());
    names.push_back(log.FileName());
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
  // Only the slashes become "_": "../.." turns into the single name ".._..", which no longer leads
  // upwards.
  log.Start(dir.path().string(), "../..", "a/../../b");  // names, never a way out of the folder
  EXPECT_EQ(log.FileName().rfind((dir / "Logs.API/.._../a_.._.._b/activity"), 0), 0u) << log.FileName();
  TActivityLog none;
  none.Add("before any logon");
  EXPECT_FALSE(none.Flush());
}

}  // namespace
}  // namespace kestrix
