// Find in a browser window as a user does it: the Find button, the text
// typed into the pop-up's field, Return.
#pragma once

#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include <string>

#include "browser/head.h"
#include "browser/head_helpers.h"

namespace fnd {

// Opens head's Find pop-up, replaces the field's text with text and presses
// Return; the search has run when it returns. A failed check (no pop-up)
// fails the calling test.
inline void Search(XtAppContext app, Head *head, const std::string &text) {
  Display *dpy = XtDisplay(head->find);
  hh::Click(app, head->find);
  ASSERT_NE(head->findpop, nullptr);
  Widget dialog = XtNameToWidget(head->findpop, "dialog");
  ASSERT_NE(dialog, nullptr);
  hh::Pump(app, dpy);
  hh::PointAt(app, dialog);
  hh::ReplaceText(dpy, text);
  hh::SendKey(dpy, XK_Return);
  hh::Pump(app, dpy);
}

}  // namespace fnd
