#include "html/form.h"

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/MenuButton.h>
#include <X11/Xaw/SimpleMenu.h>
#include <X11/Xaw/SmeBSB.h>
#include <X11/Xaw/Toggle.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/mempool.h"
#include "foundation/url.h"
#include "html/attr.h"
#include "html/html.h"
#include "html/inline.h"
#include "html/layout.h"
#include "html/load.h"
#include "html/module.h"
#include "html/table.h"
#include "markup/ml.h"
#include "pipeline/request.h"
#include "view/gui.h"
#include "view/render.h"
#include "widgets/TextField.h"

enum class Kind : unsigned char { Text, Password, Checkbox, Radio, Submit, Reset, Hidden, Image, Textarea, Select };
static constexpr size_t kKinds = static_cast<size_t>(Kind::Select) + 1;

struct HTMLOption {
  const char *value;  // "value", or NULL
  const char *text;   // its text, blanks run together
  bool selected;
  bool initial;  // selected when the select was made
  Widget entry;  // its menu entry while the select has a widget
  // Set in HTMLSelectEnd, since the options are gathered before their select has a record. Chosen
  // gets from an entry to its select through it.
  HTMLInput *select;
  HTMLOption *next;
};

// What a control shows and holds lives here; its widget, made only while the
// control is near the part of the page in view, shows it and, for text,
// holds what is typed until the widget goes again.
struct HTMLInput {
  Kind kind;
  Widget widget;  // NULL for hidden and image inputs, without a view, or while far from the view
  HTMLBox *box;   // the kept box standing for it, or NULL
  size_t live_at;  // its place among the document's controls with widgets
  MLToken *token;
  HTMLForm *form;
  const char *initial;  // a text field's or text area's text when made
  const char *value;    // ... and its text while it has no widget
  int length;           // a text field's most bytes
  const char *label;    // a button's label
  bool initial_on;      // a checkbox's or radio button's state when made
  bool on;              // ... and now
  bool multiple;
  HTMLInput *leader;       // a radio button's group leader (itself for the leader)
  HTMLInput *next_radio;   // the next of the group
  HTMLInput *next_leader;  // a leader's: the next group's
  HTMLInput *last_radio;   // a leader's: the last of its group
  HTMLInput *on_radio;     // a leader's: the one of its group made on, or NULL
  HTMLOption *options;
  const HTMLOption *shown;  // the option a select's button shows
  int click_x, click_y;
  HTMLInput *next;
};

// The record of a FORM element, reached through the element's data. It holds the controls in
// document order, the radio groups, and the options of the select being read.
struct HTMLForm {
  HTMLInfo *info;
  MLToken *token;
  const char *action;  // or NULL
  HTMLInput *first, *last;
  HTMLInput *leaders;  // the first radio button of each group, by next_leader
  HTMLInput *last_leader;
  // The leaders again, by group name: open addressing, at most half full.
  HTMLInput **groups;
  // group_slots is 0 or a power of two, because GroupSlot uses group_slots - 1 as a bit mask.
  size_t group_slots, group_count;
  // The options read so far of the open SELECT; HTMLSelectEnd takes the list and empties it for
  // the next one.
  HTMLOption *options_first, *options_last;
  bool collecting;  // a SELECT is gathering its options
  // Set by Record. HTMLFormSubmit then keeps the data out of the URL, even for GET.
  bool has_password;
};

// The document's controls that have widgets, and the fonts their widgets
// get, each read once from a sample widget that is never managed (so it has
// no window).
struct HTMLFormControls {
  std::vector<HTMLInput *> live;
  Widget samples[kKinds];
  XFontStruct *fonts[kKinds];
  bool measured[kKinds];
};

static constexpr size_t kNotLive = SIZE_MAX;
// Controls with widgets beyond this many lose those far from the view.
static constexpr size_t kLiveBudget = 100;

// X windows are at most this large on a side (and the control's 1-pixel
// border goes around it).
static constexpr long long kMaxControl = 32767 - 2;
static constexpr int kNoFontWidth = 8, kNoFontHeight = 20;
static constexpr int kFieldLength = 500;
// Labels are cut to this: an Athena label keeps its length in 16 bits, so
// one of 65 536 + n bytes would show only n of them (and a control is at most
// kMaxControl pixels wide anyway).
static constexpr size_t kMaxLabelBytes = 4096;

// Brings a size into what X accepts for a window: 0 becomes 1, since a window may not be empty,
// and 40000 becomes 32765. The long long argument lets callers multiply first and clamp
// afterwards.
static int Side(long long v) { return static_cast<int>(std::clamp<long long>(v, 1, kMaxControl)); }

// The cast is unchecked, so form_element must be a FORM. The result is NULL until HTMLFormBegin
// has made the record.
HTMLForm *HTMLFormOf(const HTMLEnv *form_element) { return static_cast<HTMLForm *>(form_element->data); }
HTMLInput *HTMLFormFirstInput(const HTMLForm *form) { return form->first; }
HTMLInput *HTMLFormNextInput(const HTMLInput *input) { return input->next; }
Widget HTMLInputWidget(const HTMLInput *input) { return input->widget; }
// May be NULL; HTMLFormData leaves such a control out of what is sent.
const char *HTMLInputName(const HTMLInput *input) { return MLGetAttribute(input->token, "name"); }

// The form around element, or NULL (controls outside a form make nothing).
static HTMLForm *FormAround(HTMLInfo *info, HTMLEnv *element) {
  // Asked again for each control rather than kept in a global, so controls of different forms
  // cannot mix.
  HTMLEnv *form = HTMLFindEnclosing(info, element, HTMLTagId::Form);
  return form != nullptr ? HTMLFormOf(form) : nullptr;
}

// A copy of text in the document pool with every byte from 0 to 32 a space,
// at most limit bytes of it.
static const char *Blanked(HTMLInfo *info, const char *text, size_t limit) {
  // A limit of SIZE_MAX takes the whole text, as the button labels do.
  const size_t n = std::min(std::strlen(text), limit);
  char *copy = MPStrNDup(info->pool, text, n);
  // The bytes are compared as unsigned: where char is signed, the accented letters of ISO 8859-1
  // are negative and would count as blanks.
  for (size_t i = 0; i < n; i++)
    if (static_cast<unsigned char>(copy[i]) <= 32) copy[i] = ' ';
  return copy;
}

