// Text flow: a flow box arranges the boxes handed to it into lines, left to
// right until the next box does not fit; starts a new line at breaks; keeps
// floating boxes (images aligned left or right, list markers) at its edges
// with lines running beside them; honours clears; aligns each line left,
// centered or right; and grows to the size of what it holds. The document is
// one flow (the root box); every list item, definition term and description
// and table cell has its own, which becomes one box of its container.
//
// Adding a box B to a flow:
//  - a float waits until the next line starts (or the flow finishes), then
//    goes below the floats already on its side, no higher than the flow's
//    current line; a line whose top is beside a float (its bottom edge
//    included) runs from the float's edge, and a line with no room beside a
//    float (one wider than the flow) starts below everything placed so far,
//    as do the lines after it;
//  - a clear moves the next line below the floats of its side;
//  - a break ends the line (repeated breaks make no empty lines);
//  - anything else goes on the current line when it fits, or when the line is
//    empty; otherwise a new line starts with it, or, for a space, the space
//    is dropped and the new line waits for the next box (so a second space
//    begins it). Spaces and breaks at the start of a flow are dropped.
// A line is as tall as its tallest ascent plus its deepest descent; boxes sit
// at its top. Lines of the root flow are placed (and drawn when visible) as
// soon as they are complete, and the canvas grows with them; other flows are
// placed with their container.
//
// The block elements' handlers live here too (headings, P, DIV, CENTER,
// BLOCKQUOTE, ADDRESS) and the root element's: its boxes go to the root flow,
// and its end finishes it, sizes the canvas and restores the view.
//
// Resources: "html.flowDebug" outlines every line drawn, "html.constraintDebug"
// every float's region (read with the document's other settings).
#pragma once

#include "html/layout.h"

extern const HTMLBoxKind kHTMLFlowKind;

// A flow box of element, width pixels wide (0: practically unlimited, 64000).
HTMLBox *HTMLFlowCreate(HTMLInfo *info, HTMLEnv *element, int width);
// Ends the flow: its last line, its waiting floats. For the root (once it
// has content): the canvas takes its size and the view is restored.
void HTMLFlowFinish(HTMLInfo *info, HTMLBox *flow);
// The float regions a flow still consults for its next lines (for tests and
// benchmarks: regions the flow has left behind are dropped).
int HTMLFlowRegions(const HTMLBox *flow);
// The document's root flow at (x, y): BOX_ROOT, its lines final at once.
HTMLBox *HTMLRootFlowCreate(HTMLInfo *info, HTMLEnv *root, int x, int y, int width);

// Block handlers.
void HTMLHeadingBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);  // size, "align"
void HTMLParagraphBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);  // P: "align"
void HTMLDivBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);      // "align", break
void HTMLCenterBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);   // centered, break
void HTMLLineBreakTag(HTMLInfo *info, HTMLEnv *element, MLToken *token);  // a line break
void HTMLAddressBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);  // italic, paragraph
void HTMLParagraphBreakTag(HTMLInfo *info, HTMLEnv *element, MLToken *token);

// The root element: its boxes go to the root flow; its end.
HTMLBox *HTMLDocumentBoxes(HTMLInfo *info, HTMLEnv *element);
void HTMLDocumentEnd(HTMLInfo *info, HTMLEnv *element, MLToken *token);
