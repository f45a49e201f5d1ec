#include "html/module.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "foundation/mempool.h"
#include "html/html.h"
#include "html/layout.h"
#include "markup/ml.h"

static size_t Index(HTMLTagId id) { return static_cast<size_t>(id); }

static_assert(sizeof(HTMLEnv) <= 72, "an element stays within nine words");

// Where a text item's bytes start.
static constexpr size_t kTextOffset = offsetof(HTMLItem, element);

// One open element on the stack. Frames are kept apart from the elements, and
// reused, so that what only building needs costs nothing per element of a
// finished tree.
struct HTMLOpenFrame {
  HTMLEnv *env;
  HTMLOpenFrame *below;
  HTMLOpenFrame *outer_same;   // the next open element of the same tag
  HTMLOpenFrame *catchall;     // the innermost at or below this one that takes text
  HTMLOpenFrame *outer_block;  // the innermost below this one that is not phrase markup
  HTMLItem *last_item;         // items are only ever added to open elements
  int depth;                   // 1 for the root
};

// One level of layout's path from the root to the element being laid out.
struct HTMLPathFrame {
  HTMLEnv *env;
  HTMLEnv *holder;   // the nearest element at or above holding boxes
  short outer_same;  // the next level up with the same tag, 0 for none
};

static constexpr int kPathLevels = kHTMLMaxTreeDepth + 2;

// ---------------------------------------------------------------------------
// Items.

static void PrintTag(const HTMLInfo *info, const MLToken *token) {
  if (!info->print_tags) return;
  const char *name = MLGetTagName(token);
  std::printf(MLGetType(token) == ML_ENDTAG ? "End tag: %s\n" : "Begin tag: %s\n",
              name != nullptr ? name : "");
}

// The open element an item goes to: the innermost that takes it.
static HTMLOpenFrame *Target(HTMLInfo *info, HTMLItemKind kind, const HTMLEnv *child) {
  HTMLOpenFrame *f = info->tree.top;
  if (f == nullptr || kind != HTMLItemKind::Element) return f != nullptr ? f->catchall : nullptr;
  // Only lists, tables and rows refuse children, and one of them takes
  // every refused child: a walk no longer than the run of those elements.
  for (; f != nullptr; f = f->below) {
    if (f->env->tag->accept == nullptr || f->env->tag->accept(child)) return f;
  }
  return nullptr;
}

static void Append(HTMLOpenFrame *target, HTMLItem *item) {
  HTMLEnv *env = target->env;
  if (target->last_item != nullptr) {
    target->last_item->next = item;
  } else {
    env->first_item = item;
  }
  target->last_item = item;
  if (env->pending == nullptr) env->pending = item;
}

// Text is copied into the item; runs longer than an item's length field
// become several items.
static void AddText(HTMLInfo *info, const char *text, size_t length) {
  if (info->print_tags) {
    std::fwrite(text, 1, length, stdout);
    std::fputc('\n', stdout);
  }
  HTMLOpenFrame *target = Target(info, HTMLItemKind::Text, nullptr);
  if (target == nullptr) return;
  do {
    const size_t n = std::min<size_t>(length, UINT_MAX - sizeof(HTMLItem) - 8);
    static_assert(kTextOffset + 8 == sizeof(HTMLItem), "the pointer is the item's last member");
    // At least the record: the bytes and their NUL take the pointer's place.
    auto *item = static_cast<HTMLItem *>(HTMLAlloc(info, std::max(kTextOffset + n + 1, sizeof(HTMLItem))));
    std::memcpy(reinterpret_cast<char *>(item) + kTextOffset, text, n);
    item->kind = HTMLItemKind::Text;
    item->tag = HTMLTagId::Count;
    item->length = static_cast<unsigned>(n);
    Append(target, item);
    text += n;
    length -= n;
  } while (length > 0);
}

