#include "html/tags.h"

#include <strings.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "html/fetch.h"
#include "html/flow.h"
#include "html/font.h"
#include "html/form.h"
#include "html/frame.h"
#include "html/html.h"
#include "html/inline.h"
#include "html/layout.h"
#include "html/lists.h"
#include "html/load.h"
#include "html/map.h"
#include "html/module.h"
#include "html/table.h"
#include "markup/ml.h"

using Id = HTMLTagId;

static constexpr size_t Index(Id id) { return static_cast<size_t>(id); }

// ---------------------------------------------------------------------------
// Handlers of this renderer's frame: font styles, PRE's flag, META. Text
// flow, breaks, rules and lists are layout.h's, flow.h's and lists.h's; A
// and BASE load.h's.

static void FixedBegin(HTMLInfo *, HTMLEnv *element, MLToken *) { HTMLStyleSetFixed(&element->style); }

static void PreBegin(HTMLInfo *info, HTMLEnv *element, MLToken *) {
  HTMLStyleSetFixed(&element->style);
  info->layout.preformatted = true;
}

static void PreEnd(HTMLInfo *info, HTMLEnv *, MLToken *) { info->layout.preformatted = false; }

static void BoldBegin(HTMLInfo *, HTMLEnv *element, MLToken *) { HTMLStyleAddBold(&element->style); }

static void ItalicBegin(HTMLInfo *, HTMLEnv *element, MLToken *) {
  HTMLStyleAddItalic(&element->style);
}

// The base is known as the tag is parsed too: an inline image's fetch starts
// then (inline.h).
static int BaseCheck(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLBaseBegin(info, element, token);
  return kHTMLCheckGoOn;
}

// META http-equiv=refresh is the page's refresh; other META say nothing here.
static void MetaBegin(HTMLInfo *info, HTMLEnv *, MLToken *token) {
  const char *equiv = MLGetAttribute(token, "http-equiv");
  if (equiv != nullptr && strcasecmp(equiv, "refresh") == 0) HTMLRefresh(info, MLGetAttribute(token, "content"));
}

// The begin handlers of empty tags that other units provide (HR, BR, BASE,
// IMG, INPUT, AREA, FRAME), through functions of this file: the table's
// soundness check below compares them with NULL at compile time, which a
// sanitizing build allows only for functions defined here.
static void BaseBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLBaseBegin(info, element, token);
}
static void RuleBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLRuleBegin(info, element, token);
}
static void BreakBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLBreakBegin(info, element, token);
}
static void ImageBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLImageBegin(info, element, token);
}
static void InputBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLInputBegin(info, element, token);
}
static void AreaBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLAreaBegin(info, element, token);
}
static void FrameBegin(HTMLInfo *info, HTMLEnv *element, MLToken *token) {
  HTMLFrameBegin(info, element, token);
}

// ---------------------------------------------------------------------------
// What an element takes.

static bool TakesListItem(const HTMLEnv *child) { return child->tag->id == Id::Li; }

static bool TakesDefinition(const HTMLEnv *child) {
  return child->tag->id == Id::Dt || child->tag->id == Id::Dd;
}

static bool TakesRow(const HTMLEnv *child) { return child->tag->id == Id::Tr; }

static bool TakesCell(const HTMLEnv *child) {
  return child->tag->id == Id::Td || child->tag->id == Id::Th;
}

// ---------------------------------------------------------------------------
// Checks, at parse time.

// A P closes the open P, when nothing but phrase markup was opened after it.
static int ParagraphCheck(HTMLInfo *info, HTMLEnv *, MLToken *) {
  HTMLEnv *block = HTMLInnermostBlock(info);
  if (block != nullptr && block->tag->id == Id::P) HTMLCloseElement(info, Id::P, nullptr);
  return kHTMLCheckGoOn;
}

