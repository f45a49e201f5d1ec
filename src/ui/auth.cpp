/*
 * Offers no prompt: creation returns NULL without ever calling the callback.
 */
#include "ui/auth.h"

#include "foundation/main.h"
#include "foundation/mempool.h"

AuthPrompt *AuthCreate(BrowserContext *, const char *, const char *, AuthCallback, void *) {
  return nullptr;
}

void AuthDestroy(AuthPrompt *) {}
