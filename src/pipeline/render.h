// Render dispatch: the binding of one renderer instance to one document view
// (GUI), one document (Data) and one head window. Everything the rest of the
// program asks of a renderer goes through the Render* operations below.
//
// A renderer embedded in another one (an inline image inside an HTML page)
// is created with its parent's hooks and instance: a button release over it
// goes to the parent only, pointer motion goes to the parent first, then to
// the embedded renderer.
#pragma once

struct MemPool;
struct BrowserContext;
struct Head;
struct GUI;
struct Data;
struct Request;
struct Render;

// One renderer module's table for one content type. The registry copies it;
// Render copies it again, so modules may keep theirs const and file-scoped.
struct RenderHooks {
  const char *content;  // the exact content type served ("text/plain"), matched ignoring case
  void *closure;        // module class data, handed to init and class_destroy
  // Required. Creates the view of render's document; state is a saved view
  // state from getstate (or NULL). NULL means the document cannot be shown.
  void *(*init)(Render *render, void *closure, void *state);
  void (*add)(void *instance);      // required: more bytes (read with DataGetData)
  void (*end)(void *instance);      // required: the document is complete
  void (*destroy)(void *instance);  // required: release the instance
  void (*cancel)(void *instance);   // required (may do nothing): stop the instance's own loads
  void *(*getstate)(void *instance);          // optional: view state for the history
  void (*class_destroy)(void *closure);       // optional: once, at program exit
  const char *(*query)(void *instance, const char *key);            // optional: "title", ...
  int (*search)(void *instance, const char *text, int mode);        // optional: 0 found, -1 not
  int (*select)(void *instance, int x, int y, const char *action);  // optional: button released
  int (*motion)(void *instance, int x, int y);                      // optional: pointer moved
  void (*expose)(void *instance, int x, int y, int width, int height);  // required: redraw
};

// Where a renderer's "open", "download" and "external" requests go (the
// owning navigation stack). The handler owns request from the call on.
using RenderActionFn = void (*)(void *closure, Render *render, Request *request,
                                const char *action);

struct Render {
  MemPool *pool;
  RenderHooks hooks;
  RenderHooks parent_hooks;  // all empty unless embedded
  void *instance;
  void *parent_instance;     // NULL unless embedded
  Head *head;
  GUI *gui;
  Data *data;
  RenderActionFn action_fn;  // NULL: see RenderAction
  void *action_closure;
};

// Fatal check "Callback is NULL." when init, add, end, destroy, expose or
// cancel is missing. Calls init; when it returns NULL the render is released
// and NULL returned (gui is left as it was). Otherwise the render becomes the
// receiver of gui's expose, select and motion events. parent_hooks may be NULL.
Render *RenderCreate(Head *head, GUI *gui, Data *data, const RenderHooks *hooks,
                     const RenderHooks *parent_hooks, void *parent_instance, void *state,
                     RenderActionFn action_fn, void *action_closure);
// destroy(instance), then the pool. The caller detaches the GUI first (GUIReset).
void RenderDestroy(Render *render);

void RenderAdd(Render *render);
void RenderEnd(Render *render);
void RenderCancel(Render *render);
// getstate(instance), or NULL without the slot.
void *RenderGetState(Render *render);
// query(instance, key), or NULL without the slot.
const char *RenderQuery(Render *render, const char *key);
// search(instance, text, mode), or -1 without the slot.
int RenderSearch(Render *render, const char *text, int mode);
void RenderExpose(Render *render, int x, int y, int width, int height);
// Embedded with a parent select: the parent's select only. Otherwise the own
// select. Returns the handler's result, 0 when none ran.
int RenderSelect(Render *render, int x, int y, const char *action);
// The parent's motion (when embedded and set), then the own motion (when set).
void RenderMotion(Render *render, int x, int y);
// With an action handler: hands request over to it. Without one: "download"
// goes to the download window, "external" to the external viewer, anything
// else prints "Action cannot be taken.  Bug." on standard error.
void RenderAction(Render *render, Request *request, const char *action);
// Shows text in the head's message line.
void RenderSendMessage(Render *render, const char *text);

GUI *RenderGetGUI(Render *render);
Data *RenderGetData(Render *render);
Head *RenderGetHead(Render *render);
BrowserContext *RenderGetContext(Render *render);