// An OPTION ends the one before it, so that options are siblings in
// document order.
static int OptionCheck(HTMLInfo *info, HTMLEnv *innermost, MLToken *) {
  if (innermost->tag->id == Id::Option) HTMLCloseElement(info, Id::Option, nullptr);
  return kHTMLCheckGoOn;
}

static int AnchorCheck(HTMLInfo *, HTMLEnv *, MLToken *token) {
  if (MLGetAttribute(token, "href") != nullptr || MLGetAttribute(token, "name") != nullptr)
    return kHTMLCheckGoOn;
  return kHTMLCheckIgnore;
}

// Opens inside the innermost open element of the tags, closing whatever was
// opened after it; without one the tag is dropped.
static int InsideInnermost(HTMLInfo *info, std::initializer_list<Id> tags) {
  HTMLEnv *owner = HTMLFindOpenAny(info, tags.begin(), tags.size());
  if (owner == nullptr) return kHTMLCheckIgnore;
  HTMLCloseAbove(info, owner);
  return kHTMLCheckGoOn;
}

// An LI belongs to the innermost open list, whatever its kind.
static int ListItemCheck(HTMLInfo *info, HTMLEnv *, MLToken *) {
  return InsideInnermost(info, {Id::Ul, Id::Dir, Id::Menu, Id::Ol});
}

static int DefinitionCheck(HTMLInfo *info, HTMLEnv *, MLToken *) {
  return InsideInnermost(info, {Id::Dl});
}

static int RowCheck(HTMLInfo *info, HTMLEnv *, MLToken *) { return InsideInnermost(info, {Id::Table}); }

static bool InnermostIs(HTMLInfo *info, Id wanted, Id other) {
  const Id tags[] = {wanted, other};
  HTMLEnv *first = HTMLFindOpenAny(info, tags, 2);
  return first != nullptr && first->tag->id == wanted;
}

// A row's end tag closes it only inside its own table.
static int RowEndCheck(HTMLInfo *info, HTMLEnv *, MLToken *) {
  return InnermostIs(info, Id::Tr, Id::Table);
}

// A cell needs a row: one is opened when the table has none open.
static int CellCheck(HTMLInfo *info, HTMLEnv *, MLToken *) {
  const Id tags[] = {Id::Table, Id::Tr};
  HTMLEnv *first = HTMLFindOpenAny(info, tags, 2);
  if (first == nullptr) return kHTMLCheckIgnore;
  if (first->tag->id == Id::Table) {
    HTMLOpenElement(info, Id::Tr, nullptr);
  } else {
    HTMLCloseAbove(info, first);
  }
  return kHTMLCheckGoOn;
}

// A cell's end tag closes only a TD inside its own table, so an end tag of
// TH never closes a TH (the next cell, row or table end does).
static int CellEndCheck(HTMLInfo *info, HTMLEnv *, MLToken *) {
  return InnermostIs(info, Id::Td, Id::Table);
}

static int AreaCheck(HTMLInfo *, HTMLEnv *innermost, MLToken *) {
  return innermost->tag->id == Id::Map ? kHTMLCheckGoOn : kHTMLCheckIgnore;
}

static int FrameCheck(HTMLInfo *, HTMLEnv *innermost, MLToken *) {
  return innermost->tag->id == Id::Frameset ? kHTMLCheckGoOn : kHTMLCheckIgnore;
}

// A document with a FRAMESET shows no flow of its own; the frameset is taken
// only where nothing but framesets (and the root) are open.
static int FramesetCheck(HTMLInfo *info, HTMLEnv *, MLToken *) {
  info->layout.suppress_flow = true;
  return info->tree.open_elements - 1 == HTMLOpenCount(info, Id::Frameset) ? kHTMLCheckGoOn
                                                                       : kHTMLCheckIgnore;
}

// ---------------------------------------------------------------------------
// The table.

static constexpr unsigned kBlock = TF_BREAK | TF_CLOSE_NESTED;

