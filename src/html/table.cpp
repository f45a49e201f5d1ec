#include "html/table.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "foundation/mempool.h"
#include "html/attr.h"
#include "html/flow.h"
#include "html/html.h"
#include "html/layout.h"
#include "html/module.h"
#include "markup/ml.h"

namespace {

enum class Pass : unsigned char {
  Measure,  // the first: every cell in a flow of the cell infinity
  Layout,   // a later one: every cell in a flow of its assigned width
  StandIn,  // a later one, thrown away, for widths the table had before
};

// One TD or TH, from the table's first pass on (the cell element's data).
struct Cell {
  HTMLBox *flow;  // the current pass's
  Cell *next;     // in document order
  int row;        // its TR, from 0
  int rowspan, colspan;
  long long column;  // where it starts in the grid
  int natural;       // its width in the first pass
  int assigned;      // the width of its flow in later passes
  unsigned col_from, col_to;  // the column runs it covers
  unsigned row_from, row_to;  // the row runs
};

// The size the table had for the assigned widths of key.
struct Size {
  long long key;
  int width, height;
  bool valid;
};

constexpr long long kNaturalKey = -1;  // the natural widths, not scaled
constexpr long long kNoKey = -2;
constexpr int kSizes = 4;

// A cell of a table box, where it goes relative to the table.
struct Placed {
  HTMLBox *flow;
  int x, y;
  int reach;  // the lowest bottom of this cell and every one before it
};

// A table box's cells, in the order they are placed (row by row, left to
// right): their tops never decrease.
struct TableBox {
  Placed *cells;  // a heap block
  unsigned count;
};

}  // namespace

// The TABLE element's own record, kept from its first pass to the end of the
// document.
struct HTMLTable {
  Cell *first, *last;
  unsigned cells;
  int rows;  // the TRs
  Pass pass;
  bool measured;  // the first pass is done
  bool discards;  // this pass's boxes are thrown away
  int width;      // the table width of this layout
  long long assigned_key;  // what the cells' assigned widths are for
  // The grid as runs of columns and of rows that the same cells cover: their
  // lengths, and each column run's natural width.
  unsigned col_runs, row_runs;
  long long *col_length, *row_length;
  int *col_natural;
  long long natural_total;
  Size sizes[kSizes];
  unsigned next_size;
  int stand_in;  // the size a stand-in pass uses
};

static int ClampInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

static HTMLTable *TableOf(const HTMLEnv *table) { return static_cast<HTMLTable *>(table->data); }

// The table of a row or cell (or of the TABLE itself).
static HTMLTable *TableAround(const HTMLInfo *info, HTMLEnv *element) {
  HTMLEnv *table = HTMLFindEnclosing(info, element, HTMLTagId::Table);
  CheckOrAbort(table != nullptr && table->data != nullptr, "Could not find row data (2).");
  return TableOf(table);
}

bool HTMLTableDiscards(const HTMLInfo *info, HTMLEnv *element) {
  HTMLEnv *table = HTMLFindEnclosing(info, element, HTMLTagId::Table);
  return table != nullptr && table->data != nullptr && TableOf(table)->discards;
}

// ---------------------------------------------------------------------------
// The grid.

// Each cell's column: the first of its row that no cell from a row above
// covers, right of the cells before it in the row. The cells reaching down
// from rows above are kept in column order, so a row's cells find their
// columns in one sweep.
static void PlaceCells(HTMLTable *t) {
  std::vector<Cell *> reaching, rising, merged;
  for (Cell *c = t->first; c != nullptr;) {
    const int row = c->row;
    size_t keep = 0;
    for (Cell *a : reaching)
      if (static_cast<long long>(a->row) + a->rowspan > row) reaching[keep++] = a;
    reaching.resize(keep);
    long long column = 0;
    size_t j = 0;
    rising.clear();
    for (; c != nullptr && c->row == row; c = c->next) {
      for (; j < reaching.size() && reaching[j]->column <= column; j++)
        column = std::max(column, reaching[j]->column + reaching[j]->colspan);
      c->column = column;
      column += c->colspan;
      if (c->rowspan > 1) rising.push_back(c);
    }
    merged.resize(reaching.size() + rising.size());
    std::merge(reaching.begin(), reaching.end(), rising.begin(), rising.end(), merged.begin(),
               [](const Cell *a, const Cell *b) { return a->column < b->column; });
    reaching.swap(merged);
  }
}

// The runs between the sorted distinct bounds; each run's length into the
// pool.
static unsigned Runs(HTMLInfo *info, std::vector<long long> *bounds, long long **lengths) {
  std::sort(bounds->begin(), bounds->end());
  bounds->erase(std::unique(bounds->begin(), bounds->end()), bounds->end());
  const auto runs = static_cast<unsigned>(bounds->size() - 1);
  *lengths = static_cast<long long *>(MPGet(info->pool, runs * sizeof(long long)));
  for (unsigned k = 0; k < runs; k++) (*lengths)[k] = (*bounds)[k + 1] - (*bounds)[k];
  return runs;
}

