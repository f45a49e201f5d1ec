// Reading a generated listing back as the browser does: every link through
// the markup lexer, and percent-decoding of its href.
#pragma once

#include <strings.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "markup/ml.h"

// Every link of a listing, as the markup lexer reads it: href and text.
inline std::vector<std::pair<std::string, std::string>> LexLinks(const std::string &html) {
  struct Links {
    std::vector<std::pair<std::string, std::string>> found;
    bool in_link = false;
  } links;
  MLState *ml = MLCreate(
      [](void *closure, MLToken *token) {
        auto *l = static_cast<Links *>(closure);
        const char *name = MLGetTagName(token);
        bool anchor = name != nullptr && strcasecmp(name, "a") == 0;
        if (MLGetType(token) == ML_BEGINTAG && anchor) {
          const char *href = MLGetAttribute(token, "href");
          l->found.emplace_back(href != nullptr ? href : "(none)", "");
          l->in_link = true;
        } else if (MLGetType(token) == ML_ENDTAG && anchor) {
          l->in_link = false;
        } else if (MLGetType(token) == ML_TEXT && l->in_link) {
          const char *text;
          size_t length;
          MLGetText(token, &text, &length);
          l->found.back().second.append(text, length);
        }
      },
      &links);
  MLAddData(ml, html.data(), html.size());
  MLEndData(ml, html.data(), html.size());
  MLDestroy(ml);
  return links.found;
}

inline std::string PercentDecoded(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}