static void AddItem(HTMLInfo *info, HTMLItemKind kind, MLToken *token, HTMLEnv *child,
                    HTMLTagId tag) {
  if (kind == HTMLItemKind::Lone) PrintTag(info, token);
  HTMLOpenFrame *target = Target(info, kind, child);
  if (target == nullptr) return;
  auto *item = HTMLNew<HTMLItem>(info);
  item->kind = kind;
  item->tag = tag;
  if (kind == HTMLItemKind::Element) {
    item->element = child;
    child->parent = target->env;
  } else {
    item->token = token;
  }
  Append(target, item);
}

// "<name>" or "</name>", made once per document and tag (tokens are never
// changed, so one serves every element that needs it).
static MLToken *MadeTag(HTMLInfo *info, HTMLTagId tag, bool end) {
  MLToken *&made = (end ? info->tree.made_end_tags : info->tree.made_begin_tags)[Index(tag)];
  if (made == nullptr) {
    char markup[32];
    std::snprintf(markup, sizeof markup, end ? "</%s>" : "<%s>", HTMLTagGet(tag)->name);
    made = MLCreateTag(info->tree.lexer, markup);
  }
  return made;
}

// ---------------------------------------------------------------------------
// The element stack.

static void Push(HTMLInfo *info, HTMLEnv *env) {
  HTMLOpenFrame *f = info->tree.spare_frames;
  if (f != nullptr) {
    info->tree.spare_frames = f->below;
  } else {
    f = MPNew<HTMLOpenFrame>(info->pool);
  }
  HTMLOpenFrame *below = info->tree.top;
  const size_t t = Index(env->tag->id);
  f->env = env;
  f->below = below;
  f->outer_same = info->tree.open_by_tag[t];
  f->catchall = env->tag->accept == nullptr ? f : (below != nullptr ? below->catchall : nullptr);
  f->outer_block = below == nullptr                        ? nullptr
                   : HTMLTagIsPhrase(below->env->tag->id) ? below->outer_block
                                                          : below;
  f->last_item = nullptr;
  f->depth = ++info->tree.open_elements;
  info->tree.open_by_tag[t] = f;
  info->tree.open_count[t]++;
  info->tree.top = f;
  if (info->root == nullptr) info->root = env;
}

// Pops the innermost element with token as its end tag (made when NULL) and
// attaches it to the element that takes it.
static void PopInnermost(HTMLInfo *info, MLToken *token) {
  HTMLOpenFrame *f = info->tree.top;
  HTMLEnv *env = f->env;
  const HTMLTagId id = env->tag->id;
  env->end_token = token != nullptr ? token : MadeTag(info, id, true);
  PrintTag(info, env->end_token);
  const size_t t = Index(id);
  info->tree.open_by_tag[t] = f->outer_same;
  info->tree.open_count[t]--;
  info->tree.top = f->below;
  info->tree.open_elements--;
  f->below = info->tree.spare_frames;
  info->tree.spare_frames = f;
  // The title is known as soon as its element ends, so the window can show
  // it while the rest of the page arrives.
  if (id == HTMLTagId::Title) info->title = HTMLElementText(info, env, nullptr);
  AddItem(info, HTMLItemKind::Element, nullptr, env, id);
}

HTMLEnv *HTMLOpenElement(HTMLInfo *info, HTMLTagId id, MLToken *token) {
  const HTMLTag *tag = HTMLTagGet(id);
  // Once the root has closed nothing opens again.
  if (info->tree.top == nullptr && info->root != nullptr) return nullptr;
  if (token == nullptr) token = MadeTag(info, id, false);
  int check = kHTMLCheckGoOn;
  if (info->tree.top != nullptr && tag->begin_check != nullptr)
    check = tag->begin_check(info, info->tree.top->env, token);
  if (check == kHTMLCheckIgnore) return nullptr;
  if ((tag->flags & TF_EMPTY) && check != kHTMLCheckElement) {
    AddItem(info, HTMLItemKind::Lone, token, nullptr, id);
    return nullptr;
  }
  const bool raw = (tag->flags & (TF_RAW_TEXT | TF_RAW_ENTITIES)) != 0;
  if (info->tree.open_elements >= kHTMLMaxDepth && !raw) {
    info->tree.dropped[Index(id)]++;
    return nullptr;
  }
  auto *env = HTMLNew<HTMLEnv>(info);
  env->tag = tag;
  env->begin_token = token;
  env->style = info->layout.default_style;
  PrintTag(info, token);
  Push(info, env);
  return env;
}