static constexpr HTMLTag HeadingTag(const char *name, Id id) {
  return {.name = name, .id = id, .begin = HTMLHeadingBegin, .end = nullptr, .text = HTMLTextWords,
          .boxes = nullptr, .flags = kBlock, .accept = nullptr,
          .begin_check = nullptr, .end_check = nullptr};
}

// An element whose handlers are a begin handler and words.
static constexpr HTMLTag InlineTag(const char *name, Id id, HTMLTagFn begin) {
  return {.name = name, .id = id, .begin = begin, .end = nullptr, .text = HTMLTextWords,
          .boxes = nullptr, .flags = 0, .accept = nullptr,
          .begin_check = nullptr, .end_check = nullptr};
}

static constexpr HTMLTag EmptyTag(const char *name, Id id, HTMLTagFn begin,
                               HTMLCheckFn check = nullptr) {
  return {.name = name, .id = id, .begin = begin, .end = nullptr, .text = nullptr,
          .boxes = nullptr, .flags = TF_EMPTY, .accept = nullptr,
          .begin_check = check, .end_check = nullptr};
}

static constexpr HTMLTag ListTag(const char *name, Id id, HTMLAcceptFn accept) {
  return {.name = name, .id = id, .begin = HTMLListBegin, .end = HTMLListEnd, .text = nullptr,
          .boxes = HTMLListBoxes, .flags = kBlock, .accept = accept,
          .begin_check = nullptr, .end_check = nullptr};
}

static constexpr HTMLTag ItemTag(const char *name, Id id, HTMLCheckFn check) {
  return {.name = name, .id = id, .begin = HTMLItemBegin, .end = HTMLItemEnd, .text = HTMLTextWords,
          .boxes = HTMLItemBoxes, .flags = TF_CLOSE_NESTED, .accept = nullptr,
          .begin_check = check, .end_check = nullptr};
}

static constexpr HTMLTag CellTag(const char *name, Id id) {
  return {.name = name, .id = id, .begin = HTMLCellBegin, .end = HTMLCellEnd, .text = HTMLTextWords,
          .boxes = HTMLCellBoxes, .flags = TF_CLOSE_NESTED, .accept = nullptr,
          .begin_check = CellCheck, .end_check = CellEndCheck};
}

// An element with only begin and end handlers (possibly none).
static constexpr HTMLTag PlainTag(const char *name, Id id, unsigned flags, HTMLTagFn begin,
                               HTMLTagFn end, HTMLTagFn text = nullptr) {
  return {.name = name, .id = id, .begin = begin, .end = end, .text = text, .boxes = nullptr, .flags = flags, .accept = nullptr, .begin_check = nullptr,
          .end_check = nullptr};
}

