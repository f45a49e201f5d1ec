/*
 * Turns attribute text into a clamped number or an alignment value, with a NULL token treated like
 * a missing attribute in both.
 */
#include "html/attr.h"

#include <algorithm>
#include <strings.h>

#include "markup/ml.h"

int HTMLGetNumber(const MLToken *token, const char *name, int absent) {
  // Presence is tested first, since the integer read alone could not tell a missing attribute from
  // 0. A width of 99999 comes back as 32767.
  if (token == nullptr || MLGetAttribute(token, name) == nullptr) return absent;
  return std::clamp(MLGetAttributeInt(token, name), -kHTMLNumberLimit, kHTMLNumberLimit);
}

HTMLAlign HTMLGetAlign(const MLToken *token, const char *name) {
  struct Word {
    const char *text;
    HTMLAlign align;
  };
  static constexpr Word kWords[] = {
      {"left", HTMLAlign::Left},   {"right", HTMLAlign::Right},   {"center", HTMLAlign::Center},
      {"top", HTMLAlign::Top},     {"bottom", HTMLAlign::Bottom}, {"middle", HTMLAlign::Middle},
      {"all", HTMLAlign::All},
  };
  const char *value = token != nullptr ? MLGetAttribute(token, name) : nullptr;
  if (value == nullptr) return HTMLAlign::Unset;
  for (const Word &w : kWords)
    if (strcasecmp(value, w.text) == 0) return w.align;
  return HTMLAlign::Unset;
}
