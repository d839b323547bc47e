// A real nginx for tests: started on a free 127.0.0.1 port with a generated configuration in a
// fresh temporary folder (configuration, pid, logs and temporary files all there), optionally
// with TLS on a certificate of a fresh test CA (made with the openssl tool), and stopped when the
// object goes. Skips are the caller's: Available() tells whether nginx is installed.
//
//   TNginxServer nginx("location / { return 200 'hi'; }");
//   ASSERT_TRUE(nginx.Ok()) << nginx.Error();
//   get(nginx.BaseUrl() + "/") ...
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace testing_support {

class TNginxServer {
 public:
  static constexpr const char* kBinary = "/usr/sbin/nginx";
  static bool Available();

  // `serverBlock`: the directives inside `server { }` after the listen line.
  explicit TNginxServer(const std::string& serverBlock, bool tls = false);
  ~TNginxServer();
  TNginxServer(const TNginxServer&) = delete;
  TNginxServer& operator=(const TNginxServer&) = delete;

  bool Ok() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }
  std::uint16_t Port() const { return port_; }
  std::string BaseUrl() const;  // http://127.0.0.1:<port> or https://...
  std::string CaFile() const { return dir_ + "/ca.crt"; }  // with TLS: the test CA

 private:
  bool MakeCertificates();
  bool Start(const std::string& serverBlock);

  std::string dir_;
  bool tls_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace testing_support