static constexpr HTMLTag kTags[] = {
    HeadingTag("h1", Id::H1),
    HeadingTag("h2", Id::H2),
    HeadingTag("h3", Id::H3),
    HeadingTag("h4", Id::H4),
    HeadingTag("h5", Id::H5),
    HeadingTag("h6", Id::H6),
    PlainTag("pre", Id::Pre, kBlock, PreBegin, PreEnd, HTMLTextPre),
    PlainTag("xmp", Id::Xmp, kBlock, FixedBegin, nullptr, HTMLTextPre),
    PlainTag("listing", Id::Listing, kBlock, FixedBegin, nullptr, HTMLTextPre),
    PlainTag("plaintext", Id::Plaintext, kBlock, FixedBegin, nullptr, HTMLTextPre),
    PlainTag("center", Id::Center, 0, HTMLCenterBegin, HTMLLineBreakTag, HTMLTextWords),
    PlainTag("div", Id::Div, 0, HTMLDivBegin, HTMLLineBreakTag, HTMLTextWords),
    PlainTag("blockquote", Id::Blockquote, TF_CLOSE_NESTED, HTMLLineBreakTag, HTMLLineBreakTag,
             HTMLTextWords),
    {.name = "p", .id = Id::P, .begin = HTMLParagraphBegin, .end = nullptr, .text = HTMLTextWords,
     .boxes = nullptr, .flags = kBlock, .accept = nullptr,
     .begin_check = ParagraphCheck, .end_check = nullptr},
    PlainTag("address", Id::Address, 0, HTMLAddressBegin, HTMLParagraphBreakTag, HTMLTextWords),
    EmptyTag("hr", Id::Hr, RuleBegin),
    InlineTag("b", Id::B, BoldBegin),
    InlineTag("strong", Id::Strong, BoldBegin),
    InlineTag("em", Id::Em, ItalicBegin),
    InlineTag("cite", Id::Cite, ItalicBegin),
    InlineTag("i", Id::I, ItalicBegin),
    InlineTag("tt", Id::Tt, FixedBegin),
    InlineTag("kbd", Id::Kbd, nullptr),
    {.name = "a", .id = Id::A, .begin = HTMLAnchorBegin, .end = nullptr, .text = HTMLTextWords,
     .boxes = nullptr, .flags = 0, .accept = nullptr,
     .begin_check = AnchorCheck, .end_check = nullptr},
    EmptyTag("br", Id::Br, BreakBegin),
    EmptyTag("img", Id::Img, ImageBegin, HTMLImageCheck),
    ListTag("ul", Id::Ul, TakesListItem),
    ListTag("dir", Id::Dir, TakesListItem),
    ListTag("menu", Id::Menu, TakesListItem),
    ListTag("ol", Id::Ol, TakesListItem),
    ListTag("dl", Id::Dl, TakesDefinition),
    ItemTag("li", Id::Li, ListItemCheck),
    ItemTag("dt", Id::Dt, DefinitionCheck),
    ItemTag("dd", Id::Dd, DefinitionCheck),
    PlainTag("title", Id::Title, TF_CLOSE_NESTED | TF_RAW_ENTITIES, nullptr, nullptr),
    PlainTag("style", Id::Style, TF_CLOSE_NESTED | TF_RAW_TEXT, nullptr, nullptr),
    PlainTag("script", Id::Script, TF_CLOSE_NESTED | TF_RAW_TEXT, nullptr, nullptr),
    EmptyTag("base", Id::Base, BaseBegin, BaseCheck),
    EmptyTag("meta", Id::Meta, MetaBegin),
    EmptyTag("input", Id::Input, InputBegin),
    PlainTag("select", Id::Select, TF_CLOSE_NESTED, HTMLSelectBegin, HTMLSelectEnd),
    {.name = "option", .id = Id::Option, .begin = nullptr, .end = HTMLOptionEnd, .text = nullptr,
     .boxes = nullptr, .flags = TF_TEXT_CONTENT, .accept = nullptr,
     .begin_check = OptionCheck, .end_check = nullptr},
    PlainTag("textarea", Id::Textarea, TF_CLOSE_NESTED | TF_RAW_ENTITIES, nullptr, HTMLTextareaEnd),
    PlainTag("form", Id::Form, TF_CLOSE_NESTED, HTMLFormBegin, HTMLFormEnd, HTMLTextWords),
    {.name = "table", .id = Id::Table, .begin = HTMLTableBegin, .end = HTMLTableEnd, .text = nullptr,
     .boxes = nullptr, .flags = kBlock | TF_TWO_PASS, .accept = TakesRow,
     .begin_check = nullptr, .end_check = nullptr},
    {.name = "tr", .id = Id::Tr, .begin = HTMLRowBegin, .end = nullptr, .text = nullptr,
     .boxes = nullptr, .flags = TF_CLOSE_NESTED, .accept = TakesCell,
     .begin_check = RowCheck, .end_check = RowEndCheck},
    CellTag("th", Id::Th),
    CellTag("td", Id::Td),
    PlainTag("map", Id::Map, TF_CLOSE_NESTED, HTMLMapBegin, HTMLMapEnd),
    EmptyTag("area", Id::Area, AreaBegin, AreaCheck),
    PlainTag("iframe", Id::Iframe, TF_CLOSE_NESTED, HTMLInlineFrameBegin, nullptr),
    EmptyTag("frame", Id::Frame, FrameBegin, FrameCheck),
    {.name = "frameset", .id = Id::Frameset, .begin = HTMLFramesetBegin, .end = HTMLFramesetEnd,
     .text = nullptr, .boxes = nullptr, .flags = TF_CLOSE_NESTED,
     .accept = nullptr, .begin_check = FramesetCheck, .end_check = nullptr},
    PlainTag("noframes", Id::Noframes, TF_CLOSE_NESTED, nullptr, nullptr, HTMLTextWords),
    {.name = "xxx-document", .id = Id::Document, .begin = nullptr, .end = HTMLDocumentEnd,
     .text = HTMLTextWords, .boxes = HTMLDocumentBoxes, .flags = TF_INTERNAL,
     .accept = nullptr, .begin_check = nullptr, .end_check = nullptr},
};
static_assert(std::size(kTags) == kHTMLTagCount);