static void Defer(HTMLInfo *info, HTMLTagId tag, MLToken *token) {
  HTMLDeferredEnd *d = info->tree.spare_deferred;
  if (d != nullptr) {
    info->tree.spare_deferred = d->next;
  } else {
    d = MPNew<HTMLDeferredEnd>(info->pool);
  }
  *d = HTMLDeferredEnd{tag, token, nullptr};
  if (info->tree.deferred_last != nullptr) {
    info->tree.deferred_last->next = d;
  } else {
    info->tree.deferred_first = d;
  }
  info->tree.deferred_last = d;
}

// One close for tag; true when an element was popped, after which one
// deferred end tag gets its turn.
static bool CloseOnce(HTMLInfo *info, const HTMLTag *tag, MLToken *token) {
  HTMLOpenFrame *target = info->tree.open_by_tag[Index(tag->id)];
  if (target == nullptr) return false;
  if (!(tag->flags & TF_CLOSE_NESTED)) {
    if (info->tree.top != target) {
      Defer(info, tag->id, token);
      return false;
    }
  } else {
    if (tag->end_check != nullptr && tag->end_check(info, info->tree.top->env, token) == 0) return false;
    while (info->tree.top != target) PopInnermost(info, nullptr);
  }
  PopInnermost(info, token);
  return true;
}

void HTMLCloseElement(HTMLInfo *info, HTMLTagId id, MLToken *token) {
  const HTMLTag *tag = HTMLTagGet(id);
  if (token == nullptr) token = MadeTag(info, id, true);
  while (CloseOnce(info, tag, token)) {
    HTMLDeferredEnd *d = info->tree.deferred_first;
    if (d == nullptr) break;
    info->tree.deferred_first = d->next;
    if (info->tree.deferred_first == nullptr) info->tree.deferred_last = nullptr;
    tag = HTMLTagGet(d->tag);
    token = d->token;
    d->next = info->tree.spare_deferred;
    info->tree.spare_deferred = d;
  }
}

static HTMLEnv *EnvOf(const HTMLOpenFrame *f) { return f != nullptr ? f->env : nullptr; }

HTMLEnv *HTMLInnermost(const HTMLInfo *info) { return EnvOf(info->tree.top); }

HTMLEnv *HTMLFindOpenAny(const HTMLInfo *info, const HTMLTagId *tags, size_t count) {
  const HTMLOpenFrame *best = nullptr;
  for (size_t i = 0; i < count; i++) {
    const HTMLOpenFrame *f = info->tree.open_by_tag[Index(tags[i])];
    if (f != nullptr && (best == nullptr || f->depth > best->depth)) best = f;
  }
  return EnvOf(best);
}

HTMLEnv *HTMLInnermostBlock(const HTMLInfo *info) {
  const HTMLOpenFrame *f = info->tree.top;
  if (f != nullptr && HTMLTagIsPhrase(f->env->tag->id)) f = f->outer_block;
  return EnvOf(f);
}

int HTMLOpenCount(const HTMLInfo *info, HTMLTagId tag) { return info->tree.open_count[Index(tag)]; }

void HTMLCloseAbove(HTMLInfo *info, HTMLEnv *element) {
  while (info->tree.top != nullptr && info->tree.top->env != element) PopInnermost(info, nullptr);
}

// ---------------------------------------------------------------------------
// Token dispatch.

static void EndOfDocument(HTMLInfo *info) {
  while (info->tree.top != nullptr && info->tree.top->env != info->root) PopInnermost(info, nullptr);
  if (info->tree.top != nullptr) PopInnermost(info, nullptr);
  HTMLLayout(info);
}

