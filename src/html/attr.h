// Attributes as the HTML tag handlers read them.
//
// Every number a document gives (widths, heights, spaces, spans, sizes,
// starts, coordinates) is read through HTMLGetNumber, which keeps it within
// plus or minus kHTMLNumberLimit, the largest coordinate an X window has. So
// one such number times another, or the sum of thousands of them, fits an
// int; a product with a size the layout computed (a table's width times a
// percentage) is taken in 64 bits by the handler that forms it.
#pragma once

struct MLToken;

inline constexpr int kHTMLNumberLimit = 32767;

// The attribute's decimal value (blanks and a sign, then the leading digits;
// "" and a value without digits give 0), clamped to the limit; absent when
// the tag has no such attribute, or when token is NULL.
int HTMLGetNumber(const MLToken *token, const char *name, int absent);

// The values of an "align" or "clear" attribute, numbered as layout expects.
enum class HTMLAlign : int {
  Unset = 0,
  Left = 1,
  Right = 2,
  Top = 3,
  Bottom = 4,
  Center = 5,
  Middle = 6,
  All = 7,
};

// The attribute's value compared ignoring case with "left", "right",
// "center", "top", "bottom", "middle" and "all"; Unset when absent or anything
// else.
HTMLAlign HTMLGetAlign(const MLToken *token, const char *name);
