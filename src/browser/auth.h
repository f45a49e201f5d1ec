// The authorization prompt: a small top-level window under the pointer asking
// for a user name and a password. It never blocks; the answer arrives later
// through the callback, from the Toolkit event loop.
#pragma once

#include <X11/Intrinsic.h>

struct MemPool;
struct BrowserContext;

// Receives the answer. username and password are new copies of the two
// fields' texts (XtMalloc'd; the callee frees them with XtFree), possibly
// empty strings; both are NULL when the user pressed Dismiss. The callback
// may call AuthDestroy on the prompt it is answering.
using AuthCallback = void (*)(void *closure, char *username, char *password);

struct AuthPrompt {
  MemPool *pool;            // owns the prompt
  AuthCallback callback;
  void *closure;            // passed back to callback
  BrowserContext *context;  // for the display
  Widget shell;             // the prompt's top-level shell
};

// Opens the prompt at the pointer with message as its label and username
// (NULL or empty: none) pre-filled. The window stays up until AuthDestroy;
// OK or Return in the password field answer with the fields' contents, as
// often as they are pressed; Dismiss answers with two NULLs. The window is
// not counted among the browser's windows. Returns NULL when the context has
// no display.
AuthPrompt *AuthCreate(BrowserContext *context, const char *message, const char *username,
                       AuthCallback callback, void *closure);

// Closes the window and frees the prompt. NULL is ignored.
void AuthDestroy(AuthPrompt *prompt);