void HTMLDispatchToken(void *closure, MLToken *token) {
  auto *info = static_cast<HTMLInfo *>(closure);
  const MLTokenType type = MLGetType(token);
  if (type == ML_EOF) {
    EndOfDocument(info);
    return;
  }
  if (type == ML_TEXT) {
    AddText(info, token->text, token->length);
    return;
  }
  const char *name = MLGetTagName(token);
  const HTMLTag *tag = name != nullptr ? HTMLTagFind(name, std::strlen(name)) : nullptr;
  if (tag != nullptr && info->tree.top != nullptr && (info->tree.top->env->tag->flags & TF_TEXT_CONTENT) &&
      HTMLTagIsPhrase(tag->id)) {
    AddText(info, token->text, token->length);
    return;
  }
  if (tag == nullptr) {
    if (info->print_tags) std::printf("Unknown tag: %s\n", name != nullptr ? name : "");
    return;
  }
  if (type == ML_ENDTAG) {
    int &dropped = info->tree.dropped[Index(tag->id)];
    if (dropped > 0) {
      dropped--;
    } else {
      HTMLCloseElement(info, tag->id, token);
    }
    return;
  }
  if (HTMLOpenElement(info, tag->id, token) != nullptr &&
      (tag->flags & (TF_RAW_TEXT | TF_RAW_ENTITIES)) != 0)
    MLSetRawText(info->tree.lexer, tag->name, (tag->flags & TF_RAW_ENTITIES) != 0);
}

// ---------------------------------------------------------------------------
// The tree.

const char *HTMLItemBytes(const HTMLItem *item) {
  if (item->kind == HTMLItemKind::Text) return reinterpret_cast<const char *>(item) + kTextOffset;
  return item->token->text;
}

size_t HTMLItemLength(const HTMLItem *item) {
  return item->kind == HTMLItemKind::Text ? item->length : item->token->length;
}

const char *HTMLElementText(HTMLInfo *info, const HTMLEnv *element, size_t *length) {
  size_t total = 0;
  for (const HTMLItem *it = element->first_item; it != nullptr; it = it->next)
    if (it->kind != HTMLItemKind::Element) total += HTMLItemLength(it);
  auto *text = static_cast<char *>(MPGet(info->pool, total + 1));
  char *at = text;
  for (const HTMLItem *it = element->first_item; it != nullptr; it = it->next) {
    if (it->kind == HTMLItemKind::Element) continue;
    std::memcpy(at, HTMLItemBytes(it), HTMLItemLength(it));
    at += HTMLItemLength(it);
  }
  *at = '\0';
  if (length != nullptr) *length = total;
  return text;
}

void HTMLWalkTree(HTMLEnv *top, HTMLVisitFn visit, void *closure) {
  HTMLItem *resume[kHTMLMaxTreeDepth + 1];  // per level, the parent's item to go on with
  HTMLEnv *env = top;
  int depth = 0;
  visit(closure, HTMLVisit::Enter, top, nullptr, 0);
  HTMLItem *it = top->first_item;
  for (;;) {
    if (it == nullptr) {
      visit(closure, HTMLVisit::Leave, env, nullptr, depth);
      if (depth == 0) return;
      it = resume[--depth];
      env = env->parent;
    } else if (it->kind == HTMLItemKind::Element) {
      CheckOrAbort(depth < kHTMLMaxTreeDepth, "element tree deeper than its stack");
      resume[depth++] = it->next;
      env = it->element;
      visit(closure, HTMLVisit::Enter, env, nullptr, depth);
      it = env->first_item;
    } else {
      visit(closure, HTMLVisit::Item, env, it, depth);
      it = it->next;
    }
  }
}

// ---------------------------------------------------------------------------
// Layout.

