#include "html/module.h"

#include <cstdio>
#include <cstring>

#include "foundation/mempool.h"
#include "html/html.h"
#include "markup/ml.h"

static size_t Index(HTMLTagId id) { return static_cast<size_t>(id); }

// ---------------------------------------------------------------------------
// Items.

static void PrintItem(const HTMLInfo *info, HTMLItemKind kind, const MLToken *token) {
  if (!info->print_tags || kind == HTMLItemKind::Element) return;
  if (kind == HTMLItemKind::Text) {
    std::fwrite(token->text, 1, token->length, stdout);
    std::fputc('\n', stdout);
    return;
  }
  const char *name = MLGetTagName(token);
  std::printf(MLGetType(token) == ML_ENDTAG ? "End tag: %s\n" : "Begin tag: %s\n",
              name != nullptr ? name : "");
}

// The element an item goes to: the innermost for an element's own tags; for
// the rest the innermost that takes it.
static HTMLEnv *Target(HTMLInfo *info, HTMLItemKind kind, const HTMLEnv *child) {
  HTMLEnv *e = info->innermost;
  if (e == nullptr || kind == HTMLItemKind::Begin || kind == HTMLItemKind::End) return e;
  if (kind != HTMLItemKind::Element) return e->catchall;
  // Only lists, tables and rows refuse children, and one of them takes
  // every refused child: a walk no longer than the run of those elements.
  for (; e != nullptr; e = e->below) {
    if (e->tag->accept == nullptr || e->tag->accept(child)) return e;
  }
  return nullptr;
}

static void AddItem(HTMLInfo *info, HTMLItemKind kind, MLToken *token, HTMLEnv *child,
                    HTMLTagId tag) {
  PrintItem(info, kind, token);
  HTMLEnv *target = Target(info, kind, child);
  if (target == nullptr) return;
  auto *item = MPNew<HTMLItem>(info->pool);
  item->kind = kind;
  item->tag = tag;
  if (kind == HTMLItemKind::Element) {
    item->element = child;
    child->parent = target;
    child->element_item = item;
  } else {
    item->token = token;
  }
  if (target->last_item != nullptr) {
    target->last_item->next = item;
  } else {
    target->first_item = item;
  }
  target->last_item = item;
  if (target->pending == nullptr) target->pending = item;
}

// "<name>" or "</name>", made once per document and tag (tokens are never
// changed, so one serves every element that needs it).
static MLToken *MadeTag(HTMLInfo *info, HTMLTagId tag, bool end) {
  MLToken *&made = (end ? info->made_end_tags : info->made_begin_tags)[Index(tag)];
  if (made == nullptr) {
    char markup[32];
    std::snprintf(markup, sizeof markup, end ? "</%s>" : "<%s>", HTMLTagGet(tag)->name);
    made = MLCreateTag(info->lexer, markup);
  }
  return made;
}

// ---------------------------------------------------------------------------
// The element stack.

static void Push(HTMLInfo *info, HTMLEnv *env) {
  HTMLEnv *below = info->innermost;
  const size_t t = Index(env->tag->id);
  env->below = below;
  env->outer_same = info->open_by_tag[t];
  env->catchall = env->tag->accept == nullptr ? env : (below != nullptr ? below->catchall : nullptr);
  env->outer_block = below == nullptr                      ? nullptr
                     : HTMLTagIsPhrase(below->tag->id) ? below->outer_block
                                                       : below;
  env->depth = ++info->open_elements;
  info->open_by_tag[t] = env;
  info->open_count[t]++;
  info->innermost = env;
  if (info->root == nullptr) info->root = env;
}

// Pops the innermost element with token as its end tag (made when NULL) and
// attaches it to the element that takes it.
static void PopInnermost(HTMLInfo *info, MLToken *token) {
  HTMLEnv *env = info->innermost;
  const HTMLTagId id = env->tag->id;
  AddItem(info, HTMLItemKind::End, token != nullptr ? token : MadeTag(info, id, true), nullptr, id);
  const size_t t = Index(id);
  info->open_by_tag[t] = env->outer_same;
  info->open_count[t]--;
  info->innermost = env->below;
  info->open_elements--;
  env->below = env->outer_same = env->catchall = env->outer_block = nullptr;
  // The title is known as soon as its element ends, so the window can show
  // it while the rest of the page arrives.
  if (id == HTMLTagId::Title) info->title = HTMLElementText(info, env, nullptr);
  AddItem(info, HTMLItemKind::Element, nullptr, env, id);
}

