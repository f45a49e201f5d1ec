/*
 * Decodes the formats P1 to P6 with a state machine that can stop after any byte. PNMAddData
 * repeats Step until the state no longer changes, which means that it lacks bytes or has ended.
 * The header states read their numbers through ReadNumber, MakeImage makes a one-row picture once
 * the height is known, and RawRows, AsciiValues or AsciiBits fill and report that row again and
 * again. Each call brings the whole document so far, so progress is kept in PNMInfo as an offset
 * and never as a pointer.
 */
#include "image/pnm.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "foundation/mempool.h"

namespace {

// P1 and P4 have no Maxval, and only the raw formats pass through RasterStart: P4 goes from Height
// to RasterStart to RawRows, P2 from Height to Maxval to AsciiValues.
enum class PNMState {
  Magic,
  Width,
  Height,
  Maxval,
  RasterStart,
  RawRows,
  AsciiValues,
  AsciiBits,
  Finished,
  Failed,
};

struct PNMInfo {
  PNMState state;
  ImageRowsFn rows_ready;
  void *closure;
  Image *image;
  // Offset of the first unused byte. It never passes the end of the data it was set from.
  size_t position;
  bool in_comment;      // the last scan stopped inside a comment
  bool crlf_line_ends;  // a header line ended in CR LF
  int row;
  int column;                // values (or bits, for P1) stored in the current row
  // NULL when samples are stored unchanged.
  unsigned char *value_map;  // maxval != 255: value -> 0..255
  int maxval;
  // 1 to 3 are bitmap, grey and colour as text; 4 to 6 are the same three raw.
  int format;  // 1 to 6
  int width;
};

PNMInfo *Info(void *p) { return static_cast<PNMInfo *>(p); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '+';
}

// P4 stores the leftmost pixel in a byte's most significant bit, the image
// in its least significant one.
constexpr unsigned char Reverse(unsigned v) {
  unsigned r = 0;
  // Bit i moves to bit 7 - i, so 0xC0 becomes 0x03.
  for (int i = 0; i < 8; i++) r |= ((v >> i) & 1) << (7 - i);
  return static_cast<unsigned char>(r);
}
struct ReverseTable {
  unsigned char bits[256];
  constexpr ReverseTable() : bits() {
    for (unsigned v = 0; v < 256; v++) bits[v] = Reverse(v);
  }
};
constexpr ReverseTable kReverse;

// Skips white space and comments. False when the bytes end first; the scan
// resumes where it stopped, inside a comment too.
bool SkipSpace(PNMInfo *p, std::string_view text) {
  while (p->position < text.size()) {
    const char c = text[p->position];
    // The line end is not consumed here: the next turn sees it as ordinary white space, so a CR LF
    // after a comment is noticed too.
    if (p->in_comment) {
      if (c == '\n' || c == '\r')
        p->in_comment = false;
      else
        p->position++;
      continue;
    }
    if (c == '#') {
      p->in_comment = true;
    } else if (IsSpace(c)) {
      // Looks back into the document, so the pair is found even when its two bytes came in
      // different calls.
      if (c == '\n' && p->position > 0 && text[p->position - 1] == '\r') p->crlf_line_ends = true;
    } else {
      return true;
    }
    p->position++;
  }
  return false;
}

// Short leaves position at or before the number's first digit, so the next call reads it again
// from there; Bad fails the picture.
enum class Number { Ok, Short, Bad };

// A decimal number after white space and comments.
Number ReadNumber(PNMInfo *p, std::string_view text, bool final, int *value) {
  if (!SkipSpace(p, text)) return Number::Short;
  size_t end = p->position;
  while (end < text.size() && IsTokenChar(text[end])) end++;
  // A number touching the end of the data may go on in the next call: 25 may turn out to be 255.
  // Only the end of the document settles it.
  if (end == text.size() && !final) return Number::Short;
  const std::string_view token = text.substr(p->position, end - p->position);
  if (token.empty()) return Number::Bad;
  long long v = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return Number::Bad;
    // Growth stops once v is past INT_MAX, so it cannot overflow, while the remaining digits are
    // still checked. The clamped result is larger than any side, maxval or sample accepted later.
    if (v <= INT_MAX) v = v * 10 + (c - '0');
  }
  *value = v > INT_MAX ? INT_MAX : static_cast<int>(v);
  p->position = end;
  return Number::Ok;
}

