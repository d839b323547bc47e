// A fresh test CA and a server certificate for 127.0.0.1 signed by it, made with the openssl
// tool in `dir`: ca.crt, ca.key, server.crt, server.key.
#pragma once

#include <string>

namespace testing_support {

bool MakeTestCertificates(const std::string& dir, std::string* error);

}  // namespace testing_support
