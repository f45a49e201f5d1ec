#include "html/map.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/url.h"
#include "html/html.h"
#include "html/module.h"
#include "markup/ml.h"

enum class AreaShape : unsigned char { Rect, Circle, Poly };

struct HTMLArea {
  HTMLArea *next;  // document order
  AreaShape shape;
  int count;      // values in coords (a polygon keeps them all, the others the first four)
  int coords[4];
  Region region;  // a polygon's
  const MLToken *token;
};

struct HTMLMap {
  const char *name;
  HTMLArea *first, *last;
  const MLToken *default_area;
  bool ended;  // laid out to its end: lookups see it
};

// ---------------------------------------------------------------------------
// Parsing.

// The decimal number at the start of text (blanks, a sign, digits), kept
// within the coordinate limit; 0 without digits.
static int Coordinate(const char *text) {
  while (*text != '\0' && static_cast<unsigned char>(*text) <= ' ') text++;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') text++;
  long long n = 0;
  for (; *text >= '0' && *text <= '9'; text++) n = std::min<long long>(n * 10 + (*text - '0'), kHTMLMaxAreaCoordinate);
  return static_cast<int>(negative ? -n : n);
}

// The values of "coords": one at the start and one after each comma; at
// most limit of them are read, all are counted.
static int ParseCoords(const char *coords, int limit, std::vector<int> *values) {
  if (coords == nullptr) return 0;
  int count = 0;
  for (const char *at = coords;; at++) {
    if (count < limit) values->push_back(Coordinate(at));
    if (count < INT_MAX) count++;
    at = std::strchr(at, ',');
    if (at == nullptr) return count;
  }
}

// The region of a polygon, or NULL when it cannot be one: fewer than three
// points, too many, or a coordinate an X region cannot hold.
static Region PolygonRegion(const std::vector<int> &values, int count) {
  const int points = count / 2;
  if (points < 3 || points > kHTMLMaxAreaPoints) return nullptr;
  std::vector<XPoint> xpoints(static_cast<size_t>(points));
  for (int i = 0; i < points; i++) {
    const int x = values[2 * i], y = values[2 * i + 1];
    if (x < SHRT_MIN || x > SHRT_MAX || y < SHRT_MIN || y > SHRT_MAX) return nullptr;
    xpoints[i] = XPoint{static_cast<short>(x), static_cast<short>(y)};
  }
  return XPolygonRegion(xpoints.data(), points, WindingRule);
}

static HTMLMap *MapOf(const HTMLEnv *element) {
  return element != nullptr && element->tag->id == HTMLTagId::Map ? static_cast<HTMLMap *>(element->data)
                                                                  : nullptr;
}

void HTMLMapBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  const char *name = MLGetAttribute(token, "name");
  // A second pass (a table's) keeps the map of the first.
  if (name == nullptr || element->data != nullptr) return;
  auto *map = HTMLNew<HTMLMap>(info);
  map->name = name;
  element->data = map;
  info->maps.PushBack(map);
}

// Lookups go through the maps in the order they ended.
void HTMLMapEnd(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  HTMLMap *map = MapOf(element);
  if (map == nullptr || map->ended) return;
  map->ended = true;
  info->maps.Remove(map);
  info->maps.PushBack(map);
}

void HTMLAreaBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLMap *map = MapOf(element);
  if (map == nullptr || map->ended) return;
  const char *shape = MLGetAttribute(token, "shape");
  if (shape != nullptr && strcasecmp(shape, "default") == 0) {
    if (map->default_area == nullptr) map->default_area = token;
    return;
  }
  const bool poly = shape != nullptr && strcasecmp(shape, "poly") == 0;
  std::vector<int> values;
  const int count = ParseCoords(MLGetAttribute(token, "coords"), poly ? 2 * kHTMLMaxAreaPoints + 1 : 4, &values);
  auto *area = HTMLNew<HTMLArea>(info);
  area->token = token;
  area->count = count;
  std::copy_n(values.begin(), std::min<size_t>(values.size(), 4), area->coords);
  if (poly) {
    area->shape = AreaShape::Poly;
    area->region = PolygonRegion(values, count);
    if (area->region == nullptr) {
      if (count / 2 > kHTMLMaxAreaPoints)
        std::fprintf(stderr, "Image map area with %d points ignored (at most %d).\n", count / 2,
                     kHTMLMaxAreaPoints);
      return;
    }
  } else {
    area->shape = shape != nullptr && strcasecmp(shape, "circle") == 0 ? AreaShape::Circle : AreaShape::Rect;
  }
  if (map->last != nullptr) {
    map->last->next = area;
  } else {
    map->first = area;
  }
  map->last = area;
}