// The sizes come straight from the file; zero or oversized ones are refused by the constructors
// and end here as false.
bool MakeImage(PNMInfo *p, int height) {
  Image *image;
  switch (p->format) {
    case 1:
    case 4:
      image = ImageNewBitmap(p->width, height, 1);
      break;
    case 2:
    case 5:
      image = ImageNewMapped(p->width, height, 8, 1);
      if (!image) return false;
      image->type = ImageType::Grey;
      image->colors = 256;
      for (int i = 0; i < 256; i++)
        image->red[i] = image->green[i] = image->blue[i] = static_cast<uint16_t>(i * 257);
      break;
    default:
      image = ImageNewRGB(p->width, height, 1);
      break;
  }
  p->image = image;
  return image != nullptr;
}

bool MakeValueMap(PNMInfo *p, bool raw) {
  if (p->maxval == 255) return true;
  // A raw sample can be any byte, even one above maxval, so the map covers all 256. Text samples
  // are checked against maxval before the lookup.
  const int size = raw ? 256 : p->maxval + 1;
  p->value_map = static_cast<unsigned char *>(MemAlloc(static_cast<size_t>(size)));
  if (!p->value_map) return false;
  for (int v = 0; v < size; v++) {
    // The small addend keeps a result that should be whole from being cut to one less by rounding.
    // With maxval 15, value 1 gives 17.03 and is stored as 17; with maxval 100, a raw 200 gives
    // 510 and is held at 255.
    const int scaled = static_cast<int>((static_cast<double>(v) / p->maxval + 0.0001) * 255);
    p->value_map[v] = static_cast<unsigned char>(scaled > 255 ? 255 : scaled);
  }
  return true;
}

// Grey and colour samples take a byte each, so this is also the number of samples AsciiValues
// expects per row: 30 for ten colour pixels.
int RowBytes(const Image *image) { return (image->width * image->pixlen + 7) / 8; }

void FinishRow(PNMInfo *p) {
  p->rows_ready(p->closure, p->row, p->row);
  p->row++;
  p->column = 0;
}

PNMState RawRows(PNMInfo *p, std::string_view text) {
  Image *image = p->image;
  const size_t row_bytes = static_cast<size_t>(RowBytes(image));
  while (p->row < image->height) {
    // Raw rows are taken whole; a partial one stays in the caller's buffer until the rest arrives.
    if (text.size() - p->position < row_bytes) return PNMState::RawRows;
    const auto *in = reinterpret_cast<const unsigned char *>(text.data()) + p->position;
    unsigned char *out = ImageRow(image, p->row);
    if (p->format == 4) {
      for (size_t i = 0; i < row_bytes; i++) out[i] = kReverse.bits[in[i]];
    } else if (p->value_map) {
      for (size_t i = 0; i < row_bytes; i++) out[i] = p->value_map[in[i]];
    } else {
      std::memcpy(out, in, row_bytes);
    }
    p->position += row_bytes;
    FinishRow(p);
  }
  return PNMState::Finished;
}

PNMState AsciiValues(PNMInfo *p, std::string_view text, bool final) {
  Image *image = p->image;
  const int row_bytes = RowBytes(image);
  while (p->row < image->height) {
    int value;
    const Number r = ReadNumber(p, text, final, &value);
    if (r == Number::Short) return PNMState::AsciiValues;
    // Must come before the lookup, because the map ends at maxval.
    if (r == Number::Bad || value > p->maxval) return PNMState::Failed;
    ImageRow(image, p->row)[p->column] =
        static_cast<unsigned char>(p->value_map ? p->value_map[value] : value);
    if (++p->column == row_bytes) FinishRow(p);
  }
  return PNMState::Finished;
}

PNMState AsciiBits(PNMInfo *p, std::string_view text) {
  Image *image = p->image;
  while (p->row < image->height) {
    if (!SkipSpace(p, text)) return PNMState::AsciiBits;
    const char c = text[p->position];
    // Each digit is a pixel by itself, so 0110 without spaces is four pixels and no digit has to
    // wait for the byte after it.
    if (c != '0' && c != '1') return PNMState::Failed;
    p->position++;
    unsigned char &byte = ImageRow(image, p->row)[p->column / 8];
    const int bit = p->column % 8;
    // The single row slot still holds the previous row, and the code below only sets bits, so each
    // byte is cleared at its first pixel.
    if (bit == 0) byte = 0;
    if (c == '1') byte = static_cast<unsigned char>(byte | 1 << bit);
    if (++p->column == image->width) FinishRow(p);
  }
  return PNMState::Finished;
}