// text with its blank runs made one space and none at either end, as a menu
// entry shows it.
static const char *Collapsed(HTMLInfo *info, const char *text) {
  // A blank is only remembered when met and written before the next visible byte. That drops
  // blanks at the end, and the test for an empty out drops those at the start: "  a \n b " gives
  // "a b".
  std::string out;
  bool blank = false;
  for (const char *p = text; *p != '\0'; p++) {
    if (static_cast<unsigned char>(*p) <= 32) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += *p;
  }
  return MPStrDup(info->pool, out.c_str());
}

// text as a label shows it: at most kMaxLabelBytes, not ending inside a
// UTF-8 sequence.
static const char *Label(HTMLInfo *info, const char *text) {
  size_t n = std::strlen(text);
  if (n <= kMaxLabelBytes) return text;
  n = kMaxLabelBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
  return MPStrNDup(info->pool, text, n);
}

// The font a widget ended up with after its resources were applied, or NULL without a widget. It
// is the widget's own pointer, so callers must not free it.
static XFontStruct *FontOf(Widget w) {
  XFontStruct *font = nullptr;
  if (w != nullptr) XtVaGetValues(w, XtNfont, &font, nullptr);
  return font;
}

// Width of text, clamped by Side, so an empty text still measures 1. Without a font each byte
// counts 8 pixels: "Reset" gives 40.
static int TextWidth(XFontStruct *font, const char *text) {
  const size_t n = std::strlen(text);
  if (font == nullptr) return Side(static_cast<long long>(n) * kNoFontWidth);
  long long width = 0;
  // XTextWidth takes an int count: long texts are measured in pieces.
  for (size_t at = 0; at < n; at += 4096)
    width += XTextWidth(font, text + at, static_cast<int>(std::min<size_t>(4096, n - at)));
  return Side(width);
}

// font must not be NULL; callers test it first and use a nominal height otherwise.
static int FontHeight(XFontStruct *font) { return font->ascent + font->descent; }

static HTMLFormControls *Controls(HTMLInfo *info) {
  if (info->controls == nullptr) info->controls = new HTMLFormControls{};
  return info->controls;
}

// The widget name and class a control of kind is made with.
static const char *WidgetName(Kind kind) {
  switch (kind) {
    case Kind::Text: return "text";
    case Kind::Password: return "password";
    case Kind::Checkbox: return "checkbox";
    case Kind::Radio: return "radio";
    case Kind::Submit: return "submit";
    case Kind::Reset: return "reset";
    case Kind::Textarea: return "textarea";
    case Kind::Select: return "menubutton";
    default: return nullptr;
  }
}

static WidgetClass ClassOf(Kind kind) {
  switch (kind) {
    case Kind::Text:
    case Kind::Password: return textFieldWidgetClass;
    case Kind::Checkbox:
    case Kind::Radio: return toggleWidgetClass;
    case Kind::Submit:
    case Kind::Reset: return commandWidgetClass;
    case Kind::Textarea: return asciiTextWidgetClass;
    case Kind::Select: return menuButtonWidgetClass;
    default: return nullptr;
  }
}

static void SampleGone(Widget w, XtPointer closure, XtPointer) {
  auto *controls = static_cast<HTMLFormControls *>(closure);
  for (Widget &sample : controls->samples)
    if (sample == w) sample = nullptr;
}

// The font the widgets of kind get on this document's canvas (NULL without
// a view).
static XFontStruct *KindFont(HTMLInfo *info, Kind kind) {
  if (info->canvas == nullptr) return nullptr;
  HTMLFormControls *controls = Controls(info);
  const auto k = static_cast<size_t>(kind);
  if (!controls->measured[k]) {
    controls->measured[k] = true;
    Widget w = XtCreateWidget(WidgetName(kind), ClassOf(kind), info->canvas, nullptr, 0);
    XtAddCallback(w, XtNdestroyCallback, SampleGone, controls);
    controls->samples[k] = w;
    controls->fonts[k] = FontOf(w);
  }
  return controls->fonts[k];
}

// ---------------------------------------------------------------------------
// Widgets, made as a control comes into view and destroyed when it is far.

static void Submitted(Widget, XtPointer closure, XtPointer) {
  auto *input = static_cast<HTMLInput *>(closure);
  HTMLFormSubmit(input->form, input, RenderVerb::open);
}

static void Reset(Widget, XtPointer closure, XtPointer) { HTMLFormReset(static_cast<HTMLInput *>(closure)->form); }

static void Returned(Widget, XtPointer closure, XtPointer) {
  HTMLFormSubmit(static_cast<HTMLInput *>(closure)->form, nullptr, RenderVerb::open);
}

// Updates the record and the widget together, so IsOn gives the same answer with a widget and
// without one.
static void SetToggle(HTMLInput *input, bool on) {
  input->on = on;
  if (input->widget != nullptr) XtVaSetValues(input->widget, XtNstate, on ? True : False, nullptr);
}

// A click on a toggle: a radio button turned on turns the others of its
// group off, whether or not they have widgets.
static void Toggled(Widget, XtPointer closure, XtPointer call_data) {
  auto *input = static_cast<HTMLInput *>(closure);
  input->on = call_data != nullptr;
  if (input->kind != Kind::Radio || !input->on || input->leader == nullptr) return;
  for (HTMLInput *r = input->leader; r != nullptr; r = r->next_radio)
    if (r != input && r->on) SetToggle(r, false);
}

static void Chosen(Widget, XtPointer closure, XtPointer);

static void ShowChoice(HTMLInput *input, const HTMLOption *option) {
  input->shown = option;
  if (input->widget != nullptr) XtVaSetValues(input->widget, XtNlabel, Label(input->form->info, option->text), nullptr);
}

