// libFuzzer target for MIME header blocks. The first byte picks a read size;
// the rest is searched for the end of its header block in deliveries of that
// many more bytes each, as a growing network buffer arrives, and once whole.
// Both searches must agree, the end must lie within the bytes and close an
// empty line, and the block found is parsed, looked up and written out. Any
// fault or disagreement aborts.
// Seeds: tests/foundation/mime_cases
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/list.h"
#include "foundation/mime.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "mime_fuzz: %s\n", what);
  std::abort();
}

// Searches buffer in deliveries of step more bytes; false when no end is found.
bool FindInSteps(MIMEHeader *mh, const char *buffer, size_t size, size_t step, size_t *length) {
  for (size_t n = step < size ? step : size;; n = n + step < size ? n + step : size) {
    if (MIMEFindData(mh, buffer, n, length)) return true;
    if (n == size) return false;
  }
}

bool EndsAnEmptyLine(const char *buffer, size_t length) {
  if (length < 2 || buffer[length - 1] != '\n') return false;
  return buffer[length - 2] == '\n' || (length >= 3 && buffer[length - 2] == '\r' && buffer[length - 3] == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  size_t step = 1 + data[0] % 97;
  const char *buffer = reinterpret_cast<const char *>(data + 1);
  size--;

  MIMEHeader *whole = MIMECreate();
  MIMEHeader *split = MIMECreate();
  size_t whole_length = 0, split_length = 0;
  bool whole_found = MIMEFindData(whole, buffer, size, &whole_length);
  bool split_found = FindInSteps(split, buffer, size, step, &split_length);
  if (whole_found != split_found || (whole_found && whole_length != split_length))
    Fail("split deliveries find another end");
  if (whole_found) {
    if (whole_length > size) Fail("end beyond the bytes");
    if (!EndsAnEmptyLine(buffer, whole_length)) Fail("end not after an empty line");
    MIMEParseBuffer(whole, buffer, whole_length);
    for (MIMEField *field : whole->fields) {
      if (!field->name || std::strchr(field->name, '\n')) Fail("bad field name");
      if (field->value && (!*field->value || std::strchr(field->value, '\n'))) Fail("bad field value");
      const char *value = nullptr;
      if (!MIMEGetField(whole, field->name, &value)) Fail("a parsed field is not found");
    }
    const char *value = nullptr;
    (void)MIMEGetField(whole, "content-type", &value);
    MIMEAddField(whole, "x-url", "http://fuzz.invalid/");
    if (FILE *sink = std::fopen("/dev/null", "w")) {
      MIMEWriteHeader(whole, sink);
      std::fclose(sink);
    }
  }
  MIMEDestroy(whole);
  MIMEDestroy(split);
  return 0;
}
