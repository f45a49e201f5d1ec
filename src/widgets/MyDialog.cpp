/*
 * Builds a dialog from a borderless read-only text line and an editable field below it, and lines
 * up Command children underneath. Keys typed in the dialog go to the field, whose Return
 * translation runs an action that looks up the parent and calls its callback list. The list gets
 * no data, so a callback reads the text through MyDialogGetValue. Both texts live in the TextField
 * children, and the setters and SetValues write to them there.
 */
#include "widgets/MyDialogP.h"

#include <X11/Xaw/Command.h>
#include <X11/Xaw/XawInit.h>

#include "widgets/TextField.h"

#define S(literal) const_cast<String>(literal)
#define MD_OFFSET(field) XtOffsetOf(MyDialogRec, my_dialog.field)

static XtResource resources[] = {
    {S(XtNlabel), S(XtCLabel), S(XtRString), sizeof(String), MD_OFFSET(label), S(XtRString),
     nullptr},
    {S(XtNcallback), S(XtCCallback), S(XtRCallback), sizeof(XtCallbackList), MD_OFFSET(callback),
     S(XtRCallback), nullptr},
};

// Unchecked cast: callers outside the class methods test IsMyDialog first.
static MyDialogPart &MD(Widget w) { return reinterpret_cast<MyDialogWidget>(w)->my_dialog; }

static bool IsMyDialog(Widget w) { return w && XtIsSubclass(w, myDialogWidgetClass); }

// Bound by the value field's translations; found through the parent's class.
static void MyPressReturn(Widget w, XEvent *, String *, Cardinal *) {
  Widget dialog = XtParent(w);
  // An action can be bound in any widget's translations, so the parent's class is checked before
  // its record is used.
  if (IsMyDialog(dialog)) XtCallCallbackList(dialog, MD(dialog).callback, nullptr);
}

static XtActionsRec actions[] = {
    {S("MyPressReturn"), MyPressReturn},
};

static void Initialize(Widget, Widget nw, ArgList, Cardinal *) {
  MyDialogPart &d = MD(nw);
  // Not editable stops typing and pasting only; TextFieldSetString still replaces the text, which
  // is how the message changes later. The mouse can still select and copy it.
  d.message = XtVaCreateManagedWidget(
      "mydialog_message", textFieldWidgetClass, nw, XtNstring, d.label, XtNdisplayCaret, False,
      XtNeditable, False, XtNborderWidth, 0, XtNleft, XawChainLeft, XtNright, XawChainRight,
      nullptr);
  // Created unmanaged, so that its translations are complete before the Form takes it into the
  // layout.
  d.value = XtVaCreateWidget("mydialog_value", textFieldWidgetClass, nw, XtNfromVert, d.message,
                             XtNleft, XawChainLeft, XtNright, XawChainRight, nullptr);
  // Parsed once, at the first dialog, and shared by all later ones.
  static XtTranslations return_translations = XtParseTranslationTable(
      "<Key>Return:\tMyPressReturn() \n Ctrl<Key>m:\tMyPressReturn() \n");
  // Overriding replaces just these two bindings: Return no longer runs TextField's activate(), and
  // Ctrl-m no longer reaches insert-char(). The other editing keys keep working.
  XtOverrideTranslations(d.value, return_translations);
  XtManageChild(d.value);
  XtSetKeyboardFocus(nw, d.value);
}

static Boolean SetValues(Widget cur, Widget, Widget nw, ArgList, Cardinal *) {
  // A change is a different pointer, not different text. A null label leaves the old message
  // standing, as TextFieldSetString ignores null.
  if (MD(cur).label != MD(nw).label) TextFieldSetString(MD(nw).message, MD(nw).label);
  return False;
}

// Buttons form one row under the value field, in creation order.
static void ConstraintInitialize(Widget, Widget nw, ArgList, Cardinal *) {
  if (!XtIsSubclass(nw, commandWidgetClass)) return;
  Widget dialog = XtParent(nw);
  CompositeWidget composite = reinterpret_cast<CompositeWidget>(dialog);
  Widget previous = nullptr;
  // The search runs from the newest child back and stops at the first managed button, so each new
  // one lands right of the last. Counting from num_children down to 1 keeps the unsigned index
  // from wrapping when there are no children.
  for (Cardinal i = composite->composite.num_children; i > 0; i--) {
    Widget c = composite->composite.children[i - 1];
    if (c != nw && XtIsManaged(c) && XtIsSubclass(c, commandWidgetClass)) {
      previous = c;
      break;
    }
  }
  FormConstraints fc = reinterpret_cast<FormConstraints>(nw->core.constraints);
  // Both sides follow the dialog's left edge, so a wider dialog moves or stretches no button.
  fc->form.left = fc->form.right = XawChainLeft;
  fc->form.vert_base = MD(dialog).value;
  fc->form.horiz_base = previous;
}

// The children's constraint records are plain Form ones, which is why constraint_size is Form's
// and ConstraintInitialize may cast to FormConstraints.
MyDialogClassRec myDialogClassRec = {
    .core_class =
        {
            .superclass = reinterpret_cast<WidgetClass>(&formClassRec),
            .class_name = S("MyDialog"),
            .widget_size = sizeof(MyDialogRec),
            .class_initialize = XawInitializeWidgetSet,
            .class_part_initialize = nullptr,
            .class_inited = False,
            .initialize = Initialize,
            .initialize_hook = nullptr,
            .realize = XtInheritRealize,
            .actions = actions,
            .num_actions = XtNumber(actions),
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
    .my_dialog_class = {.unused = 0},
};

WidgetClass myDialogWidgetClass = reinterpret_cast<WidgetClass>(&myDialogClassRec);

Widget MyDialogAddButton(Widget dialog, const char *name, XtCallbackProc callback,
                         XtPointer closure) {
  // No button is created under a widget of another class; the caller gets null.
  if (!IsMyDialog(dialog)) return nullptr;
  Widget button = XtVaCreateManagedWidget(name, commandWidgetClass, dialog, nullptr);
  if (callback) XtAddCallback(button, XtNcallback, callback, closure);
  return button;
}

void MyDialogSetValue(Widget dialog, const char *text) {
  if (IsMyDialog(dialog)) TextFieldSetString(MD(dialog).value, text);
}

char *MyDialogGetValue(Widget dialog) {
  // Another class of widget yields a new empty string rather than null, so the result can be freed
  // the same way.
  return TextFieldGetString(IsMyDialog(dialog) ? MD(dialog).value : nullptr);
}

void MyDialogSetMessage(Widget dialog, const char *text) {
  // Writes to the child directly; the label resource keeps its earlier pointer.
  if (IsMyDialog(dialog)) TextFieldSetString(MD(dialog).message, text);
}
