// libFuzzer target for the FTP reply scanner and the passive-reply parsers.
// The bytes are the control connection's stream: they are taken reply by
// reply as the handler takes them (each reply removed, the rest kept for the
// next), once whole and once in deliveries of sizes the first byte chooses,
// and both must find the same replies. Any fault or difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <algorithm>

#include "protocols/ftp.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "ftp_fuzz: %s\n", what);
  std::abort();
}

// The replies of stream as "code:length;" for each, then the final status.
// step 0 hands everything in at once; otherwise bytes arrive step at a time.
std::string Replies(std::string_view stream, size_t step) {
  std::string out, buffer;
  FTPReplyScan scan{0, 0, -1};
  size_t fed = 0;
  while (true) {
    size_t end = 0;
    FTPReplyStatus status = FTPScanReply(&scan, buffer.data(), buffer.size(), &end);
    if (status == FTPReplyStatus::malformed) return out + "malformed";
    if (status == FTPReplyStatus::complete) {
      if (end == 0 || end > buffer.size()) Fail("reply end outside the buffer");
      if (buffer[end - 1] != '\n') Fail("reply does not end at a line feed");
      if (scan.code < 0 || scan.code > 999) Fail("code out of range");
      for (int k = 0; k < 3; k++) {
        if (buffer[k] < '0' || buffer[k] > '9') Fail("reply without a code");
      }
      if ((buffer[0] - '0') * 100 + (buffer[1] - '0') * 10 + (buffer[2] - '0') != scan.code)
        Fail("code is not the first three bytes");
      out += std::to_string(scan.code) + ":" + std::to_string(end) + ";";
      buffer.erase(0, end);
      scan = FTPReplyScan{0, 0, -1};
      continue;
    }
    if (scan.searched != buffer.size()) Fail("incomplete without having searched everything");
    if (fed == stream.size()) return out + "incomplete";
    size_t n = step == 0 ? stream.size() - fed : std::min(step, stream.size() - fed);
    buffer.append(stream.substr(fed, n));
    fed += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  size_t step = 1 + data[0] % 17;
  std::string_view stream(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (Replies(stream, 0) != Replies(stream, step)) Fail("deliveries change the replies");

  unsigned char address[4];
  int port = -1;
  if (FTPParsePassive(stream, address, &port) && (port < 0 || port > 65535)) Fail("port out of range");
  port = -1;
  if (FTPParseExtendedPassive(stream, &port) && (port < 1 || port > 65535)) Fail("extended port out of range");
  return 0;
}
