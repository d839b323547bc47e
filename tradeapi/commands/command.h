// TSCommand: one request to the trading server. It knows its entry in the URL table, its query
// parameters (name=value, joined with "&", values percent-encoded), GET or POST, the reply it
// expects and the texts it writes to the message list. It goes
//   created -> sending (Send: not done) -> finished (reply handled, HTTP error or time-out),
// always on the client's thread: Dravel's worker threads only post the reply's arrival to the
// client's loop through a TLoopGate, and the time-out is a timer of that loop. A command is held
// by the pool as a shared pointer; what is posted holds a weak one, so a freed command is never
// touched.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "platform/xml/xml_node.h"
#include "tradeapi/commands/command_host.h"

namespace kestrix {

// Posts tasks to the client's loop until it is closed (the API object closes it before the loop
// goes away); posts after that are dropped. Any thread.
class TLoopGate {
 public:
  explicit TLoopGate(platform::EventLoop& loop) : loop_(&loop) {}
  bool Post(platform::EventLoop::Task task);
  void Close();

 private:
  std::mutex mutex_;
  platform::EventLoop* loop_;
};

// Thrown when the result of a command is read before it finished.
struct TCommandInProgress : std::logic_error {
  TCommandInProgress() : std::logic_error("Command in progress.") {}
};

// Element names of replies compare without regard to ASCII case.
bool EqualNoCase(const std::string& a, const std::string& b);
// Formats `text`, replacing each "%s" or "%d" in turn by the next value.
std::string FillTemplate(const std::string& text, const std::vector<std::string>& values);
// A number as sent to the server: "." as decimal separator, the general form.
std::string NumberText(double value);
std::string FixedText(double value, int decimals);

class TSCommand : public std::enable_shared_from_this<TSCommand> {
 public:
  TSCommand(TCommandHost& host, std::int32_t index, std::string name);
  virtual ~TSCommand();
  TSCommand(const TSCommand&) = delete;
  TSCommand& operator=(const TSCommand&) = delete;

  std::int32_t Number() const { return number_; }
  void SetNumber(std::int32_t n) { number_ = n; }
  std::int32_t Index() const { return index_; }
  std::uint16_t Delay() const { return delayMs_; }
  void SetDelay(std::uint16_t ms) { delayMs_ = ms; }
  const std::string& Name() const { return name_; }
  const std::string& Description() const { return description_; }
  void SetDescription(std::string text) { description_ = std::move(text); }
  // name=value pairs as appended; values are percent-encoded in the URL.
  const std::vector<std::pair<std::string, std::string>>& Params() const { return params_; }
  void AddParam(std::string name, std::string value);
  // The URL sent last. Holds the password or session of some commands: never show it.
  const std::string& SentURL() const { return url_; }

  bool Done() const { return done_; }
  // The result; TCommandInProgress while the command has not finished.
  ERRORS Result() const;
  // 0 before a reply, 200 when data arrived, else the status of an HTTP error.
  std::int32_t HttpStatus() const { return httpStatus_; }
  void SetResult(ERRORS result) { result_ = result; }

  // Sends the command: at once, or when its delay is over (a timer of the client's loop).
  void Send(const std::shared_ptr<TLoopGate>& gate);
  // Ends the command without a result of its own (the pool's cancel-all).
  void Cancel();

  // From the reply's arrival (posted to the client's thread).
  void OnDataReceived();
  void OnHttpError(const std::string& text);
  void OnTimeout();

 protected:
  // Finishes the command when it may not be sent; true when it did.
  virtual bool PreCheck();
  // The URL before "?": the table's entry for the command's index.
  virtual std::string BaseURL();
  virtual void HandleReply(platform::xml::IXmlNode* reply) {}
  void Finish();
  void Log(MessageLevel level, const std::string& text, const std::string& hash = "");

  TCommandHost& host_;
  bool post_ = false;           // send the body as POST
  bool authorization_ = false;  // send login and password as HTTP authentication
  std::string body_;
  dravel::ComPtr<dravel::IStringContainer> reply_;

 private:
  // Pre-check, message-list line, URL, time-out timer, DoGet.
  void SendNow(const std::shared_ptr<TLoopGate>& gate);
  void StopTimer();

  std::int32_t number_ = 0;
  const std::int32_t index_;
  std::uint16_t delayMs_ = 0;
  std::vector<std::pair<std::string, std::string>> params_;
  std::string url_;
  const std::string name_;
  std::string description_;
  bool done_ = true;
  ERRORS result_ = NO_ERROR;
  std::int32_t httpStatus_ = 0;
  platform::TimePoint started_{};
  platform::EventLoop::TimerId timer_ = 0, delayTimer_ = 0;
  std::int32_t timeoutMs_ = 0;
};

// A command whose reply is one element: the expected one ("ok" unless said otherwise) or
// `error`. Every command but the deactivate-mailbox command needs a logged-in user.
class TSimpleCommand : public TSCommand {
 public:
  TSimpleCommand(TCommandHost& host, std::int32_t index, std::string name,
                 std::string expected = "ok");
  // Ties the command to later confirmations in the message stream.
  const std::string& Hash() const { return hash_; }

 protected:
  bool PreCheck() override;
  void HandleReply(platform::xml::IXmlNode* reply) override;
  // The hash before the reply is looked at.
  virtual std::string ComputeHash() { return ""; }
  // The reply was the expected element.
  virtual void Accepted(pugi::xml_node root) {}
  // The reply's `details` attribute, after the result is known (order and position commands).
  virtual void Details(const std::string& details) {}
  virtual bool NeedsLogin() const { return true; }

  std::string expected_;
  std::string hash_;
};

}  // namespace kestrix
