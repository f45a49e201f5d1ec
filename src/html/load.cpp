#include "html/load.h"

#include <X11/Xlib.h>
#include <strings.h>

#include <cstring>
#include <string_view>

#include "browser/stack.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/url.h"
#include "html/frame.h"
#include "html/html.h"
#include "html/layout.h"
#include "html/module.h"
#include "markup/ml.h"
#include "pipeline/request.h"
#include "pipeline/timeout.h"
#include "view/gui.h"
#include "view/render.h"

static HTMLInfo *Info(void *p) { return static_cast<HTMLInfo *>(p); }

// ---------------------------------------------------------------------------
// Anchors and targets.

void HTMLAddAnchor(HTMLInfo *info, const HTMLBox *box, const char *name, const MLToken *anchor) {
  auto *record = HTMLNew<HTMLAnchor>(info);
  record->box = box;
  record->name = name;
  record->anchor = anchor;
  info->view.anchors.PushFront(record);
}

// A target is recorded when placed, so that its position is final and a
// box that is never placed leaves nothing to jump to.
static void TargetPlaced(HTMLInfo *info, HTMLBox *box) {
  HTMLAddAnchor(info, box, static_cast<const char *>(box->closure), nullptr);
}

static const HTMLBoxKind kTargetKind = {
    .name = "target", .draw = nullptr, .destroy = nullptr, .placed = TargetPlaced,
    .add_child = nullptr, .get_width = nullptr, .children = nullptr,
};

void HTMLAnchorBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  // Attribute strings live as long as the lexer, that is, as the document.
  if (const char *name = MLGetAttribute(token, "name")) {
    HTMLBox *box = HTMLBoxMake(info, element, &kTargetKind, 2, 2, 0);
    box->closure = const_cast<char *>(name);
    HTMLBoxAdd(info, element, box);
  }
  if (MLGetAttribute(token, "href") != nullptr) element->anchor = token;
}

// A relative BASE would leave every link of the page without a scheme: it
// is seen from the document's URL.
void HTMLBaseBegin(HTMLInfo *info, HTMLEnv *, MLToken *token) {
  const char *href = MLGetAttribute(token, "href");
  if (href == nullptr) return;
  if (info->url == nullptr || URLGetScheme(info->pool, href) != nullptr) {
    info->base_url = href;
    return;
  }
  URLParts *resolved = URLResolve(info->pool, URLParse(info->pool, href), URLParse(info->pool, info->url));
  info->base_url = URLMakeString(info->pool, resolved, false);
}