static unsigned RunAt(const std::vector<long long> &bounds, long long at) {
  return static_cast<unsigned>(std::lower_bound(bounds.begin(), bounds.end(), at) - bounds.begin());
}

static void MakeRuns(HTMLInfo *info, HTMLTable *t) {
  std::vector<long long> columns, rows;
  columns.reserve(2 * size_t{t->cells});
  rows.reserve(2 * size_t{t->cells});
  for (const Cell *c = t->first; c != nullptr; c = c->next) {
    columns.push_back(c->column);
    columns.push_back(c->column + c->colspan);
    rows.push_back(c->row);
    rows.push_back(static_cast<long long>(c->row) + c->rowspan);
  }
  t->col_runs = Runs(info, &columns, &t->col_length);
  t->row_runs = Runs(info, &rows, &t->row_length);
  for (Cell *c = t->first; c != nullptr; c = c->next) {
    c->col_from = RunAt(columns, c->column);
    c->col_to = RunAt(columns, c->column + c->colspan);
    c->row_from = RunAt(rows, c->row);
    c->row_to = RunAt(rows, static_cast<long long>(c->row) + c->rowspan);
  }
}

// A cell's share of the runs [from, to).
struct Share {
  unsigned from, to;
  int value;
};

// Per run, the largest share covering it (0 for none). Shares of one run
// are taken as they come; wider ones largest first, each setting only the
// runs no larger one has set, which are skipped by links to the next unset
// run: so wide spans cost no more than narrow ones.
static std::vector<int> Envelope(std::vector<Share> &shares, unsigned runs) {
  std::vector<int> out(runs, 0);
  std::vector<Share> wide;
  for (const Share &s : shares) {
    if (s.to == s.from + 1) {
      out[s.from] = std::max(out[s.from], s.value);
    } else if (s.to > s.from) {
      wide.push_back(s);
    }
  }
  if (wide.empty()) return out;
  std::stable_sort(wide.begin(), wide.end(), [](const Share &a, const Share &b) { return a.value > b.value; });
  std::vector<unsigned> next(runs + 1);
  for (unsigned k = 0; k <= runs; k++) next[k] = k;
  auto find = [&next](unsigned k) {
    while (next[k] != k) k = next[k] = next[next[k]];
    return k;
  };
  for (const Share &s : wide) {
    for (unsigned k = find(s.from); k < s.to; k = find(k + 1)) {
      out[k] = std::max(out[k], s.value);
      next[k] = k + 1;
    }
  }
  return out;
}

// What cells' widths (their heights) give each column (row) run.
static std::vector<int> ColumnShares(const HTMLTable *t, bool natural) {
  std::vector<Share> shares;
  shares.reserve(t->cells);
  for (const Cell *c = t->first; c != nullptr; c = c->next)
    shares.push_back(Share{c->col_from, c->col_to, (natural ? c->natural : c->flow->width) / c->colspan});
  return Envelope(shares, t->col_runs);
}

static std::vector<int> RowShares(const HTMLTable *t) {
  std::vector<Share> shares;
  shares.reserve(t->cells);
  for (const Cell *c = t->first; c != nullptr; c = c->next)
    shares.push_back(Share{c->row_from, c->row_to, c->flow->height / c->rowspan});
  return Envelope(shares, t->row_runs);
}

// Where each run starts: the sum of the runs before it.
static std::vector<long long> Starts(const long long *lengths, const std::vector<int> &sizes) {
  std::vector<long long> starts(sizes.size() + 1, 0);
  for (size_t k = 0; k < sizes.size(); k++) starts[k + 1] = starts[k] + lengths[k] * std::max(sizes[k], 0);
  return starts;
}

// The end of the first pass: the grid, and the natural column widths.
static void Measure(HTMLInfo *info, HTMLTable *t) {
  PlaceCells(t);
  MakeRuns(info, t);
  for (Cell *c = t->first; c != nullptr; c = c->next) {
    c->natural = std::max(c->flow->width, 0);
    HTMLBoxDestroy(info, c->flow);
    c->flow = nullptr;
  }
  const std::vector<int> natural = ColumnShares(t, true);
  t->col_natural = static_cast<int *>(MPGet(info->pool, t->col_runs * sizeof(int)));
  std::copy(natural.begin(), natural.end(), t->col_natural);
  t->natural_total = 0;
  for (unsigned k = 0; k < t->col_runs; k++) t->natural_total += t->col_length[k] * natural[k];
  t->assigned_key = kNoKey;
}