HTMLEnv *HTMLOpenElement(HTMLInfo *info, HTMLTagId id, MLToken *token) {
  const HTMLTag *tag = HTMLTagGet(id);
  // Once the root has closed nothing opens again.
  if (info->innermost == nullptr && info->root != nullptr) return nullptr;
  if (token == nullptr) token = MadeTag(info, id, false);
  int check = kHTMLCheckGoOn;
  if (info->innermost != nullptr && tag->begin_check != nullptr)
    check = tag->begin_check(info, info->innermost, token);
  if (check == kHTMLCheckIgnore) return nullptr;
  if ((tag->flags & TF_EMPTY) && check != kHTMLCheckElement) {
    AddItem(info, HTMLItemKind::Lone, token, nullptr, id);
    return nullptr;
  }
  const bool raw = (tag->flags & (TF_RAW_TEXT | TF_RAW_ENTITIES)) != 0;
  if (info->open_elements >= kHTMLMaxDepth && !raw) {
    info->dropped[Index(id)]++;
    return nullptr;
  }
  auto *env = MPNew<HTMLEnv>(info->pool);
  env->tag = tag;
  env->style = info->default_style;
  Push(info, env);
  AddItem(info, HTMLItemKind::Begin, token, nullptr, id);
  return env;
}

static void Defer(HTMLInfo *info, HTMLTagId tag, MLToken *token) {
  HTMLDeferredEnd *d = info->spare_deferred;
  if (d != nullptr) {
    info->spare_deferred = d->next;
  } else {
    d = MPNew<HTMLDeferredEnd>(info->pool);
  }
  *d = HTMLDeferredEnd{tag, token, nullptr};
  if (info->deferred_last != nullptr) {
    info->deferred_last->next = d;
  } else {
    info->deferred_first = d;
  }
  info->deferred_last = d;
}

// One close for tag; true when an element was popped, after which one
// deferred end tag gets its turn.
static bool CloseOnce(HTMLInfo *info, const HTMLTag *tag, MLToken *token) {
  HTMLEnv *target = info->open_by_tag[Index(tag->id)];
  if (target == nullptr) return false;
  if (!(tag->flags & TF_CLOSE_NESTED)) {
    if (info->innermost != target) {
      Defer(info, tag->id, token);
      return false;
    }
  } else {
    if (tag->end_check != nullptr && tag->end_check(info, info->innermost, token) == 0) return false;
    while (info->innermost != target) PopInnermost(info, nullptr);
  }
  PopInnermost(info, token);
  return true;
}

void HTMLCloseElement(HTMLInfo *info, HTMLTagId id, MLToken *token) {
  const HTMLTag *tag = HTMLTagGet(id);
  if (token == nullptr) token = MadeTag(info, id, true);
  while (CloseOnce(info, tag, token)) {
    HTMLDeferredEnd *d = info->deferred_first;
    if (d == nullptr) break;
    info->deferred_first = d->next;
    if (info->deferred_first == nullptr) info->deferred_last = nullptr;
    tag = HTMLTagGet(d->tag);
    token = d->token;
    d->next = info->spare_deferred;
    info->spare_deferred = d;
  }
}

HTMLEnv *HTMLFindOpen(HTMLInfo *info, HTMLTagId tag) { return info->open_by_tag[Index(tag)]; }

HTMLEnv *HTMLFindOpenAny(HTMLInfo *info, const HTMLTagId *tags, size_t count) {
  HTMLEnv *best = nullptr;
  for (size_t i = 0; i < count; i++) {
    HTMLEnv *e = info->open_by_tag[Index(tags[i])];
    if (e != nullptr && (best == nullptr || e->depth > best->depth)) best = e;
  }
  return best;
}

void HTMLCloseAbove(HTMLInfo *info, HTMLEnv *element) {
  while (info->innermost != nullptr && info->innermost != element) PopInnermost(info, nullptr);
}

int HTMLOpenCount(const HTMLInfo *info, HTMLTagId tag) { return info->open_count[Index(tag)]; }