// ---------------------------------------------------------------------------
// Lookups.

// The distance from the center, truncated, is below r exactly when the
// square of the distance is below r squared; with coordinates within 2^30
// the squares and their sum fit 64 bits unsigned.
static bool InCircle(const int *c, int x, int y) {
  if (c[2] <= 0) return false;
  const auto dx = static_cast<uint64_t>(std::llabs(static_cast<long long>(x) - c[0]));
  const auto dy = static_cast<uint64_t>(std::llabs(static_cast<long long>(y) - c[1]));
  const auto r = static_cast<uint64_t>(c[2]);
  return dx * dx + dy * dy < r * r;
}

static bool Hit(const HTMLArea *area, int x, int y) {
  const int *c = area->coords;
  switch (area->shape) {
    case AreaShape::Rect:
      return area->count == 4 && c[0] < x && x < c[2] && c[1] < y && y < c[3];
    case AreaShape::Circle:
      return area->count >= 3 && InCircle(c, x, y);
    case AreaShape::Poly:
      return x >= SHRT_MIN && x <= SHRT_MAX && y >= SHRT_MIN && y <= SHRT_MAX &&
             XPointInRegion(area->region, x, y);
  }
  return false;
}

// The map of that name, or NULL; *foreign when usemap names no map of
// this document.
static HTMLMap *FindMap(HTMLInfo *info, const char *usemap, bool *foreign) {
  MemPool *scratch = MPCreate();
  const URLParts *parts = URLParse(scratch, usemap);
  HTMLMap *found = nullptr;
  *foreign = parts->scheme != nullptr || parts->hostname != nullptr || parts->filename != nullptr ||
             parts->fragment == nullptr;
  if (*foreign) {
    std::fputs("Local maps supported only.\n", stderr);
  } else {
    for (HTMLMap *map : info->maps) {
      if (map->ended && strcasecmp(map->name, parts->fragment) == 0) {
        found = map;
        break;
      }
    }
  }
  MPDestroy(scratch);
  return found;
}

const MLToken *HTMLMapArea(HTMLInfo *info, const char *usemap, int x, int y, bool *foreign) {
  bool not_here = false;
  if (foreign != nullptr) *foreign = false;
  if (usemap == nullptr) return nullptr;
  const HTMLMap *map = FindMap(info, usemap, &not_here);
  if (foreign != nullptr) *foreign = not_here;
  if (map == nullptr) return nullptr;
  x = std::clamp(x, -kHTMLMaxAreaCoordinate, kHTMLMaxAreaCoordinate);
  y = std::clamp(y, -kHTMLMaxAreaCoordinate, kHTMLMaxAreaCoordinate);
  for (const HTMLArea *area = map->first; area != nullptr; area = area->next) {
    if (!Hit(area, x, y)) continue;
    return MLGetAttribute(area->token, "href") != nullptr ? area->token : nullptr;
  }
  const MLToken *fallback = map->default_area;
  return fallback != nullptr && MLGetAttribute(fallback, "href") != nullptr ? fallback : nullptr;
}

const char *HTMLMapLookup(HTMLInfo *info, const char *usemap, int x, int y) {
  const MLToken *area = HTMLMapArea(info, usemap, x, y);
  return area != nullptr ? MLGetAttribute(area, "href") : nullptr;
}

void HTMLMapsDestroy(HTMLInfo *info) {
  for (HTMLMap *map : info->maps) {
    for (HTMLArea *area = map->first; area != nullptr; area = area->next) {
      if (area->region != nullptr) XDestroyRegion(area->region);
      area->region = nullptr;
    }
  }
  info->maps.Clear();
}
