// The web-services view (see web_services.h).
#include "tradeapi/collections/web_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <random>

#include "tradeapi/collections/dispatch_results.h"

namespace kestrix {

using namespace platform::com;

namespace {

constexpr const char* kCodeFile = "/webservices.code";

bool IsCode(const std::string& text) {
  if (text.size() != kAccessCodeLength) return false;
  for (unsigned char c : text)
    if (!std::isalnum(c)) return false;
  return true;
}

std::int32_t IntArg(Args a, std::size_t i) {
  std::int32_t v = 0;
  if (i < a.size()) a[i].toInt32(&v);
  return v;
}

}  // namespace

TWebServices::TWebServices(TLinks links) : links_(std::move(links)) {
  auto text = [this](DispId id, const char* name, std::size_t params, std::function<std::string(Args)> read) {
    table_.add({id, name, [this, read, name](Args a, Variant* r) {
                  if (!Authorized(a)) return fail(E_ACCESSDENIED, name, "Unauthorized");
                  return Answer(r, Variant(read(a)));
                }, static_cast<int>(params)});
  };
  auto plain = [](const std::function<std::string()>& f) {
    return [f](Args) { return f ? f() : std::string(); };
  };
  text(1, "getLogin", 1, plain(links_.login));
  text(2, "getPassword", 1, plain(links_.password));
  text(3, "getSessionId", 1, plain(links_.sessionId));
  text(4, "getMessages", 3, [this](Args a) {
    return links_.messages ? links_.messages(IntArg(a, 1), IntArg(a, 2)) : std::string();
  });
  text(5, "getOpenCandles", 1, plain(links_.openCandles));
  text(6, "GetHistory", 4, [this](Args a) {
    return links_.history ? links_.history(IntArg(a, 1), IntArg(a, 2), IntArg(a, 3)) : std::string();
  });
  text(7, "getInitialData", 1, plain(links_.initialData));
  text(8, "getVersion", 1, plain(links_.version));
}

HRESULT TWebServices::GetIDsOfNames(const std::string& name, DispId* id) { return table_.find(name, id); }

HRESULT TWebServices::Invoke(DispId id, InvokeKind kind, Args args, Variant* result) {
  return table_.invoke(id, kind, args, result);
}

bool TWebServices::Authorized(Args args) const {
  if (args.empty() || !links_.accessCode) return false;
  ComString given;
  if (failed(args[0].toString(&given))) return false;
  const std::string code = links_.accessCode();
  return IsCode(code) && given.str() == code;  // no code: nobody is let in
}

std::string WebServicesAccessCode(const std::string& folder, std::string* error) {
  const std::string path = folder + kCodeFile;
  std::string code;
  if (std::ifstream in(path); in && std::getline(in, code) && IsCode(code)) return code;
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  code.clear();
  for (std::size_t i = 0; i < kAccessCodeLength; ++i) code += kAlphabet[pick(random)];
  // Made whole under a temporary name, then moved over any damaged file.
  const std::string temporary = path + ".new";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const std::string line = code + "\n";
  const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                       ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  // A file that another process made meanwhile wins; a damaged one is replaced.
  bool placed = written && ::link(temporary.c_str(), path.c_str()) == 0;
  if (written && !placed) {
    std::string theirs;
    if (std::ifstream in(path); in && std::getline(in, theirs) && IsCode(theirs)) {
      ::unlink(temporary.c_str());
      return theirs;
    }
    placed = ::rename(temporary.c_str(), path.c_str()) == 0;
  }
  ::unlink(temporary.c_str());
  if (!placed) {
    *error = "The web-services access code cannot be written to " + path;
    return "";
  }
  return code;
}

}  // namespace kestrix
