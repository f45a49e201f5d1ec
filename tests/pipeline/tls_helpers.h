// Test certificates made with openssl, and nginx serving TLS with them, for
// the tests of secure streams and of https.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "protocols/fetch_helpers.h"
#include "testutil.h"

namespace th {

// Files in dir: ca.pem (the test authority) and NAME.pem with NAME.key for
//   good     localhost, secure.test, xn--mnchen-3ya.test, 127.0.0.1 and ::1, from the test
//            authority
//   wrong    other.example only, from the test authority
//   expired  as good, but it expired a day ago
//   self     as good, but signed by itself
// False when openssl failed.
inline bool MakeCertificates(const std::string &dir) {
  const std::string names = "subjectAltName=DNS:localhost,DNS:secure.test,DNS:xn--mnchen-3ya.test,IP:127.0.0.1,IP:::1\n";
  TestWriteFile(dir + "/good.ext", names);
  TestWriteFile(dir + "/expired.ext", names);
  TestWriteFile(dir + "/wrong.ext", "subjectAltName=DNS:other.example\n");
  std::string d = "'" + dir + "'";
  auto run = [&](const std::string &command) {
    return std::system(("cd " + d + " && " + command + " >/dev/null 2>&1").c_str()) == 0;
  };
  if (!run("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 "
           "-subj '/CN=Vorlane Test Authority'"))
    return false;
  for (const char *name : {"good", "wrong", "expired"}) {
    std::string n = name;
    std::string days = n == "expired" ? "-1" : "30";
    if (!run("openssl req -newkey rsa:2048 -nodes -keyout " + n + ".key -out " + n + ".csr -subj /CN=" + n) ||
        !run("openssl x509 -req -in " + n + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " + n +
             ".pem -days " + days + " -extfile " + n + ".ext"))
      return false;
  }
  return run("openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 30 "
             "-subj /CN=localhost -addext " + std::string("'") + names.substr(0, names.size() - 1) + "'");
}

inline bool HasIPv6Loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_addr = in6addr_loopback;
  bool ok = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

}  // namespace th
