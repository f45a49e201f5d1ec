#include "image/xbm.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/mempool.h"

namespace {

enum class XBMState { Header, Data, Finished, Failed };

struct XBMInfo {
  XBMState state;
  ImageRowsFn rows_ready;
  void *closure;
  Image *image;
  size_t position;  // next byte to read
  size_t scanned;   // the header's "{" is not before this offset
  int row;          // next row
  int bits;         // bits stored in the current row
};

XBMInfo *Info(void *p) { return static_cast<XBMInfo *>(p); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsWordEnd(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }
bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A whole token as a C integer (strtol base 0); false when it is not one.
bool ParseNumber(std::string_view token, long *value) {
  char buf[32];
  if (token.empty() || token.size() >= sizeof buf) return false;
  std::memcpy(buf, token.data(), token.size());
  buf[token.size()] = '\0';
  char *end;
  *value = std::strtol(buf, &end, 0);
  return end == buf + token.size();
}

// The "#define" lines of the header text (everything before the "{"), until
// both sides are known. Returns the bitmap, or NULL.
Image *ParseHeader(std::string_view text) {
  long width = 0, height = 0;
  size_t i = 0;
  while (width == 0 || height == 0) {
    i = text.find('#', i);
    if (i == std::string_view::npos) return nullptr;
    i++;
    while (i < text.size() && IsBlank(text[i])) i++;
    if (text.substr(i, 6) != "define") return nullptr;
    i += 6;
    while (i < text.size() && IsBlank(text[i])) i++;
    const size_t start = i;
    while (i < text.size() && !IsWordEnd(text[i])) i++;
    // The name must be followed by its value on the same line.
    if (i >= text.size() || !IsBlank(text[i])) return nullptr;
    const std::string_view name = text.substr(start, i - start);
    const size_t underscore = name.rfind('_');
    if (underscore == std::string_view::npos) return nullptr;
    const std::string_view key = name.substr(underscore + 1);
    while (i < text.size() && IsBlank(text[i])) i++;
    if (key != "width" && key != "height") continue;
    const size_t value_start = i;
    while (i < text.size() && !IsWordEnd(text[i])) i++;
    long value;
    if (!ParseNumber(text.substr(value_start, i - value_start), &value) || value < 1 ||
        value > 65535)
      return nullptr;
    (key == "width" ? width : height) = value;
  }
  return ImageNewBitmap(static_cast<int>(width), static_cast<int>(height), 1);
}

// Reports the current row when it holds all its bits. False once every row
// is done.
bool CheckRow(XBMInfo *x) {
  Image *image = x->image;
  if (x->bits >= image->width) {
    x->rows_ready(x->closure, x->row, x->row);
    x->bits = 0;
    x->row++;
  }
  return x->row < image->height;
}

XBMState ReadData(XBMInfo *x, std::string_view text, bool final) {
  for (;;) {
    size_t i = x->position;
    while (i < text.size() && !IsAlnum(text[i])) i++;
    size_t end = i;
    while (end < text.size() && IsAlnum(text[end])) end++;
    // A token running to the end of the bytes may go on in the next ones.
    if (i == text.size() || (end == text.size() && !final)) {
      x->position = i;
      return CheckRow(x) ? XBMState::Data : XBMState::Finished;
    }
    if (!CheckRow(x)) return XBMState::Finished;
    long value;
    if (!ParseNumber(text.substr(i, end - i), &value)) return XBMState::Failed;
    ImageRow(x->image, x->row)[x->bits / 8] = static_cast<unsigned char>(value & 0xFF);
    x->bits += 8;
    x->position = end;
  }
}

}  // namespace

static void XBMDestroy(void *p) {
  XBMInfo *x = Info(p);
  ImageFree(x->image);
  MemFree(x);
}

static Image *XBMGetImage(void *p) { return Info(p)->image; }

static DecodeStatus XBMAddData(void *p, const unsigned char *bytes, size_t length, bool final) {
  XBMInfo *x = Info(p);
  const std::string_view text(reinterpret_cast<const char *>(bytes), length);
  if (x->state == XBMState::Header) {
    const size_t brace = text.find('{', x->scanned);
    if (brace == std::string_view::npos) {
      x->scanned = length;
      return final ? DecodeStatus::Failed : DecodeStatus::More;
    }
    x->image = ParseHeader(text.substr(0, brace));
    x->position = brace + 1;
    x->state = x->image ? XBMState::Data : XBMState::Failed;
  }
  if (x->state == XBMState::Data) x->state = ReadData(x, text, final);
  switch (x->state) {
    case XBMState::Finished:
      return DecodeStatus::Done;
    case XBMState::Failed:
      return DecodeStatus::Failed;
    default:
      return final ? DecodeStatus::Failed : DecodeStatus::More;
  }
}

void XBMInit(ImageRowsFn rows_ready, void *closure, ImageDecoder *slots) {
  auto *x = static_cast<XBMInfo *>(MemCalloc(1, sizeof(XBMInfo)));
  slots->state = x;
  slots->init = XBMInit;
  slots->destroy = XBMDestroy;
  slots->add_data = XBMAddData;
  slots->get_image = XBMGetImage;
  if (!x) return;
  x->state = XBMState::Header;
  x->rows_ready = rows_ready;
  x->closure = closure;
}
