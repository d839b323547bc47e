// A real nginx for tests (see nginx_server.h).
#include "platform/testing/nginx/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/testing/support/test_certificates.h"

extern char** environ;

namespace testing_support {
namespace {

std::uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  std::uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool Accepts(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool TNginxServer::Available() { return access(kBinary, X_OK) == 0; }

TNginxServer::TNginxServer(const std::string& serverBlock, bool tls) : tls_(tls) {
  char pattern[] = "/tmp/qavix_nginx_XXXXXX";
  if (!mkdtemp(pattern)) {
    error_ = "no temporary folder";
    return;
  }
  dir_ = pattern;
  std::filesystem::create_directories(dir_ + "/tmp");
  if (!Available()) {
    error_ = std::string(kBinary) + " is not installed";
    return;
  }
  if (tls_ && !MakeCertificates()) return;
  for (int attempt = 0; attempt < 3 && !Ok(); ++attempt) Start(serverBlock);  // a port taken meanwhile
}

TNginxServer::~TNginxServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string TNginxServer::BaseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

bool TNginxServer::MakeCertificates() {
  return MakeTestCertificates(dir_, &error_);
}

bool TNginxServer::Start(const std::string& serverBlock) {
  port_ = FreePort();
  const std::string& d = dir_;
  std::ofstream conf(d + "/nginx.conf");
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d
       << "/nginx.pid;\nerror_log " << d << "/error.log;\nevents { worker_connections 64; }\n"
       << "http {\n  access_log off;\n  default_type text/plain;\n"
       << "  client_body_temp_path " << d << "/tmp/body;\n  proxy_temp_path " << d
       << "/tmp/proxy;\n  fastcgi_temp_path " << d << "/tmp/fastcgi;\n"
       << "  server {\n    listen 127.0.0.1:" << port_ << (tls_ ? " ssl" : "") << ";\n";
  if (tls_)
    conf << "    ssl_certificate " << d << "/server.crt;\n    ssl_certificate_key " << d
         << "/server.key;\n";
  conf << serverBlock << "\n  }\n}\n";
  conf.close();
  const std::string confPath = d + "/nginx.conf", errPath = d + "/error.log";
  const char* argv[] = {kBinary, "-p", d.c_str(), "-c", confPath.c_str(), "-e", errPath.c_str(),
                        nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, kBinary, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    error_ = "nginx could not be started";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {  // it ended: a bad configuration or a taken port
      std::ifstream log(errPath);
      error_.assign(std::istreambuf_iterator<char>(log), {});
      return false;
    }
    if (Accepts(port_)) {
      pid_ = pid;
      return true;
    }
    poll(nullptr, 0, 10);  // nginx is still starting
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  error_ = "nginx did not start listening";
  return false;
}

}  // namespace testing_support
