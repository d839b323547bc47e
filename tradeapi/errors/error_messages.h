// TErrorMessages: the texts of the trading API's result codes in the user's language, and texts
// added at run time. One per process (Instance()); safe from any thread.
//
// Dictionary file: <library folder>/kestrixmessages.<language>.xml (enu English, deu German):
//   <ErrorMessages> <Message id="12" text="Wrong user name or password (WRONG_PASSWORD)"/> ...
// Identifiers below 65535 come from the file; run-time texts get 65535 upward.
//
// EErrorWithCode: a failure with a result code; without a message of its own it carries the
// code's text.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

inline constexpr std::int32_t kDictionaryError = 5;
inline constexpr std::int32_t kFirstRunTimeId = 65535;

class TErrorMessages {
 public:
  // `folder` gives the library folder (with a trailing "/") at each load; `dialog` shows an
  // error to the user (none: standard error).
  explicit TErrorMessages(std::function<std::string()> folder);
  static TErrorMessages& Instance();

  void SetFolder(std::function<std::string()> folder);
  void SetDialog(std::function<void(const std::string&)> dialog);

  // Loads the dictionary of `language`; the file's texts replace those of the last one, the
  // run-time texts stay. A failure shows the dialog unless `silent`.
  bool Load(std::string_view language, bool silent);
  bool Loaded() const;
  // The text of a code (loading the English dictionary first when none is loaded), or the
  // failure's text.
  std::string Text(std::int32_t code);
  // Adds a run-time text; id -1 takes the next free run-time identifier. Returns the identifier.
  std::int32_t Add(std::string text, std::int32_t id = -1);

 private:
  struct TErrorMessage {
    std::string text;
    std::int32_t id;
  };
  void Show(const std::string& text);

  mutable std::mutex lock_;
  std::function<std::string()> folder_;
  std::function<void(const std::string&)> dialog_;
  std::vector<TErrorMessage> entries_;
  bool loaded_ = false;
};

class EErrorWithCode : public std::runtime_error {
 public:
  explicit EErrorWithCode(std::int32_t code) : EErrorWithCode(code, TErrorMessages::Instance().Text(code)) {}
  EErrorWithCode(std::int32_t code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  std::int32_t Code() const { return code_; }

 private:
  std::int32_t code_;
};

}  // namespace kestrix
