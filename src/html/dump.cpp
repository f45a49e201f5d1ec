/*
 * Writes a document's elements, and the boxes laid out from them, as lines appended to one string.
 * For the tree, HTMLWalkTree calls Visit with the Dump as its closure, and the depth it passes
 * sets the indent. For the boxes, VisitBox recurses: it prints a box, then has HTMLBoxChildren
 * call it again on the children, while BoxDump carries the depth. Page text and markup go through
 * Escape in both, so a newline in the page cannot split a line of the dump.
 */
#include "html/dump.h"

#include <cstdio>

#include "html/html.h"
#include "html/layout.h"
#include "html/module.h"
#include "markup/ml.h"

static void Escape(std::string *out, const char *bytes, size_t length, bool quoted) {
  for (size_t i = 0; i < length; i++) {
    // Unsigned, so that byte 0xe9 reads as 233 and prints as \xe9; a negative char would widen to
    // an int with leading f digits.
    const auto c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\t': *out += "\\t"; break;
      case '\r': *out += "\\r"; break;
      case '"':
        *out += quoted ? "\\\"" : "\"";
        break;
      default:
        if (c < 32 || c >= 127) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          *out += hex;
        } else {
          *out += static_cast<char>(c);
        }
    }
  }
}

static void Style(std::string *out, const HTMLEnv *e) {
  const HTMLFontStyle &s = e->style;
  *out += " {";
  // Each of these words brings its own trailing space and the alignments a leading one, giving for
  // example " {bold size 2 center}".
  if (s.fixed) *out += "fixed ";
  if (s.bold > 0) *out += "bold ";
  if (s.italic > 0) *out += "italic ";
  *out += "size " + std::to_string(s.size);
  if (e->alignment == 1) *out += " center";
  if (e->alignment == 2) *out += " right";
  *out += "}";
}

struct Dump {
  const HTMLInfo *info;
  std::string out;
};

// A tag line: the markup as written, and whether the module made it.
static void Tag(Dump *dump, const char *kind, const MLToken *t, HTMLTagId tag) {
  dump->out += kind;
  Escape(&dump->out, t->text, t->length, false);
  const size_t i = static_cast<size_t>(tag);
  // Compared by address, not by text: the tree holds one made begin token and one made end token
  // per tag id, so a tag spelled the same in the source is not marked.
  if (t == dump->info->tree.made_begin_tags[i] || t == dump->info->tree.made_end_tags[i]) dump->out += " (implied)";
  dump->out += '\n';
}

static void Visit(void *closure, HTMLVisit visit, HTMLEnv *element, HTMLItem *item, int depth) {
  auto *dump = static_cast<Dump *>(closure);
  std::string *out = &dump->out;
  const size_t indent = 2 * static_cast<size_t>(depth);
  switch (visit) {
    case HTMLVisit::Enter:
      out->append(indent, ' ');
      *out += element->tag->name;
      if (element->started) Style(out, element);
      *out += '\n';
      out->append(indent + 2, ' ');
      Tag(dump, "begin ", element->begin_token, element->tag->id);
      return;
    case HTMLVisit::Leave:
      // An element can be left without an end token; it then gets no end line.
      if (element->end_token == nullptr) return;
      out->append(indent + 2, ' ');
      Tag(dump, "end ", element->end_token, element->tag->id);
      return;
    case HTMLVisit::Item:
      out->append(indent + 2, ' ');
      if (item->kind == HTMLItemKind::Lone) {
        Tag(dump, "lone ", item->token, item->tag);
        return;
      }
      *out += "text \"";
      Escape(out, HTMLItemBytes(item), item->length, true);
      *out += "\"\n";
      return;
  }
}

std::string HTMLDumpTree(const HTMLInfo *info) {
  Dump dump{info, {}};
  if (info->root != nullptr) HTMLWalkTree(info->root, Visit, &dump);
  return dump.out;
}

// ---------------------------------------------------------------------------
// Boxes.

struct BoxDump {
  std::string out;
  int depth;
};

static void BoxLine(BoxDump *dump, const HTMLBox *box) {
  std::string &out = dump->out;
  out.append(2 * static_cast<size_t>(dump->depth), ' ');
  char numbers[96];
  // Five ints take at most 55 characters and their spaces 5, which leaves 35 of the 95 for the
  // kind's name; a longer line is cut, not overrun.
  std::snprintf(numbers, sizeof numbers, "%s %d %d %d %d %d", box->kind->name, box->x, box->y,
                box->width, box->height, box->baseline);
  out += numbers;
  static constexpr struct {
    unsigned flag;
    const char *name;
  } kFlags[] = {
      {BOX_ROOT, " root"},           {BOX_FLOAT_LEFT, " float-left"}, {BOX_FLOAT_RIGHT, " float-right"},
      {BOX_CLEAR_LEFT, " clear-left"}, {BOX_CLEAR_RIGHT, " clear-right"}, {BOX_SELECTED, " selected"},
  };
  for (const auto &f : kFlags)
    if (box->flags & f.flag) out += f.name;
  // Only a text box's closure is read as bytes here; a flow's, for one, points to its HTMLFlow.
  if (box->kind == &kHTMLTextKind) {
    out += " \"";
    Escape(&out, static_cast<const char *>(box->closure), box->length, true);
    out += '"';
  }
  out += '\n';
}

static bool VisitBox(HTMLInfo *info, HTMLBox *box, void *closure) {
  auto *dump = static_cast<BoxDump *>(closure);
  BoxLine(dump, box);
  dump->depth++;
  // The null area asks for the children wherever they lie, not just those meeting a rectangle.
  HTMLBoxChildren(info, box, nullptr, VisitBox, dump);
  dump->depth--;
  // False would end the walk at this box.
  return true;
}

std::string HTMLDumpBoxes(HTMLInfo *info, HTMLBox *box) {
  BoxDump dump{{}, 0};
  if (box == nullptr) box = info->layout.root_box;
  if (box != nullptr) VisitBox(info, box, &dump);
  return dump.out;
}
