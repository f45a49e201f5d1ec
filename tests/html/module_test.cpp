// The element tree: dumps for implied and misnested markup, raw text, the
// tag trace, deep nesting and the crash inputs kept from fuzzing. Every tree
// case is fed whole, byte by byte and split in two at every byte, and must
// give the same dump each time.
#include <gtest/gtest.h>

#include "app/main.h"
#include "html/module.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/context.h"
#include "foundation/resource.h"
#include "html/dump.h"
#include "html/attr.h"
#include "html/html.h"
#include "html/table.h"
#include "markup/ml.h"
#include "testutil.h"

namespace {

// Fixture whose context and document class are made once and shared by its tests, while documents
// are made per call. A test that adds resource lines to the shared context must drop them again,
// or later documents would start from them.
class Tree : public ::testing::Test {
 protected:
  // An application context without a display runs the task queue, from
  // which delayed layout resumes.
  static void SetUpTestSuite() {
    ctx_ = ContextAssemble();
    ctx_->app = XtCreateApplicationContext();
    klass_ = HTMLClassCreate(ctx_);
  }
  // Takes things down in the reverse order of their making: the class was created from the
  // context, so it goes first. The app pointer is cleared so that ContextDestroy does not find the
  // destroyed application context in it.
  static void TearDownTestSuite() {
    HTMLClassDestroy(klass_);
    XtDestroyApplicationContext(ctx_->app);
    ctx_->app = nullptr;
    ContextDestroy(ctx_);
  }

  // Feeds doc in deliveries ending at the given offsets, the last one as the
  // end of data; returns the dump.
  static std::string Build(const std::string &doc, const std::vector<size_t> &ends,
                           HTMLInfo **keep = nullptr) {
    // Offsets in ends must rise and the last must equal the document's size. With a non-null keep
    // the caller owns the document and must destroy it; otherwise it is gone when the dump is
    // returned.
    HTMLInfo *info = HTMLDocumentCreate(klass_, ctx_, "file:/t.html");
    // Each delivery is the whole prefix up to its offset, not just the new bytes. For "<p>a" with
    // ends {3, 4} the calls get "<p>" and then "<p>a", the second one marked as the end of data.
    for (size_t k = 0; k < ends.size(); k++) {
      // A fresh copy each time, as a growing document buffer moves.
      std::string so_far = doc.substr(0, ends[k]);
      HTMLFeed(info, so_far.data(), so_far.size(), k + 1 == ends.size());
    }
    // The strings that were fed are gone by now, so a tree that still pointed into one of them
    // would show up here as a wrong dump or a memory error.
    std::string dump = HTMLDumpTree(info);
    if (keep != nullptr) {
      *keep = info;
    } else {
      HTMLDocumentDestroy(info);
    }
    return dump;
  }

  static std::string Whole(const std::string &doc, HTMLInfo **keep = nullptr) {
    // One offset means one delivery. An empty document gives {0}, so it still gets a single feed
    // of no bytes that is marked as the end of data.
    return Build(doc, {doc.size()}, keep);
  }

  // The document fed whole, without a dump (for large ones).
  static HTMLInfo *Parse(const std::string &doc) {
    // The caller must destroy the document returned.
    HTMLInfo *info = HTMLDocumentCreate(klass_, ctx_, "file:/t.html");
    HTMLFeed(info, doc.data(), doc.size(), true);
    return info;
  }

  // Whole, byte by byte, and at every two-way split: one dump.
  static void ExpectSplitInvariant(const std::string &doc, const std::string &expected) {
    // Offsets run from 1 to the size: "<p>" gives {1, 2, 3}, so every delivery adds exactly one
    // byte and the last is the full document.
    std::vector<size_t> bytewise;
    for (size_t i = 1; i <= doc.size(); i++) bytewise.push_back(i);
    EXPECT_EQ(Build(doc, bytewise), expected) << "byte by byte";
    // Both parts are non-empty, so a document of n bytes is built n - 1 times here. The work grows
    // with the square of the length or faster, which is why inputs given to this method should
    // stay short.
    for (size_t k = 1; k < doc.size(); k++) EXPECT_EQ(Build(doc, {k, doc.size()}), expected) << "split at " << k;
  }

