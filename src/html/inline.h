// Inline images: an IMG element becomes a box in the flow with a nested view
// (view/gui.h) inside it, in which the renderer found for the picture's type
// (the image renderer) draws it. This unit fetches the picture, reserves its
// box, places the nested view where the box is placed, and turns clicks and
// pointer motion over the picture into link actions. Pictures reach their
// renderer through render dispatch only: it is created with this unit's
// parent hooks and the document's owner, so its requests and messages reach
// the same window.
//
// Fetching. A picture's fetch starts as soon as its IMG tag is parsed (IMG's
// begin check), so all the pictures of a page are on their way while the page
// still arrives; the pipeline keeps the fetches running at once within its
// download limit. A fetch costs its request and source from its start, so a
// document has at most kHTMLMaxPictureFetches in the pipeline; the others wait as their
// URLs and start in document order as fetches end. A fetch whose picture
// cannot be shown is released at once: a page of missing pictures costs
// their boxes. Requests follow fetch.h's rules (the network rule, reload
// once). Layout later takes the fetch started for the tag.
//
// Boxes. With WIDTH and HEIGHT the box is reserved at once: WIDTH + 2 HSPACE
// by HEIGHT + 2 VSPACE, the picture at (HSPACE, VSPACE) inside it. Without
// them the box takes the picture's own size: when layout reaches a picture
// whose size is not known yet it stops there (HTMLDelayLayout) and goes on
// once the size is known, or the picture has failed, or "html.inlineTimeOut"
// milliseconds have passed (default 10000; then the box takes the size given
// or kHTMLImagePlaceholder, and the picture arrives into it). A picture that
// cannot be shown (its fetch failed, the network rule refused it, no renderer
// takes its type, it ended before any row could be shown, or it is beyond the
// document's pixels) keeps its box, at the size given or kHTMLImagePlaceholder
// pixels for a side not given, drawn as an outline with the ALT text inside:
// layout always finishes. One whose tag gives no size and that is known not
// to show when layout reaches it is its ALT text instead: words in the line
// for IMG (nothing for ALT=""), a box holding the text for INPUT TYPE=IMAGE;
// without ALT it is the outlined placeholder.
// ALIGN: middle puts the baseline at half the picture's height, top at the
// box's top, left and right make the box a float; anything else puts it at
// the picture's height. A URL that cannot be requested at all makes nothing.
//
// Decoding. A picture whose box is reserved (its size given, or known) is
// decoded once some of its box is drawn: pictures far below the view cost
// their bytes only until the reader scrolls to them. One without a size is
// decoded as it arrives, for its size.
//
// Pixels. The pictures of one document hold at most "html.maxImagePixels"
// pixels together (default 2^26): an embedded renderer asks its parent hooks
// how many are left (pixels_left) before it makes a picture, and one beyond
// what is left is shown as its box. The document's pixels_held is the sum.
//
// Pointer. By default a click on a picture goes to the client-side map named
// by USEMAP when it has an area there, else to the link the picture is in:
// with ISMAP the click's position inside the picture is appended to the
// link's URL ("%s?%d,%d"). Pointer motion shows that URL on the message line.
// INPUT TYPE=IMAGE passes callbacks of its own.
#pragma once

struct HTMLInfo;
struct HTMLEnv;
struct HTMLBox;
struct MLToken;
struct RenderClick;
enum class RenderVerb;
struct HTMLInline;
struct HTMLInlines;

// The side of the box of a picture whose size is neither given nor known.
inline constexpr int kHTMLImagePlaceholder = 16;
// The fetches of a document's pictures in the pipeline at once (a fetch
// holds some 24 KB from its start, waiting for the download limit too).
inline constexpr unsigned kHTMLMaxPictureFetches = 32;

// What a click (select) and pointer motion over the picture do; x and y are
// inside the picture. The return values are the render hooks' (0 when
// nothing ran).
struct HTMLInlineCallbacks {
  int (*select)(void *closure, int x, int y, RenderClick click);
  int (*motion)(void *closure, int x, int y);
};

// IMG's begin check: starts the fetch of "src" (the tag stays a lone item).
int HTMLImageCheck(HTMLInfo *info, HTMLEnv *innermost, MLToken *token);
// IMG's begin handler: the image of "src" with the default callbacks.
void HTMLImageBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);

// Starts the fetch of src for the tag token ahead of layout (from a begin
// check, while the document is parsed). Nothing without a view.
void HTMLInlineFetch(HTMLInfo *info, MLToken *token, const char *src);

// During layout: the image of the tag token inside element. Its box goes to
// element's flow now, or layout is delayed until its size is known (above).
// Takes the fetch HTMLInlineFetch started for token, else starts one. A second
// call for the same token (a table's second pass) makes a new box for the
// same picture. callbacks NULL: the defaults; a table that is not NULL must
// live as long as the document, closure is handed to it. NULL when src cannot
// be requested or no renderer takes "image/*" (nothing was added).
HTMLInline *HTMLInlineCreate(HTMLInfo *info, HTMLEnv *element, MLToken *token, const char *src,
                             const HTMLInlineCallbacks *callbacks, void *closure);

// A cancelled document: every fetch stops; pictures keep what they got and
// those without a size become boxes as failed ones, so layout can finish.
void HTMLInlinesCancel(HTMLInfo *info);
// Releases every image of the document (with the document).
void HTMLInlinesDestroy(HTMLInfo *info);
// The pixels the document's pictures hold (its pixels_held).
long long HTMLInlinesPixels(HTMLInfo *info);
// Whether every image of the document is done: no fetch running, none
// holding layout, and every picture seen so far on its way to the screen.
bool HTMLInlinesSettled(const HTMLInfo *info);
