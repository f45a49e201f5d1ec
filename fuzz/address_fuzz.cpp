// libFuzzer target for typed addresses. The first byte chooses where the text
// was typed (even: the URL field, odd: the command line), the rest up to a NUL
// is the text. Whatever the text, a request that comes out names a registered
// scheme, and an absolute path comes back out of its file URL unchanged, so
// nothing in a name is read as URL syntax. Any fault or broken rule aborts.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main.h"
#include "browser/address.h"
#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/url.h"
#include "pipeline/registry.h"
#include "pipeline/request.h"
#include "protocols/file.h"
#include "protocols/ftp.h"
#include "protocols/http.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "address_fuzz: %s\n", what);
  std::abort();
}

BrowserContext *Context() {
  static BrowserContext *ctx = [] {
    for (const char *v : {"http_proxy", "ftp_proxy", "file_proxy", "all_proxy"}) unsetenv(v);
    BrowserContext *c = ContextAssemble();
    HTTPRegister(c);
    FTPRegister(c);
    FileRegister(c);
    return c;
  }();
  return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  BrowserContext *ctx = Context();
  const AddressPlace place = data[0] % 2 ? AddressPlace::command_line : AddressPlace::typed;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  text = text.c_str();  // up to a NUL, as every caller has it
  Request *request = AddressRequest(ctx, text.c_str(), place);
  if (request == nullptr) return 0;
  if (!request->user_action) Fail("a typed address that is not the user's");
  const char *url = RequestGetURL(request);
  MemPool *pool = MPCreate();
  char *scheme = URLGetScheme(pool, url);
  if (scheme == nullptr || ProtocolFind(ctx, scheme) == nullptr) Fail("a request for a scheme without a handler");

  // The rule drops blanks and control bytes around the text.
  std::string word = text;
  while (!word.empty() && static_cast<unsigned char>(word.back()) <= 32) word.pop_back();
  size_t first = 0;
  while (first < word.size() && static_cast<unsigned char>(word[first]) <= 32) first++;
  word.erase(0, first);
  const bool plain_path = !word.empty() && word[0] == '/';
  if (plain_path) {
    if (std::strncmp(url, "file://localhost/", 17) != 0) Fail("an absolute path that is not a local file URL");
    URLParts *parts = URLParse(pool, url);
    size_t length = 0;
    const char *path = parts->filename != nullptr ? URLDecodePart(pool, parts->filename, &length) : "";
    if (parts->fragment != nullptr || std::string(path, length) != word) Fail("a path that does not come back");
  }
  MPDestroy(pool);
  RequestDestroy(request);
  return 0;
}