  // Static because SetUpTestSuite and Build are static and have no fixture object to keep them in.
  static BrowserContext *ctx_;
  static HTMLClass *klass_;
};
BrowserContext *Tree::ctx_ = nullptr;
HTMLClass *Tree::klass_ = nullptr;

// One input and the full dump it must give. The name is shown by SCOPED_TRACE when a check inside
// the loop fails.
struct Case {
  const char *name;
  std::string input;
  std::string dump;
};

// The root's lines around a body.
std::string Root(const std::string &body) {
  // The body's lines must already be indented by two spaces and end in a newline. Root("") is a
  // document that was closed without items; it does not fit empty input, whose root gets no end
  // line.
  return "xxx-document {size 2}\n  begin <xxx-document> (implied)\n" + body +
         "  end </xxx-document> (implied)\n";
}

// In a dump an element's name and font state come first, its tokens and items follow two spaces
// deeper, and "(implied)" marks a begin or end that the input did not spell out. So "<p>a<p>b"
// gives two P elements, both with an implied end.
TEST_F(Tree, ImpliedAndMisnestedMarkup) {
  const Case cases[] = {
      {"a second P closes the first", "<p>a<p>b",
       Root("  p {size 2}\n    begin <p>\n    text \"a\"\n    end </p> (implied)\n"
            "  p {size 2}\n    begin <p>\n    text \"b\"\n    end </p> (implied)\n")},
      {"a P closes the P below phrase markup", "<p><b>a<p>b",
       Root("  p {size 2}\n    begin <p>\n"
            "    b {bold size 2}\n      begin <b>\n      text \"a\"\n      end </b> (implied)\n"
            "    end </p> (implied)\n"
            "  p {size 2}\n    begin <p>\n    text \"b\"\n    end </p> (implied)\n")},
      {"LI outside any list is dropped", "<li>x", Root("  text \"x\"\n")},
      {"an unmatched end tag is dropped", "</b>", Root("")},
      {"misnested inline markup", "<b><i>x</b>y</i>z",
       Root("  b {bold size 2}\n    begin <b>\n"
            "    i {bold italic size 2}\n      begin <i>\n      text \"x\"\n      text \"y\"\n"
            "      end </i>\n"
            "    end </b>\n"
            "  text \"z\"\n")},
      {"a heading's end closes what is inside", "<h1>a<b>b</h1>c",
       Root("  h1 {size 5}\n    begin <h1>\n    text \"a\"\n"
            "    b {bold size 5}\n      begin <b>\n      text \"b\"\n      end </b> (implied)\n"
            "    end </h1>\n"
            "  text \"c\"\n")},
      {"text directly inside UL goes before the list", "<ul>t<li>x</ul>",
       Root("  text \"t\"\n  ul {size 2}\n    begin <ul>\n"
            "    li {size 2}\n      begin <li>\n      text \"x\"\n      end </li> (implied)\n"
            "    end </ul>\n")},
      {"text directly inside TABLE goes before the table; a cell opens its row",
       "<table>t<td>c</table>",
       Root("  text \"t\"\n  table {size 2}\n    begin <table>\n"
            "    tr {size 2}\n      begin <tr> (implied)\n"
            "      td {size 2}\n        begin <td>\n        text \"c\"\n"
            "        end </td> (implied)\n"
            "      end </tr> (implied)\n"
            "    end </table>\n")},
      {"an unterminated document closes everything", "<b>x<i>y",
       Root("  b {bold size 2}\n    begin <b>\n    text \"x\"\n"
            "    i {bold italic size 2}\n      begin <i>\n      text \"y\"\n"
            "      end </i> (implied)\n"
            "    end </b> (implied)\n")},
      {"an LI belongs to the innermost list", "<ul><li>a<ol><li>1<li>2</ol></ul>",
       Root("  ul {size 2}\n    begin <ul>\n"
            "    li {size 2}\n      begin <li>\n      text \"a\"\n"
            "      ol {size 2}\n        begin <ol>\n"
            "        li {size 2}\n          begin <li>\n          text \"1\"\n"
            "          end </li> (implied)\n"
            "        li {size 2}\n          begin <li>\n          text \"2\"\n"
            "          end </li> (implied)\n"
            "        end </ol>\n"
            "      end </li> (implied)\n"
            "    end </ul>\n")},
      {"DD needs a DL", "<dd>x<dl><dt>t<dd>d</dl>",
       Root("  text \"x\"\n  dl {size 2}\n    begin <dl>\n"
            "    dt {size 2}\n      begin <dt>\n      text \"t\"\n      end </dt> (implied)\n"
            "    dd {size 2}\n      begin <dd>\n      text \"d\"\n      end </dd> (implied)\n"
            "    end </dl>\n")},
      {"an A with neither href nor name is dropped", "<a>x</a><a name=n>y</a>",
       Root("  text \"x\"\n  a {size 2}\n    begin <a name=n>\n    text \"y\"\n    end </a>\n")},
      {"AREA only directly inside MAP, BR is a lone item", "<area><map name=m><area href=x><br></map>",
       Root("  map {size 2}\n    begin <map name=m>\n    lone <area href=x>\n    lone <br>\n"
            "    end </map>\n")},
      {"an end tag of TH never closes a TH", "<table><tr><th>a</th>b</table>",
       Root("  table {size 2}\n    begin <table>\n"
            "    tr {size 2}\n      begin <tr>\n"
            "      th {size 2}\n        begin <th>\n        text \"a\"\n        text \"b\"\n"
            "        end </th> (implied)\n"
            "      end </tr> (implied)\n"
            "    end </table>\n")},
      {"a row's end tag only in its own table; text in a table goes before it", "<table><tr><td><table><td>x</tr>y</table></table>",
       Root("  table {size 2}\n    begin <table>\n"
            "    tr {size 2}\n      begin <tr>\n"
            "      td {size 2}\n        begin <td>\n        text \"y\"\n"
            "        table {size 2}\n          begin <table>\n"
            "          tr {size 2}\n            begin <tr> (implied)\n"
            "            td {size 2}\n              begin <td>\n              text \"x\"\n"
            "              end </td> (implied)\n"
            "            end </tr>\n"
            "          end </table>\n"
            "        end </td> (implied)\n"
            "      end </tr> (implied)\n"
            "    end </table>\n")},
      {"options are siblings", "<select><option>a<option>b</select>",
       Root("  select {size 2}\n    begin <select>\n"
            "    option {size 2}\n      begin <option>\n      text \"a\"\n"
            "      end </option> (implied)\n"
            "    option {size 2}\n      begin <option>\n      text \"b\"\n"
            "      end </option> (implied)\n"
            "    end </select>\n")},
      {"a FRAME outside a FRAMESET is dropped", "<frame src=a><frameset><frame src=b></frameset>",
       Root("  frameset {size 2}\n    begin <frameset>\n    lone <frame src=b>\n"
            "    end </frameset>\n")},
      {"unknown tags and comments are dropped", "<font size=2>a<!-- <b> -->b</font>",
       Root("  text \"a\"\n  text \"b\"\n")},
      {"heading sizes, fixed, H4 at body size", "<h6>a</h6><h4><tt>b</tt></h4>",
       Root("  h6 {size 0}\n    begin <h6>\n    text \"a\"\n    end </h6>\n"
            "  h4 {size 2}\n    begin <h4>\n"
            "    tt {fixed size 2}\n      begin <tt>\n      text \"b\"\n      end </tt>\n"
            "    end </h4>\n")},
      {"nested B stays bold", "<b><b>x</b></b>",
       Root("  b {bold size 2}\n    begin <b>\n"
            "    b {bold size 2}\n      begin <b>\n      text \"x\"\n      end </b>\n"
            "    end </b>\n")},
      {"the title keeps markup inside it", "<title>A <b>b</b> &amp;</title>c",
       Root("  title {size 2}\n    begin <title>\n    text \"A <b>b</b> &\"\n    end </title>\n"
            "  text \"c\"\n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Compares one delivery with the written dump first, so a wrong tree shows here and a tree
    // that depends on the cuts shows in the next check.
    EXPECT_EQ(Whole(c.input), c.dump);
    ExpectSplitInvariant(c.input, c.dump);
  }
}

// Content that is not markup: script and style bytes as they stand, title
// and text area text with entities decoded; in an option, phrase markup is
// text.
TEST_F(Tree, RawText) {
  // Script, style, title and text area content must form one text item however it was delivered,
  // while an option holds "<b>", "x" and "</b>" as three. In the unterminated script "</scr" can
  // still become an end tag until the data ends; then it turns into text.
  const Case cases[] = {
      {"markup in a script is text", "<script>document.write(\"<b>x</b>\")</script>y",
       Root("  script {size 2}\n    begin <script>\n"
            "    text \"document.write(\\\"<b>x</b>\\\")\"\n    end </script>\n  text \"y\"\n")},
      {"a < in a script does not swallow its end", "<script>if (a < b) f()</script>after",
       Root("  script {size 2}\n    begin <script>\n    text \"if (a < b) f()\"\n"
            "    end </script>\n  text \"after\"\n")},
      {"a frameset in a script string is text", "<script>s='<frameset>'</script>x",
       Root("  script {size 2}\n    begin <script>\n    text \"s='<frameset>'\"\n"
            "    end </script>\n  text \"x\"\n")},
      {"style", "<style>a > b { x: y }</style>",
       Root("  style {size 2}\n    begin <style>\n    text \"a > b { x: y }\"\n"
            "    end </style>\n")},
      {"an unterminated script runs to the end", "<script>x</scr",
       Root("  script {size 2}\n    begin <script>\n    text \"x</scr\"\n"
            "    end </script> (implied)\n")},
      {"a text area keeps markup, decodes entities", "<textarea><b>x</b> &lt;</textarea>z",
       Root("  textarea {size 2}\n    begin <textarea>\n    text \"<b>x</b> <\"\n"
            "    end </textarea>\n  text \"z\"\n")},
      {"an option keeps phrase markup", "<select><option><b>x</b><option>y</select>",
       Root("  select {size 2}\n    begin <select>\n"
            "    option {size 2}\n      begin <option>\n      text \"<b>\"\n      text \"x\"\n"
            "      text \"</b>\"\n      end </option> (implied)\n"
            "    option {size 2}\n      begin <option>\n      text \"y\"\n"
            "      end </option> (implied)\n"
            "    end </select>\n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Whole(c.input), c.dump);
    ExpectSplitInvariant(c.input, c.dump);
  }

  HTMLInfo *info = nullptr;
  // The document is kept because the flag lives in its layout state, not in the dump. It is
  // destroyed before info is reused for the next one.
  Whole("<script>s='<frameset>'</script>x", &info);
  EXPECT_FALSE(info->layout.suppress_flow) << "a frameset in a script string blanks no page";
  HTMLDocumentDestroy(info);
  // The counterpart: a real FRAMESET sets the flag even when it holds no frames.
  Whole("<frameset></frameset>", &info);
  EXPECT_TRUE(info->layout.suppress_flow);
  HTMLDocumentDestroy(info);
}

// The end tag of a script cut between two deliveries, in every place.
TEST_F(Tree, ScriptEndTagSplitAcrossDeliveries) {
  const std::string doc = "<script>a</script>b";
  const std::string expected = Whole(doc);
  EXPECT_EQ(Build(doc, {13, doc.size()}), expected) << "</scr + ipt>";
  // Checks the reference itself, as two equal dumps could both be wrong. Had the end tag been
  // missed, the script's text would run on as "a</script>b" and no item would be "b" alone.
  EXPECT_NE(expected.find("  text \"b\"\n"), std::string::npos) << expected;
}

TEST_F(Tree, TitleAndElementText) {
  HTMLInfo *info = nullptr;
  Whole("<title>one</title><title>A&amp;<b>B</b></title><select><option>x<br>y</select>", &info);
  EXPECT_STREQ(HTMLTitle(info), "A&<b>B</b>") << "the last title wins";
  // The root's items are the two titles and then the select, hence two steps along the list. The
  // assertion on the tag stops the test before a different tree is read as a select.
  HTMLEnv *select = info->root->first_item->next->next->element;
  ASSERT_EQ(select->tag->id, HTMLTagId::Select);
  HTMLEnv *option = select->first_item->element;
  size_t length = 0;
  EXPECT_STREQ(HTMLElementText(info, option, &length), "x<br>y") << "text and tag items, raw";
  // "x", "<br>" and "y" are joined with nothing between them: 1 + 4 + 1 = 6 bytes.
  EXPECT_EQ(length, 6u);
  HTMLDocumentDestroy(info);

  Whole("<p>no title", &info);
  // A document without a title gives null, not an empty string, so callers have to check for it.
  EXPECT_EQ(HTMLTitle(info), nullptr);
  HTMLDocumentDestroy(info);
}

TEST_F(Tree, EmptyDocumentIsNeverLaidOut) {
  HTMLInfo *info = nullptr;
  // Root() cannot be used here, because the dump must lack the root's implied end line.
  EXPECT_EQ(Whole("", &info), "xxx-document {size 2}\n  begin <xxx-document> (implied)\n");
  EXPECT_NE(HTMLInnermost(info), nullptr) << "the root stays open: no end-of-document token came";
  HTMLDocumentDestroy(info);
}

// What a document prints on standard output with the resource line set; its
// dump in *dump.
std::string Printed(BrowserContext *ctx, HTMLClass *klass, const char *resource,
                    const std::string &doc, std::string *dump) {
  // The resource is set before the document is created, since a document takes its settings at
  // creation, as ResourceLimits shows.
  ResourceAddString(ctx, resource);
  testing::internal::CaptureStdout();
  HTMLInfo *info = HTMLDocumentCreate(klass, ctx, nullptr);
  HTMLFeed(info, doc.data(), doc.size(), true);
  *dump = HTMLDumpTree(info) + HTMLDumpBoxes(info);
  HTMLDocumentDestroy(info);
  // The capture reads what reached the file descriptor, so text still held in stdio's buffer has
  // to be written out first.
  std::fflush(stdout);
  // The context is shared by the whole suite; without this the tracing or dumping would stay on
  // for the documents of later tests.
  ResourceDestroy(ctx);
  return testing::internal::GetCapturedStdout();
}

TEST_F(Tree, PrintTagsTrace) {
  std::string dump;
  // The root's tags are traced although they are implied. An unknown tag gets a single line of its
  // own, with neither a begin nor an end.
  EXPECT_EQ(Printed(ctx_, klass_, "html.printTags: true", "<b>x</b><blink>", &dump),
            "Begin tag: xxx-document\nBegin tag: b\nx\nEnd tag: b\nUnknown tag: blink\n"
            "End tag: xxx-document\n");
}

// The tree, then its boxes.
TEST_F(Tree, DumpTreeResourcePrintsTheLaidOutTree) {
  std::string dump;
  // EXPECT_EQ takes its arguments by reference, so dump is compared after Printed has filled it,
  // whichever argument is evaluated first.
  EXPECT_EQ(Printed(ctx_, klass_, "html.dumpTree: true", "<b>x</b>", &dump), dump);
  // The check above says only that print and dump agree; this one pins down what they contain.
  EXPECT_EQ(dump, Root("  b {bold size 2}\n    begin <b>\n    text \"x\"\n    end </b>\n") +
                      "flow 20 20 6 16 0 root\n  text 20 20 6 16 14 \"x\"\n");
}

TEST_F(Tree, ResourceLimits) {
  // Hides the namespace's Case inside this test. Values that are too small leave the default: -4
  // for the left margin gives 20, -1 for the line space gives 3. Values that are too large are cut
  // to kHTMLNumberLimit. Zero is a valid margin and line space.
  struct Case {
    std::string lines;
    int left, top, line_space;
    unsigned timeout, infinity;
  } cases[] = {
      {"", 20, 20, 3, 1000, 0},
      {"html.leftMargin: 5\nhtml.topMargin: 0\nhtml.textLineSpace: 0\nhtml.selectTimeOut: 2500\n"
       "html.tableCellInfinity: 300",
       5, 20, 0, 2500, 300},
      {"html.leftMargin: -4\nhtml.textLineSpace: -1\nhtml.selectTimeOut: 999\n"
       "html.tableCellInfinity: -7",
       20, 20, 3, 1000, 0},
      {"html.leftMargin: 99999999\nhtml.textLineSpace: 2147483647", kHTMLNumberLimit, 20, kHTMLNumberLimit,
       1000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    size_t at = 0;
    // Adds the lines one at a time. For "a: 1\nb: 2" the newline is at 4, the next line starts at
    // 5 and ends at the size, 9, and at becomes 10, which ends the loop. An empty string adds
    // nothing, which leaves the defaults.
    for (size_t nl; at < c.lines.size(); at = nl + 1) {
      nl = c.lines.find('\n', at);
      if (nl == std::string::npos) nl = c.lines.size();
      ResourceAddString(ctx_, c.lines.substr(at, nl - at).c_str());
    }
    HTMLInfo *info = HTMLDocumentCreate(klass_, ctx_, nullptr);
    EXPECT_EQ(info->layout.left_margin, c.left);
    // Setting the left margin must not move the right one, so this value is the same in each case.
    EXPECT_EQ(info->layout.right_margin, 20);
    EXPECT_EQ(info->layout.top_margin, c.top);
    EXPECT_EQ(info->layout.text_line_space, c.line_space);
    EXPECT_EQ(info->view.select_timeout_ms, c.timeout);
    EXPECT_EQ(info->layout.table_cell_infinity, c.infinity);
    HTMLDocumentDestroy(info);
    // Drops this case's lines, which would otherwise still be set for the next case.
    ResourceDestroy(ctx_);
  }
}

// Layout order, delays and the second pass, seen through handlers put on
// elements of a parsed tree before its end arrives.
std::vector<std::string> *g_calls = nullptr;
// The handlers have no closure argument, so their state is global. This one is both the document
// that was delayed and the mark that the delay has happened; a test must reset it to null before
// it starts.
HTMLInfo *g_delayed = nullptr;

// Needs g_calls to point at a live vector, so these handlers may run only while the test that set
// it is active.
void Record(HTMLEnv *element, const char *what) {
  g_calls->push_back(std::string(element->tag->name) + " " + what);
}
void RecordBegin(HTMLInfo *, HTMLEnv *e, MLToken *) { Record(e, "begin"); }
void RecordEnd(HTMLInfo *, HTMLEnv *e, MLToken *) { Record(e, "end"); }
// The table's own handlers still run: its cells need them.
void RecordTableBegin(HTMLInfo *info, HTMLEnv *e, MLToken *t) {
  Record(e, "begin");
  HTMLTableBegin(info, e, t);
}
void RecordTableEnd(HTMLInfo *info, HTMLEnv *e, MLToken *t) {
  Record(e, "end");
  HTMLTableEnd(info, e, t);
}
void RecordText(HTMLInfo *, HTMLEnv *e, MLToken *t) {
  g_calls->push_back(std::string(e->tag->name) + " text " + std::string(t->text, t->length));
}
// Delays layout the first time it runs.
void DelayingText(HTMLInfo *info, HTMLEnv *e, MLToken *t) {
  // Recorded before the delay, so the text that causes the stop is itself in the list.
  RecordText(info, e, t);
  if (g_delayed == nullptr) {
    g_delayed = info;
    // Each delay needs one HTMLContinueLayout to release it. Without the check above, a second run
    // of this handler would delay layout again with nobody to release it.
    HTMLDelayLayout(info);
  }
}

TEST_F(Tree, LayoutOrderDelaysAndTwoPasses) {
  std::vector<std::string> calls;
  g_calls = &calls;
  g_delayed = nullptr;
  HTMLInfo *info = HTMLDocumentCreate(klass_, ctx_, nullptr);
  const std::string doc = "<b>x<i>y</i>z</b><table><tr><td>c</table><p>w";
  // All bytes are delivered but not marked as the end, so the tree exists and layout has not run.
  // That leaves room to swap handlers; the same bytes are fed again below with the end set.
  HTMLFeed(info, doc.data(), doc.size(), false);
  // The closed elements are in the tree: B (with I inside) and TABLE.
  HTMLEnv *b = info->root->first_item->element;
  HTMLEnv *i = b->first_item->next->element;
  HTMLEnv *table = info->root->first_item->next->element;
  ASSERT_EQ(b->tag->id, HTMLTagId::B);
  ASSERT_EQ(i->tag->id, HTMLTagId::I);
  ASSERT_EQ(table->tag->id, HTMLTagId::Table);
  // Works on copies, so that other elements with the same tags keep their handlers. The copies are
  // locals that the elements point to, so the document must be destroyed before this function
  // returns.
  HTMLTag recorded_b = *b->tag, delaying_i = *i->tag, two_pass = *table->tag;
  recorded_b.begin = RecordBegin;
  recorded_b.end = RecordEnd;
  recorded_b.text = RecordText;
  // I's end handler is left as it was, which is why no "i end" appears in the expected calls.
  delaying_i.begin = RecordBegin;
  delaying_i.text = DelayingText;
  two_pass.begin = RecordTableBegin;
  two_pass.end = RecordTableEnd;
  b->tag = &recorded_b;
  i->tag = &delaying_i;
  table->tag = &two_pass;
  HTMLFeed(info, doc.data(), doc.size(), true);
  EXPECT_EQ(g_delayed, info);
  EXPECT_EQ(calls, (std::vector<std::string>{"b begin", "b text x", "i begin", "i text y"}))
      << "layout stops at the delay";
  EXPECT_TRUE(info->processing == false && info->layout.path_depth == 0);
  HTMLContinueLayout(info);
  EXPECT_EQ(calls.size(), 4u) << "layout resumes from the task queue, not inside the release";
  // Runs the task queue, where the release above has put the rest of the layout. The calls then go
  // on with "b text z": nothing recorded before the stop is repeated.
  TestRunFor(ctx_->app, 20);
  EXPECT_EQ(calls, (std::vector<std::string>{"b begin", "b text x", "i begin", "i text y", "b text z",
                                             "b end", "table begin", "table end", "table begin",
                                             "table end"}))
      << "it goes on where it stopped; the table is laid out twice";
  const std::string dump = HTMLDumpTree(info);
  EXPECT_NE(dump.find("  p {size 2}\n"), std::string::npos) << "the rest was laid out too: " << dump;
  HTMLDocumentDestroy(info);
  // The vector is a local of this test, so the global must not outlive it.
  g_calls = nullptr;
}

// A plain TEST, since the context has to be made inside the statement that dies. In the threadsafe
// style the child process starts the program anew and runs that statement, so nothing needs to be
// destroyed afterwards.
TEST(TreeDeathTest, ReleasingALayoutThatWasNotDelayed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    BrowserContext *ctx = ContextAssemble();
    HTMLInfo *info = HTMLDocumentCreate(HTMLClassCreate(ctx), ctx, nullptr);
    HTMLContinueLayout(info);
  };
  EXPECT_DEATH(run(), "Layout was not delayed.");
}

// However deep the nesting, building, layout and the dump neither recurse
// nor abort; beyond the limit tags are dropped with their end tags.
TEST_F(Tree, DeepNesting) {
  for (const char *tag : {"div", "b", "table", "ul", "form"}) {
    SCOPED_TRACE(tag);
    const std::string open = std::string("<") + tag + ">", close = std::string("</") + tag + ">";
    std::string doc;
    // Far more levels than kHTMLMaxDepth, with text at every level, so that text is also placed
    // where the tags around it were dropped.
    for (int i = 0; i < 100000; i++) doc += open + "x";
    for (int i = 0; i < 100000; i++) doc += close;
    doc += "after";
    HTMLInfo *info = Parse(doc);
    // Null means that even the root is closed, unlike after empty input, where it stays open.
    EXPECT_EQ(HTMLInnermost(info), nullptr);
    EXPECT_EQ(info->tree.open_elements, 0);
    // The root's items end with its text "after", and it is closed.
    const HTMLItem *last = info->root->first_item;
    while (last->next != nullptr) last = last->next;
    // If a dropped start tag's end tag had closed some other element, or failed to be dropped,
    // "after" would not be the root's last item.
    ASSERT_EQ(last->kind, HTMLItemKind::Text);
    EXPECT_EQ(std::string(HTMLItemBytes(last), HTMLItemLength(last)), "after");
    EXPECT_NE(info->root->end_token, nullptr);
    int deepest = 0;
    // The callback is a plain function without captures, so the greatest depth is gathered through
    // the closure pointer.
    HTMLWalkTree(
        info->root,
        [](void *closure, HTMLVisit, HTMLEnv *, HTMLItem *, int depth) {
          int *d = static_cast<int *>(closure);
          *d = std::max(*d, depth);
        },
        &deepest);
    EXPECT_LT(deepest, kHTMLMaxDepth);
    HTMLDocumentDestroy(info);
  }

  // Unterminated tables inside tables inside forms.
  std::string doc;
  // Five start tags a round and no end tags, 25000 in all, so the end of the data has to close
  // whatever was opened.
  for (int i = 0; i < 5000; i++) doc += "<form><table><tr><td><b>x";
  HTMLInfo *info = Parse(doc);
  EXPECT_EQ(HTMLInnermost(info), nullptr);
  HTMLDocumentDestroy(info);
}

TEST_F(Tree, DroppedTagsTakeTheirEndTagsAlong) {
  std::string doc;
  // Goes at least ten beyond the limit, with as many end tags as start tags, so each dropped start
  // tag has an end tag that must be dropped with it.
  for (int i = 0; i < kHTMLMaxDepth + 10; i++) doc += "<b>";
  doc += "in";
  for (int i = 0; i < kHTMLMaxDepth + 10; i++) doc += "</b>";
  doc += "out";
  HTMLInfo *info = nullptr;
  std::string dump = Whole(doc, &info);
  // The text after the last end tag is the root's, not that of a B the
  // dropped end tags would have left open.
  const std::string tail = "  text \"out\"\n  end </xxx-document> (implied)\n";
  // Comes first because the sizes are unsigned: with a shorter dump the subtraction below would
  // wrap.
  ASSERT_GT(dump.size(), tail.size());
  EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail);
  // The root is at depth 0 and indents its text by two spaces, so an element at depth d indents it
  // by 2 * (d + 1). The deepest one allowed is at kHTMLMaxDepth - 1, which gives 2 * kHTMLMaxDepth
  // spaces.
  EXPECT_NE(dump.find(std::string(2 * kHTMLMaxDepth, ' ') + "text \"in\"\n"), std::string::npos)
      << "the text inside lands in the innermost B that was opened";
  HTMLDocumentDestroy(info);
}

// Inputs found by fuzzing, kept as files: each builds a tree, whole and
// byte by byte alike, without faults.
TEST_F(Tree, FuzzRegressionInputs) {
  // These inputs have no written dump. The two ways of feeding must agree, and a crash in either
  // fails the run.
  for (const TestCase &c : TestCaseFiles("tests/html/html_cases")) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> bytewise;
    for (size_t i = 1; i <= c.bytes.size(); i++) bytewise.push_back(i);
    EXPECT_EQ(Build(c.bytes, bytewise), Whole(c.bytes));
  }
}

}  // namespace
