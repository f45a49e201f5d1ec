// libFuzzer target for mailcap lookup. The first line of the input is the
// content type looked up, the rest is the mailcap file (handed over as an
// in-memory file). A command found must be one piece of one line of the
// file, holding no ";" and no newline, or it aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/mailcap.h"
#include "foundation/mempool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t nl = input.find('\n');
  if (nl == std::string::npos) return 0;
  std::string type = input.substr(0, nl);
  std::string file = input.substr(nl + 1);
  if (type.find('\0') != std::string::npos) return 0;

  int fd = memfd_create("mailcap", 0);
  if (fd < 0) return 0;
  if (write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
    close(fd);
    return 0;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  MemPool *pool = MPCreate();
  char *command = MailcapFind(pool, path.c_str(), type.c_str());
  if (command != nullptr &&
      (*command == '\0' || std::strpbrk(command, ";\n") != nullptr || file.find(command) == std::string::npos)) {
    std::fprintf(stderr, "mailcap_fuzz: bad command \"%s\"\n", command);
    std::abort();
  }
  MPDestroy(pool);
  close(fd);
  return 0;
}