// Gives a text field or text area text (which lasts as long as the document).
static void SetText(HTMLInput *input, const char *text) {
  input->value = text;
  if (input->widget == nullptr) return;
  if (input->kind == Kind::Textarea) {
    XtVaSetValues(input->widget, XtNstring, text, nullptr);
  } else {
    TextFieldSetString(input->widget, text);
  }
}

// The text a text field's or text area's widget holds (its own buffer: not
// to be kept or changed).
static const char *WidgetText(const HTMLInput *input) {
  String text = nullptr;
  XtVaGetValues(input->widget, XtNstring, &text, nullptr);
  return text != nullptr ? text : "";
}

static void Unlist(HTMLInfo *info, HTMLInput *input) {
  if (input->live_at == kNotLive || info->controls == nullptr) return;
  std::vector<HTMLInput *> &live = info->controls->live;
  live[input->live_at] = live.back();
  live[input->live_at]->live_at = input->live_at;
  live.pop_back();
  input->live_at = kNotLive;
}

// Whatever destroys the widget (its box, or the canvas going first), the
// input forgets it.
static void WidgetGone(Widget, XtPointer closure, XtPointer) {
  auto *input = static_cast<HTMLInput *>(closure);
  input->widget = nullptr;
  for (HTMLOption *o = input->options; o != nullptr; o = o->next) o->entry = nullptr;
  Unlist(input->form->info, input);
}

static void DestroyWidget(HTMLInfo *info, HTMLInput *input) {
  Widget w = input->widget;
  // Inside an event's dispatch the widget goes only once that ends, after
  // the document's pool, which holds the input.
  XtRemoveCallback(w, XtNdestroyCallback, WidgetGone, input);
  WidgetGone(w, input, nullptr);
  if (info->gui != nullptr) GUIForgetWidget(info->gui, w);
  XtDestroyWidget(w);
}

static void PlaceWidget(HTMLInfo *info, HTMLInput *input) {
  const HTMLBox *box = input->box;
  XtResizeWidget(input->widget, static_cast<Dimension>(Side(box->width - 10LL)),
                 static_cast<Dimension>(Side(box->height - 5LL)), 1);
  GUIPlaceWidget(info->gui, input->widget, box->x, box->y);
}

static void MakeWidget(HTMLInfo *info, HTMLInput *input) {
  Widget canvas = info->canvas, w = nullptr;
  const char *name = WidgetName(input->kind);
  switch (input->kind) {
    case Kind::Text:
    case Kind::Password:
      w = XtVaCreateWidget(name, textFieldWidgetClass, canvas, XtNecho, input->kind == Kind::Text ? True : False,
                           XtNlength, input->length, XtNstring, input->value, nullptr);
      XtAddCallback(w, XtNactivateCallback, Returned, input);
      break;
    case Kind::Checkbox:
    case Kind::Radio:
      w = XtVaCreateWidget(name, toggleWidgetClass, canvas, XtNstate, input->on ? True : False, XtNlabel, " ",
                           nullptr);
      // A radio button is switched off only by another of its group.
      if (input->kind == Kind::Radio)
        XtOverrideTranslations(w, XtParseTranslationTable("<Btn1Down>,<Btn1Up>: set() notify()"));
      XtAddCallback(w, XtNcallback, Toggled, input);
      break;
    case Kind::Submit:
    case Kind::Reset:
      w = XtVaCreateWidget(name, commandWidgetClass, canvas, XtNlabel, input->label, nullptr);
      XtAddCallback(w, XtNcallback, input->kind == Kind::Submit ? Submitted : Reset, input);
      break;
    case Kind::Textarea:
      // Lines wrap at the control's edge, as in other browsers; this also
      // keeps every line drawn within one X request.
      w = XtVaCreateWidget(name, asciiTextWidgetClass, canvas, XtNeditType, XawtextEdit, XtNecho, True,
                           XtNdisplayCaret, True, XtNwrap, XawtextWrapWord, XtNstring, input->value, nullptr);
      break;
    case Kind::Select: {
      w = XtVaCreateWidget(name, menuButtonWidgetClass, canvas, XtNmenuName, "simplemenu", XtNlabel,
                           Label(info, input->shown->text), nullptr);
      Widget menu = XtVaCreatePopupShell("simplemenu", simpleMenuWidgetClass, w, XtNwidth, 0, XtNheight, 0, nullptr);
      for (HTMLOption *o = input->options; o != nullptr; o = o->next) {
        o->entry = XtVaCreateManagedWidget("option", smeBSBObjectClass, menu, XtNlabel, Label(info, o->text), nullptr);
        XtAddCallback(o->entry, XtNcallback, Chosen, o);
      }
      break;
    }
    default:
      return;
  }
  input->widget = w;
  XtAddCallback(w, XtNdestroyCallback, WidgetGone, input);
  std::vector<HTMLInput *> &live = Controls(info)->live;
  input->live_at = live.size();
  live.push_back(input);
  PlaceWidget(info, input);
  XtManageChild(w);
}

// Destroys the control's widget, keeping what it holds; false, and nothing
// done, for a password the user changed: that stays in its widget, so that
// it is never copied.
static bool Park(HTMLInfo *info, HTMLInput *input) {
  if (input->kind == Kind::Text || input->kind == Kind::Password || input->kind == Kind::Textarea) {
    const char *text = WidgetText(input);
    if (std::strcmp(text, input->value) != 0) {
      if (input->kind == Kind::Password) return false;
      input->value = MPStrDup(info->pool, text);
    }
  }
  DestroyWidget(info, input);
  return true;
}

// With more controls than the budget having widgets, those more than a view's
// height above or below the view lose them.
static void ParkFarControls(HTMLInfo *info) {
  std::vector<HTMLInput *> &live = info->controls->live;
  if (live.size() <= kLiveBudget || info->gui == nullptr) return;
  int x, y, width, height;
  GUIGetViewport(info->gui, &x, &y, &width, &height);
  const long long top = static_cast<long long>(y) - height, bottom = static_cast<long long>(y) + 2LL * height;
  for (size_t k = live.size(); k-- > 0;) {
    HTMLInput *input = live[k];
    const HTMLBox *box = input->box;
    if (box->y + static_cast<long long>(box->height) < top || box->y > bottom) Park(info, input);
  }
}

