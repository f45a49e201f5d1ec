/*
 * Implements a Form subclass that builds its own children: an optional icon, a label and two text
 * fields, the second without echo. Initialize creates them in layout order, because each one's
 * constraints name an earlier sibling, and ties Return and clicks in the fields to the dialog's
 * focus and callback list. SetValues passes changed resources on to those children, while buttons
 * added later are placed by ConstraintInitialize. The public functions check the widget's class
 * before they reach into the instance record.
 */
#include "widgets/AuthDialogP.h"

#include <X11/Xaw/Command.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/XawInit.h>

#include "widgets/TextField.h"

#define S(literal) const_cast<String>(literal)
#define AD_OFFSET(field) XtOffsetOf(AuthDialogRec, auth_dialog.field)

static XtResource resources[] = {
    {S(XtNlabel), S(XtCLabel), S(XtRString), sizeof(String), AD_OFFSET(label), S(XtRString),
     nullptr},
    {S(XtNusername), S(XtCValue), S(XtRString), sizeof(String), AD_OFFSET(username),
     S(XtRString), nullptr},
    {S(XtNicon), S(XtCIcon), S(XtRBitmap), sizeof(Pixmap), AD_OFFSET(icon), S(XtRImmediate),
     reinterpret_cast<XtPointer>(None)},
    {S(XtNcallback), S(XtCCallback), S(XtRCallback), sizeof(XtCallbackList), AD_OFFSET(callback),
     S(XtRCallback), nullptr},
};

// The cast is unchecked, so w must already be known to be an AuthDialog.
static AuthDialogPart &AD(Widget w) { return reinterpret_cast<AuthDialogWidget>(w)->auth_dialog; }

static bool IsAuthDialog(Widget w) { return w && XtIsSubclass(w, authDialogWidgetClass); }

static void UserReturn(Widget, XtPointer closure, XtPointer) {
  Widget dialog = static_cast<Widget>(closure);
  XtSetKeyboardFocus(dialog, AD(dialog).password_w);
}

// The callbacks get no data; they read the fields through AuthDialogGetUsername and
// AuthDialogGetPassword.
static void PasswordReturn(Widget, XtPointer closure, XtPointer) {
  Widget dialog = static_cast<Widget>(closure);
  XtCallCallbackList(dialog, AD(dialog).callback, nullptr);
}

// Runs as an event handler beside the field's own translations, so the same click still places the
// caret or starts a selection.
static void FocusOnClick(Widget field, XtPointer closure, XEvent *, Boolean *) {
  XtSetKeyboardFocus(static_cast<Widget>(closure), field);
}

// The label is at least as tall as the icon beside it, so the fields below
// clear both.
static void FitLabelToIcon(AuthDialogPart &d) {
  if (!d.icon_w) return;
  Dimension icon_height = d.icon_w->core.height;
  // The label only grows here: an icon 48 high beside a label 20 high makes the label 48, while an
  // icon 16 high leaves it at 20.
  if (icon_height > d.label_w->core.height) XtVaSetValues(d.label_w, XtNheight, icon_height, nullptr);
}

// Chaining both sides to the left keeps the icon's width fixed when the dialog is widened.
static Widget MakeIcon(Widget dialog, Pixmap icon) {
  return XtVaCreateManagedWidget("icon", labelWidgetClass, dialog, XtNbitmap, icon,
                                 XtNborderWidth, 0, XtNleft, XawChainLeft, XtNright,
                                 XawChainLeft, nullptr);
}

static void Initialize(Widget, Widget nw, ArgList, Cardinal *) {
  AuthDialogPart &d = AD(nw);
  // Null stands for "no icon" from here on: it puts the label at the left edge and makes
  // FitLabelToIcon return at once.
  d.icon_w = d.icon != None ? MakeIcon(nw, d.icon) : nullptr;
  d.label_w = XtVaCreateManagedWidget("label", labelWidgetClass, nw, XtNlabel, d.label,
                                      XtNborderWidth, 0, XtNleft, XawChainLeft, XtNright,
                                      XawChainRight, XtNfromHoriz, d.icon_w, nullptr);
  FitLabelToIcon(d);
  d.username_w = XtVaCreateManagedWidget("username", textFieldWidgetClass, nw, XtNstring,
                                         d.username, XtNfromVert, d.label_w, XtNleft,
                                         XawChainLeft, XtNright, XawChainRight, nullptr);
  // With echo off, TextField draws none of the text, holds the caret at the start and never offers
  // a selection to other programs.
  d.password_w = XtVaCreateManagedWidget("password", textFieldWidgetClass, nw, XtNecho, False,
                                         XtNfromVert, d.username_w, XtNleft, XawChainLeft,
                                         XtNright, XawChainRight, nullptr);
  XtAddCallback(d.username_w, XtNactivateCallback, UserReturn, nw);
  XtAddCallback(d.password_w, XtNactivateCallback, PasswordReturn, nw);
  XtAddEventHandler(d.username_w, ButtonPressMask, False, FocusOnClick, nw);
  XtAddEventHandler(d.password_w, ButtonPressMask, False, FocusOnClick, nw);
  XtSetKeyboardFocus(nw, d.username_w);
}