HTMLEnv *HTMLInnermostBlock(HTMLInfo *info) {
  HTMLEnv *e = info->innermost;
  if (e != nullptr && HTMLTagIsPhrase(e->tag->id)) e = e->outer_block;
  return e;
}

// ---------------------------------------------------------------------------
// Token dispatch.

static void EndOfDocument(HTMLInfo *info) {
  while (info->innermost != nullptr && info->innermost != info->root) PopInnermost(info, nullptr);
  if (info->innermost != nullptr) PopInnermost(info, nullptr);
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
    AddItem(info, HTMLItemKind::Text, token, nullptr, HTMLTagId::Count);
    return;
  }
  const char *name = MLGetTagName(token);
  const HTMLTag *tag = name != nullptr ? HTMLTagFind(name, std::strlen(name)) : nullptr;
  HTMLEnv *innermost = info->innermost;
  if (tag != nullptr && innermost != nullptr && (innermost->tag->flags & TF_TEXT_CONTENT) &&
      HTMLTagIsPhrase(tag->id)) {
    AddItem(info, HTMLItemKind::Text, token, nullptr, HTMLTagId::Count);
    return;
  }
  if (tag == nullptr) {
    if (info->print_tags) std::printf("Unknown tag: %s\n", name != nullptr ? name : "");
    return;
  }
  if (type == ML_ENDTAG) {
    int &dropped = info->dropped[Index(tag->id)];
    if (dropped > 0) {
      dropped--;
    } else {
      HTMLCloseElement(info, tag->id, token);
    }
    return;
  }
  if (HTMLOpenElement(info, tag->id, token) != nullptr &&
      (tag->flags & (TF_RAW_TEXT | TF_RAW_ENTITIES)) != 0)
    MLSetRawText(info->lexer, tag->name, (tag->flags & TF_RAW_ENTITIES) != 0);
}

// ---------------------------------------------------------------------------
// Layout.

static void EnterPath(HTMLInfo *info, HTMLEnv *e) {
  const size_t t = Index(e->tag->id);
  e->outer_on_path = info->path_by_tag[t];
  info->path_by_tag[t] = e;
  e->path_depth = ++info->path_depth;
}

static void LeavePath(HTMLInfo *info, HTMLEnv *e) {
  info->path_by_tag[Index(e->tag->id)] = e->outer_on_path;
  e->outer_on_path = nullptr;
  e->path_depth = 0;
  info->path_depth--;
}

HTMLEnv *HTMLFindEnclosing(HTMLInfo *info, HTMLEnv *element, HTMLTagId tag) {
  if (element->path_depth > 0) {
    HTMLEnv *e = info->path_by_tag[Index(tag)];
    while (e != nullptr && e->path_depth > element->path_depth) e = e->outer_on_path;
    return e;
  }
  for (HTMLEnv *e = element; e != nullptr; e = e->parent)
    if (e->tag->id == tag) return e;
  return nullptr;
}

HTMLEnv *HTMLFindAddBox(HTMLEnv *element) {
  for (HTMLEnv *e = element; e != nullptr; e = e->parent) {
    if (e->add_box_element != nullptr) return e->add_box_element;
    if (e->tag->add_box != nullptr || e->parent == nullptr) return e;
  }
  return nullptr;
}

HTMLEnv *HTMLFindWidth(HTMLEnv *element) {
  for (HTMLEnv *e = element; e != nullptr; e = e->parent) {
    if (e->width_element != nullptr) return e->width_element;
    if (e->tag->width != nullptr || e->parent == nullptr) return e;
  }
  return nullptr;
}

const char *HTMLElementText(HTMLInfo *info, const HTMLEnv *element, size_t *length) {
  size_t total = 0;
  for (const HTMLItem *it = element->first_item; it != nullptr; it = it->next)
    if (it->kind == HTMLItemKind::Text || it->kind == HTMLItemKind::Lone) total += it->token->length;
  auto *text = static_cast<char *>(MPGet(info->pool, total + 1));
  char *at = text;
  for (const HTMLItem *it = element->first_item; it != nullptr; it = it->next) {
    if (it->kind != HTMLItemKind::Text && it->kind != HTMLItemKind::Lone) continue;
    std::memcpy(at, it->token->text, it->token->length);
    at += it->token->length;
  }
  *at = '\0';
  if (length != nullptr) *length = total;
  return text;
}

