// Client-side image maps: a MAP with a name holds AREA elements, each a
// shape inside a picture with the URL it leads to; an IMG with "usemap"
// asks which area lies under the pointer (inline.h turns the answer into a
// followed link or a line on the message line). Only maps of the document
// itself are looked up: a "usemap" naming another document prints "Local
// maps supported only." on standard error and the picture behaves as if it
// had none.
//
// Maps are made while the document is laid out and kept, in the order
// their MAP elements end, as long as the document; a lookup at click time
// sees every map laid out so far, so a map may come after the pictures that
// use it. The first map whose name equals the usemap's fragment (ignoring
// case) answers; a MAP without a name, or an AREA outside a MAP, is ignored.
//
// Areas. "coords" is a list of decimal numbers split at commas ('10, 20,30'
// gives 10, 20, 30); "shape" (ignoring case) is "circle" (cx, cy, r),
// "poly" (at least three points x1, y1, x2, y2, ...), "default" (the map's
// answer when no area is hit; the first one counts) or anything else, a
// rectangle (x1, y1, x2, y2). Areas are tested in document order, the
// first hit answers: a point on a rectangle's edge is outside it, and so is
// a point at distance r from a circle's center. A hit area without "href"
// answers nothing, so the picture's own link is followed instead.
//
// A polygon's test is an X region, made once per area and freed with the
// map. X regions hold 16-bit coordinates: a polygon with a coordinate
// beyond that range, or with more than kHTMLMaxAreaPoints points, is
// refused (dropped as a polygon of fewer than three points is) rather than
// wrapped into another shape. Coordinates are kept within plus or minus
// kHTMLMaxAreaCoordinate, so a circle's squares fit 64 bits.
#pragma once

struct HTMLInfo;
struct HTMLEnv;
struct MLToken;

inline constexpr int kHTMLMaxAreaPoints = 1024;
inline constexpr int kHTMLMaxAreaCoordinate = 1 << 30;

// MAP's begin and end handlers and AREA's begin handler (its begin check
// is the tag table's: AREA is taken only directly inside a MAP).
void HTMLMapBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLMapEnd(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLAreaBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);

// The AREA tag whose shape holds (x, y), a point relative to the picture,
// in the map usemap names; the default area's when none does; NULL when
// the hit area has no "href", or there is no such map. A usemap that
// names no map of this document prints the message, sets *foreign (when
// given) and answers NULL.
const MLToken *HTMLMapArea(HTMLInfo *info, const char *usemap, int x, int y,
                           bool *foreign = nullptr);
// The "href" of HTMLMapArea's answer, or NULL.
const char *HTMLMapLookup(HTMLInfo *info, const char *usemap, int x, int y);

// Frees the X regions of the document's maps (with the document).
void HTMLMapsDestroy(HTMLInfo *info);