// The one white-space character between the header and a raw raster.
PNMState RasterStart(PNMInfo *p, std::string_view text) {
  // A comment may directly follow the last number; the line end that closes it is then the one
  // separator.
  if (p->in_comment || (p->position < text.size() && text[p->position] == '#')) {
    p->in_comment = true;
    while (p->position < text.size() && text[p->position] != '\n' && text[p->position] != '\r')
      p->position++;
    if (p->position == text.size()) return PNMState::RasterStart;
    p->in_comment = false;
  }
  if (p->position >= text.size()) return PNMState::RasterStart;
  const char c = text[p->position];
  // A CR is followed by a skipped LF only if an earlier header line ended in CR LF. Otherwise the
  // CR alone is the separator, and a byte of value 10 after it is the first of the raster.
  if (c == '\r' && p->crlf_line_ends) {
    if (p->position + 1 >= text.size()) return PNMState::RasterStart;
    if (text[p->position + 1] == '\n') p->position++;
  }
  p->position++;
  return PNMState::RawRows;
}

// One step of the header or the raster; returns the next state, or the
// same state when the bytes for it are not there yet.
PNMState Step(PNMInfo *p, std::string_view text, bool final) {
  int value;
  Number r;
  switch (p->state) {
    case PNMState::Magic:
      if (text.size() < 2) return p->state;
      if (text[0] != 'P' || text[1] < '1' || text[1] > '6') return PNMState::Failed;
      p->format = text[1] - '0';
      p->position = 2;
      return PNMState::Width;
    case PNMState::Width:
      if ((r = ReadNumber(p, text, final, &value)) != Number::Ok)
        return r == Number::Short ? p->state : PNMState::Failed;
      p->width = value;
      return PNMState::Height;
    case PNMState::Height:
      if ((r = ReadNumber(p, text, final, &value)) != Number::Ok)
        return r == Number::Short ? p->state : PNMState::Failed;
      if (!MakeImage(p, value)) return PNMState::Failed;
      return p->format == 1   ? PNMState::AsciiBits
             : p->format == 4 ? PNMState::RasterStart
                              : PNMState::Maxval;
    case PNMState::Maxval: {
      if ((r = ReadNumber(p, text, final, &value)) != Number::Ok)
        return r == Number::Short ? p->state : PNMState::Failed;
      const bool raw = p->format >= 4;
      // Raw samples are read as one byte each, so a raw maxval above 255 is refused.
      if (value < 1 || value > 65535 || (raw && value > 255)) return PNMState::Failed;
      p->maxval = value;
      if (!MakeValueMap(p, raw)) return PNMState::Failed;
      return raw ? PNMState::RasterStart : PNMState::AsciiValues;
    }
    case PNMState::RasterStart:
      return RasterStart(p, text);
    case PNMState::RawRows:
      return RawRows(p, text);
    case PNMState::AsciiValues:
      return AsciiValues(p, text, final);
    case PNMState::AsciiBits:
      return AsciiBits(p, text);
    case PNMState::Finished:
    case PNMState::Failed:
      return p->state;
  }
  return p->state;
}

}  // namespace

static void PNMDestroy(void *state) {
  PNMInfo *p = Info(state);
  MemFree(p->value_map);
  ImageFree(p->image);
  MemFree(p);
}

static Image *PNMGetImage(void *state) { return Info(state)->image; }

static DecodeStatus PNMAddData(void *state, const unsigned char *bytes, size_t length, bool final) {
  PNMInfo *p = Info(state);
  // Keeps the unsigned subtraction in RawRows from wrapping.
  if (length < p->position) return DecodeStatus::Failed;
  const std::string_view text(reinterpret_cast<const char *>(bytes), length);
  for (;;) {
    const PNMState next = Step(p, text, final);
    if (next == p->state) break;
    p->state = next;
  }
  switch (p->state) {
    case PNMState::Finished:
      return DecodeStatus::Done;
    case PNMState::Failed:
      return DecodeStatus::Failed;
    default:
      // The machine is still waiting for bytes that will not come; rows already reported stay as
      // they are.
      return final ? DecodeStatus::Failed : DecodeStatus::More;
  }
}

void PNMInit(ImageRowsFn rows_ready, void *closure, ImageDecoder *slots) {
  auto *p = static_cast<PNMInfo *>(MemCalloc(1, sizeof(PNMInfo)));
  slots->state = p;
  slots->init = PNMInit;
  slots->destroy = PNMDestroy;
  slots->add_data = PNMAddData;
  slots->get_image = PNMGetImage;
  if (!p) return;
  p->state = PNMState::Magic;
  p->rows_ready = rows_ready;
  p->closure = closure;
}
