// Tests of the password protection: round trip, plain values, key file rules, tampering.
#include "platform/secret/secret_box.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/support/temp_dir.h"

namespace {

using platform::SecretBox;
using testing_support::TempDir;

// Exercises SecretBox against real key files, each test in its own temporary folder. Values are
// sealed and revealed again, then the stored text, the key, the file's mode or size, or its
// neighbours are changed to see which cases are refused.
TEST(SecretBox, RoundTripCreatesPrivateKeyAndHidesTheValue) {
  TempDir dir("secret");
  SecretBox box(dir / "cfg/qavix/secret.key");
  // The empty value still seals to a nonce and tag, and 300 characters are long enough to expose a
  // Base64 encoder that wraps its lines.
  for (std::string plain : {std::string("s3cr=t;pw"), std::string(), std::string(300, 'x')}) {
    auto sealed = box.Protect(plain);
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(SecretBox::IsProtected(*sealed));
    // An empty string is found at position 0 of any text, so the search would fail for it.
    if (!plain.empty()) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    EXPECT_EQ(sealed->find('\n'), std::string::npos);
    EXPECT_EQ(box.Reveal(*sealed), plain);
  }
  struct stat st {};
  ASSERT_EQ(::stat(box.keyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // Two protections of one value differ (fresh nonce).
  EXPECT_NE(*box.Protect("abc"), *box.Protect("abc"));
}

TEST(SecretBox, PlainValueOfAnOlderFileIsAccepted) {
  TempDir dir("secret");
  SecretBox box(dir / "secret.key");
  EXPECT_EQ(box.Reveal("plainpass"), "plainpass");
  EXPECT_FALSE(std::filesystem::exists(box.keyPath()));  // reading plain values makes no key
}

TEST(SecretBox, AlteredValueOrOtherKeyIsRefused) {
  TempDir dir("secret");
  SecretBox box(dir / "a.key"), other(dir / "b.key");
  auto sealed = *box.Protect("password");
  // Creates the second key, so the refusal below comes from a wrong key and not from a missing
  // one.
  ASSERT_TRUE(other.Protect("x"));
  std::string error;
  EXPECT_FALSE(other.Reveal(sealed, &error));
  EXPECT_EQ(error.find("password"), std::string::npos);
  std::string altered = sealed;
  // The 12 + 8 + 16 = 36 bytes encode to 48 characters without padding, so the third from the end
  // carries tag bits. The choice between A and B guarantees a change.
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(box.Reveal(altered));
  EXPECT_FALSE(box.Reveal(std::string(SecretBox::kPrefix) + "!!"));
  EXPECT_FALSE(box.Reveal(std::string(SecretBox::kPrefix)));
}

TEST(SecretBox, KeyFileReadableByOthersOrOfWrongSizeIsRefused) {
  TempDir dir("secret");
  SecretBox box(dir / "secret.key");
  // Sealing first creates the key file whose mode is then loosened.
  auto sealed = *box.Protect("pw");
  ::chmod(box.keyPath().c_str(), 0644);
  std::string error;
  EXPECT_FALSE(box.Reveal(sealed, &error));
  EXPECT_NE(error.find("0600"), std::string::npos);
  EXPECT_FALSE(box.Protect("pw"));
  testing_support::WriteFile(dir / "short.key", "tooshort");
  ::chmod((dir / "short.key").c_str(), 0600);
  // With the mode already 0600, the 8-byte length is what gets this key refused.
  EXPECT_FALSE(SecretBox(dir / "short.key").Protect("pw", &error));
}

TEST(SecretBox, TemporaryKeyFilesLeftByACrashOrPlantedLinksDoNotStopTheKey) {
  TempDir dir("secret");
  const std::string key = dir / "secret.key";
  testing_support::WriteFile(key + ".new", "half a key of a crashed run");
  testing_support::WriteFile(dir / "victim", "precious");
  std::filesystem::create_symlink(dir / "victim", key + ".tmp");
  SecretBox box(key);
  std::string error;
  auto sealed = box.Protect("pw", &error);
  ASSERT_TRUE(sealed) << error;
  EXPECT_EQ(box.Reveal(*sealed), "pw");
  // Writing the key through the planted link would have overwritten this text.
  EXPECT_EQ(testing_support::ReadFile(dir / "victim"), "precious");
}

}  // namespace
