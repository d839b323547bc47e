// A test web server: /usr/sbin/nginx started as the test's own process (no daemon, no master),
// listening on 127.0.0.1 at a free port, serving a copy of the fixture pages from a temporary
// folder that the test may change while it runs. Its configuration, logs, pid and temporary
// files all stay in that folder. Pages below /latin1/ are declared ISO-8859-1 in the
// Content-Type header. Stopped (and waited for) when the object ends. With `tls` it speaks https
// only, with a self-signed certificate for 127.0.0.1 made by the openssl tool (certificate()).
//
// SilentPeer: a loopback listener that accepts connections and never answers (a reply past any
// time-out). RefusedPort(): a loopback port on which nothing listens.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/testing/support/temp_dir.h"

namespace testing_web {

class NginxServer {
 public:
  explicit NginxServer(bool tls = false);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;
  // The served folder (a copy of the fixture pages); pages written here are served at once.
  std::string root() const;
  void writePage(const std::string& path, const std::string& content) const;
  // The certificate file (PEM) of a tls server, for a client's trusted CA file.
  std::string certificate() const;

 private:
  bool start();
  bool makeCertificate();
  testing_support::TempDir dir_;
  bool tls_ = false;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string error_;
};

class SilentPeer {
 public:
  SilentPeer();
  ~SilentPeer();
  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

std::uint16_t RefusedPort();
std::string FixturePages();
// A real-time settings file (web/settings/<symbol>.ini) whose rules read the fixture page
// rt/eurusd.html at `url`: ask and bid date and time through samples, the ask volume in "K".
std::string FixtureRealTimeSettings(const std::string& url);

}  // namespace testing_web
