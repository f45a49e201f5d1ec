// Refresh: a page from the network that asks to be replaced by another after
// a while (a META "refresh" or the Refresh header, "N; url=U"). After N
// seconds (0: at once, from the event loop) the stack that shows it loads U,
// or the page itself again when U is not given, and the head's message line
// says so when it is set and when it goes. Only a page that came over http or
// https moves on this way, and only to an http or https URL; the load is
// the page's own (no viewer starts for it).
//
// A refresh happens only while its page is still the one its stack shows:
// a page left before the time is up (a link, Back, another refresh, a
// closed window) loads nothing. A page a refresh brought that asks for
// another continues the chain; a chain ends after kRefreshMaxChain
// refreshes in a row, with a message, however its pages loop.
#pragma once

#include <string>
#include <string_view>

struct Data;
struct Stack;

inline constexpr int kRefreshMaxChain = 20;

// A refresh value "N", "N; url=U", "N, U" or "N;URL='U'": N's whole seconds
// (a fraction after them ignored) and U as written (quotes removed), "" when
// none. False when the value does not begin with a number.
bool RefreshParse(std::string_view value, int *seconds, std::string *url);

// The refresh document (the document stack shows, from page_url, its
// relative URLs seen from base) asks for with value. A value that cannot be
// parsed, a page or target that is not http(s), or a second call for the same
// document (a page laid out again) schedules nothing. stack NULL: nothing.
void RefreshStart(Stack *stack, Data *document, const char *page_url, const char *base, const char *value);
