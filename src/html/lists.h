// Lists: UL, DIR and MENU with bullets, OL with numbers, letters or Roman
// numerals, DL with its terms and descriptions. A list is one box of its
// container: its items stacked from its top-left corner, each as wide as the
// list's flow. An item is a flow holding its marker (a left float) and,
// beside it, a second flow with the item's content. The marker of UL, DIR,
// MENU and OL items is kHTMLListIndent pixels wide with the bullet or number
// at its right, half the font's height short of the text, so every level of
// lists is indented by that much. DD's marker is an empty indent of
// "html.dlIndent" pixels (default 20); DT has no marker and no second flow.
//
// A list directly in a list item (LI, DT or DD) begins and ends with a line
// break; any other with a paragraph break.
//
// Numbering: OL counts from "start", else "seqnum", else 1; "type" a, A, i
// or I chooses lower or upper case letters (A to Z, then A again) or Roman
// numerals, anything else decimal. Every item, an empty one too, takes one
// number. Counters stay within plus or minus kHTMLListCounterLimit; Roman
// numerals are written for magnitudes up to 3999 ("0." for 0), larger ones
// in decimal.
#pragma once

#include <cstddef>

struct HTMLInfo;
struct HTMLEnv;
struct HTMLBox;
struct MLToken;

inline constexpr int kHTMLListCounterLimit = 999999999;
// The indent of each level of UL, DIR, MENU and OL, in pixels.
inline constexpr int kHTMLListIndent = 40;
// Room for the longest marker and a NUL.
inline constexpr size_t kHTMLListMarkerSize = 24;

enum class HTMLListStyle : unsigned char { Decimal, UpperAlpha, LowerAlpha, UpperRoman, LowerRoman };

// Writes the marker of counter n (within the limit) in style, "." included,
// NUL-terminated; returns its length.
size_t HTMLListMarker(HTMLListStyle style, int n, char (&out)[kHTMLListMarkerSize]);

// Tag handlers: UL, DIR, MENU, OL and DL; LI, DT and DD.
void HTMLListBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLListEnd(HTMLInfo *info, HTMLEnv *element, MLToken *token);
// A list's boxes (its items' flows) go to the list box.
HTMLBox *HTMLListBoxes(HTMLInfo *info, HTMLEnv *element);
void HTMLItemBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLItemEnd(HTMLInfo *info, HTMLEnv *element, MLToken *token);
// An item's boxes go to the flow beside its marker (DT: its only flow).
HTMLBox *HTMLItemBoxes(HTMLInfo *info, HTMLEnv *element);
