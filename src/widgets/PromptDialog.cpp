#include "widgets/PromptDialogP.h"

#include <X11/Xaw/Command.h>
#include <X11/Xaw/XawInit.h>

#include "widgets/TextField.h"

#define S(literal) const_cast<String>(literal)
#define PD_OFFSET(field) XtOffsetOf(PromptDialogRec, prompt_dialog.field)

static XtResource resources[] = {
    {S(XtNlabel), S(XtCLabel), S(XtRString), sizeof(String), PD_OFFSET(label), S(XtRString),
     nullptr},
    {S(XtNcallback), S(XtCCallback), S(XtRCallback), sizeof(XtCallbackList), PD_OFFSET(callback),
     S(XtRCallback), nullptr},
};

static PromptDialogPart &PD(Widget w) {
  return reinterpret_cast<PromptDialogWidget>(w)->prompt_dialog;
}

static bool IsPromptDialog(Widget w) { return w && XtIsSubclass(w, promptDialogWidgetClass); }

static PromptDialogClassPart &ClassPart(WidgetClass c) {
  return reinterpret_cast<PromptDialogWidgetClass>(c)->prompt_dialog_class;
}

void PromptDialogCallReturn(Widget dialog) {
  if (IsPromptDialog(dialog)) XtCallCallbackList(dialog, PD(dialog).callback, nullptr);
}

// Bound by the value field's translations; the dialog is the field's parent.
static void ReturnAction(Widget w, XEvent *, String *, Cardinal *) {
  PromptDialogCallReturn(XtParent(w));
}

static XtActionsRec actions[] = {
    {S("PromptDialogReturn"), ReturnAction},
};

// A subclass that inherits make_fields gets its superclass's.
static void ClassPartInitialize(WidgetClass c) {
  PromptDialogClassPart &part = ClassPart(c);
  if (part.make_fields == XtInheritMakeFields)
    part.make_fields = ClassPart(c->core_class.superclass).make_fields;
}

// The message line and the value field.
static void MakeFields(Widget nw) {
  PromptDialogPart &d = PD(nw);
  d.message = XtVaCreateManagedWidget(
      "mydialog_message", textFieldWidgetClass, nw, XtNstring, d.label, XtNdisplayCaret, False,
      XtNeditable, False, XtNborderWidth, 0, XtNleft, XawChainLeft, XtNright, XawChainRight,
      nullptr);
  d.value = XtVaCreateWidget("mydialog_value", textFieldWidgetClass, nw, XtNfromVert, d.message,
                             XtNleft, XawChainLeft, XtNright, XawChainRight, nullptr);
  static XtTranslations return_translations = XtParseTranslationTable(
      "<Key>Return:\tPromptDialogReturn() \n Ctrl<Key>m:\tPromptDialogReturn() \n");
  XtOverrideTranslations(d.value, return_translations);
  XtManageChild(d.value);
  XtSetKeyboardFocus(nw, d.value);
  d.button_base = d.value;
}

static void Initialize(Widget, Widget nw, ArgList, Cardinal *) {
  PromptDialogPart &d = PD(nw);
  d.message = d.value = d.button_base = nullptr;
  ClassPart(XtClass(nw)).make_fields(nw);
}

// The message line is a TextField here and may be a Label in a subclass.
static Boolean SetValues(Widget cur, Widget, Widget nw, ArgList, Cardinal *) {
  PromptDialogPart &d = PD(nw);
  if (PD(cur).label == d.label || d.message == nullptr) return False;
  if (XtIsSubclass(d.message, textFieldWidgetClass))
    TextFieldSetString(d.message, d.label);
  else
    XtVaSetValues(d.message, XtNlabel, d.label, nullptr);
  return False;
}

// Buttons form one row under the value field, in creation order.
static void ConstraintInitialize(Widget, Widget nw, ArgList, Cardinal *) {
  if (!XtIsSubclass(nw, commandWidgetClass)) return;
  Widget dialog = XtParent(nw);
  CompositeWidget composite = reinterpret_cast<CompositeWidget>(dialog);
  Widget previous = nullptr;
  for (Cardinal i = composite->composite.num_children; i > 0; i--) {
    Widget c = composite->composite.children[i - 1];
    if (c != nw && XtIsManaged(c) && XtIsSubclass(c, commandWidgetClass)) {
      previous = c;
      break;
    }
  }
  FormConstraints fc = reinterpret_cast<FormConstraints>(nw->core.constraints);
  fc->form.left = fc->form.right = XawChainLeft;
  fc->form.vert_base = PD(dialog).button_base;
  fc->form.horiz_base = previous;
}

PromptDialogClassRec promptDialogClassRec = {
    .core_class =
        {
            .superclass = reinterpret_cast<WidgetClass>(&formClassRec),
            .class_name = S("PromptDialog"),
            .widget_size = sizeof(PromptDialogRec),
            .class_initialize = XawInitializeWidgetSet,
            .class_part_initialize = ClassPartInitialize,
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
    .prompt_dialog_class = {.make_fields = MakeFields},
};

WidgetClass promptDialogWidgetClass = reinterpret_cast<WidgetClass>(&promptDialogClassRec);

Widget PromptDialogAddButton(Widget dialog, const char *name, XtCallbackProc callback,
                             XtPointer closure) {
  if (!IsPromptDialog(dialog)) return nullptr;
  Widget button = XtVaCreateManagedWidget(name, commandWidgetClass, dialog, nullptr);
  if (callback) XtAddCallback(button, XtNcallback, callback, closure);
  return button;
}

void PromptDialogSetValue(Widget dialog, const char *text) {
  if (IsPromptDialog(dialog)) TextFieldSetString(PD(dialog).value, text);
}

char *PromptDialogGetValue(Widget dialog) {
  return TextFieldGetString(IsPromptDialog(dialog) ? PD(dialog).value : nullptr);
}

void PromptDialogSetMessage(Widget dialog, const char *text) {
  if (IsPromptDialog(dialog)) TextFieldSetString(PD(dialog).message, text);
}