bool HTMLGoToAnchor(HTMLInfo *info, const char *name) {
  const size_t length = std::strlen(name);
  for (const HTMLAnchor *a : info->view.anchors) {
    if (a->name == nullptr || std::strlen(a->name) != length || strncasecmp(a->name, name, length) != 0)
      continue;
    if (info->gui != nullptr) GUISetScrollPosition(info->gui, 0, -a->box->y);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// References.

const MLToken *HTMLLinkAt(HTMLInfo *info, int x, int y) {
  HTMLBox scratch;
  const HTMLBox *box = HTMLBoxAt(info, x, y, &scratch);
  return box != nullptr && box->element != nullptr ? box->element->anchor : nullptr;
}

std::string HTMLReferenceURL(const HTMLInfo *info, const char *href) {
  if (href[0] != '#' || info->url == nullptr) return href;
  const std::string_view url(info->url);
  return std::string(url.substr(0, url.find('#'))) + href;
}

Request *HTMLReferenceRequest(HTMLInfo *info, const char *href) {
  return RequestCreate(info->context, HTMLReferenceURL(info, href).c_str(), info->base_url);
}

std::string HTMLMapURL(const char *href, int x, int y) {
  const std::string_view h(href);
  const size_t hash = h.find('#');
  std::string url(h.substr(0, hash));
  url += "?" + std::to_string(x) + "," + std::to_string(y);
  if (hash != std::string_view::npos) url += h.substr(hash);
  return url;
}

// ---------------------------------------------------------------------------
// Following.

bool HTMLFollowLink(HTMLInfo *info, const MLToken *anchor, int x, int y, RenderClick click,
                    bool ismap) {
  const char *href = anchor != nullptr ? MLGetAttribute(anchor, "href") : nullptr;
  if (href == nullptr) return false;
  if (href[0] == '#') {
    HTMLGoToAnchor(info, href + 1);
    return true;
  }
  Request *request = HTMLReferenceRequest(info, ismap ? HTMLMapURL(href, x, y).c_str() : href);
  if (request == nullptr) return false;
  // Sent past the document's own render, the request is marked here as a
  // click's.
  if (click.by_user) request->user_action = true;
  const char *target = MLGetAttribute(anchor, "target");
  if (target != nullptr && HTMLFrameTarget(info, request, target, click.verb)) return true;
  Stack *stack = StackFromGUI(info->context, info->gui);
  Stack *parent = stack != nullptr ? StackGetParent(stack) : nullptr;
  if (parent != nullptr) {
    StackAction(parent, request, click.verb);
  } else {
    RenderAction(info->render, request, click.verb);
  }
  return true;
}

bool HTMLLoadURL(HTMLInfo *info, const char *url, RenderVerb verb) {
  if (url == nullptr) return false;
  if (url[0] == '#') {
    HTMLGoToAnchor(info, url + 1);
    return true;
  }
  if (Request *request = HTMLReferenceRequest(info, url)) RenderAction(info->render, request, verb);
  return true;
}

// ---------------------------------------------------------------------------
// Showing.

static constexpr size_t kMaxMessage = 5219;

// What the message line shows when a picture (its link, a map area, a
// form's action) put it there: no text link, so that the pointer coming
// back to the page's text shows or clears what is under it.
static const MLToken kShownForPicture{};

void HTMLShowLink(HTMLInfo *info, const char *href, bool ismap, int x, int y) {
  if (info->render == nullptr || href == nullptr) return;
  info->view.shown_link = &kShownForPicture;
  const std::string reference = ismap ? HTMLMapURL(href, x, y) : href;
  if (Request *request = HTMLReferenceRequest(info, reference.c_str())) {
    RenderSendMessage(info->render, RequestGetURL(request));
    RequestDestroy(request);
    return;
  }
  const std::string message = ("Cannot handle " + reference).substr(0, kMaxMessage);
  RenderSendMessage(info->render, message.c_str());
}

int HTMLMotion(void *p, int x, int y) {
  HTMLInfo *info = Info(p);
  const MLToken *link = HTMLLinkAt(info, x, y);
  if (link == info->view.shown_link) return 0;
  if (link == nullptr) {
    RenderSendMessage(info->render, nullptr);
  } else {
    HTMLShowLink(info, MLGetAttribute(link, "href"));
  }
  info->view.shown_link = link;
  return 0;
}

// ---------------------------------------------------------------------------
// The followed link's highlight.

struct LinkRedraw {
  const MLToken *link;
  HTMLRect area;
};

static bool RedrawVisit(HTMLInfo *info, HTMLBox *box, void *closure) {
  auto *r = static_cast<LinkRedraw *>(closure);
  if (box->kind->children != nullptr) return HTMLBoxChildren(info, box, &r->area, RedrawVisit, r);
  if (box->element != nullptr && box->element->anchor == r->link) HTMLBoxDraw(info, &r->area, box);
  return true;
}

// Draws again the boxes of link that are in view, in the colour its state
// gives them now.
static void RedrawLink(HTMLInfo *info, const MLToken *link) {
  if (!HTMLCanDraw(info) || info->layout.root_box == nullptr) return;
  LinkRedraw r{link, {}};
  GUIGetViewport(info->gui, &r.area.x, &r.area.y, &r.area.width, &r.area.height);
  HTMLBoxChildren(info, info->layout.root_box, &r.area, RedrawVisit, &r);
}

static void EndHighlight(Timeout *timeout, void *closure) {
  HTMLInfo *info = Info(closure);
  TimeoutDestroy(info->context, timeout);
  info->view.select_timeout = nullptr;
  const MLToken *link = info->view.selected_link;
  info->view.selected_link = nullptr;
  if (link != nullptr) RedrawLink(info, link);
  if (HTMLCanDraw(info)) XFlush(info->view.display);
}

static void Highlight(HTMLInfo *info, const MLToken *link) {
  const MLToken *before = info->view.selected_link;
  info->view.selected_link = link;
  if (before != nullptr && before != link) RedrawLink(info, before);
  RedrawLink(info, link);
  if (HTMLCanDraw(info)) XFlush(info->view.display);
  TimeoutDestroy(info->context, info->view.select_timeout);
  info->view.select_timeout = TimeoutCreate(info->context, info->view.select_timeout_ms, EndHighlight, info);
}

int HTMLSelect(void *p, int x, int y, RenderClick click) {
  HTMLInfo *info = Info(p);
  const MLToken *link = HTMLLinkAt(info, x, y);
  if (link == nullptr) return 0;
  // The highlight and its timer come first: what the request sets going
  // may take the document away.
  Highlight(info, link);
  HTMLFollowLink(info, link, x, y, click, false);
  return 0;
}