// The assigned widths for a table width: the natural ones, unless they add
// up to more than it.
static long long KeyFor(const HTMLTable *t, int width) {
  return t->natural_total > 0 && t->natural_total > width ? width : kNaturalKey;
}

static void Assign(HTMLTable *t, long long key) {
  std::vector<long long> before(t->col_runs + 1, 0);
  for (unsigned k = 0; k < t->col_runs; k++) {
    const long long natural = t->col_natural[k];
    const long long assigned = key == kNaturalKey ? natural : key * natural / t->natural_total;
    before[k + 1] = before[k] + t->col_length[k] * assigned;
  }
  for (Cell *c = t->first; c != nullptr; c = c->next)
    c->assigned = static_cast<int>(std::clamp<long long>(before[c->col_to] - before[c->col_from], 0, INT_MAX));
  t->assigned_key = key;
}

static const Size *FindSize(const HTMLTable *t, long long key) {
  for (const Size &s : t->sizes)
    if (s.valid && s.key == key) return &s;
  return nullptr;
}

static void RememberSize(HTMLTable *t, long long key, int width, int height) {
  if (FindSize(t, key) != nullptr) return;
  t->sizes[t->next_size] = Size{key, width, height, true};
  t->next_size = (t->next_size + 1) % kSizes;
}

// ---------------------------------------------------------------------------
// The table box.

static TableBox *BoxOf(const HTMLBox *box) { return static_cast<TableBox *>(box->closure); }

static bool TableChildren(HTMLInfo *info, HTMLBox *box, const HTMLRect *area, HTMLBoxVisitFn visit,
                          void *closure) {
  const TableBox *tb = BoxOf(box);
  size_t k = 0;
  long long bottom = LLONG_MAX;
  if (area != nullptr) {
    const long long top = static_cast<long long>(area->y) - box->y;
    bottom = top + area->height;
    k = static_cast<size_t>(std::partition_point(tb->cells, tb->cells + tb->count,
                                                 [top](const Placed &p) { return p.reach <= top; }) -
                            tb->cells);
  }
  for (; k < tb->count && tb->cells[k].y < bottom; k++) {
    HTMLBox *b = tb->cells[k].flow;
    if (area != nullptr && !HTMLRectsMeet(HTMLRect{b->x, b->y, b->width, b->height}, *area)) continue;
    if (!visit(info, b, closure)) return false;
  }
  return true;
}

static void TableDraw(HTMLInfo *info, HTMLBox *box, const HTMLRect &area) {
  TableChildren(info, box, &area, HTMLBoxDrawVisit, const_cast<HTMLRect *>(&area));
}

static void TablePlaced(HTMLInfo *info, HTMLBox *box) {
  const TableBox *tb = BoxOf(box);
  for (size_t k = 0; k < tb->count; k++) {
    const Placed &p = tb->cells[k];
    p.flow->x = ClampInt(static_cast<long long>(box->x) + p.x);
    p.flow->y = ClampInt(static_cast<long long>(box->y) + p.y);
    HTMLBoxPlaced(info, p.flow);
  }
}

static void TableDestroy(HTMLInfo *info, HTMLBox *box) {
  TableBox *tb = BoxOf(box);
  for (size_t k = 0; k < tb->count; k++) HTMLBoxDestroy(info, tb->cells[k].flow);
  MemFree(tb->cells);
  tb->cells = nullptr;
  tb->count = 0;
}

static const HTMLBoxKind kTableKind = {
    .name = "table", .draw = TableDraw, .destroy = TableDestroy, .placed = TablePlaced,
    .add_child = nullptr, .get_width = nullptr, .children = TableChildren,
};

// What a table laid out before stands for in a pass that is thrown away.
static const HTMLBoxKind kStandInKind = {
    .name = "table", .draw = nullptr, .destroy = nullptr, .placed = nullptr,
    .add_child = nullptr, .get_width = nullptr, .children = nullptr,
};

// The end of a later pass: columns and rows from the cells' real sizes.
static HTMLBox *MakeBox(HTMLInfo *info, HTMLEnv *element, const HTMLTable *t) {
  const std::vector<long long> x = Starts(t->col_length, ColumnShares(t, false));
  const std::vector<long long> y = Starts(t->row_length, RowShares(t));
  auto *tb = HTMLNew<TableBox>(info);
  tb->cells = static_cast<Placed *>(MemAlloc(t->cells * sizeof(Placed)));
  CheckOrAbort(tb->cells != nullptr, "table: out of memory");
  long long reach = 0;
  for (Cell *c = t->first; c != nullptr; c = c->next) {
    CheckOrAbort(c->flow != nullptr, "table: a cell reached placement without its flow");
    Placed &p = tb->cells[tb->count++];
    p.flow = c->flow;
    p.x = ClampInt(x[c->col_from]);
    p.y = ClampInt(y[c->row_from]);
    reach = std::max(reach, static_cast<long long>(p.y) + std::max(c->flow->height, 0));
    p.reach = ClampInt(reach);
    c->flow = nullptr;
  }
  HTMLBox *box = HTMLBoxMake(info, element, &kTableKind, ClampInt(x.back()), ClampInt(y.back()), 0);
  box->closure = tb;
  return box;
}

