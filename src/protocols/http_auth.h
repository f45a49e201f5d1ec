// Basic authentication of the HTTP client: reading a challenge, answering
// it from the credentials given during the run (or from the URL), asking the
// user, and the Authorization value an attempt sends.
//
// Credentials go only to the host and port they were given for, over TLS
// when they were given for an https URL; credentials the server refuses are
// not resent without end (refused cached or URL credentials open the prompt
// once more, refused typed ones fail the fetch); Dismiss in the prompt
// stops the fetch with "HTTP authorization cancelled".
#pragma once

#include "protocols/http_client.h"

// The scheme word "Basic" (as written, any case) and the realm of a
// WWW-Authenticate value, in pool; each NULL when absent. Words are separated
// by blanks or commas; a realm is a word or a quoted string (quotes removed,
// a backslash keeps the next character), the one after the Basic word or
// else the first.
void HTTPParseChallenge(MemPool *pool, const char *value, char **scheme, char **realm);

// The Authorization value of attempt info ("Basic " and the encoded name and
// password) in pool, or NULL when it sends none.
const char *HTTPAuthorization(const HTTPInfo *info, MemPool *pool);

// A 401 with a Basic challenge (info->scheme and info->realm set): answers
// it with a new attempt, opens the prompt (waiting), fails the fetch
// (ended), or says the response is to be shown as it is (go_on).
HTTPOutcome HTTPChallenge(HTTPHolder *holder);
