// Trading commands: sending and finishing (see command.h).
#include "tradeapi/commands/command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/com/dispatch.h"
#include "platform/locale/float_text.h"
#include "platform/net/url.h"

namespace kestrix {

using platform::com::Args;
using platform::com::ComString;
using platform::com::DispId;
using platform::com::HRESULT;
using platform::com::InvokeKind;
using platform::com::S_OK;
using platform::com::Variant;

// Carries one request from its checks to its result. Send waits out a delay if one is set; SendNow
// builds the URL, starts the time-out and hands a new string container to the receiver. Whichever
// of reply, HTTP error, time-out or cancel comes first ends the command through Finish, and the
// handlers that come later see done_ and return. Container events cross from the worker thread
// through the gate, where Post and Close share one mutex, so no task reaches the loop once Close
// has returned. TSimpleCommand adds the login check and turns the reply's root element into a
// result.
bool TLoopGate::Post(platform::EventLoop::Task task) {
  std::lock_guard lock(mutex_);
  if (!loop_) return false;
  loop_->post(std::move(task));
  return true;
}

// Waits for a Post in progress, since both take the mutex; every later Post returns false and
// drops its task.
void TLoopGate::Close() {
  std::lock_guard lock(mutex_);
  loop_ = nullptr;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

namespace {

// The string container's events, raised on a Dravel worker thread: each is posted to the
// client's thread, where the command (if it still exists) handles it.
class TCommandEvents final : public platform::com::Object<platform::com::IDispatch> {
 public:
  TCommandEvents(std::weak_ptr<TSCommand> command, std::shared_ptr<TLoopGate> gate)
      : command_(std::move(command)), gate_(std::move(gate)) {}
  HRESULT GetIDsOfNames(const std::string&, DispId*) override {
    return platform::com::DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DispId id, InvokeKind, Args args, Variant*) override {
    if (id == dravel::kOnDataRecivedAsync) {
      // Only the weak pointer is copied on the worker thread. It is locked inside the posted task,
      // so the worker never holds a strong reference and cannot be the one that destroys the
      // command.
      gate_->Post([c = command_] {
        if (auto command = c.lock()) command->OnDataReceived();
      });
    } else if (id == dravel::kOnHttpError) {
      ComString text;
      // The text is taken out of args now, because the posted task runs after this call has
      // returned.
      if (!args.empty()) args[0].toString(&text);
      gate_->Post([c = command_, t = text.str()] {
        if (auto command = c.lock()) command->OnHttpError(t);
      });
    }
    return S_OK;
  }

 private:
  std::weak_ptr<TSCommand> command_;
  std::shared_ptr<TLoopGate> gate_;
};

platform::TLocaleSettings PointLocale() {
  platform::TLocaleSettings l;
  l.decimalSeparator = '.';
  return l;
}

}  // namespace

// Values go in as they are and are not scanned again, so a "%s" inside a value stays as text.
// Placeholders without a value become empty, and surplus values are ignored.
std::string FillTemplate(const std::string& text, const std::vector<std::string>& values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd')) {
      out += next < values.size() ? values[next++] : "";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string NumberText(double value) {
  static const platform::TLocaleSettings locale = PointLocale();
  return platform::FloatToStr(value, locale);
}

// Pads or rounds to the given decimals: 1.5 with 4 gives "1.5000". The buffer limits the text to
// 63 characters.
std::string FixedText(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

TSCommand::TSCommand(TCommandHost& host, std::int32_t index, std::string name)
    : host_(host), index_(index), name_(std::move(name)) {
  description_ = "Sent " + name_ + ".";
}

// The receiver may still hold the reply container, so its event sink is detached here. Stopping
// the timers goes through host_, which must therefore outlive the command.
TSCommand::~TSCommand() {
  StopTimer();
  if (reply_) reply_->put_Events(nullptr);
}

void TSCommand::AddParam(std::string name, std::string value) {
  params_.emplace_back(std::move(name), std::move(value));
}

// done_ starts as true, so a command that was never sent returns its stored result instead of
// throwing.
ERRORS TSCommand::Result() const {
  if (!done_) throw TCommandInProgress();
  return result_;
}

void TSCommand::Log(MessageLevel level, const std::string& text, const std::string& hash) {
  host_.Log(number_, level, text, hash);
}

std::string TSCommand::BaseURL() {
  return host_.URLList().URL(index_);
}

// A result other than NO_ERROR set before sending means that a check has already failed: the
// command finishes with that result and no request goes out.
bool TSCommand::PreCheck() {
  if (result_ == NO_ERROR) return false;
  Finish();
  return true;
}

void TSCommand::Send(const std::shared_ptr<TLoopGate>& gate) {
  done_ = false;
  if (delayMs_ > 0 && !delayTimer_) {
    // Throttling: the command goes out when its delay is over; the caller goes on.
    delayTimer_ = host_.Loop().startTimer(std::chrono::milliseconds(delayMs_), false,
                                          [w = weak_from_this(), gate] {
                                            // The timer holds only a weak pointer, so a command
                                            // freed during its delay is simply not sent.
                                            auto c = w.lock();
                                            if (!c) return;
                                            c->delayTimer_ = 0;
                                            if (!c->done_) c->SendNow(gate);
                                          });
    return;
  }
  SendNow(gate);
}

// The command must be owned by a shared_ptr; otherwise weak_from_this is empty and neither the
// reply nor the time-out would reach it.
void TSCommand::SendNow(const std::shared_ptr<TLoopGate>& gate) {
  if (PreCheck()) return;
  started_ = host_.Loop().now();
  result_ = NO_ERROR;
  httpStatus_ = 0;
  if (!description_.empty()) Log(ML_USER_REQUEST, description_);
  url_ = BaseURL();
  if (!params_.empty()) {
    url_ += "?";
    for (std::size_t i = 0; i < params_.size(); ++i) {
      // Only values are encoded, so names must already be fit for a URL. One parameter gives
      // "?ssi=SESSION42"; later ones are joined with "&".
      url_ += (i ? "&" : "") + params_[i].first + "=" +
              platform::net::PercentEncode(params_[i].second);
    }
  }
  reply_ = host_.NewStringContainer();
  if (!reply_ || !host_.Receiver()) {
    result_ = UNKNOWN_ERROR;
    Log(ML_ERROR, "Command response error (no data receiver).");
    Finish();
    return;
  }
  // A POST body travels to the receiver inside the same container that later brings the reply.
  if (post_) reply_->put_Str(ComString(body_));
  auto events = platform::com::make<TCommandEvents>(weak_from_this(), gate);
  // The sink and the timer are in place before DoGet, because a worker may raise its event before
  // DoGet returns.
  reply_->put_Events(events.get());
  timeoutMs_ = host_.Server().commandTimeoutS * 1000;
  timer_ = host_.Loop().startTimer(std::chrono::milliseconds(timeoutMs_), false,
                                   [w = weak_from_this()] {
                                     if (auto c = w.lock()) c->OnTimeout();
                                   });
  HRESULT hr = host_.Receiver()->DoGet(ComString(url_), reply_.get(), !post_, authorization_);
  // A command that has already finished keeps its result, even if DoGet reports a failure.
  if (platform::com::failed(hr) && !done_) {
    result_ = UNKNOWN_ERROR;
    Log(ML_ERROR, "Command response error (the data receiver refused the request).");
    Finish();
  }
}

// Each id is set to 0, meaning no timer, as it is handed over, so a second call does nothing.
void TSCommand::StopTimer() {
  if (timer_) host_.Loop().stopTimer(std::exchange(timer_, 0));
  if (delayTimer_) host_.Loop().stopTimer(std::exchange(delayTimer_, 0));
}

void TSCommand::Finish() {
  done_ = true;
  StopTimer();
  if (reply_) reply_->put_Events(nullptr);
}

void TSCommand::Cancel() {
  if (done_) return;
  // Without this the NO_ERROR set by SendNow would remain as the result.
  result_ = UNKNOWN_ERROR;  // never reported as success
  Finish();
}

void TSCommand::OnDataReceived() {
  if (done_) return;
  httpStatus_ = 200;
  // Once data has arrived the time-out no longer applies, whatever the reply turns out to contain.
  StopTimer();
  ComString exception;
  reply_->get_ExceptionMessage(&exception);
  if (!exception.str().empty()) {
    Log(ML_ERROR, FillTemplate("Command response error (%s).", {exception.str()}));
    // The prefix decides: a text starting with "Exception: " gives UNKNOWN_ERROR, any other text
    // counts as a parse failure.
    result_ = exception.str().rfind("Exception: ", 0) == 0 ? UNKNOWN_ERROR : PARSE_ERROR;
  } else {
    dravel::ComPtr<dravel::IUnknown> node;
    reply_->get_XMLNode(&node);
    auto xml = node.query<platform::xml::IXmlNode>();
    if (xml) {
      HandleReply(xml.get());
    } else {
      result_ = PARSE_ERROR;
      Log(ML_ERROR, "Command response error (no reply document).");
    }
  }
  Finish();
}

void TSCommand::OnHttpError(const std::string& text) {
  if (done_) return;
  std::string message;
  ComString body;
  if (reply_ && platform::com::succeeded(reply_->get_Str(&body)) && !body.str().empty()) {
    std::string error;
    // The body is optional detail: if it does not parse or its root is not `error`, message stays
    // empty and only the status text is logged.
    if (auto root = platform::xml::ParseXml(body.str(), &error);
        root && EqualNoCase(root->Node().name(), "error"))
      message = root->Node().attribute("message").value();
  }
  // The server's message is appended after formatting, so a "%s" in it is not taken for a
  // placeholder.
  Log(ML_ERROR, FillTemplate("Command HTTP error (%s). ", {text}) + message);
  result_ = HTTP_ERROR;
  // "403 Forbidden" gives 403; "Connection refused" has no leading digits and leaves the status at
  // 0.
  if (text.size() >= 3 && std::isdigit(static_cast<unsigned char>(text[0])) &&
      std::isdigit(static_cast<unsigned char>(text[1])) &&
      std::isdigit(static_cast<unsigned char>(text[2])))
    httpStatus_ = std::stoi(text.substr(0, 3));
  Finish();
}

void TSCommand::OnTimeout() {
  // Cleared first so that Finish does not try to stop it again.
  timer_ = 0;  // a one-shot timer that has fired
  if (done_) return;
  Finish();
  Log(ML_ERROR, FillTemplate("Command Timeout (%d ms) expired.", {std::to_string(timeoutMs_)}));
  result_ = TIMEOUT_ERROR;
}

TSimpleCommand::TSimpleCommand(TCommandHost& host, std::int32_t index, std::string name,
                               std::string expected)
    : TSCommand(host, index, std::move(name)), expected_(std::move(expected)) {}

// An earlier failed check wins over the login check. Both run when the command goes out, so a
// delayed command is judged by the session at that moment.
bool TSimpleCommand::PreCheck() {
  if (TSCommand::PreCheck()) return true;
  if (NeedsLogin() && !host_.Session().loggedIn) {
    SetResult(NOT_LOGGED_ERROR);
    Log(ML_ERROR, "User not logged in.");
    Finish();
    return true;
  }
  return false;
}

// The result is set after Accepted, so on the expected element NO_ERROR replaces whatever an
// override of Accepted has set.
void TSimpleCommand::HandleReply(platform::xml::IXmlNode* reply) {
  hash_ = ComputeHash();
  pugi::xml_node root = reply->Node();
  if (EqualNoCase(root.name(), expected_)) {
    Accepted(root);
    Log(ML_MESSAGE, "Command received \"OK\".", hash_);
    std::string line = Description();
    // Index 4 is the blank after "Sent", so "Sent KeepAlive command." becomes two columns
    // separated by a tab.
    if (line.rfind("Sent ", 0) == 0) line[4] = '\t';
    host_.ActivityLog(line);
    SetResult(NO_ERROR);
  } else if (EqualNoCase(root.name(), "error")) {
    SetResult(XML_CONTENT_ERROR);
    Log(ML_MESSAGE, FillTemplate("Command received error (%s).",
                                 {root.attribute("details").value()}));
  } else {
    SetResult(XML_CONTENT_ERROR);
    Log(ML_ERROR, FillTemplate("Command XML parsing error (%s).", {root.name()}));
  }
  // Runs for all three outcomes; a missing attribute arrives as an empty string.
  Details(root.attribute("details").value());
}

}  // namespace kestrix