void HTMLFormsDestroy(HTMLInfo *info) {
  HTMLFormControls *controls = info->controls;
  if (controls == nullptr) return;
  for (Widget w : controls->samples) {
    if (w == nullptr) continue;
    XtRemoveCallback(w, XtNdestroyCallback, SampleGone, controls);
    XtDestroyWidget(w);
  }
  delete controls;
  info->controls = nullptr;
}

// ---------------------------------------------------------------------------
// The control's box.

static HTMLInput *InputOf(const HTMLBox *box) { return static_cast<HTMLInput *>(box->closure); }

// Drawn means in view: the control gets its widget.
static void ControlDraw(HTMLInfo *info, HTMLBox *box, const HTMLRect &) {
  HTMLInput *input = InputOf(box);
  if (input == nullptr || input->widget != nullptr || info->canvas == nullptr || info->gui == nullptr) return;
  MakeWidget(info, input);
  ParkFarControls(info);
}

static void ControlPlaced(HTMLInfo *info, HTMLBox *box) {
  HTMLInput *input = InputOf(box);
  if (input != nullptr && input->widget != nullptr && info->gui != nullptr) PlaceWidget(info, input);
}

static void ControlDestroy(HTMLInfo *info, HTMLBox *box) {
  HTMLInput *input = InputOf(box);
  if (input != nullptr && input->widget != nullptr) DestroyWidget(info, input);
}

static const HTMLBoxKind kControlKind = {
    .name = "input", .draw = ControlDraw, .destroy = ControlDestroy, .placed = ControlPlaced,
    .add_child = nullptr, .get_width = nullptr, .children = nullptr,
};

// Adds the box of a control width x height; a kept input (not of a pass
// thrown away) becomes the box's closure.
static void AddControl(HTMLInfo *info, HTMLEnv *element, HTMLInput *input, long long width, long long height,
                       bool kept) {
  const int cw = Side(width), ch = Side(height);
  HTMLBox *box = HTMLBoxMake(info, element, &kControlKind, cw + 10, ch + 5, ch);
  if (kept) {
    input->box = box;
    box->closure = input;
  }
  HTMLBoxAdd(info, element, box);
}

// ---------------------------------------------------------------------------
// Recording.

static HTMLInput *NewInput(HTMLInfo *info, HTMLForm *form, Kind kind, MLToken *token) {
  auto *input = HTMLNew<HTMLInput>(info);
  input->kind = kind;
  input->token = token;
  input->form = form;
  input->live_at = kNotLive;
  return input;
}

// Appends at the tail, so the list keeps document order, which is also the order of the data sent
// and the order saved values are matched in.
static void Record(HTMLForm *form, HTMLInput *input) {
  if (form->last != nullptr) {
    form->last->next = input;
  } else {
    form->first = input;
  }
  form->last = input;
  if (input->kind == Kind::Password) form->has_password = true;
}

// Radio buttons without a name share one group, so they still exclude each other although they
// send nothing.
static const char *GroupName(const HTMLInput *input) {
  const char *name = MLGetAttribute(input->token, "name");
  return name != nullptr ? name : "bozo";
}

// Group names are compared ignoring case, so they are hashed that way.
static size_t GroupHash(const char *name) {
  // An FNV-1a hash over lowered bytes. It has to agree with the strcasecmp in GroupSlot: if "Size"
  // and "SIZE" hashed apart, one group could end up as two.
  size_t h = 14695981039346656037ULL;
  for (const char *p = name; *p != '\0'; p++)
    h = (h ^ static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(*p)))) * 1099511628211ULL;
  return h;
}

// The slot of the group of name: its leader, or the free slot it would take.
static HTMLInput **GroupSlot(HTMLForm *form, const char *name) {
  // With 16 slots the mask is 15, so the probe goes on from slot 15 to slot 0.
  const size_t mask = form->group_slots - 1;
  // The loop has no other end than a match or a free slot; it stops because JoinGroup keeps at
  // least half the slots free.
  for (size_t i = GroupHash(name) & mask;; i = (i + 1) & mask) {
    HTMLInput **slot = &form->groups[i];
    if (*slot == nullptr || strcasecmp(GroupName(*slot), name) == 0) return slot;
  }
}

// Starts at 16 slots and doubles. The old table is not freed here, and pointers into it no longer
// lead to the live one.
static void GrowGroups(HTMLForm *form) {
  form->group_slots = form->group_slots == 0 ? 16 : 2 * form->group_slots;
  // The new slots must start as NULL, which GroupSlot takes to mean free.
  form->groups = static_cast<HTMLInput **>(HTMLAlloc(form->info, form->group_slots * sizeof(HTMLInput *)));
  // Each leader is placed afresh because the mask has changed: a hash of 20 belongs in slot 4 of
  // 16 but in slot 20 of 32.
  for (HTMLInput *leader = form->leaders; leader != nullptr; leader = leader->next_leader)
    *GroupSlot(form, GroupName(leader)) = leader;
}

// A radio button joins the group of its name; one created on turns the
// group's others off, so at most one is on (the last checked).
static void JoinGroup(HTMLForm *form, HTMLInput *input) {
  if (2 * (form->group_count + 1) > form->group_slots) GrowGroups(form);
  HTMLInput **slot = GroupSlot(form, GroupName(input));
  HTMLInput *leader = *slot;
  if (leader == nullptr) {
    *slot = input;
    form->group_count++;
    if (form->last_leader != nullptr) {
      form->last_leader->next_leader = input;
    } else {
      form->leaders = input;
    }
    form->last_leader = input;
    input->leader = input;
    input->last_radio = input;
    input->on_radio = input->on ? input : nullptr;
    return;
  }
  input->leader = leader;
  if (input->on) {
    if (leader->on_radio != nullptr) SetToggle(leader->on_radio, false);
    leader->on_radio = input;
  }
  leader->last_radio->next_radio = input;
  leader->last_radio = input;
}

