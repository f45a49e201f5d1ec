// Tables: TABLE, TR, TD and TH. A table is one box of its container: a grid
// of rows and columns whose cells are flows, each cell at the top-left corner
// of its grid position, keeping its own width. Borders and the space between
// or inside cells are neither drawn nor reserved.
//
// Two passes. A table is laid out twice (its tag is TF_TWO_PASS): the first
// pass lays every cell out in a flow "html.tableCellInfinity" pixels wide (0,
// the default, meaning 64000), which measures each cell's natural width; at
// its end the table places its cells in the grid, derives the natural
// column widths and throws the first pass's boxes away. The second lays every
// cell out again in a flow of its assigned width, then sizes the columns and
// rows from the cells' real sizes; that is the table's box.
//
// The grid. Rows are the TRs (a cell before any TR opens one), and the rows
// its cells' row spans reach beyond the last TR; such rows hold only the cells
// reaching into them. Each cell starts at the first column of its row that no
// earlier cell covers (by its row and column spans), and covers its column
// span from there; a cell running into a column that a cell from a row above
// still covers overlaps it. Spans below 1 count as 1. The grid is kept as
// runs of columns and of rows that the same cells cover, so what a table
// costs follows its cells, whatever their spans.
//
// Widths. A column's natural width is the largest share of any cell covering
// it (the cell's width divided by its column span). The table's width is its
// container's available width, or its "width": a number of pixels above 99,
// or a percentage above 9 of the container's width; smaller values are
// ignored. When the natural widths add up to more than that, every column is
// scaled down in proportion (a table is never stretched to its width); a
// cell's assigned width is the sum of its columns'. After the second pass a
// column is as wide as its widest share, a row as high as its highest (a
// cell's height divided by its row span), and the table as large as its
// columns and rows together.
//
// Nested tables. The first pass of a table is done once: what it measures does
// not depend on where the table is. Afterwards a table laid out again, in a
// pass of an enclosing table, only does its second pass, for the width it is
// given there. In a pass whose boxes will be thrown away (an enclosing
// table's first pass, or any pass inside one) a table that was laid out
// before for the same assigned widths stands in as an empty box of the size
// it had then: so each table is laid out a few times in all, however deep it
// is nested, and the boxes are the same as if every table had been laid out
// twice in every pass of the tables around it.
#pragma once

struct HTMLInfo;
struct HTMLEnv;
struct HTMLBox;
struct MLToken;

// Whether what element lays out now is thrown away at the end of a pass:
// it is inside a table's first pass, or inside a pass that is. Forms record
// only the controls of passes that are kept.
bool HTMLTableDiscards(const HTMLInfo *info, HTMLEnv *element);

// Tag handlers: TABLE; TR; TD and TH.
void HTMLTableBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLTableEnd(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLRowBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLCellBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token);
void HTMLCellEnd(HTMLInfo *info, HTMLEnv *element, MLToken *token);
// A cell's boxes go to its flow.
HTMLBox *HTMLCellBoxes(HTMLInfo *info, HTMLEnv *element);
