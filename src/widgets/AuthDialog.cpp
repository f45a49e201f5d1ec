#include "widgets/AuthDialogP.h"

#include <X11/Xaw/Label.h>

#include "widgets/TextField.h"

#define S(literal) const_cast<String>(literal)
#define AD_OFFSET(field) XtOffsetOf(AuthDialogRec, auth_dialog.field)

static XtResource resources[] = {
    {S(XtNusername), S(XtCValue), S(XtRString), sizeof(String), AD_OFFSET(username),
     S(XtRString), nullptr},
    {S(XtNicon), S(XtCIcon), S(XtRBitmap), sizeof(Pixmap), AD_OFFSET(icon), S(XtRImmediate),
     reinterpret_cast<XtPointer>(None)},
};

static AuthDialogPart &AD(Widget w) { return reinterpret_cast<AuthDialogWidget>(w)->auth_dialog; }
static PromptDialogPart &PD(Widget w) {
  return reinterpret_cast<AuthDialogWidget>(w)->prompt_dialog;
}

static bool IsAuthDialog(Widget w) { return w && XtIsSubclass(w, authDialogWidgetClass); }

static void UserReturn(Widget, XtPointer closure, XtPointer) {
  Widget dialog = static_cast<Widget>(closure);
  XtSetKeyboardFocus(dialog, PD(dialog).value);
}

static void PasswordReturn(Widget, XtPointer closure, XtPointer) {
  PromptDialogCallReturn(static_cast<Widget>(closure));
}

// Runs as an event handler beside the field's own translations, so the same click still places the
// caret or starts a selection.
static void FocusOnClick(Widget field, XtPointer closure, XEvent *, Boolean *) {
  XtSetKeyboardFocus(static_cast<Widget>(closure), field);
}

// The label is at least as tall as the icon beside it, so the fields below
// clear both.
static void FitLabelToIcon(Widget dialog) {
  Widget icon = AD(dialog).icon_w, label = PD(dialog).message;
  if (!icon) return;
  Dimension icon_height = icon->core.height;
  if (icon_height > label->core.height) XtVaSetValues(label, XtNheight, icon_height, nullptr);
}

// Chaining both sides to the left keeps the icon's width fixed when the dialog is widened.
static Widget MakeIcon(Widget dialog, Pixmap icon) {
  return XtVaCreateManagedWidget("icon", labelWidgetClass, dialog, XtNbitmap, icon,
                                 XtNborderWidth, 0, XtNleft, XawChainLeft, XtNright,
                                 XawChainLeft, nullptr);
}

// The PromptDialog's fields for a user name and a password; the password
// field is its value, and the buttons go under it.
static void MakeFields(Widget nw) {
  AuthDialogPart &d = AD(nw);
  PromptDialogPart &p = PD(nw);
  d.icon_w = d.icon != None ? MakeIcon(nw, d.icon) : nullptr;
  p.message = XtVaCreateManagedWidget("label", labelWidgetClass, nw, XtNlabel, p.label,
                                      XtNborderWidth, 0, XtNleft, XawChainLeft, XtNright,
                                      XawChainRight, XtNfromHoriz, d.icon_w, nullptr);
  FitLabelToIcon(nw);
  d.username_w = XtVaCreateManagedWidget("username", textFieldWidgetClass, nw, XtNstring,
                                         d.username, XtNfromVert, p.message, XtNleft,
                                         XawChainLeft, XtNright, XawChainRight, nullptr);
  p.value = XtVaCreateManagedWidget("password", textFieldWidgetClass, nw, XtNecho, False,
                                    XtNfromVert, d.username_w, XtNleft, XawChainLeft, XtNright,
                                    XawChainRight, nullptr);
  p.button_base = p.value;
  XtAddCallback(d.username_w, XtNactivateCallback, UserReturn, nw);
  XtAddCallback(p.value, XtNactivateCallback, PasswordReturn, nw);
  XtAddEventHandler(d.username_w, ButtonPressMask, False, FocusOnClick, nw);
  XtAddEventHandler(p.value, ButtonPressMask, False, FocusOnClick, nw);
  XtSetKeyboardFocus(nw, d.username_w);
}

