// Links and loading: what A tags make of the boxes they enclose, the
// renderer's select and motion hooks, following a link, showing where it
// leads, loading a URL a page names (image map areas, forms), jumping to a
// named target, and BASE.
//
// Links. An A with "href" becomes the anchor of its element, which every
// element inside inherits, so each box laid out inside it belongs to the
// link (box->element->anchor, the A's token); text boxes of a link are drawn
// blue and underlined. The link under a point is found by position in the
// laid-out boxes (HTMLBoxAt: strictly inside a box, an edge is outside), the
// same way an expose finds what to draw, so nothing is recorded per link
// box and a pointer motion costs the same on a page of any number of links.
//
// Named targets. An A with "name" adds an invisible 2 x 2 box (baseline 0)
// where it starts; once the box is placed it is recorded under that name.
// Boxes that are laid out but never placed (a table's trial pass) leave no
// record behind. A jump to a name goes to the newest record of that name
// (compared ignoring case): the last such target of the page.
//
// Following (a button release on a link, HTMLSelect): every word of the link
// turns red and stays so for "html.selectTimeOut" milliseconds (at least
// 1000), then blue again; a click on another link meanwhile ends the first
// highlight and starts the timer again for the second. The link's request
// goes to the navigation machinery with the verb the button stands for
// (RenderVerb); a "#name" reference stays in the document and scrolls to the
// target.
//
// Motion (HTMLMotion): when the pointer comes over a link the message line
// shows its canonical URL, or "Cannot handle " and the reference when no
// request can be made of it; when the pointer leaves the link for something
// that is not one, the line is cleared. Motion within the same link, or over
// text that is no link, changes nothing: the line keeps whatever else it was
// given.
//
// References. A reference is seen from the document's base URL (its URL,
// until a BASE names another; a relative BASE is seen from the document's
// URL). A "#name" reference, wherever it becomes a URL (shown, followed
// elsewhere, an image map area, a form's action), means the document itself
// at that target: its own URL, path and query kept, with the fragment.
#pragma once

#include <string>

struct HTMLInfo;
struct HTMLEnv;
struct HTMLBox;
struct MLToken;
struct RenderClick;
enum class RenderVerb;
struct Request;

// A named target (or, for whoever records one, a link area).
struct HTMLAnchor {
  const HTMLBox *box;     // placed: its x and y are document coordinates
  const char *name;       // the target's name, or NULL
  const MLToken *anchor;  // the A tag of a link area, or NULL
};

// Records box at the head of the document's anchors (newest first).
void HTMLAddAnchor(HTMLInfo *info, const HTMLBox *box, const char *name, const MLToken *anchor);

// A's begin handler: "name" adds a target box to the flow; "href" makes the
// A the anchor of its element.
void HTMLAnchorBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
// BASE's begin handler: its "href" becomes the document's base URL.
void HTMLBaseBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);

// The link (the A tag) of the box strictly containing document point
// (x, y), or NULL when there is no box there or it is no link's.
const MLToken *HTMLLinkAt(HTMLInfo *info, int x, int y);

// The URL a reference names, as the document means it: a "#name" reference
// is the document's own URL (without its fragment) followed by it; any other
// is returned as it stands (to be seen from the base URL).
std::string HTMLReferenceURL(const HTMLInfo *info, const char *href);
// A request for a reference (see HTMLReferenceURL), seen from the base URL;
// NULL when none can be made.
Request *HTMLReferenceRequest(HTMLInfo *info, const char *href);
// A server-side image map's URL for a click at (x, y) inside the image:
// "?x,y" goes after href's path and query and before its fragment.
std::string HTMLMapURL(const char *href, int x, int y);

// Follows the link anchor (an A or AREA token): its "href" with, for an
// ISMAP image, the click's coordinates (x, y) inside the image
// (HTMLMapURL). A "#name" reference jumps to the target. Otherwise the
// request (the user's when click is) goes, with click's verb, where
// the token's "target" names (frame.h), else to the navigation stack
// showing the document (for a frame's document, to the stack of its
// parent, so that a link in a frame replaces the whole frameset). False when
// there is no "href" or no request can be made of it, else true.
bool HTMLFollowLink(HTMLInfo *info, const MLToken *anchor, int x, int y, RenderClick click,
                    bool ismap);
// Shows on the message line where href leads: its canonical URL, or "Cannot
// handle " and the reference (at most 5219 characters in all). With ismap,
// the coordinates (x, y) are added as when following it.
void HTMLShowLink(HTMLInfo *info, const char *href, bool ismap = false, int x = 0, int y = 0);
// Loads url for the document (an image map area): a "#name" jumps to the
// target; anything else is requested with verb. False for a NULL url, else
// true.
bool HTMLLoadURL(HTMLInfo *info, const char *url, RenderVerb verb);
// Scrolls the view so that the newest target named name (ignoring case)
// is at its top; false, and the view left alone, when there is none.
bool HTMLGoToAnchor(HTMLInfo *info, const char *name);

// The render hooks, in document coordinates: a button release and a
// pointer motion.
int HTMLSelect(void *info, int x, int y, RenderClick click);
int HTMLMotion(void *info, int x, int y);