static constexpr bool TableIsSound() {
  for (size_t i = 0; i < kHTMLTagCount; i++) {
    if (Index(kTags[i].id) != i) return false;
    // A lone item is laid out by its own tag's begin handler.
    if ((kTags[i].flags & TF_EMPTY) && kTags[i].begin == nullptr) return false;
  }
  return true;
}
static_assert(TableIsSound(), "tag ids follow the table; every empty tag has a begin handler");

// ---------------------------------------------------------------------------
// Finding a tag by name: an open-addressed table of the names in lower case.

static constexpr size_t kMaxNameLength = 12;
static constexpr size_t kSlots = 128;
static constexpr uint8_t kNoTag = 0xff;

static constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

static constexpr size_t Hash(std::string_view lower) {
  uint32_t h = 2166136261u;
  for (char c : lower) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h % kSlots;
}

static constexpr std::array<uint8_t, kSlots> BuildSlots() {
  std::array<uint8_t, kSlots> slots{};
  for (auto &s : slots) s = kNoTag;
  for (size_t i = 0; i < kHTMLTagCount; i++) {
    if (kTags[i].flags & TF_INTERNAL) continue;
    size_t at = Hash(kTags[i].name);
    while (slots[at] != kNoTag) at = (at + 1) % kSlots;
    slots[at] = static_cast<uint8_t>(i);
  }
  return slots;
}
static constexpr std::array<uint8_t, kSlots> kSlotTable = BuildSlots();

const HTMLTag *HTMLTagFind(const char *name, size_t length) {
  if (name == nullptr || length == 0 || length > kMaxNameLength) return nullptr;
  char lower[kMaxNameLength];
  for (size_t i = 0; i < length; i++) lower[i] = Lower(name[i]);
  const std::string_view key(lower, length);
  for (size_t at = Hash(key);; at = (at + 1) % kSlots) {
    const uint8_t i = kSlotTable[at];
    if (i == kNoTag) return nullptr;
    if (key == kTags[i].name) return &kTags[i];
  }
}

const HTMLTag *HTMLTagGet(HTMLTagId id) { return &kTags[Index(id)]; }

bool HTMLTagIsPhrase(HTMLTagId id) {
  switch (id) {
    case Id::B: case Id::Strong: case Id::Em: case Id::Cite: case Id::I: case Id::Tt: case Id::Kbd:
    case Id::A:
      return true;
    default:
      return false;
  }
}

bool HTMLTagIsList(HTMLTagId id) {
  return id == Id::Ul || id == Id::Dir || id == Id::Menu || id == Id::Ol || id == Id::Dl;
}

bool HTMLTagIsListItem(HTMLTagId id) { return id == Id::Li || id == Id::Dt || id == Id::Dd; }