// cur is Xt's copy of the record before the change and nw the live widget, so new child pointers
// go into nw's part. Strings are compared by address, not by content. False is enough because the
// children redraw themselves.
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
    // Needed in all three cases: the label moves beside a new icon or, with icon_w null, back to
    // the left edge, so that its constraint does not go on naming a destroyed widget.
    XtVaSetValues(d.label_w, XtNfromHoriz, d.icon_w, nullptr);
    FitLabelToIcon(d);
  }
  if (o.label != d.label) {
    XtVaSetValues(d.label_w, XtNlabel, d.label, nullptr);
    // Label may resize itself to fit the new text, so the minimum height is applied again.
    FitLabelToIcon(d);
  }
  // TextFieldSetString ignores null, so a null user name is turned into an empty string to clear
  // the field.
  if (o.username != d.username) TextFieldSetString(d.username_w, d.username ? d.username : "");
  return False;
}

// Buttons form one row under the password field, in creation order.
static void ConstraintInitialize(Widget, Widget nw, ArgList, Cardinal *) {
  // Command derives from Label, not the reverse, so the icon and the label are passed over here
  // along with the text fields.
  if (!XtIsSubclass(nw, commandWidgetClass)) return;
  Widget dialog = XtParent(nw);
  CompositeWidget composite = reinterpret_cast<CompositeWidget>(dialog);
  Widget previous = nullptr;
  // Walks back from the newest child, so the first match is the last managed button: with "OK" and
  // "Cancel" present, a third goes right of "Cancel". The index is unsigned, hence i - 1 inside
  // the loop; with no children the loop never starts.
  for (Cardinal i = composite->composite.num_children; i > 0; i--) {
    Widget c = composite->composite.children[i - 1];
    if (c != nw && XtIsManaged(c) && XtIsSubclass(c, commandWidgetClass)) {
      previous = c;
      break;
    }
  }
  FormConstraints fc = reinterpret_cast<FormConstraints>(nw->core.constraints);
  fc->form.left = fc->form.right = XawChainLeft;
  fc->form.vert_base = AD(dialog).password_w;
  // Null for the first button, which then starts the row at the left edge.
  fc->form.horiz_base = previous;
}

// Not const, as Xt writes to the record when it initializes the class. There is no destroy method:
// Xt destroys the children with their parent, and this part allocates nothing else.
AuthDialogClassRec authDialogClassRec = {
    .core_class =
        {
            .superclass = reinterpret_cast<WidgetClass>(&formClassRec),
            .class_name = S("AuthDialog"),
            .widget_size = sizeof(AuthDialogRec),
            .class_initialize = XawInitializeWidgetSet,
            .class_part_initialize = nullptr,
            .class_inited = False,
            .initialize = Initialize,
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
            .initialize = ConstraintInitialize,
            .destroy = nullptr,
            .set_values = nullptr,
            .extension = nullptr,
        },
    .form_class = {.layout = XtInheritLayout, .extension = nullptr},
    .auth_dialog_class = {.unused = 0},
};

WidgetClass authDialogWidgetClass = reinterpret_cast<WidgetClass>(&authDialogClassRec);

Widget AuthDialogAddButton(Widget dialog, const char *name, XtCallbackProc callback,
                           XtPointer closure) {
  if (!IsAuthDialog(dialog)) return nullptr;
  // Creating the child runs ConstraintInitialize, which gives the button its place in the row.
  Widget button = XtVaCreateManagedWidget(name, commandWidgetClass, dialog, nullptr);
  if (callback) XtAddCallback(button, XtNcallback, callback, closure);
  return button;
}

char *AuthDialogGetUsername(Widget dialog) {
  // For a widget of another class null is passed on, and TextFieldGetString answers it with a new
  // empty string, so the caller always has something to free.
  return TextFieldGetString(IsAuthDialog(dialog) ? AD(dialog).username_w : nullptr);
}

char *AuthDialogGetPassword(Widget dialog) {
  return TextFieldGetString(IsAuthDialog(dialog) ? AD(dialog).password_w : nullptr);
}
