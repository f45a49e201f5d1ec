// libFuzzer target for the bookmark file reader. Any bytes are read as a
// bookmark file; the text written for what was read must read back to the
// same text (one round trip settles every quirk of the input), or it aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "browser/bookmarkfile.h"
#include "foundation/list.h"
#include "foundation/mempool.h"

static std::string ReadAndWrite(const char *bytes, size_t length) {
  MemPool *pool = MPCreate();
  auto *groups = MPNew<BookmarkGroups>(pool);
  groups->Init(pool);
  BookmarkFileRead(pool, groups, bytes, length);
  std::string text = BookmarkFileText(groups, "<header>", "<footer>");
  MPDestroy(pool);
  return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string once = ReadAndWrite(reinterpret_cast<const char *>(data), size);
  std::string twice = ReadAndWrite(once.data(), once.size());
  if (once != twice) {
    std::fprintf(stderr, "bookmarkfile_fuzz: the written file reads back differently\n%s\n---\n%s\n",
                 once.c_str(), twice.c_str());
    std::abort();
  }
  return 0;
}
