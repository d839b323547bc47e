// Protection of stored passwords: AES-256-GCM (OpenSSL libcrypto) under a per-user key.
//
// Key file: exactly 32 random bytes, mode 0600, owned by the user, in the user's config folder
// ($XDG_CONFIG_HOME/qavix/secret.key, else ~/.config/qavix/secret.key; the folder is created with
// mode 0700). It is created on the first protect; a key file that others may read, that belongs to
// someone else or that has the wrong size is refused.
//
// Protected value (one line of text, fits an INI value):
//   "qvxenc1:" + base64( nonce[12] | ciphertext[n] | tag[16] )
// A stored value without that prefix is a plain value from an older file and is accepted as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class SecretBox {
 public:
  static constexpr std::string_view kPrefix = "qvxenc1:";

  // The per-user key file path described above.
  static std::string DefaultKeyPath();
  explicit SecretBox(std::string keyPath = DefaultKeyPath()) : keyPath_(std::move(keyPath)) {}

  // The protected form of `plain`; creates the key file when missing. nullopt and a text in
  // *error (never containing the secret) when the key cannot be made or read.
  std::optional<std::string> Protect(std::string_view plain, std::string* error = nullptr) const;
  // The clear value of a stored value: protected values are decrypted, plain ones returned as
  // they stand. nullopt and *error when a protected value does not decrypt (wrong key, altered).
  std::optional<std::string> Reveal(std::string_view stored, std::string* error = nullptr) const;
  static bool IsProtected(std::string_view stored) { return stored.starts_with(kPrefix); }

  const std::string& keyPath() const { return keyPath_; }

 private:
  bool LoadKey(bool create, unsigned char (&key)[32], std::string* error) const;

  std::string keyPath_;
};

}  // namespace platform
