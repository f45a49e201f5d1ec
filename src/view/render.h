// Render dispatch: the binding of one renderer instance to one document view
// (GUI) and one document (Data), on behalf of an owner (the navigation stack
// showing it). Everything the rest of the program asks of a renderer goes
// through the Render* operations below. The renderer registry lives here too.
//
// The owner hears of the renderer through two procedures given at creation:
// one for new requests (with a RenderVerb) and one for lines for the
// window's message line, so render dispatch knows nothing of windows.
//
// A renderer embedded in another one (an inline image inside an HTML page)
// is created with its parent's hooks and instance: a button release over it
// goes to the parent only, pointer motion goes to the parent first, then to
// the embedded renderer.
#pragma once

struct MemPool;
struct BrowserContext;
struct GUI;
struct Data;
struct Request;
struct Render;

// What a renderer asks its owner to do with a request (RenderAction): show
// the document (in the same view, or in a new window by the owner's rules),
// save it (a download window), or hand it to an external viewer.
enum class RenderVerb { open, download, external };

// A button release over a document: the verb its button stands for (button
// 2 download, 3 external, any other open) and whether the user's hand made
// it. A request a renderer makes for such a click is the user's
// (Request::user_action), and only then may it open a window.
struct RenderClick {
  RenderVerb verb = RenderVerb::open;
  bool by_user = false;
};

// One renderer module's table for one content type. The registry copies it;
// Render copies it again, so modules may keep theirs const and file-scoped.
// RenderRegister checks the required hooks once; the optional ones may be
// NULL, and render dispatch then answers for them (see each Render* below).
struct RenderHooks {
  // The content type served, matched ignoring case: exact ("text/plain"), or
  // a whole major type ("image/*") for what no exact entry serves.
  const char *content;
  void *closure;  // module class data, handed to init and class_destroy
  // Required. Creates the view of render's document; state is a saved view
  // state from this renderer's getstate (or NULL), lent for the call only:
  // the history keeps it and may free it once init returns, so init copies
  // what it needs later. NULL means the document cannot be shown.
  void *(*init)(Render *render, void *closure, void *state);
  void (*add)(void *instance);      // required: more bytes (read with DataGetData)
  void (*end)(void *instance);      // required: the document is complete
  void (*destroy)(void *instance);  // required: release the instance
  void (*expose)(void *instance, int x, int y, int width, int height);  // required: redraw
  void (*cancel)(void *instance);             // optional: stop the instance's own loads
  // Optional: view state for the history, which from then on owns it and
  // hands it to freestate when the entry lets it go.
  void *(*getstate)(void *instance);
  void (*class_destroy)(void *closure);       // optional: once, at program exit
  const char *(*title)(void *instance);       // optional: the document's title, or NULL
  bool (*search)(void *instance, const char *text, int mode);  // optional: true when found
  int (*select)(void *instance, int x, int y, RenderClick click);  // optional: button released
  int (*motion)(void *instance, int x, int y);                     // optional: pointer moved
  // Optional: how many pixels the instance holds in images (an embedding
  // document caps the sum of its pictures').
  long long (*pixels_held)(void *instance);
  // Optional, for the hooks an embedding document gives the renderers it
  // embeds (their parent_hooks): how many more pixels the embedded renderer
  // of this instance may hold; negative for no limit.
  long long (*pixels_left)(void *instance);
  // Optional: frees a state getstate made (never NULL); without it the
  // states own nothing (a packed scroll offset).
  void (*freestate)(void *state);
};

// A renderer's saved view state as the history keeps it: what getstate gave,
// the renderer that gave it and how to free it. The state's layout is that
// renderer's own business, so RenderCreate hands it only to the same
// renderer again (the source view switched on and off shows one document
// through two renderers). Whoever holds one frees it once
// (RenderStateRelease); a copy of the struct is a move of that duty.
using RenderInitFn = void *(*)(Render *render, void *closure, void *state);
struct RenderState {
  RenderInitFn owner = nullptr;  // the init hook of the renderer that saved it
  void *data = nullptr;          // what its getstate returned
  void (*release)(void *data) = nullptr;  // its freestate, or NULL
};
// Frees state's data (through release, when there is data and a release) and
// empties state.
void RenderStateRelease(RenderState *state);
// The state, taken out of *from (which is left empty).
inline RenderState RenderStateTake(RenderState *from) {
  const RenderState state = *from;
  *from = {};
  return state;
}
// Whether state was saved by the renderer of hooks.
inline bool RenderStateIsFor(const RenderState &state, const RenderHooks *hooks) {
  return hooks != nullptr && state.owner != nullptr && state.owner == hooks->init;
}

