/*
 * Works out the value of the Accept-Language request line, with an empty string standing for no
 * value. AcceptLanguage looks at the configured resource first and reads the environment only when
 * there is none. AcceptLanguageFromLocale uses just its arguments: it picks the governing locale,
 * has Tag convert the list entry by entry, adds bare languages where they belong and writes the
 * tags with falling weights.
 */
#include "pipeline/language.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "foundation/resource.h"

static constexpr size_t kMaxTags = 10;

static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

static bool IsLetters(std::string_view text, size_t min, size_t max) {
  if (text.size() < min || text.size() > max) return false;
  for (char c : text)
    if (!IsLetter(c)) return false;
  return true;
}

static bool NamesNoLanguage(std::string_view locale) {
  return locale.empty() || locale == "C" || locale == "POSIX" || locale.substr(0, 2) == "C.";
}

// "ll_TT.codeset@modifier" as "ll-TT" (or "ll"); "" when it is no language.
static std::string Tag(std::string_view locale) {
  // The cut comes before the test below, so "C.UTF-8" is judged as "C" and "de_DE.UTF-8@euro" goes
  // on as "de_DE".
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (NamesNoLanguage(locale)) return {};
  size_t underscore = locale.find('_');
  std::string_view language = locale.substr(0, underscore);
  std::string_view territory = underscore == std::string_view::npos ? std::string_view() : locale.substr(underscore + 1);
  if (!IsLetters(language, 2, 8)) return {};
  std::string tag;
  for (char c : language) tag += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // A territory is two letters (or a UN M.49 number); anything else is left out.
  bool digits = territory.size() == 3 && territory.find_first_not_of("0123456789") == std::string_view::npos;
  if (IsLetters(territory, 2, 2) || digits) {
    tag += '-';
    for (char c : territory) tag += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return tag;
}

static void AddOnce(std::vector<std::string> *tags, const std::string &tag) {
  for (const std::string &t : *tags)
    if (t == tag) return;
  tags->push_back(tag);
}

std::string AcceptLanguageFromLocale(const char *language, const char *lc_all, const char *lc_messages,
                                     const char *lang) {
  const char *locale = nullptr;
  for (const char *value : {lc_all, lc_messages, lang}) {
    if (value && *value) {
      locale = value;
      break;
    }
  }
  // The governing locale decides even when LANGUAGE is set: with LC_ALL "C" and LANGUAGE "de:en"
  // the result is empty.
  if (!locale || NamesNoLanguage(locale)) return {};
  std::vector<std::string> locales;
  std::string_view list = language && *language ? language : locale;
  while (true) {
    size_t colon = list.find(':');
    std::string tag = Tag(list.substr(0, colon));
    // Entries that give no tag are dropped, so the empty one in "de::en" leaves no gap in the
    // weights.
    if (!tag.empty()) locales.push_back(tag);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  std::vector<std::string> tags;
  for (size_t i = 0; i < locales.size(); i++) {
    AddOnce(&tags, locales[i]);
    // The language alone, unless a later entry is more of that language.
    std::string base = locales[i].substr(0, locales[i].find('-'));
    // For "de_DE:de_AT:en" the bare "de" waits until after "de-AT", giving de-DE, de-AT, de, en.
    bool later = false;
    for (size_t j = i + 1; j < locales.size(); j++)
      later = later || locales[j].substr(0, locales[j].find('-')) == base;
    if (!later) AddOnce(&tags, base);
  }
  // The weight is 10 minus the index, so the tenth tag gets q=0.1. An eleventh would get q=0.0,
  // which in HTTP means not acceptable.
  if (tags.size() > kMaxTags) tags.resize(kMaxTags);
  std::string value;
  for (size_t i = 0; i < tags.size(); i++) {
    if (i > 0) {
      char weight[16];
      std::snprintf(weight, sizeof(weight), ";q=0.%d", static_cast<int>(10 - i));
      value += ", " + tags[i] + weight;
    } else {
      value = tags[i];
    }
  }
  return value;
}

std::string AcceptLanguage(BrowserContext *ctx) {
  // A value that would break the request's header sends no line at all.
  if (const char *value = ResourceGetString(ctx, "http.acceptLanguage")) {
    // The cast keeps bytes from 0x80 up from counting as control bytes where char is signed.
    for (const char *c = value; *c != '\0'; c++)
      if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) return {};
    return value;
  }
  return AcceptLanguageFromLocale(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                  std::getenv("LANG"));
}
