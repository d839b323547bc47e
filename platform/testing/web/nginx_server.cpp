// The nginx test server and the two raw loopback peers (see nginx_server.h).
#include "platform/testing/web/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_web {
namespace fs = std::filesystem;

namespace {

// A loopback socket bound to a free port (listening when `listen` is set).
int BoundSocket(std::uint16_t* port, bool listening) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (listening && ::listen(fd, 64) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

bool Accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

std::string Config(const std::string& dir, const std::string& root, std::uint16_t port, bool tls) {
  const std::string listen = "    listen 127.0.0.1:" + std::to_string(port) +
                             (tls ? " ssl;\n    ssl_certificate " + dir + "/cert.pem;\n" +
                                        "    ssl_certificate_key " + dir + "/key.pem;\n"
                                  : ";\n");
  return "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir + "/nginx.pid;\n" +
         "error_log " + dir + "/error.log warn;\n" +
         "events { worker_connections 2048; }\n"
         "http {\n"
         "  access_log " + dir + "/access.log;\n" +
         "  client_body_temp_path " + dir + "/tmp_body;\n" +
         "  proxy_temp_path " + dir + "/tmp_proxy;\n" +
         "  fastcgi_temp_path " + dir + "/tmp_fastcgi;\n" +
         "  uwsgi_temp_path " + dir + "/tmp_uwsgi;\n" +
         "  scgi_temp_path " + dir + "/tmp_scgi;\n" +
         "  types { text/html html; text/plain txt csv; }\n"
         "  default_type text/plain;\n"
         "  keepalive_requests 100000;\n"
         "  server {\n" +
         listen +
         "    root " + root + ";\n" +
         "    location /latin1/ { charset iso-8859-1; }\n"
         "  }\n"
         "}\n";
}

}  // namespace

std::string FixturePages() { return QAVIX_WEB_PAGES; }

std::string FixtureRealTimeSettings(const std::string& url) {
  const std::string gap = "\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7";
  std::string s = "[SETT]\nURL=" + url + "\nINTERVAL=0\nA_VU=K\nA_VF=1000\n";
  for (const std::string side : {"A", "B"}) {
    const std::string cls = side == "A" ? "ask" : "bid";
    const std::string stamp = "<td class=\"" + cls + "time\">Stand: " + gap + " Uhr";
    s += "[" + side + "PATTERN]\nD=" + stamp + "\nDF=dd.mm.yyyy\nT=" + stamp +
         "\nTF=hh:mm:ss\nP=<td class=\"" + cls + "\">" + gap + "</td>\nV=<td class=\"" + cls +
         "vol\">" + gap + "</td>\n";
  }
  return s;
}

NginxServer::NginxServer(bool tls) : dir_("nginx"), tls_(tls) {
  fs::copy(FixturePages(), dir_.path() / "root", fs::copy_options::recursive);
  if (tls && !makeCertificate()) return;
  // A port that was free a moment ago may be taken meanwhile: try a few.
  for (int attempt = 0; attempt < 5 && !running(); ++attempt) start();
}

bool NginxServer::start() {
  int probe = BoundSocket(&port_, false);
  if (probe < 0) {
    error_ = "no free port";
    return false;
  }
  ::close(probe);
  const std::string dir = dir_.path().string();
  {
    std::ofstream conf(dir + "/nginx.conf", std::ios::trunc);
    conf << Config(dir, root(), port_, tls_);
  }
  std::vector<std::string> args = {"/usr/sbin/nginx", "-p", dir, "-c", dir + "/nginx.conf",
                                   "-e", dir + "/error.log"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    error_ = "cannot start /usr/sbin/nginx";
    return false;
  }
  // nginx is up when its port accepts; it has ended when the port was taken or the config bad.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      std::ifstream log(dir + "/error.log");
      error_.assign(std::istreambuf_iterator<char>(log), {});
      return false;
    }
    if (Accepts(port_)) {
      pid_ = pid;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  error_ = "nginx did not accept connections in time";
  return false;
}

NginxServer::~NginxServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

bool NginxServer::makeCertificate() {
  const std::string dir = dir_.path().string();
  std::vector<std::string> args = {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048",
                                   "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                                   "-addext", "subjectAltName=IP:127.0.0.1",
                                   "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) == 0)
    ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&quiet);
  if (status != 0) error_ = "openssl could not make a certificate";
  return status == 0;
}

std::string NginxServer::certificate() const { return (dir_.path() / "cert.pem").string(); }

std::string NginxServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxServer::root() const { return (dir_.path() / "root").string(); }

void NginxServer::writePage(const std::string& path, const std::string& content) const {
  // Written beside and renamed, so nginx never serves half a page.
  const std::string target = root() + "/" + path;
  testing_support::WriteFile(target + ".part", content);
  fs::rename(target + ".part", target);
}

SilentPeer::SilentPeer() { fd_ = BoundSocket(&port_, true); }

SilentPeer::~SilentPeer() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SilentPeer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::uint16_t RefusedPort() {
  std::uint16_t port = 0;
  int fd = BoundSocket(&port, false);  // bound, never listening: connections are refused
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace testing_web