// Where a renderer's requests go (the owning navigation stack). The handler
// owns request from the call on.
using RenderActionFn = void (*)(void *closure, Render *render, Request *request,
                                RenderVerb verb);
// Where the renderer's status lines go (the owner's message line).
using RenderMessageFn = void (*)(void *closure, const char *text);

struct Render {
  MemPool *pool;
  RenderHooks hooks;
  RenderHooks parent_hooks;  // all empty unless embedded
  void *instance;
  void *parent_instance;     // NULL unless embedded
  BrowserContext *context;   // NULL: the data's or the GUI's
  GUI *gui;
  Data *data;
  RenderActionFn action_fn;  // NULL: see RenderAction
  void *action_closure;      // the owner, handed to action_fn and message_fn
  RenderMessageFn message_fn;  // NULL: messages are dropped
};

// Copies hooks and adds the copy at the head of ctx->view->renderers. Fatal check
// "Renderer for <content> lacks a required hook." when content, init, add,
// end, destroy or expose is missing.
void RenderRegister(BrowserContext *ctx, const RenderHooks *hooks);
// The renderer registered for content_type (ignoring case, no parameters):
// the one for exactly that type, else the one for its major type ("image/*"
// serves "image/bmp"), else NULL; a NULL content_type gives NULL.
const RenderHooks *RenderFind(BrowserContext *ctx, const char *content_type);
// Appends the content type of every registered renderer (registry order) that
// pattern matches to request's accept list; returns how many were added.
int RequestAddRendererTypes(BrowserContext *ctx, Request *request, const char *pattern);

// hooks are a registered renderer's (RenderFind), or a table as complete.
// Calls init with state's data when state was saved by a renderer with the
// same init hook, else with NULL; when init returns NULL the render is released
// and NULL returned (gui is left as it was). Otherwise the render becomes the
// receiver of gui's expose, select and motion events. parent_hooks may be NULL.
// An embedded renderer is given its parent's owner (action_fn,
// action_closure, message_fn), so its requests and messages reach the same
// window.
Render *RenderCreate(BrowserContext *ctx, GUI *gui, Data *data, const RenderHooks *hooks,
                     const RenderHooks *parent_hooks, void *parent_instance,
                     const RenderState *state,
                     RenderActionFn action_fn, void *action_closure,
                     RenderMessageFn message_fn = nullptr);
// destroy(instance), then the pool. The caller detaches the GUI first (GUIReset).
void RenderDestroy(Render *render);

void RenderAdd(Render *render);
void RenderEnd(Render *render);
// cancel(instance), or nothing without the hook.
void RenderCancel(Render *render);
// getstate(instance) with the renderer's identity and freestate; empty
// without the hook. The caller owns the result.
RenderState RenderGetState(Render *render);
// title(instance), or NULL without the hook.
const char *RenderTitle(Render *render);
// search(instance, text, mode), or false without the hook.
bool RenderSearch(Render *render, const char *text, int mode);
void RenderExpose(Render *render, int x, int y, int width, int height);
// Embedded with a parent select: the parent's select only. Otherwise the own
// select. Returns the handler's result, 0 when none ran.
int RenderSelect(Render *render, int x, int y, RenderClick click);
// The parent's motion (when embedded and set), then the own motion (when set).
void RenderMotion(Render *render, int x, int y);
// pixels_held(instance), or 0 without the hook.
long long RenderPixelsHeld(Render *render);
// For an embedded renderer: its parent's pixels_left(parent instance). -1
// (no limit) when not embedded or the parent has no such hook.
long long RenderPixelsLeft(Render *render);
// With an action handler: hands request over to it. Without one (every
// render of the program has one) the request is released; open (which
// nobody else could carry out) prints "Action cannot be taken.  Bug." on
// standard error.
void RenderAction(Render *render, Request *request, RenderVerb verb);
// Hands text to the owner's message line (message_fn), if there is one.
void RenderSendMessage(Render *render, const char *text);

GUI *RenderGetGUI(Render *render);
Data *RenderGetData(Render *render);
// The context given at creation, else the data's, else the GUI's; NULL with
// none of them.
BrowserContext *RenderGetContext(Render *render);
