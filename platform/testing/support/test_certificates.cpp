// Test certificates made with the openssl tool (see test_certificates.h).
#include "platform/testing/support/test_certificates.h"

#include <cstdlib>
#include <fstream>

namespace testing_support {

bool MakeTestCertificates(const std::string& dir, std::string* error) {
  std::ofstream(dir + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string cmd =
      "cd '" + dir + "' && openssl req -x509" + key +
      " -keyout ca.key -out ca.crt -days 2 -subj '/CN=Qavix test CA' && openssl req" + key +
      " -keyout server.key -out server.csr -subj '/CN=127.0.0.1' && openssl x509 -req -in "
      "server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile "
      "ext.cnf";
  if (std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) != 0) {
    *error = "openssl could not make the test certificates";
    return false;
  }
  return true;
}

}  // namespace testing_support