// ---------------------------------------------------------------------------
// Controls.

static void TextInput(HTMLInfo *info, HTMLEnv *element, HTMLInput *input, bool kept) {
  int length = kFieldLength;
  const int max = HTMLGetNumber(input->token, "maxlength", 0);
  if (max > 0 && max < length) length = max;
  input->length = length;
  const char *value = MLGetAttribute(input->token, "value");
  input->initial = input->value = Blanked(info, value != nullptr ? value : "", static_cast<size_t>(length));
  int size = HTMLGetNumber(input->token, "size", 0);
  if (size < 1) size = 25;
  if (size > 200) size = 200;
  XFontStruct *font = KindFont(info, input->kind);
  const long long height = font != nullptr ? FontHeight(font) + 5LL : kNoFontHeight;
  const long long width = static_cast<long long>(size) * (font != nullptr ? XTextWidth(font, "0", 1) : kNoFontWidth);
  AddControl(info, element, input, width, height, kept);
}

static void ToggleInput(HTMLInfo *info, HTMLEnv *element, HTMLInput *input, bool kept) {
  input->on = MLGetAttribute(input->token, "checked") != nullptr;
  AddControl(info, element, input, 15, 15, kept);
  if (kept && input->kind == Kind::Radio) JoinGroup(input->form, input);
}

static void ButtonInput(HTMLInfo *info, HTMLEnv *element, HTMLInput *input, bool kept) {
  const bool submit = input->kind == Kind::Submit;
  const char *value = MLGetAttribute(input->token, "value");
  input->label = value != nullptr ? Blanked(info, value, kMaxLabelBytes) : submit ? "Submit" : "Reset";
  long long width = 50, height = 20;
  if (XFontStruct *font = KindFont(info, input->kind)) {
    width = TextWidth(font, input->label) + 10LL;
    height = FontHeight(font) + 3LL;
  }
  AddControl(info, element, input, width, height, kept);
}

static int ImageSelect(void *closure, int x, int y, RenderClick click) {
  auto *input = static_cast<HTMLInput *>(closure);
  input->click_x = x;
  input->click_y = y;
  HTMLFormSubmit(input->form, input, click.verb);
  return 1;
}

static int ImageMotion(void *closure, int, int) {
  auto *input = static_cast<HTMLInput *>(closure);
  // Shows the form's action as a link's target would be shown while the pointer is over the image.
  if (input->form->action != nullptr) HTMLShowLink(input->form->info, input->form->action);
  return 0;
}

// Image inputs are inline images with these hooks; the input is passed as the closure, so they
// have no widget.
static const HTMLInlineCallbacks kImageCallbacks = {.select = ImageSelect, .motion = ImageMotion};

void HTMLInputBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLForm *form = FormAround(info, element);
  if (form == nullptr) return;
  static constexpr std::pair<const char *, Kind> kTypes[] = {
      {"text", Kind::Text},     {"checkbox", Kind::Checkbox}, {"hidden", Kind::Hidden},
      {"image", Kind::Image},   {"password", Kind::Password}, {"radio", Kind::Radio},
      {"reset", Kind::Reset},   {"submit", Kind::Submit},
  };
  const char *type = MLGetAttribute(token, "type");
  // An INPUT without a type is a text field.
  Kind kind = Kind::Text;
  if (type != nullptr) {
    const auto *it = std::find_if(std::begin(kTypes), std::end(kTypes),
                                  [&](const auto &t) { return strcasecmp(t.first, type) == 0; });
    // An unknown type makes nothing at all: no box, no record, nothing sent.
    if (it == std::end(kTypes)) return;
    kind = it->second;
  }
  // Asked once, so the box, the callbacks and the recording below all follow the same answer.
  const bool kept = !HTMLTableDiscards(info, element);
  HTMLInput *input = NewInput(info, form, kind, token);
  switch (kind) {
    case Kind::Text:
    case Kind::Password:
      TextInput(info, element, input, kept);
      break;
    case Kind::Checkbox:
    case Kind::Radio:
      ToggleInput(info, element, input, kept);
      break;
    case Kind::Submit:
    case Kind::Reset:
      ButtonInput(info, element, input, kept);
      break;
    case Kind::Image: {
      const char *src = MLGetAttribute(token, "src");
      // Returning here, or when the image cannot be made, skips the recording, so such an input
      // takes no part in the form.
      if (src == nullptr) return;
      if (HTMLInlineCreate(info, element, token, src, &kImageCallbacks, input) == nullptr) return;
      break;
    }
    // Hidden inputs come here: they are recorded below but have no box.
    default:
      break;
  }
  if (kept) {
    // For a radio button this is provisional, since a later checked one may switch it off;
    // HTMLFormEnd sets the final value.
    input->initial_on = input->on;
    Record(form, input);
  }
}

void HTMLTextareaEnd(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  HTMLForm *form = FormAround(info, element);
  if (form == nullptr) return;
  const bool kept = !HTMLTableDiscards(info, element);
  HTMLInput *input = NewInput(info, form, Kind::Textarea, element->begin_token);
  const char *text = HTMLElementText(info, element, nullptr);
  // The line break right after the begin tag belongs to the markup.
  if (text[0] == '\r') text++;
  if (text[0] == '\n') text++;
  input->initial = input->value = text;
  int rows = HTMLGetNumber(input->token, "rows", 0), cols = HTMLGetNumber(input->token, "cols", 0);
  if (rows < 1) rows = 5;
  if (cols < 1) cols = 20;
  long long line = kNoFontHeight, column = kNoFontWidth;
  if (XFontStruct *font = KindFont(info, Kind::Textarea)) {
    line = FontHeight(font) + 2LL;
    column = XTextWidth(font, "X", 1);
  }
  AddControl(info, element, input, cols * column, rows * line, kept);
  if (kept) Record(form, input);
}

// ---------------------------------------------------------------------------
// SELECT and OPTION.

