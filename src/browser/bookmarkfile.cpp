/*
 * Turns HTML into groups of marks and back. For reading, the markup lexer calls ReadToken with
 * each token, and a Reader carries the state between calls: an opening h3 or a tag starts a
 * collection, text is added to it, and the closing tag makes a group or a mark of it. Groups and
 * marks are appended in file order and written in list order, so the order survives a round trip.
 * The results are copied into the caller's pool and outlive the lexer.
 */
#include "browser/bookmarkfile.h"

#include <strings.h>

#include <vector>

#include "foundation/list.h"
#include "foundation/mempool.h"
#include "markup/ml.h"

BookmarkGroup *BookmarkFileAddGroup(MemPool *pool, BookmarkGroups *groups, const char *name, bool at_front) {
  auto *group = MPNew<BookmarkGroup>(pool);
  group->name = MPStrDup(pool, name);
  group->marks.Init(pool);
  if (at_front)
    groups->PushFront(group);
  else
    groups->PushBack(group);
  return group;
}

void BookmarkFileAddMark(MemPool *pool, BookmarkGroup *group, const char *name, const char *url) {
  auto *mark = MPNew<BookmarkMark>(pool);
  mark->url = MPStrDup(pool, url);
  // Without a name, both fields point at the same string, so changing one in place would change
  // the other.
  mark->name = name != nullptr ? MPStrDup(pool, name) : mark->url;
  group->marks.PushBack(mark);
}

// ---------------------------------------------------------------------------
// Reading.

namespace {

struct Reader {
  MemPool *pool;
  BookmarkGroups *groups;
  std::vector<MLToken *> tokens;  // the tag that opened the heading or anchor, then its text
  bool in_group_heading;
  bool in_anchor;
};

}  // namespace

static std::string CollectedText(Reader *reader) {
  std::string text;
  // Starts at 1 because token 0 is the opening tag. Tags in between are not collected: "<h3>My
  // <b>big</b> list</h3>" gives "My big list".
  for (size_t t = 1; t < reader->tokens.size(); t++) {
    const char *bytes;
    size_t length;
    MLGetText(reader->tokens[t], &bytes, &length);
    // Names are C strings: a NUL byte would cut one short.
    for (size_t i = 0; i < length; i++) {
      if (bytes[i] != '\0') text += bytes[i];
    }
  }
  return text;
}

static void StartCollecting(Reader *reader, MLToken *tag) {
  // Drops whatever was collected before. In "<a href=x>one<a href=y>two</a>" only "two" becomes a
  // mark, with the URL y.
  reader->tokens.assign(1, tag);
}

static void EndAnchor(Reader *reader) {
  // Cleared before the early return, so that an anchor without href ends as well.
  reader->in_anchor = false;
  const char *href = MLGetAttribute(reader->tokens.front(), "href");
  if (href == nullptr) return;
  std::string name = CollectedText(reader);
  // Back() below needs a group to return.
  if (reader->groups->Empty()) BookmarkFileAddGroup(reader->pool, reader->groups, "default", true);
  BookmarkFileAddMark(reader->pool, reader->groups->Back(),
                      name.empty() ? href : name.c_str(), href);
}

static void ReadToken(void *closure, MLToken *token) {
  auto *reader = static_cast<Reader *>(closure);
  MLTokenType type = MLGetType(token);
  if (type == ML_TEXT) {
    if (reader->in_group_heading || reader->in_anchor) reader->tokens.push_back(token);
    return;
  }
  const char *tag = MLGetTagName(token);
  if (type == ML_EOF || tag == nullptr) return;
  bool begin = type == ML_BEGINTAG;
  if (strcasecmp(tag, "h3") == 0) {
    if (begin) {
      reader->in_group_heading = true;
      StartCollecting(reader, token);
    } else if (reader->in_group_heading) {
      // A closing tag counts only after an opening one, so a stray </h3> makes no group.
      // "<h3></h3>" makes one with an empty name.
      BookmarkFileAddGroup(reader->pool, reader->groups, CollectedText(reader).c_str(), false);
      reader->in_group_heading = false;
    }
  } else if (strcasecmp(tag, "a") == 0) {
    if (begin) {
      reader->in_anchor = true;
      StartCollecting(reader, token);
    } else if (reader->in_anchor) {
      EndAnchor(reader);
    }
  }
}

void BookmarkFileRead(MemPool *pool, BookmarkGroups *groups, const char *bytes, size_t length) {
  if (length == 0) return;
  // The collected tokens live in the lexer: the list is scratch.
  Reader reader = {pool, groups, {}, false, false};
  MLState *lexer = MLCreate(ReadToken, &reader);
  MLEndData(lexer, bytes, length);
  // Ends the life of the collected tokens, so nothing may use reader.tokens after this.
  MLDestroy(lexer);
}

// ---------------------------------------------------------------------------
// Writing.

static void AppendEscaped(std::string *out, const char *text) {
  // One pass over the source, so the "&" of an inserted entity is not escaped again: A&B becomes
  // A&amp;B. The double quote matters because URLs are written inside a quoted href.
  for (const char *p = text; *p != '\0'; p++) {
    switch (*p) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      default: *out += *p; break;
    }
  }
}

std::string BookmarkFileText(BookmarkGroups *groups, const char *header, const char *footer) {
  // Neither header nor footer may be null here, as std::string cannot be built from null;
  // BookmarkCreate passes "" for an unset one.
  std::string out = std::string(header) + "\n";
  for (BookmarkGroup *group : *groups) {
    out += "<h3>";
    AppendEscaped(&out, group->name);
    out += "</h3>\n<ul>\n";
    for (BookmarkMark *mark : group->marks) {
      out += "<li><a href=\"";
      AppendEscaped(&out, mark->url);
      out += "\">";
      AppendEscaped(&out, mark->name);
      out += "</a>\n";
    }
    out += "</ul>\n";
  }
  out += std::string(footer) + "\n";
  return out;
}
