#include "widgets/GeomP.h"

static void GeomInitialize(Widget, Widget, ArgList, Cardinal *) {}

static XtGeometryResult GeomQueryGeometry(Widget, XtWidgetGeometry *, XtWidgetGeometry *) {
  return XtGeometryYes;
}

// Children are placed by whoever created them; their own requests are refused.
static XtGeometryResult GeomGeometryManager(Widget, XtWidgetGeometry *, XtWidgetGeometry *) {
  return XtGeometryNo;
}

GeomClassRec geomClassRec = {
    .core_class =
        {
            .superclass = reinterpret_cast<WidgetClass>(&compositeClassRec),
            .class_name = const_cast<String>("Geom"),
            .widget_size = sizeof(GeomRec),
            .class_initialize = nullptr,
            .class_part_initialize = nullptr,
            .class_inited = False,
            .initialize = GeomInitialize,
            .initialize_hook = nullptr,
            .realize = XtInheritRealize,
            .actions = nullptr,
            .num_actions = 0,
            .resources = nullptr,
            .num_resources = 0,
            .xrm_class = NULLQUARK,
            // The canvas is a Geom: a pointer motion costs a renderer a
            // lookup and perhaps a new message line, so motions queued
            // behind one another come as the last of them.
            .compress_motion = True,
            .compress_exposure = XtExposeNoCompress,
            .compress_enterleave = False,
            .visible_interest = False,
            .destroy = nullptr,
            .resize = nullptr,
            .expose = nullptr,
            .set_values = nullptr,
            .set_values_hook = nullptr,
            .set_values_almost = XtInheritSetValuesAlmost,
            .get_values_hook = nullptr,
            .accept_focus = nullptr,
            .version = XtVersion,
            .callback_private = nullptr,
            .tm_table = nullptr,
            .query_geometry = GeomQueryGeometry,
            .display_accelerator = nullptr,
            .extension = nullptr,
        },
    .composite_class =
        {
            .geometry_manager = GeomGeometryManager,
            .change_managed = nullptr,
            .insert_child = XtInheritInsertChild,
            .delete_child = XtInheritDeleteChild,
            .extension = nullptr,
        },
    .geom_class = {.empty = 0},
};

WidgetClass geomWidgetClass = reinterpret_cast<WidgetClass>(&geomClassRec);
