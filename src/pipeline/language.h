// The languages the user reads, for the Accept-Language line of requests:
// the resource "http.acceptLanguage" when set (an empty value, or one holding
// a control byte, sends none),
// else the locale. The locale is the first of LC_ALL, LC_MESSAGES and LANG
// that is set; GNU's LANGUAGE (a list of locales separated by ":") comes
// before it unless the locale is "C" or "POSIX". Each locale
// "ll_TT.codeset@modifier" gives the tag "ll-TT", followed by "ll" alone when
// the list does not name it; the tags after the first carry falling weights
// ("de-DE, de;q=0.9, en;q=0.8"). The "C" and "POSIX" locales name no
// language: no line is sent then.
#pragma once

#include <string>

struct BrowserContext;

// The value from the given environment values (each may be NULL); "" when
// they name no language. At most ten tags.
std::string AcceptLanguageFromLocale(const char *language, const char *lc_all, const char *lc_messages,
                                     const char *lang);
// The value for the context's requests, from its resources and the process
// environment; "" for none.
std::string AcceptLanguage(BrowserContext *ctx);
