// The body decoders without a connection: chunked framing fed in every
// split, hostile chunk sizes, each content coding and stacks of them, and a
// small body that would inflate without end stopped by its sink.
#include <gtest/gtest.h>

#include "protocols/http_body.h"

#include "protocols/coding_helpers.h"


#include <string>
#include <vector>

namespace {

// The closure behind Collect. The default limit is the largest size_t, so a test that sets none is
// not stopped by its sink.
struct Collected {
  std::string bytes;
  size_t limit = std::string::npos;
};

// The sink handed to both decoders. Its false return is how a consumer refuses more bytes. A piece
// that would pass the limit is dropped whole, so bytes never grows beyond limit: with a limit of
// 10 and 8 bytes held, 2 more are taken, while 3 more are refused and 8 remain.
bool Collect(void *closure, const char *bytes, size_t length) {
  auto *c = static_cast<Collected *>(closure);
  if (c->bytes.size() + length > c->limit) return false;
  c->bytes.append(bytes, length);
  return true;
}

struct ChunkedRun {
  HTTPBodyStatus status = HTTPBodyStatus::more;
  std::string data, error;
  size_t used = 0;  // of the whole input, when done
};

// Feeds input in pieces of at most piece bytes.
ChunkedRun RunChunked(const std::string &input, size_t piece) {
  // The braces zero the decoder's state. One object takes all pieces of an input, since a piece
  // may end inside a size line, the data or a trailer.
  HTTPChunked chunked{};
  Collected out;
  ChunkedRun run;
  size_t offset = 0;
  while (offset < input.size()) {
    size_t n = std::min(piece, input.size() - offset);
    size_t used = 0;
    const char *error = nullptr;
    run.status = HTTPChunkedFeed(&chunked, input.data() + offset, n, &used, Collect, &out, &error);
    if (error) run.error = error;
    // Moves on by what the decoder took, not by n: in the piece where the body ends it may take
    // less, and that makes run.used the exact end of the body. The loop relies on a feed that
    // answers more having taken at least one byte.
    offset += used;
    if (run.status != HTTPBodyStatus::more) break;
  }
  run.used = offset;
  run.data = out.bytes;
  return run;
}

TEST(HTTPChunked, BodiesInEverySplit) {
  struct Case {
    const char *name;
    std::string input, data;
    size_t used;  // where the body ends; 0: at the end of the input
  } cases[] = {
      {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", 0},
      {"hex of both cases", "a\r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n", "0123456789abcdefghij", 0},
      {"extensions", "5;name=value;q=\"x\"\r\nhello\r\n0;last\r\n\r\n", "hello", 0},
      {"trailers", "3\r\nabc\r\n0\r\nExpires: never\r\nX-Sum: 1\r\n\r\n", "abc", 0},
      {"bare line feeds", "3\nabc\n0\n\n", "abc", 0},
      {"leading zeros", "0003\r\nabc\r\n0000\r\n\r\n", "abc", 0},
      {"bytes after the body stay", "1\r\nx\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", "x", 11},
      {"empty body", "0\r\n\r\n", "", 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Piece sizes run from single bytes up to the whole input at once, so that the result cannot
    // depend on where a read happens to end.
    for (size_t piece = 1; piece <= c.input.size(); piece++) {
      SCOPED_TRACE(piece);
      ChunkedRun run = RunChunked(c.input, piece);
      ASSERT_EQ(run.status, HTTPBodyStatus::done) << run.error;
      EXPECT_EQ(run.data, c.data);
      // For the case with bytes after the body the end is 3 ("1", CR, LF) + 3 ("x", CR, LF) + 3
      // ("0", CR, LF) + 2 (the empty line) = 11. The start of the next response must stay unread.
      EXPECT_EQ(run.used, c.used ? c.used : c.input.size());
    }
  }
}

// The first size is 16 to the power of 16, one more than 64 bits hold: wrapped around it would be
// 0 and pass for the last chunk. The endless trailer has no line end at all, so its error must
// come while the line is still being collected.
TEST(HTTPChunked, HostileSizesStopTheBody) {
  struct Case {
    const char *name;
    std::string input;
    std::string error;
  } cases[] = {
      {"overflowing size", "10000000000000000\r\n", "chunk size too large"},
      {"sixteen hex digits", "ffffffffffffffff\r\n", "chunk size too large"},
      {"negative size", "-5\r\nhello\r\n", "no chunk size"},
      {"garbage size", "zz\r\n", "no chunk size"},
      {"sign after digits", "5-\r\nhello\r\n", "bad chunk size"},
      {"no size at all", "\r\nhello\r\n", "no chunk size"},
      {"chunk longer than its size", "3\r\nabcdef\r\n0\r\n\r\n", "chunk longer than its size"},
      {"CR without LF", "3\rabc", "bad chunk size line"},
      {"endless extension", "3;" + std::string(5000, 'x') + "\r\n", "chunk line too long"},
      {"endless trailer", "0\r\nX: " + std::string(5000, 'y'), "trailer line too long"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The message must be the same whether the bad line arrives byte by byte, in parts or whole.
    for (size_t piece : {size_t{1}, size_t{7}, c.input.size()}) {
      ChunkedRun run = RunChunked(c.input, piece);
      EXPECT_EQ(run.status, HTTPBodyStatus::bad);
      EXPECT_EQ(run.error, c.error);
    }
  }
  // Fifteen digits still read as a size (the document limit then decides).
  EXPECT_EQ(RunChunked("fffffffffffffff\r\nabc", 100).status, HTTPBodyStatus::more);
}

// When set_up is false the error comes from SetUp and no byte of the body was fed.
struct Decoded {
  bool set_up = false;
  HTTPBodyStatus status = HTTPBodyStatus::more;
  std::string bytes, error;
};

// Takes a body through the decoder's whole life: SetUp with the value of the coding field, Feed
// piece by piece, then Finish. The bytes that reached the sink are returned on failure too, which
// the test of the limit depends on.
Decoded Decode(const std::string &coding, const std::string &body, size_t piece, size_t limit = std::string::npos) {
  Decoded d;
  HTTPContentDecoder decoder;
  const char *error = nullptr;
  d.set_up = decoder.SetUp(coding, &error);
  if (!d.set_up) {
    d.error = error;
    return d;
  }
  Collected out;
  out.limit = limit;
  // Stops at the first status other than more, so that a later piece cannot cover up an error or a
  // refusal.
  for (size_t offset = 0; offset < body.size() && d.status == HTTPBodyStatus::more; offset += piece) {
    d.status = decoder.Feed(body.data() + offset, std::min(piece, body.size() - offset), Collect, &out, &error);
  }
  // Only Finish can tell a body cut off from one still arriving, because Feed does not know that
  // no more bytes will come. After bad or refused it is left out, to keep that status.
  if (d.status == HTTPBodyStatus::more) d.status = decoder.Finish(&error);
  if (error) d.error = error;
  d.bytes = out.bytes;
  return d;
}

TEST(HTTPContentCoding, EachCodingAndStacksOfThem) {
  std::string text;
  for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i) + " of a compressible document\n";
  // Codings are listed in the order they were applied, so the last one named is the outermost
  // layer and is undone first: "gzip, br" goes with Brotli around gzip. Both forms of deflate bear
  // the same name, so the decoder has to tell them apart by the data.
  struct Case {
    const char *name, *coding;
    std::string body;
  } cases[] = {
      {"gzip", "gzip", ch::Gzip(text)},
      {"x-gzip, any case", "X-GZip", ch::Gzip(text)},
      {"deflate as zlib data", "deflate", ch::Deflate(text, 15)},
      {"deflate as raw data", "deflate", ch::Deflate(text, -15)},
      {"br", "br", ch::Brotli(text)},
      {"gzip then br", "gzip, br", ch::Brotli(ch::Gzip(text))},
      {"br then deflate, identity between", "br,identity, deflate", ch::Deflate(ch::Brotli(text), 15)},
      {"identity only", "identity", text},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t piece : {size_t{1}, size_t{1000}, c.body.size()}) {
      SCOPED_TRACE(piece);
      Decoded d = Decode(c.coding, c.body, piece);
      ASSERT_TRUE(d.set_up) << d.error;
      EXPECT_EQ(d.status, HTTPBodyStatus::done) << d.error;
      // Compared inside EXPECT_TRUE so that a failure prints the size and not two copies of the
      // long text.
      EXPECT_TRUE(d.bytes == text) << d.bytes.size() << " bytes";
    }
  }
}

TEST(HTTPContentCoding, BodiesThatAreNotWhatTheySay) {
  std::string text(5000, 'a');
  std::string gzip = ch::Gzip(text);
  struct Case {
    const char *name, *coding;
    std::string body, error;
  } cases[] = {
      {"plain text said to be gzip", "gzip", "just text, not compressed", "broken gzip data"},
      {"gzip cut off", "gzip", gzip.substr(0, gzip.size() / 2), "compressed document cut off"},
      {"bytes after the gzip end", "gzip", gzip + "tail", "data after the end of the compressed document"},
      {"plain text said to be br", "br", "just text, not compressed", "broken br data"},
      {"plain text said to be deflate", "deflate", std::string("\x78\x9c") + "garbage!", "broken deflate data"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.coding, c.body, 3);
    ASSERT_TRUE(d.set_up);
    EXPECT_EQ(d.status, HTTPBodyStatus::bad);
    EXPECT_EQ(d.error, c.error);
  }
  // One coding that is not supported refuses the whole list, even next to gzip, and so does a
  // stack of five, though each of its layers is known.
  for (const char *coding : {"compress", "gzip, zstd", "gzip,gzip,gzip,gzip,gzip"}) {
    SCOPED_TRACE(coding);
    Decoded d = Decode(coding, gzip, 100);
    EXPECT_FALSE(d.set_up);
  }
}

// 10 MB of zeros in a few kilobytes: the sink's limit stops the inflation
// where it is, the decoders hold no more than a piece.
TEST(HTTPContentCoding, BombStopsAtTheSinksLimit) {
  std::string bomb = ch::Gzip(std::string(10 << 20, '\0'));
  // Checks the premise: the compressed body is tiny, so only a limit on the decoded bytes can stop
  // it.
  ASSERT_LT(bomb.size(), 12000u);
  for (const char *coding : {"gzip", "gzip, br"}) {
    SCOPED_TRACE(coding);
    std::string body = std::string(coding) == "gzip" ? bomb : ch::Brotli(bomb);
    Decoded d = Decode(coding, body, 4096, 1 << 20);
    EXPECT_EQ(d.status, HTTPBodyStatus::refused);
    EXPECT_LE(d.bytes.size(), size_t{1} << 20);
    // The sink drops the piece that would cross the limit, so the total ends short of 1048576 by
    // less than that piece. More than 983040 bytes collected shows that decoding really ran up to
    // the limit and came out in pieces, not in one large block.
    EXPECT_GT(d.bytes.size(), (size_t{1} << 20) - 65536);
  }
}

}  // namespace