// The option a select shows when made: the first selected.
static const HTMLOption *Shown(const HTMLInput *input) {
  // Goes by initial, not by the live state. The fallback is not NULL because HTMLSelectEnd makes
  // no select without options.
  for (const HTMLOption *o = input->options; o != nullptr; o = o->next)
    if (o->initial) return o;
  return input->options;
}

// Runs when a menu entry is picked. In a multiple select each pick flips its option, and switching
// one off leaves the label as it was. In a single select picking the current option again keeps
// it.
static void Chosen(Widget, XtPointer closure, XtPointer) {
  auto *option = static_cast<HTMLOption *>(closure);
  HTMLInput *input = option->select;
  if (!option->selected) {
    option->selected = true;
    ShowChoice(input, option);
  } else if (input->multiple) {
    option->selected = false;
  }
  if (input->multiple) return;
  // A single select has exactly one option on after this, the one just picked.
  for (HTMLOption *o = input->options; o != nullptr; o = o->next)
    if (o != option) o->selected = false;
}

void HTMLSelectBegin(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  HTMLForm *form = FormAround(info, element);
  // A SELECT inside an open one is ignored, so its options go to the outer select.
  if (form == nullptr || form->collecting) return;
  form->collecting = true;
  form->options_first = form->options_last = nullptr;
}

void HTMLOptionEnd(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  HTMLForm *form = FormAround(info, element);
  // An OPTION outside a SELECT is dropped.
  if (form == nullptr || !form->collecting) return;
  auto *option = HTMLNew<HTMLOption>(info);
  option->value = MLGetAttribute(element->begin_token, "value");
  option->selected = MLGetAttribute(element->begin_token, "selected") != nullptr;
  // The text is read at the end of the element, when its content is complete, and serves as label
  // and as the value sent when there is none.
  option->text = Collapsed(info, HTMLElementText(info, element, nullptr));
  if (form->options_last != nullptr) {
    form->options_last->next = option;
  } else {
    form->options_first = option;
  }
  form->options_last = option;
}

void HTMLSelectEnd(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  HTMLForm *form = FormAround(info, element);
  if (form == nullptr || !form->collecting) return;
  HTMLOption *options = form->options_first;
  form->collecting = false;
  form->options_first = form->options_last = nullptr;
  if (options == nullptr) return;
  const bool kept = !HTMLTableDiscards(info, element);
  HTMLInput *input = NewInput(info, form, Kind::Select, element->begin_token);
  input->options = options;
  input->multiple = MLGetAttribute(element->begin_token, "multiple") != nullptr;
  // The first option marked is the one shown (and, in a single select, the
  // only one selected); with none marked, the first.
  HTMLOption *shown = nullptr;
  for (HTMLOption *o = options; o != nullptr; o = o->next) {
    if (o->selected && shown == nullptr) {
      shown = o;
    } else if (!input->multiple) {
      o->selected = false;
    }
  }
  if (shown == nullptr) {
    shown = options;
    shown->selected = true;
  }
  for (HTMLOption *o = options; o != nullptr; o = o->next) {
    o->initial = o->selected;
    o->select = input;
  }
  input->shown = shown;
  XFontStruct *font = KindFont(info, Kind::Select);
  int widest = 0;
  for (HTMLOption *o = options; o != nullptr; o = o->next)
    widest = std::max(widest, TextWidth(font, Label(info, o->text)));
  const long long height = font != nullptr ? FontHeight(font) + 4LL : kNoFontHeight;
  AddControl(info, element, input, widest + 10LL, height, kept);
  if (kept) Record(form, input);
}

// ---------------------------------------------------------------------------
// FORM.

void HTMLFormBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLLineBreak(info, element);
  // A FORM that already has its record keeps it, together with the controls in it.
  if (element->data != nullptr) return;
  auto *form = HTMLNew<HTMLForm>(info);
  // Kept because the widgets' callbacks receive just an input and have to reach the document
  // through its form.
  form->info = info;
  form->token = token;
  form->action = MLGetAttribute(token, "action");
  element->data = form;
}

// A radio group none of whose buttons was checked starts with its first on.
void HTMLFormEnd(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  HTMLLineBreak(info, element);
  HTMLForm *form = HTMLFormOf(element);
  // Pages without radio groups stop here, after the line break both cases need.
  if (form == nullptr || form->leaders == nullptr || HTMLTableDiscards(info, element)) return;
  for (HTMLInput *leader = form->leaders; leader != nullptr; leader = leader->next_leader) {
    bool any = false;
    // No widget has to be asked: on holds the state until the layout of the form ends.
    for (HTMLInput *r = leader; r != nullptr; r = r->next_radio) any = any || r->on;
    if (!any) SetToggle(leader, true);
    // Replaces the value from HTMLInputBegin. If A and then B were checked, A was noted as on
    // before B switched it off; here A becomes false and B true.
    for (HTMLInput *r = leader; r != nullptr; r = r->next_radio) r->initial_on = r->on;
  }
}