// The PromptDialog has set a new label already.
static Boolean SetValues(Widget cur, Widget, Widget nw, ArgList, Cardinal *) {
  AuthDialogPart &o = AD(cur);
  AuthDialogPart &d = AD(nw);
  if (o.icon != d.icon) {
    if (d.icon == None) {
      if (d.icon_w) XtDestroyWidget(d.icon_w);
      d.icon_w = nullptr;
    } else if (d.icon_w) {
      XtVaSetValues(d.icon_w, XtNbitmap, d.icon, nullptr);
    } else {
      d.icon_w = MakeIcon(nw, d.icon);
    }
    XtVaSetValues(PD(nw).message, XtNfromHoriz, d.icon_w, nullptr);
    FitLabelToIcon(nw);
  }
  if (PD(cur).label != PD(nw).label) FitLabelToIcon(nw);
  if (o.username != d.username) TextFieldSetString(d.username_w, d.username ? d.username : "");
  return False;
}

AuthDialogClassRec authDialogClassRec = {
    .core_class =
        {
            .superclass = reinterpret_cast<WidgetClass>(&promptDialogClassRec),
            .class_name = S("AuthDialog"),
            .widget_size = sizeof(AuthDialogRec),
            .class_initialize = nullptr,
            .class_part_initialize = nullptr,
            .class_inited = False,
            .initialize = nullptr,
            .initialize_hook = nullptr,
            .realize = XtInheritRealize,
            .actions = nullptr,
            .num_actions = 0,
            .resources = resources,
            .num_resources = XtNumber(resources),
            .xrm_class = NULLQUARK,
            .compress_motion = True,
            .compress_exposure = True,
            .compress_enterleave = True,
            .visible_interest = False,
            .destroy = nullptr,
            .resize = XtInheritResize,
            .expose = XtInheritExpose,
            .set_values = SetValues,
            .set_values_hook = nullptr,
            .set_values_almost = XtInheritSetValuesAlmost,
            .get_values_hook = nullptr,
            .accept_focus = nullptr,
            .version = XtVersion,
            .callback_private = nullptr,
            .tm_table = XtInheritTranslations,
            .query_geometry = XtInheritQueryGeometry,
            .display_accelerator = XtInheritDisplayAccelerator,
            .extension = nullptr,
        },
    .composite_class =
        {
            .geometry_manager = XtInheritGeometryManager,
            .change_managed = XtInheritChangeManaged,
            .insert_child = XtInheritInsertChild,
            .delete_child = XtInheritDeleteChild,
            .extension = nullptr,
        },
    .constraint_class =
        {
            .resources = nullptr,
            .num_resources = 0,
            .constraint_size = sizeof(FormConstraintsRec),
            .initialize = nullptr,
            .destroy = nullptr,
            .set_values = nullptr,
            .extension = nullptr,
        },
    .form_class = {.layout = XtInheritLayout, .extension = nullptr},
    .prompt_dialog_class = {.make_fields = MakeFields},
    .auth_dialog_class = {.unused = 0},
};

WidgetClass authDialogWidgetClass = reinterpret_cast<WidgetClass>(&authDialogClassRec);

char *AuthDialogGetUsername(Widget dialog) {
  // For a widget of another class null is passed on, and TextFieldGetString answers it with a new
  // empty string, so the caller always has something to free.
  return TextFieldGetString(IsAuthDialog(dialog) ? AD(dialog).username_w : nullptr);
}

char *AuthDialogGetPassword(Widget dialog) {
  return TextFieldGetString(IsAuthDialog(dialog) ? PD(dialog).value : nullptr);
}
