// Forms: FORM, INPUT, TEXTAREA, SELECT and OPTION. A control is a box in the
// flow; its Toolkit widget, a child of the document's canvas kept at the
// box's document position (view/gui.h's GUIPlaceWidget, so it scrolls with
// the page), is made only once the box is first drawn, that is once it comes
// into view. When more than 100 controls of a document have widgets, those
// more than a view's height above or below the view lose theirs (what they
// hold is kept: a text field's text, a toggle's state, a select's choice; a
// password the user changed keeps its widget, so that it is never copied).
// Controls far from the view thus cost the X server nothing, and a page of
// many controls opens and scrolls as a page of text does. Sizes come from
// the fonts the widgets would get, read once per document from a sample
// widget of each kind that is never managed (and so has no window).
//
// Pressing a submit button, clicking an image input or pressing Return in a
// text field builds the "application/x-www-form-urlencoded" data of the
// form's controls, in document order, and hands a request for the form's
// "action" to the navigation machinery as the user's own.
//
// Controls (INPUT "type", ignoring case; absent means text; unknown types
// make nothing):
//   text, password  a TextField ("length" 500, or "maxlength" when smaller);
//                   "value" with blanks made spaces, cut to that length;
//                   "size" characters wide (below 1: 25, above 200: 200).
//                   A password field draws no text and never exports it.
//   checkbox        a Toggle, 15 x 15, on with "checked".
//   radio           a Toggle in the group of its "name" ("bozo" without
//                   one; names compared ignoring case): at most one of a
//                   group is on, the last with "checked", else the first;
//                   one clicked on turns the others off.
//   submit, reset   a Command labelled by "value" ("Submit", "Reset"
//                   without one; blanks made spaces, cut to 4096 bytes, as
//                   every label is, so that it shows its beginning). Reset
//                   gives every control of its form the value it was
//                   created with.
//   hidden          no widget, no box: "value" is submitted.
//   image           an inline image of "src" (inline.h): a click submits
//                   with "name.x" and "name.y", the click's position in it.
//   TEXTAREA        an AsciiText of its text, "cols" x "rows" characters
//                   (below 1: 20 x 5), its lines wrapped at its edge.
//   SELECT          a MenuButton with a SimpleMenu of its OPTIONs, in
//                   document order, labelled by the selected one: the first
//                   with "selected", else the first; with "multiple" a
//                   chosen option that was selected is deselected again,
//                   without it choosing one deselects the others.
// A control's box is the control's size plus 10 by plus 5, baseline at the
// control's height. Control sizes are computed in 64 bits and kept within
// what an X window can be. Without a view (documents laid out for tests and
// benchmarks) there are no widgets and sizes use 8 x 20 pixel characters.
//
// Passes. Inside a table a control is laid out once in each pass; only the
// pass whose boxes are kept (table.h's HTMLTableDiscards) records it in its
// form, so every control is submitted once, and only its box gets a widget.
//
// Submission. Pairs are collected from the form's controls in document
// order: text and password fields their current text, text areas theirs,
// checkboxes and radio buttons that are on their "value" (none: "name="),
// hidden inputs their "value", selects one pair per selected option (its
// "value", else its text), and the activating control: a named submit its
// "value", an image "name.x" and "name.y". Names are escaped with "%20" for
// a space, values with "+". A "#name" action means the document itself.
// The request's method is the FORM's "method" as written. For an http or
// https action with method GET (or none) the data replaces the action's
// query in the request's URL, so that history, reload and the cache see the
// page asked for; with any other method or scheme (an internal action such
// as "x-mailtoaction:") the data is the request's body. A form holding a
// password field keeps its data out of the URL whatever the method (the
// handler still sends a GET's data as the query), so that no password
// reaches the URL log, the history or a trace; an "http:" action then says
// "Sending a password unencrypted" on the message line, and submits.
#pragma once
#include <X11/Intrinsic.h>
#include <string>

struct HTMLInfo;
struct HTMLEnv;
struct MLToken;
enum class RenderVerb;

// Tag handlers.
void HTMLFormBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLFormEnd(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLInputBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLTextareaEnd(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLSelectBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLSelectEnd(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLOptionEnd(HTMLInfo *info, HTMLEnv *element, MLToken *token);

struct HTMLForm;
struct HTMLInput;

// The form of the FORM element, or NULL before its begin handler ran.
HTMLForm *HTMLFormOf(const HTMLEnv *form_element);
// Builds the form's data as submitted on behalf of input (NULL: Return in a
// text field, no control's own pair), into *data; false, and nothing built,
// when input is a control that cannot submit ("UNKNOWN SUBMIT INPUT" on
// standard error). The caller wipes data once used (it may hold a password).
bool HTMLFormData(HTMLForm *form, HTMLInput *input, std::string *data);
// Submits the form on behalf of input with the render verb (open for
// buttons and Return; the pointer's for image inputs). Nothing without an
// action or when no request can be made of it.
void HTMLFormSubmit(HTMLForm *form, HTMLInput *input, RenderVerb verb);
// Gives every control of the form the value it was created with.
void HTMLFormReset(HTMLForm *form);
// What the user has given the controls of every form of the document, for
// the same page laid out again (a resized view, Reload, Back), in a pool of
// its own that HTMLFormFreeValues releases; NULL when the user changed none.
// Passwords are left out: they are not kept.
struct HTMLFormValues;
struct MemPool;
HTMLFormValues *HTMLFormSaveValues(HTMLInfo *info);
// A copy of values in pool (NULL for NULL), which HTMLFormFreeValues leaves
// alone: it goes with the pool.
HTMLFormValues *HTMLFormCopyValues(const HTMLFormValues *values, MemPool *pool);
// Releases what HTMLFormSaveValues made, the typed text wiped first. NULL and
// copies (HTMLFormCopyValues) are ignored.
void HTMLFormFreeValues(HTMLFormValues *values);
// Gives the controls those values back, once the document is laid out;
// nothing when its controls are no longer those values were taken from.
void HTMLFormRestoreValues(HTMLInfo *info, const HTMLFormValues *values);
// The form's controls in document order, for tests: NULL after the last.
HTMLInput *HTMLFormFirstInput(const HTMLForm *form);
HTMLInput *HTMLFormNextInput(const HTMLInput *input);
// The control's widget (NULL for hidden and image inputs, without a view,
// and while the control has not been in view or has been parked) and its
// "name" (or NULL).
Widget HTMLInputWidget(const HTMLInput *input);
const char *HTMLInputName(const HTMLInput *input);
// Releases what the document's controls hold in the Toolkit beside their
// widgets (which their boxes destroy first).
void HTMLFormsDestroy(HTMLInfo *info);
