// A document's element tree as stable text, for tests and for the
// "html.dumpTree" resource. Each line is an element or one of its items,
// indented two spaces per level of the tree:
//
//   xxx-document {size 2}     an element: its tag, and once layout has reached
//                             it, its font style (fixed, bold, italic, size)
//                             and alignment (center, right)
//     begin <xxx-document>    its begin tag, as written
//     text "a b\n"            character data, escaped as in C
//     lone <br>               an empty tag
//     b {bold size 2}         a child element, with its items below it
//     end </xxx-document>     its end tag, as written; "(implied)" after one
//                             made for an element the document left open
//
// Later parts of a line are added after what is there, so that tests
// comparing dumps keep their meaning.
//
// The boxes of the laid-out document, one per line, each child indented two
// spaces more than its container (the nesting):
//
//   flow 20 20 760 38 0 root     kind, x, y, width, height, baseline (in
//                                document coordinates), then its flags
//     text 20 26 6 16 14 "a"     a word, with its text escaped as above
//     space 26 26 3 16 14        the space between words
//     bullet 40 48 11 11 0 float-left
//
// Flags: root, float-left, float-right, clear-left, clear-right, selected.
// "html.dumpTree" prints the tree and then the boxes.
#pragma once

#include <string>

struct HTMLInfo;

std::string HTMLDumpTree(const HTMLInfo *info);
struct HTMLBox;
// The boxes from box on (the root box when NULL).
std::string HTMLDumpBoxes(HTMLInfo *info, HTMLBox *box = nullptr);