static void EnterPath(HTMLInfo *info, HTMLEnv *e) {
  const int level = ++info->layout.path_depth;
  CheckOrAbort(level < kPathLevels, "layout path deeper than the tree");
  HTMLPathFrame &f = info->layout.path[level];
  const size_t t = Index(e->tag->id);
  f.env = e;
  const HTMLPathFrame *up = level > 1 ? &info->layout.path[level - 1] : nullptr;
  f.holder = e->tag->boxes != nullptr || up == nullptr ? e : up->holder;
  f.outer_same = info->layout.path_by_tag[t];
  info->layout.path_by_tag[t] = static_cast<short>(level);
  e->path_depth = static_cast<short>(level);
}

static void LeavePath(HTMLInfo *info, HTMLEnv *e) {
  info->layout.path_by_tag[Index(e->tag->id)] = info->layout.path[e->path_depth].outer_same;
  e->path_depth = 0;
  info->layout.path_depth--;
}

HTMLEnv *HTMLFindEnclosing(const HTMLInfo *info, HTMLEnv *element, HTMLTagId tag) {
  if (element->path_depth > 0) {
    int level = info->layout.path_by_tag[Index(tag)];
    while (level > element->path_depth) level = info->layout.path[level].outer_same;
    return level > 0 ? info->layout.path[level].env : nullptr;
  }
  for (HTMLEnv *e = element; e != nullptr; e = e->parent)
    if (e->tag->id == tag) return e;
  return nullptr;
}

HTMLEnv *HTMLFindHolder(const HTMLInfo *info, HTMLEnv *element) {
  if (element->path_depth > 0) return info->layout.path[element->path_depth].holder;
  HTMLEnv *e = element;
  while (e->tag->boxes == nullptr && e->parent != nullptr) e = e->parent;
  return e;
}

// The break of a TF_BREAK element in its parent's flow: a paragraph break,
// but only a line break for a list nested in a list item.
static void ParagraphBreak(HTMLInfo *info, HTMLEnv *parent, const HTMLEnv *child) {
  if (HTMLTagIsList(child->tag->id) && HTMLTagIsListItem(parent->tag->id)) {
    HTMLLineBreak(info, parent);
  } else {
    HTMLParagraphBreak(info, parent);
  }
}

// What an element inherits when layout reaches it.
static void Start(HTMLInfo *info, HTMLEnv *parent, HTMLEnv *child) {
  child->alignment = parent->alignment;
  child->anchor = parent->anchor;
  child->style = parent->style;
  if (child->tag->flags & TF_BREAK) ParagraphBreak(info, parent, child);
  child->started = true;
}

// For the second pass of a TF_TWO_PASS element: it and its descendants are
// laid out again from their begin tags, and the descendants start afresh.
// The element itself stays started: it is being laid out, and a delay in
// its second pass must not give it a second leading break when layout comes
// back to it.
static void ResetVisit(void *closure, HTMLVisit visit, HTMLEnv *element, HTMLItem *, int) {
  if (visit != HTMLVisit::Enter) return;
  element->phase = HTMLPhase::Begin;
  element->pending = element->first_item;
  if (element != closure) element->started = false;
}

static void Handle(HTMLInfo *info, HTMLEnv *e, HTMLItem *item) {
  if (item->kind == HTMLItemKind::Text) {
    MLToken token{HTMLItemBytes(item), nullptr, item->length, ML_TEXT};
    if (e->tag->text != nullptr) e->tag->text(info, e, &token);
  } else {
    const HTMLTag *own = HTMLTagGet(item->tag);
    CheckOrAbort(own->begin != nullptr, "No tag handler for lone tag!");
    own->begin(info, e, item->token);
  }
}

// How long one call of HTMLProcess may hold the event loop, and how many
// steps it takes between looks at the clock.
constexpr auto kLayoutSlice = std::chrono::milliseconds(6);
constexpr unsigned kStepsPerClockCheck = 256;

constexpr size_t kPreLinesPerStep = 4096;

// Whether item, text of e, is laid out as preformatted lines and is long
// enough to be worth laying out in parts.
static bool LongPreformatted(const HTMLInfo *info, const HTMLEnv *e, const HTMLItem *item) {
  if (item->length < kPreLinesPerStep) return false;
  const HTMLTagFn text = e->tag->text;
  return text == HTMLTextPre || (text == HTMLTextWords && info->layout.preformatted);
}

