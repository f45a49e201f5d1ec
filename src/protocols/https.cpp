/*
 * Turns two resources into a TLS configuration and registers the HTTP client under "https" with
 * it, or registers nothing if none results.
 */
#include "protocols/https.h"

#include <strings.h>

#include <cstdio>

#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "pipeline/tls.h"
#include "protocols/http.h"

void HTTPSRegister(BrowserContext *ctx) {
  MemPool *scratch = MPCreate();
  const char *ca_file = ResourceGetFilename(ctx, scratch, "https.caFile");
  // Only the word itself turns checking off: a typing mistake must not.
  const char *setting = ResourceGetString(ctx, "https.verifyCertificates");
  // Unset keeps checking on; "FALSE" turns it off, "no" or "0" does not.
  bool verify = !(setting && strcasecmp(setting, "false") == 0);
  char error[256] = "";
  TLSConfig *tls = TLSConfigCreate(ca_file, verify, error, sizeof error);
  // Not earlier: ca_file was made with this pool and TLSConfigCreate reads it.
  MPDestroy(scratch);
  if (tls == nullptr) {
    std::fprintf(stderr, "https: %s; https URLs cannot be fetched\n", error);
    return;
  }
  if (!verify) std::fputs("https: https.verifyCertificates is false: no certificate is checked\n", stderr);
  HTTPRegisterScheme(ctx, "https", tls);
}
