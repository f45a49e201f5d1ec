// A scripted name server for tests (tests/pipeline/dns_server.py) and the
// resource lines that make a context ask it, and nothing else, for names.
#pragma once

#include <string>
#include <vector>

#include "protocols/fetch_helpers.h"
#include "testutil.h"

namespace dh {

class DNSServer {
 public:
  // rules as dns_server.py takes them: "name=addr,addr@seconds", "name=never".
  explicit DNSServer(const std::vector<std::string> &rules) {
    log_ = TestTempDir() + "/dns-" + std::to_string(++count_) + ".log";
    TestWriteFile(log_, "");
    std::vector<std::string> argv = {"python3", std::string(VORLANE_SOURCE_DIR) + "/tests/pipeline/dns_server.py",
                                     "--log", log_};
    argv.insert(argv.end(), rules.begin(), rules.end());
    port_ = fh::SpawnServer(&child_, argv);
  }
  ~DNSServer() { child_.Stop(); }
  int port() const { return port_; }
  // Resources: this server alone, asked once, answering within seconds.
  std::string Resources(int seconds = 1) const {
    return "dns.servers: 127.0.0.1:" + std::to_string(port_) + "\ndns.timeout: " + std::to_string(seconds) +
           "\ndns.tries: 1\n";
  }
  // The questions asked so far, "name type" each (1 = A, 28 = AAAA).
  std::vector<std::string> Questions() const { return TestReadLines(log_); }

 private:
  static inline int count_ = 0;
  fh::Child child_;
  int port_ = 0;
  std::string log_;
};

}  // namespace dh
