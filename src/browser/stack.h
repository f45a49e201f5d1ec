// Navigation stack: the document view of one drawing area (a head window's
// main area or one HTML frame). It holds the document on show with its
// renderer, the document being loaded to replace it, and the history of what
// was shown there. Opening, following links, Back, Home, Reload, redisplay
// after a resize and the source view all go through it, and it decides for
// each arriving document between a renderer and an external viewer.
//
// A load never replaces the shown document until the new one's headers are
// known; a document whose type has no renderer leaves page and history alone
// and goes to an external viewer, when the user asked for it (a request
// marked user_action: typed, clicked, Back, Home, Reload). What a page loads
// by itself (a frame's document, a refresh) starts no viewer: the message
// line says the type cannot be shown.
//
// History entries come and go with every load. They are linked through the
// entries themselves (the history is walked from both ends and cut at the
// front), and dropped entries wait on a spare chain for the next load, so
// steady browsing does not grow the stack's pool.
// Each entry owns the view state its page was left with (RenderState) and
// frees it when the entry leaves the history (Forward dropped by a new page,
// Home, Reload, the stack destroyed) or gets a newer one, so what the
// history keeps is in proportion to its entries.
#pragma once

#include <X11/Intrinsic.h>

#include <string>

#include "foundation/list.h"
#include "view/render.h"

struct BrowserContext;
struct Head;

// What the load in progress is for; it decides how the history changes when
// the new document arrives.
enum class StackActionCode { open = 0, back = 1, reload = 2, redisplay = 3, home = 5, forward = 6 };

// The form data a document answered (a POST), to send again on Reload.
struct StackFormData {
  std::string method, body, type;
  ~StackFormData();  // wipes the body: it may hold a password
};

// Hears that a load ended without a document while the stack shows none;
// why is what the message line says.
using StackFailFn = void (*)(void *closure, const char *why);

struct StackHistory {
  char *url;           // the document's "x-url", in the stack's url_pool (NULL once that is gone)
  RenderState state;   // the renderer's saved view state, the entry's own (empty: none)
  StackFormData *form;  // the form data sent for it (heap, the entry's own), or NULL
  StackHistory *next;  // older entry (or the next spare)
  StackHistory *prev;  // newer entry
};

struct Stack {
  MemPool *pool;        // owns the stack and its history records
  MemPool *url_pool;    // the history URLs; replaced when Home cuts the history to one entry
  GUI *gui;             // a head's top-level view, or a nested view for a frame
  Head *head;           // the head window it belongs to
  Stack *parent;        // the parent stack of a frame; NULL for a head's stack
  StackActionCode action;  // of the load in progress
  bool pending_by_user;    // the load in progress is the user's (Request::user_action)
  Render *render;       // the shown document's render, or NULL
  Data *current;        // the shown document, or NULL
  Data *pending;        // the document being loaded, or NULL
  RenderActionFn action_fn;  // given to renderers: where their requests go
  void *action_closure;      // the stack itself
  const RenderHooks *forced_hooks;  // used for every document (the source view), or NULL
  bool toplevel;        // a head's stack: the head's URL field follows the shown document
  StackHistory *history;        // newest first; the first entry is the shown document
  // The documents after the shown one, left by Back: the next first. A new
  // document (open, Home) drops them.
  StackHistory *forward;
  StackHistory *spare_history;  // recycled entries
  // A head's stack: the frames below it that replaced a document they
  // showed, once per such load, newest first (Back goes there first); and
  // the frames Back went back in, newest first (Forward goes there first).
  PoolList<Stack *> frame_loads;
  PoolList<Stack *> frame_backs;
  BrowserContext *ctx;
  StackFailFn fail_fn;  // or NULL
  void *fail_closure;
  RenderState open_state;  // where the document of the open in progress starts (StackOpenAt); owned
};

// The stack of a head's main area: a top-level view "www_toplevel" under
// parent_widget; a resize of the view redisplays the shown document, unless
// another one is loading (it arrives laid out at the new size).
Stack *StackCreate(Head *head, Widget parent_widget);
// The stack of a frame: same head as parent, a nested view inside the
// parent's canvas, width x height at (x, y). Its URL changes do not reach the
// head's URL field.
Stack *StackCreateChild(Stack *parent, int x, int y, int width, int height);
// Stops every load, releases the documents, the render and the view.
void StackDestroy(Stack *stack);

// Loads request as a new document (takes ownership; NULL shows "Invalid URL"
// in the head's message line). Appends the URL to the URL log when it is open.
// A fetch that cannot start shows "Could not load <url>."; one that fails
// later shows the handler's reason (or "Could not load the document."). The
// shown document stays in both cases.
void StackOpen(Stack *stack, Request *request);
// StackOpen, with the new document starting from state (another view's
// RenderGetState of the same document: a cloned window opens where the
// original is scrolled to, with its form values). Takes ownership of state.
void StackOpenAt(Stack *stack, Request *request, RenderState state);
// Goes back one document: the page returned to gets its saved view state.
// Nothing with a single entry. On a head's stack, Back goes back first in
// the frame that loaded a document last, while that frame has one to go
// back to; then in the one before, and so on, and last in the head's view.
void StackBack(Stack *stack);
// Goes forward to the document Back left, with the view state it had (its
// scroll position and form values). Nothing when there is none: opening a
// new document (a link, a typed address, Home) drops what was ahead. On a
// head's stack Forward goes first in the frame Back went back in last.
void StackForward(Stack *stack);
// Goes to the oldest document of the history and cuts the history to it.
// Nothing with a single entry.
void StackHome(Stack *stack);
// Loads the shown document again, bypassing the disk cache. A document that
// answered a form sent with a body (a POST) is asked for the same way again,
// with the same body and type, once the user has said OK to sending the
// form data again (HeadConfirm); Cancel keeps the page.
void StackReload(Stack *stack);
// Loads the shown document again from its URL (after a resize, or when the
// source view is switched).
void StackRedisplay(Stack *stack);
// Stops the fetches of the shown and the loading document and the render's
// own sub-loads; the loading document is released. The shown document stays
// on screen.
void StackCancel(Stack *stack);
// The handler renderers reach through RenderAction; owns request. open
// opens a new head when the resource "<scheme>.newhead" is true, else loads
// here; download opens a download window and external an external viewer,
// both only for a request the user made (Request::user_action) and no more
// than three such windows in any one second (else the message line says why
// nothing opened). NULL request: nothing.
void StackAction(Stack *stack, Request *request, RenderVerb verb);
// Whom a frame's stack tells of a load that ended without a document while
// it shows none (the fetch failed or could not start, or no renderer takes
// the type), so that the frame can say why in its place. fn NULL: no one.
void StackSetFailureNotice(Stack *stack, StackFailFn fn, void *closure);
// Forces every document through hooks (NULL clears), e.g. the text renderer
// for the source view. Takes effect with the next load.
void StackSetRenderHooks(Stack *stack, const RenderHooks *hooks);

// The URL of the first history entry (the shown document), or NULL.
const char *StackGetCurrentURL(Stack *stack);
Render *StackGetRender(Stack *stack);
// The canvas of the stack's view (GUIGetWidget).
Widget StackGetCanvas(Stack *stack);
Stack *StackGetParent(Stack *stack);
// The stack, among ctx's stacks, whose view is gui; NULL when none (or no ctx).
Stack *StackFromGUI(BrowserContext *ctx, GUI *gui);

// Number of history entries (for tests and the benchmark), and of the
// entries ahead of the shown one.
int StackHistoryLength(const Stack *stack);
int StackForwardLength(const Stack *stack);