void HTMLWalkTree(HTMLEnv *top, HTMLVisitFn visit, void *closure) {
  HTMLEnv *env = top;
  int depth = 0;
  visit(closure, top, nullptr, 0);
  HTMLItem *it = top->first_item;
  for (;;) {
    if (it == nullptr) {
      if (env == top) return;
      it = env->element_item->next;
      env = env->parent;
      depth--;
    } else if (it->kind == HTMLItemKind::Element) {
      env = it->element;
      visit(closure, env, nullptr, ++depth);
      it = env->first_item;
    } else {
      visit(closure, env, it, depth);
      it = it->next;
    }
  }
}

// The paragraph break of a TF_BREAK element in its parent's flow; boxes come
// with the flows.
static void ParagraphBreak(HTMLInfo *, HTMLEnv *) {}

// What an element inherits when layout reaches it.
static void Start(HTMLInfo *info, HTMLEnv *parent, HTMLEnv *child) {
  child->alignment = parent->alignment;
  child->anchor = parent->anchor;
  child->style = parent->style;
  child->add_box_element = child->tag->add_box != nullptr ? child : parent->add_box_element;
  child->width_element = child->tag->width != nullptr ? child : parent->width_element;
  if (child->tag->flags & TF_BREAK) ParagraphBreak(info, parent);
  child->started = true;
}

// For the second pass of a TF_TWO_PASS element: every item of it and of its
// descendants is pending again and the descendants start afresh. The element
// itself stays started: it is being laid out, and a delay in its second pass
// must not give it a second leading break when layout comes back to it.
static void ResetVisit(void *closure, HTMLEnv *element, HTMLItem *item, int) {
  if (item != nullptr) return;
  element->pending = element->first_item;
  if (element != closure) element->started = false;
}

static void Handle(HTMLInfo *info, HTMLEnv *e, HTMLItem *item) {
  switch (item->kind) {
    case HTMLItemKind::Text:
      if (e->tag->text != nullptr) e->tag->text(info, e, item->token);
      break;
    case HTMLItemKind::Lone: {
      const HTMLTag *own = HTMLTagGet(item->tag);
      CheckOrAbort(own->begin != nullptr, "No tag handler for lone tag!");
      own->begin(info, e, item->token);
      break;
    }
    case HTMLItemKind::Begin:
      if (e->tag->begin != nullptr) e->tag->begin(info, e, item->token);
      break;
    case HTMLItemKind::End:
      if (e->tag->end != nullptr) e->tag->end(info, e, item->token);
      break;
    case HTMLItemKind::Element:
      break;
  }
}

HTMLProcessResult HTMLProcess(HTMLInfo *info) {
  CheckOrAbort(info->delay_count == 0, "yikes");
  HTMLEnv *root = info->root;
  if (root == nullptr) return HTMLProcessResult::Finished;
  info->processing = true;
  HTMLProcessResult result = HTMLProcessResult::Finished;
  // An explicit walk, whatever the depth: descending into a child leaves its
  // item at the head of the parent's pending items until the child is done.
  HTMLEnv *e = root;
  EnterPath(info, e);
  for (;;) {
    HTMLItem *item = e->pending;
    if (item == nullptr) {
      if ((e->tag->flags & TF_TWO_PASS) && e->pass == 0) {
        e->pass = 1;
        HTMLWalkTree(e, ResetVisit, e);
        continue;
      }
      LeavePath(info, e);
      if (e == root) break;
      HTMLEnv *parent = e->parent;
      CheckOrAbort(parent->pending == e->element_item, "layout lost its place");
      if (e->tag->flags & TF_BREAK) ParagraphBreak(info, parent);
      parent->pending = e->element_item->next;
      e = parent;
      continue;
    }
    if (item->kind == HTMLItemKind::Element) {
      HTMLEnv *child = item->element;
      if (!child->started) Start(info, e, child);
      e = child;
      EnterPath(info, e);
      continue;
    }
    e->pending = item->next;
    Handle(info, e, item);
    if (info->delay_count > 0) {
      result = HTMLProcessResult::Delayed;
      break;
    }
  }
  if (result == HTMLProcessResult::Delayed) {
    for (HTMLEnv *p = e; p != nullptr && p->path_depth > 0; p = p->parent) LeavePath(info, p);
  }
  info->processing = false;
  return result;
}
