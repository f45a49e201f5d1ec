#include "html/dump.h"

#include <cstdio>

#include "html/html.h"
#include "html/module.h"
#include "markup/ml.h"

static void Escape(std::string *out, const char *bytes, size_t length, bool quoted) {
  for (size_t i = 0; i < length; i++) {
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

static void Visit(void *closure, HTMLEnv *element, HTMLItem *item, int depth) {
  auto *dump = static_cast<Dump *>(closure);
  std::string *out = &dump->out;
  out->append(2 * static_cast<size_t>(depth) + (item != nullptr ? 2 : 0), ' ');
  if (item == nullptr) {
    *out += element->tag->name;
    if (element->started) Style(out, element);
    *out += '\n';
    return;
  }
  const MLToken *t = item->token;
  switch (item->kind) {
    case HTMLItemKind::Text:
      *out += "text \"";
      Escape(out, t->text, t->length, true);
      *out += "\"\n";
      return;
    case HTMLItemKind::Begin: *out += "begin "; break;
    case HTMLItemKind::End: *out += "end "; break;
    case HTMLItemKind::Lone: *out += "lone "; break;
    case HTMLItemKind::Element: return;
  }
  Escape(out, t->text, t->length, false);
  const size_t tag = static_cast<size_t>(item->tag);
  const HTMLInfo *info = dump->info;
  if (t == info->made_begin_tags[tag] || t == info->made_end_tags[tag]) *out += " (implied)";
  *out += '\n';
}

std::string HTMLDumpTree(const HTMLInfo *info) {
  Dump dump{info, {}};
  if (info->root != nullptr) HTMLWalkTree(info->root, Visit, &dump);
  return dump.out;
}
