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
// Later parts of a line (boxes, positions) are added after what is there, so
// that tests comparing dumps keep their meaning.
#pragma once

#include <string>

struct HTMLInfo;

std::string HTMLDumpTree(const HTMLInfo *info);