HTMLProcessResult HTMLProcess(HTMLInfo *info) {
  CheckOrAbort(info->delay_count == 0, "HTMLProcess: parsing went on while layout waits for a delay");
  HTMLEnv *root = info->root;
  if (root == nullptr) return HTMLProcessResult::Finished;
  if (info->layout.path == nullptr)
    info->layout.path = static_cast<HTMLPathFrame *>(MPCGet(info->pool, kPathLevels * sizeof(HTMLPathFrame)));
  info->processing = true;
  // An explicit walk, whatever the depth: a child being laid out keeps its
  // item at the head of its parent's pending items until it is done.
  HTMLEnv *e = root;
  EnterPath(info, e);
  // Only a document in a view slices its layout: one laid out without a
  // window (tests, dumps) is laid out whole in the call.
  const bool sliced = info->gui != nullptr;
  const auto deadline = std::chrono::steady_clock::now() + kLayoutSlice;
  unsigned steps = 0;
  bool yielded = false;
  for (;;) {
    switch (e->phase) {
      case HTMLPhase::Begin:
        e->phase = HTMLPhase::Content;
        if (e->tag->begin != nullptr) e->tag->begin(info, e, e->begin_token);
        break;
      case HTMLPhase::Content: {
        HTMLItem *item = e->pending;
        if (item == nullptr) {
          e->phase = HTMLPhase::End;
          continue;
        }
        if (item->kind == HTMLItemKind::Element) {
          HTMLEnv *child = item->element;
          if (!child->started) Start(info, e, child);
          e = child;
          EnterPath(info, e);
          continue;
        }
        if (sliced && item->kind == HTMLItemKind::Text && LongPreformatted(info, e, item)) {
          // Long preformatted text goes in parts of lines, each a step of
          // its own, so that a slice can end inside it.
          MLToken token{HTMLItemBytes(item), nullptr, item->length, ML_TEXT};
          info->layout.pre_resume = HTMLTextPrePart(info, e, &token, info->layout.pre_resume, kPreLinesPerStep);
          if (info->layout.pre_resume != SIZE_MAX) {
            if (std::chrono::steady_clock::now() >= deadline) {
              yielded = true;
              break;
            }
            continue;
          }
          info->layout.pre_resume = 0;
          e->pending = item->next;
          break;
        }
        e->pending = item->next;
        Handle(info, e, item);
        break;
      }
      case HTMLPhase::End:
        e->phase = HTMLPhase::Done;
        if (e->tag->end != nullptr && e->end_token != nullptr) e->tag->end(info, e, e->end_token);
        break;
      case HTMLPhase::Done: {
        if ((e->tag->flags & TF_TWO_PASS) && e->pass == 0) {
          e->pass = 1;
          HTMLWalkTree(e, ResetVisit, e);
          continue;
        }
        LeavePath(info, e);
        if (e == root) {
          info->processing = false;
          return HTMLProcessResult::Finished;
        }
        HTMLEnv *parent = e->parent;
        CheckOrAbort(parent->pending != nullptr && parent->pending->element == e,
                     "layout lost its place");
        if (e->tag->flags & TF_BREAK) ParagraphBreak(info, parent, e);
        parent->pending = parent->pending->next;
        e = parent;
        continue;
      }
    }
    if (yielded || info->delay_count > 0) break;
    if (sliced && ++steps % kStepsPerClockCheck == 0 && std::chrono::steady_clock::now() >= deadline) {
      yielded = true;
      break;
    }
  }
  // Delayed or yielded: layout comes back from the root and finds its place
  // again by the pending items, which costs the depth of the tree, not what
  // has been laid out.
  for (HTMLEnv *p = e; p != nullptr && p->path_depth > 0; p = p->parent) LeavePath(info, p);
  info->processing = false;
  return yielded ? HTMLProcessResult::Yielded : HTMLProcessResult::Delayed;
}
