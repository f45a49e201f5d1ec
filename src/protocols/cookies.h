// Cookies for the HTTP client: an extension of "http" and "https"
// (HTTPAddExtension) that adds the jar's Cookie line to every request and
// hands every Set-Cookie field of every response to the jar
// (pipeline/cookie.h), redirections and challenges included. Each request
// goes by the page it is for (Request::first_party) under the policy.
#pragma once

struct BrowserContext;

// Registers the extension; after HTTPRegister and HTTPSRegister. False when
// neither scheme is served or the client has no room for it.
bool CookiesRegister(BrowserContext *ctx);