void HTMLFormReset(HTMLForm *form) {
  for (HTMLInput *input = form->first; input != nullptr; input = input->next) {
    switch (input->kind) {
      case Kind::Text:
      case Kind::Password:
      case Kind::Textarea:
        SetText(input, input->initial);
        break;
      case Kind::Checkbox:
      case Kind::Radio:
        SetToggle(input, input->initial_on);
        break;
      case Kind::Select:
        for (HTMLOption *o = input->options; o != nullptr; o = o->next) o->selected = o->initial;
        ShowChoice(input, Shown(input));
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Submission.

static void Wipe(std::string *s) {
  // explicit_bzero is not removed by the optimizer, as a plain memset before the clear could be.
  // It must come first, since clear forgets the size.
  if (!s->empty()) explicit_bzero(s->data(), s->size());
  s->clear();
}

static bool IsOn(const HTMLInput *input) { return input->on; }

// The control's text now (a copy the caller wipes).
static std::string CurrentText(const HTMLInput *input) {
  if (input->widget == nullptr) return input->value != nullptr ? input->value : "";
  if (input->kind == Kind::Textarea) {
    String text = nullptr;
    XtVaGetValues(input->widget, XtNstring, &text, nullptr);
    return text != nullptr ? text : "";
  }
  char *text = TextFieldGetString(input->widget);
  std::string s = text;
  explicit_bzero(text, std::strlen(text));
  XtFree(text);
  return s;
}

// One name and value to send. Without a value just "name=" is written.
struct Pair {
  std::string name, value;
  bool has_value;
};

// Collects the pairs first and encodes them afterwards. On false, *data is left as it was; on true
// its former content is replaced.
bool HTMLFormData(HTMLForm *form, HTMLInput *activator, std::string *data) {
  if (activator != nullptr && activator->kind != Kind::Submit && activator->kind != Kind::Image) {
    std::fputs("UNKNOWN SUBMIT INPUT\n", stderr);
    return false;
  }
  std::vector<Pair> pairs;
  for (HTMLInput *input = form->first; input != nullptr; input = input->next) {
    const char *name = HTMLInputName(input);
    if (name == nullptr) continue;
    const char *value = MLGetAttribute(input->token, "value");
    switch (input->kind) {
      case Kind::Text:
      case Kind::Password:
      case Kind::Textarea:
        pairs.push_back({name, CurrentText(input), true});
        break;
      case Kind::Checkbox:
      case Kind::Radio:
        // A checkbox or radio button that is off sends nothing, not even its name.
        if (IsOn(input)) pairs.push_back({name, value != nullptr ? value : "", value != nullptr});
        break;
      case Kind::Hidden:
        pairs.push_back({name, value != nullptr ? value : "", value != nullptr});
        break;
      case Kind::Select:
        // Each selected option gives a pair of its own: two chosen in a select named c give
        // "c=1&c=2".
        for (HTMLOption *o = input->options; o != nullptr; o = o->next)
          if (o->selected) pairs.push_back({name, o->value != nullptr ? o->value : o->text, true});
        break;
      // Buttons are passed over here; the one that submits is added after the loop.
      case Kind::Submit:
      case Kind::Image:
      case Kind::Reset:
        break;
    }
  }
  // The control that submits comes last, wherever it is.
  if (const char *name = activator != nullptr ? HTMLInputName(activator) : nullptr) {
    if (activator->kind == Kind::Image) {
      // An image named "go" clicked at 12, 7 sends "go.x=12&go.y=7".
      pairs.push_back({std::string(name) + ".x", std::to_string(activator->click_x), true});
      pairs.push_back({std::string(name) + ".y", std::to_string(activator->click_y), true});
    } else {
      const char *value = MLGetAttribute(activator->token, "value");
      pairs.push_back({name, value != nullptr ? value : "", value != nullptr});
    }
  }
  // Holds the escaped copies, passwords among them, which is why it is destroyed with its memory
  // wiped.
  MemPool *scratch = MPCreate();
  data->clear();
  for (Pair &p : pairs) {
    // After the first pair data holds at least a "=", so the test puts "&" between pairs and not
    // in front.
    if (!data->empty()) *data += '&';
    *data += URLEscape(scratch, p.name.c_str(), false);
    *data += '=';
    if (p.has_value) *data += URLEscape(scratch, p.value.c_str(), true);
    Wipe(&p.value);
  }
  MPDestroyWiped(scratch);
  return true;
}

static bool SchemeIs(const Request *r, const char *scheme) {
  return r->scheme != nullptr && strcasecmp(r->scheme, scheme) == 0;
}

// url with its query replaced by "?" and query, or without a query when
// query is NULL; its fragment kept.
static std::string WithQuery(std::string_view url, const std::string *query) {
  // The fragment is found first, because a "?" behind the "#" belongs to it and starts no query.
  const size_t hash = url.find('#');
  const std::string_view fragment = hash == std::string_view::npos ? "" : url.substr(hash);
  // npos is the largest value, so min takes whichever mark comes first, or the whole url.
  // "a?x=1#top" with "b=2" becomes "a?b=2#top", and with NULL "a#top".
  std::string out(url.substr(0, std::min(url.find('?'), hash)));
  if (query != nullptr) out += "?" + *query;
  return out += fragment;
}

void HTMLFormSubmit(HTMLForm *form, HTMLInput *input, RenderVerb verb) {
  HTMLInfo *info = form->info;
  if (form->action == nullptr || info->render == nullptr) return;
  if (form->first == nullptr) {
    std::fputs("SubmitCallback error.\n", stderr);
    return;
  }
  const std::string url = HTMLReferenceURL(info, form->action);
  Request *request = RequestCreate(info->context, url.c_str(), info->base_url);
  if (request == nullptr) return;
  std::string data;
  if (!HTMLFormData(form, input, &data)) {
    RequestDestroy(request);
    return;
  }
  const char *method = MLGetAttribute(form->token, "method");
  const bool get = method == nullptr || strcasecmp(method, "GET") == 0;
  const bool web = SchemeIs(request, "http") || SchemeIs(request, "https");
  if (web && form->has_password && SchemeIs(request, "http"))
    RenderSendMessage(info->render, "Sending a password unencrypted");
  const bool in_url = web && get && !form->has_password;
  if (web && get && !data.empty()) {
    // The data is the query: in the URL, or (holding a password) sent as
    // the query by the handler while the URL shows none.
    const std::string target = WithQuery(RequestGetURL(request), in_url ? &data : nullptr);
    RequestDestroy(request);
    request = RequestCreate(info->context, target.c_str(), info->base_url);
    if (request == nullptr) {
      Wipe(&data);
      return;
    }
  }
  if (method != nullptr) request->method = MPStrDup(request->pool, method);
  request->body_type = MPStrDup(request->pool, "application/x-www-form-urlencoded");
  if (!data.empty() && !in_url) {
    request->body = MPStrNDup(request->pool, data.data(), data.size());
    request->body_length = static_cast<int>(std::min<size_t>(data.size(), INT_MAX));
  }
  Wipe(&data);
  request->user_action = true;
  RenderAction(info->render, request, verb);
}

// ---------------------------------------------------------------------------
// Values kept while the page is laid out again.

struct HTMLFormValue {
  // Checked against the new page's control before anything is restored.
  Kind kind;
  // NULL also for a text left unchanged, which then takes whatever the new page gives it.
  const char *text;  // a text field's or text area's text, when changed
  bool on;
  bool *selected;  // per option of a select
  size_t options;
};

struct HTMLFormValues {
  MemPool *own;  // the pool the values live in when they are its only use, else NULL
  HTMLFormValue *items;
  size_t count;
};

static void FindForms(void *closure, HTMLVisit visit, HTMLEnv *element, HTMLItem *, int) {
  // Acting on Enter alone lists each form once; a FORM without a record yet is passed over.
  if (visit == HTMLVisit::Enter && element->tag->id == HTMLTagId::Form && element->data != nullptr)
    static_cast<std::vector<HTMLForm *> *>(closure)->push_back(HTMLFormOf(element));
}

// Every control of the document, form by form.
static std::vector<HTMLInput *> AllInputs(HTMLInfo *info) {
  // Saving and restoring both go through this walk, so position k means the same control as long
  // as the page has kept its shape.
  std::vector<HTMLForm *> forms;
  if (info->root != nullptr) HTMLWalkTree(info->root, FindForms, &forms);
  std::vector<HTMLInput *> inputs;
  for (const HTMLForm *form : forms)
    for (HTMLInput *input = form->first; input != nullptr; input = input->next) inputs.push_back(input);
  return inputs;
}

static size_t OptionCount(const HTMLInput *input) {
  size_t n = 0;
  for (const HTMLOption *o = input->options; o != nullptr; o = o->next) n++;
  return n;
}

// Whether the user changed what the control shows (a password is not
// counted: it is not kept).
static bool Changed(const HTMLInput *input) {
  switch (input->kind) {
    case Kind::Text:
    case Kind::Textarea:
      // initial is set before a text control is recorded, so it is not NULL here.
      return CurrentText(input) != input->initial;
    case Kind::Checkbox:
    case Kind::Radio:
      return IsOn(input) != input->initial_on;
    case Kind::Select:
      for (const HTMLOption *o = input->options; o != nullptr; o = o->next)
        if (o->selected != o->initial) return true;
      return false;
    default:
      return false;
  }
}

HTMLFormValues *HTMLFormSaveValues(HTMLInfo *info) {
  const std::vector<HTMLInput *> inputs = AllInputs(info);
  // The history may keep what is saved for long: a page left as it came
  // takes nothing.
  if (std::none_of(inputs.begin(), inputs.end(), Changed)) return nullptr;
  MemPool *pool = MPCreate();
  auto *values = MPNew<HTMLFormValues>(pool);
  values->own = pool;
  values->items = static_cast<HTMLFormValue *>(MPCGet(pool, inputs.size() * sizeof(HTMLFormValue)));
  values->count = inputs.size();
  for (size_t k = 0; k < inputs.size(); k++) {
    const HTMLInput *input = inputs[k];
    HTMLFormValue &v = values->items[k];
    v.kind = input->kind;
    switch (input->kind) {
      case Kind::Text:
      case Kind::Textarea:
        if (std::string text = CurrentText(input); text != input->initial) {
          v.text = MPStrDup(pool, text.c_str());
          Wipe(&text);
        }
        break;
      case Kind::Checkbox:
      case Kind::Radio:
        v.on = IsOn(input);
        break;
      case Kind::Select: {
        v.options = OptionCount(input);
        v.selected = static_cast<bool *>(MPCGet(pool, v.options * sizeof(bool) + 1));
        size_t i = 0;
        for (const HTMLOption *o = input->options; o != nullptr; o = o->next) v.selected[i++] = o->selected;
        break;
      }
      default:
        break;
    }
  }
  return values;
}

HTMLFormValues *HTMLFormCopyValues(const HTMLFormValues *values, MemPool *pool) {
  if (values == nullptr) return nullptr;
  auto *copy = MPNew<HTMLFormValues>(pool);
  copy->count = values->count;
  copy->items = static_cast<HTMLFormValue *>(MPCGet(pool, values->count * sizeof(HTMLFormValue) + 1));
  for (size_t k = 0; k < values->count; k++) {
    const HTMLFormValue &v = values->items[k];
    HTMLFormValue &c = copy->items[k];
    c = v;
    c.text = MPStrDup(pool, v.text);
    if (v.selected != nullptr) {
      c.selected = static_cast<bool *>(MPGet(pool, v.options * sizeof(bool) + 1));
      std::copy(v.selected, v.selected + v.options, c.selected);
    }
  }
  return copy;
}

void HTMLFormFreeValues(HTMLFormValues *values) {
  if (values != nullptr && values->own != nullptr) MPDestroyWiped(values->own);
}

void HTMLFormRestoreValues(HTMLInfo *info, const HTMLFormValues *values) {
  if (values == nullptr) return;
  const std::vector<HTMLInput *> inputs = AllInputs(info);
  if (inputs.size() != values->count) return;
  for (size_t k = 0; k < inputs.size(); k++) {
    if (inputs[k]->kind != values->items[k].kind) return;
  }
  for (size_t k = 0; k < inputs.size(); k++) {
    HTMLInput *input = inputs[k];
    const HTMLFormValue &v = values->items[k];
    switch (input->kind) {
      case Kind::Text:
      case Kind::Textarea:
        if (v.text != nullptr) SetText(input, MPStrDup(info->pool, v.text));
        break;
      case Kind::Checkbox:
      case Kind::Radio:
        SetToggle(input, v.on);
        break;
      case Kind::Select: {
        if (v.options != OptionCount(input)) break;
        size_t i = 0;
        const HTMLOption *shown = nullptr;
        for (HTMLOption *o = input->options; o != nullptr; o = o->next) {
          o->selected = v.selected[i++];
          if (o->selected && shown == nullptr) shown = o;
        }
        ShowChoice(input, shown != nullptr ? shown : input->options);
        break;
      }
      default:
        break;
    }
  }
}