// ---------------------------------------------------------------------------
// Handlers.

// The container's width, or the table's "width": pixels above 99, a
// percentage above 9.
static int TableWidth(HTMLInfo *info, HTMLEnv *element, const MLToken *token) {
  long long width = element->parent != nullptr ? HTMLElementWidth(info, element->parent) : 0;
  const char *value = MLGetAttribute(token, "width");
  if (value != nullptr && value[0] >= '0' && value[0] <= '9') {
    long long n = 0;
    const char *at = value;
    for (; *at >= '0' && *at <= '9'; at++) n = std::min<long long>(10 * n + (*at - '0'), kHTMLNumberLimit);
    if (*at == '%') {
      if (n > 9) width = width * n / 100;
    } else if (n > 99) {
      width = n;
    }
  }
  return static_cast<int>(std::clamp<long long>(width, 0, INT_MAX));
}

void HTMLTableBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  // An enclosing link does not reach into the table.
  element->alignment = 0;
  element->anchor = nullptr;
  auto *t = TableOf(element);
  if (t == nullptr) {
    t = HTMLNew<HTMLTable>(info);
    element->data = t;
  }
  t->width = TableWidth(info, element, token);
  if (!t->measured) {
    t->pass = Pass::Measure;
    t->discards = true;
    return;
  }
  t->discards = element->parent != nullptr && HTMLTableDiscards(info, element->parent);
  const long long key = KeyFor(t, t->width);
  const Size *known = t->discards ? FindSize(t, key) : nullptr;
  if (t->cells == 0 || known != nullptr) {
    // Nothing to lay out: the rows are left as they are.
    t->pass = Pass::StandIn;
    t->stand_in = known != nullptr ? static_cast<int>(known - t->sizes) : -1;
    element->pending = nullptr;
    return;
  }
  t->pass = Pass::Layout;
  if (key != t->assigned_key) Assign(t, key);
}

void HTMLTableEnd(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  HTMLTable *t = TableOf(element);
  switch (t->pass) {
    case Pass::Measure:
      if (t->cells > 0) Measure(info, t);
      t->measured = true;
      return;
    case Pass::Layout: {
      HTMLBox *box = MakeBox(info, element, t);
      RememberSize(t, t->assigned_key, box->width, box->height);
      HTMLBoxAdd(info, element->parent, box);
      return;
    }
    case Pass::StandIn:
      if (t->stand_in < 0) return;
      const Size &s = t->sizes[t->stand_in];
      HTMLBoxAdd(info, element->parent, HTMLBoxMake(info, element, &kStandInKind, s.width, s.height, 0));
      return;
  }
}

void HTMLRowBegin(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  HTMLTable *t = TableAround(info, element);
  if (t->pass == Pass::Measure && t->rows < INT_MAX) t->rows++;
}

static int Span(const MLToken *token, const char *name) {
  return std::max(1, HTMLGetNumber(token, name, 1));
}

void HTMLCellBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLTable *t = TableAround(info, element);
  if (t->pass == Pass::Measure) {
    CheckOrAbort(t->rows > 0, "Could not find row data (1).");
    auto *c = HTMLNew<Cell>(info);
    c->row = t->rows - 1;
    c->rowspan = Span(token, "rowspan");
    c->colspan = Span(token, "colspan");
    if (t->last != nullptr) {
      t->last->next = c;
    } else {
      t->first = c;
    }
    t->last = c;
    t->cells++;
    element->data = c;
    c->flow = HTMLFlowCreate(info, element, static_cast<int>(std::min<unsigned>(info->layout.table_cell_infinity, INT_MAX)));
    return;
  }
  auto *c = static_cast<Cell *>(element->data);
  CheckOrAbort(c != nullptr, "table: a cell element without its cell record");
  c->flow = HTMLFlowCreate(info, element, c->assigned);
}

static HTMLBox *CellFlow(const HTMLEnv *element) {
  const auto *c = static_cast<const Cell *>(element->data);
  CheckOrAbort(c != nullptr && c->flow != nullptr, "table: a cell element without its cell record or flow");
  return c->flow;
}

void HTMLCellEnd(HTMLInfo *info, HTMLEnv *element, MLToken *) { HTMLFlowFinish(info, CellFlow(element)); }

HTMLBox *HTMLCellBoxes(HTMLInfo *, HTMLEnv *element) { return CellFlow(element); }
