#include "foundation/idna.h"

#include <idn2.h>

#include <memory>

#include "foundation/mempool.h"

IDNAResult IDNAHostToASCII(MemPool *pool, const char *host, char **out) {
  *out = nullptr;
  if (!host) return IDNAResult::refused;
  bool ascii = true;
  for (const char *p = host; *p; ++p)
    if (static_cast<unsigned char>(*p) > 127) ascii = false;
  // An ASCII name is left to the resolver as it is: libidn2 would refuse
  // names that hosts files and addresses use (an underscore, a literal).
  if (ascii) {
    *out = MPStrDup(pool, host);
    return IDNAResult::ascii;
  }
  // The mapping names on the web expect: case folded, NFC, and the
  // nontransitional processing that keeps "ß" and the joiners as
  // themselves (transitional processing would turn "faß.de" into "fass.de",
  // another host).
  char *label = nullptr;
  int rc = idn2_to_ascii_8z(host, &label, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, decltype(&idn2_free)> owned(label, idn2_free);
  if (rc != IDN2_OK || !label) return IDNAResult::refused;
  *out = MPStrDup(pool, label);
  return IDNAResult::converted;
}

const char *IDNAWireHost(MemPool *pool, const char *host) {
  char *wire = nullptr;
  if (!host || IDNAHostToASCII(pool, host, &wire) != IDNAResult::converted) return host;
  return wire;
}
