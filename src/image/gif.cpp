/*
 * Decodes the first picture of a GIF while its bytes arrive, as a state machine that can stop
 * between units and go on in a later call. GIFAddData repeats Step until it returns false, for
 * lack of bytes or in a final state; Step takes one unit and sets the next state. After the
 * headers, MakeImage and StartLZW prepare the picture, then DecodePixels pops pixels that
 * FillStack expands from the codes of ReadCode, and RowComplete reports the rows. Progress is kept
 * in GIFInfo and in the image's x, y and pass, because local variables do not survive a shortage.
 */
#include "image/gif.h"

#include <cstring>

#include "foundation/mempool.h"

namespace {

enum class GIFState {
  Signature,
  Screen,
  GlobalColors,
  Blocks,
  ExtensionLabel,
  GraphicControl,
  SkipSubBlocks,
  Descriptor,
  LocalColors,
  CodeSize,
  Pixels,
  Finished,
  Failed,
};

constexpr int kTableSize = 4096;
constexpr int kMaxMinCodeSize = 11;

// One interlace pass: it begins at row first, moves on by step, and each row it decodes is shown
// over replication rows. In a picture 10 rows high the passes decode rows 0 and 8, then 4, then 2
// and 6, then 1, 3, 5, 7 and 9.
struct Pass {
  int first, step, replication;
};
constexpr Pass kPasses[4] = {{0, 8, 8}, {4, 8, 4}, {2, 4, 2}, {1, 2, 1}};

struct GIFInfo {
  GIFState state;
  ImageRowsFn rows_ready;
  void *closure;
  Image *image;

  int min_code_size;
  int clear_code, end_code;
  int code_size, code_mask;
  int previous_code;  // -1 right after a clear code
  int first_char;
  unsigned bit_buffer;
  int bit_count;
  int block_left;  // bytes of the current data sub-block not yet taken
  int next_code;
  int prefix[kTableSize];
  unsigned short suffix[kTableSize];
  unsigned char stack[kTableSize + 8];
  int stack_count;

  const unsigned char *data;  // the bytes of the current call only
  size_t length;
  // Counted from the start of the file and kept between calls, unlike data, so each call must pass
  // the bytes from the beginning and not just the new ones.
  size_t position;

  int screen_width, screen_height;
  bool has_global;
  int global_bits, global_count, global_read;
  uint16_t global_red[256], global_green[256], global_blue[256];
  int color_resolution, background_index;
  int transparent;
  int left, top, width, height;
  bool has_local;
  int local_bits, local_count, local_read;
  uint16_t local_red[256], local_green[256], local_blue[256];
  bool interlaced;
};

GIFInfo *Info(void *p) { return static_cast<GIFInfo *>(p); }

int Word(const unsigned char *p) { return p[0] | p[1] << 8; }

// The next n bytes as one unit, or NULL (position unchanged) when they are
// not all there yet.
const unsigned char *Take(GIFInfo *g, size_t n) {
  if (g->length - g->position < n) return nullptr;
  const unsigned char *p = g->data + g->position;
  g->position += n;
  return p;
}

// A whole sub-block: its length byte and that many bytes.
const unsigned char *TakeSubBlock(GIFInfo *g, int *size) {
  if (g->position >= g->length) return nullptr;
  const int n = g->data[g->position];
  if (g->length - g->position < static_cast<size_t>(n) + 1) return nullptr;
  const unsigned char *p = g->data + g->position + 1;
  g->position += static_cast<size_t>(n) + 1;
  *size = n;
  return p;
}

// With a minimum code size of 8 the clear code is 256, the end code 257, codes start at 9 bits and
// the first free entry is 258. Old entries need no erasing: FillStack refuses codes above
// next_code and rewrites each entry before next_code moves past it.
void ResetCodes(GIFInfo *g) {
  g->code_size = g->min_code_size + 1;
  g->code_mask = (1 << g->code_size) - 1;
  g->next_code = g->clear_code + 2;
  g->previous_code = -1;
}

void StartLZW(GIFInfo *g) {
  g->clear_code = 1 << g->min_code_size;
  g->end_code = g->clear_code + 1;
  ResetCodes(g);
  g->bit_buffer = 0;
  g->bit_count = 0;
  g->block_left = 0;
  g->stack_count = 0;
  for (int i = 0; i < kTableSize; i++) {
    // Below the clear code an entry is its own pixel value, so FillStack can end every walk on
    // suffix[current], even for a single pixel.
    g->prefix[i] = -1;
    g->suffix[i] = static_cast<unsigned short>(i);
  }
}

bool MakeImage(GIFInfo *g) {
  const int bits = g->has_local ? g->local_bits : g->global_bits;
  // Rows are revisited only to replicate the early passes of an interlaced
  // picture; otherwise each row is handed on as soon as it is complete.
  Image *image = ImageNewMapped(g->width, g->height, bits, g->interlaced ? 0 : 1);
  if (!image) return false;
  const int count = g->has_local ? g->local_count : g->global_count;
  const uint16_t *red = g->has_local ? g->local_red : g->global_red;
  const uint16_t *green = g->has_local ? g->local_green : g->global_green;
  const uint16_t *blue = g->has_local ? g->local_blue : g->global_blue;
  image->colors = count;
  bool grey = true;
  for (int i = 0; i < count; i++) {
    image->red[i] = red[i];
    image->green[i] = green[i];
    image->blue[i] = blue[i];
    if (red[i] >> 8 != green[i] >> 8 || green[i] >> 8 != blue[i] >> 8) grey = false;
  }
  if (grey) image->type = ImageType::Grey;
  image->transparent = g->transparent;
  g->image = image;
  return true;
}

enum class Code { Ok, Short, Damaged };

// One code, all or nothing: when its bits are not all there, the bit and
// block state go back to where the code started.
Code ReadCode(GIFInfo *g, int *code) {
  const unsigned saved_buffer = g->bit_buffer;
  const int saved_count = g->bit_count, saved_left = g->block_left;
  const size_t saved_position = g->position;
  while (g->bit_count < g->code_size) {
    if (g->block_left == 0) {
      if (g->position >= g->length) goto shortage;
      g->block_left = g->data[g->position++];
      // The terminating empty sub-block before the last pixel: the data
      // ends early.
      if (g->block_left == 0) return Code::Damaged;
    }
    if (g->position >= g->length) goto shortage;
    // New bytes go above the bits already held. At most 11 bits can be waiting here, as codes have
    // no more than 12, so the buffer never holds more than 19.
    g->bit_buffer |= static_cast<unsigned>(g->data[g->position++]) << g->bit_count;
    g->bit_count += 8;
    g->block_left--;
  }
  *code = static_cast<int>(g->bit_buffer & static_cast<unsigned>(g->code_mask));
  g->bit_buffer >>= g->code_size;
  g->bit_count -= g->code_size;
  return Code::Ok;
shortage:
  g->bit_buffer = saved_buffer;
  g->bit_count = saved_count;
  g->block_left = saved_left;
  g->position = saved_position;
  return Code::Short;
}

bool Push(GIFInfo *g, int value) {
  if (g->stack_count >= kTableSize) return false;
  g->stack[g->stack_count++] = static_cast<unsigned char>(value);
  return true;
}

// Reads codes until the stack holds the pixels of the next string.
Code FillStack(GIFInfo *g) {
  for (;;) {
    int code;
    const Code r = ReadCode(g, &code);
    if (r != Code::Ok) return r;
    if (code == g->clear_code) {
      ResetCodes(g);
      continue;
    }
    // A code equal to next_code is allowed although its entry does not exist yet: it stands for
    // the previous string followed by that string's own first pixel. Anything higher cannot have
    // been defined.
    if (code == g->end_code || code > g->next_code) return Code::Damaged;
    if (g->previous_code == -1) {
      // The first code after a clear names a single pixel.
      if (code >= g->clear_code) return Code::Damaged;
      Push(g, code);
      g->previous_code = g->first_char = code;
      return Code::Ok;
    }
    int current = code;
    if (code == g->next_code) {
      // The string's last pixel goes in first because the stack pops in reverse. With 256 as the
      // clear code, if the first code after it was pixel 5, code 258 pushes 5 here and 5 again
      // below, giving the pixels 5, 5.
      Push(g, g->first_char);
      current = g->previous_code;
    }
    // Follows the prefixes from the string's last pixel back to its first. An entry's prefix is
    // always a lower code than the entry itself, so the walk must end at a single pixel.
    while (current > g->clear_code) {
      if (!Push(g, g->suffix[current])) return Code::Damaged;
      current = g->prefix[current];
    }
    g->first_char = g->suffix[current];
    if (!Push(g, g->first_char)) return Code::Damaged;
    // The new entry is the previous string plus the first pixel of this one, so it can only be
    // made now that the walk has found that pixel.
    if (g->next_code < kTableSize) {
      g->prefix[g->next_code] = g->previous_code;
      g->suffix[g->next_code] = static_cast<unsigned short>(g->first_char);
      g->next_code++;
      // Codes widen when next_code reaches a power of two: at 512 with 9-bit codes, 512 & 511 is
      // 0, which gives 10 bits and the mask 1023. At 4096 the second test keeps the width at 12.
      if ((g->next_code & g->code_mask) == 0 && g->next_code < kTableSize) {
        g->code_size++;
        g->code_mask = 2 * g->code_mask + 1;
      }
    }
    g->previous_code = code;
    return Code::Ok;
  }
}

// Moves the cursor past a completed row; false when the picture is complete.
bool NextRow(GIFInfo *g) {
  Image *image = g->image;
  image->x = 0;
  if (!g->interlaced) return ++image->y < image->height;
  image->y += kPasses[image->pass].step;
  // A loop, since a low picture can skip whole passes: with 3 rows, pass 0 leaves y at 8, pass 1
  // would start at row 4, and decoding goes on at row 2 in pass 2.
  while (image->y >= image->height) {
    if (++image->pass > 3) return false;
    image->y = kPasses[image->pass].first;
  }
  return true;
}

void RowComplete(GIFInfo *g) {
  Image *image = g->image;
  const int y = image->y;
  const int replication = g->interlaced ? kPasses[image->pass].replication : 1;
  if (replication == 1) {
    g->rows_ready(g->closure, y, y);
    return;
  }
  const int last = y + replication < image->height ? y + replication - 1 : image->height - 1;
  const unsigned char *row = ImageRow(image, y);
  for (int r = y + 1; r <= last; r++)
    std::memcpy(ImageRow(image, r), row, static_cast<size_t>(image->bytes_per_line));
  g->rows_ready(g->closure, y, last);
}

// Pixels until the data runs out or the picture is complete.
GIFState DecodePixels(GIFInfo *g) {
  Image *image = g->image;
  const bool packed = image->pixlen == 1;
  const int width = image->width;
  for (;;) {
    if (image->x == width && !NextRow(g)) return GIFState::Finished;
    unsigned char *row = ImageRow(image, image->y);
    int x = image->x;
    while (x < width) {
      if (g->stack_count == 0) {
        // Saved before the read, because a shortage leaves the function just below and the next
        // call must resume at this pixel.
        image->x = x;
        const Code r = FillStack(g);
        if (r == Code::Short) return GIFState::Pixels;
        if (r == Code::Damaged) return GIFState::Failed;
      }
      // The stack pops in pixel order; a string may run on into the next row.
      while (g->stack_count > 0 && x < width) {
        const int value = g->stack[--g->stack_count];
        if (packed) {
          unsigned char &byte = row[x >> 3];
          // A picture that is not interlaced has storage for one row only, so the bits of the row
          // before are still here. Each byte is cleared at its first pixel, before the others are
          // ORed in.
          if ((x & 7) == 0) byte = 0;
          byte = static_cast<unsigned char>(byte | (value & 1) << (x & 7));
        } else {
          row[x] = static_cast<unsigned char>(value);
        }
        x++;
      }
    }
    image->x = x;
    RowComplete(g);
  }
}

void ReadColor(const unsigned char *p, uint16_t *red, uint16_t *green, uint16_t *blue, int i) {
  red[i] = static_cast<uint16_t>(p[0] << 8);
  green[i] = static_cast<uint16_t>(p[1] << 8);
  blue[i] = static_cast<uint16_t>(p[2] << 8);
}

// One unit of the current state. Returns false when its bytes are missing.
bool Step(GIFInfo *g) {
  const unsigned char *p;
  int size;
  switch (g->state) {
    case GIFState::Signature:
      if (!(p = Take(g, 6))) return false;
      g->state = std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0
                     ? GIFState::Screen
                     : GIFState::Failed;
      return true;
    case GIFState::Screen:
      if (!(p = Take(g, 7))) return false;
      g->screen_width = Word(p);
      g->screen_height = Word(p + 2);
      // This byte packs several fields: 0xF7 means a global table is present, a colour resolution
      // of 8, and 8 bits per index, so 256 entries to read.
      g->has_global = (p[4] & 0x80) != 0;
      g->color_resolution = ((p[4] >> 4) & 7) + 1;
      g->global_bits = (p[4] & 7) + 1;
      g->background_index = p[5];
      g->global_count = g->has_global ? 1 << g->global_bits : 0;
      g->state = g->has_global ? GIFState::GlobalColors : GIFState::Blocks;
      return true;
    case GIFState::GlobalColors:
      if (!(p = Take(g, 3))) return false;
      ReadColor(p, g->global_red, g->global_green, g->global_blue, g->global_read);
      if (++g->global_read == g->global_count) g->state = GIFState::Blocks;
      return true;
    case GIFState::Blocks:
      if (!(p = Take(g, 1))) return false;
      // A byte that is none of the three markers is passed over, and the state stays as it is.
      if (*p == 0x21)
        g->state = GIFState::ExtensionLabel;
      else if (*p == 0x3B)
        g->state = GIFState::Finished;
      else if (*p == 0x2C)
        g->state = GIFState::Descriptor;
      return true;
    case GIFState::ExtensionLabel:
      if (!(p = Take(g, 1))) return false;
      g->state = *p == 0xF9 ? GIFState::GraphicControl : GIFState::SkipSubBlocks;
      return true;
    case GIFState::GraphicControl:
      if (!(p = TakeSubBlock(g, &size))) return false;
      if (size < 4) {
        g->state = GIFState::Failed;
        return true;
      }
      if (p[0] & 1) g->transparent = p[3];
      g->state = GIFState::SkipSubBlocks;
      return true;
    case GIFState::SkipSubBlocks:
      if (!(p = TakeSubBlock(g, &size))) return false;
      if (size == 0) g->state = GIFState::Blocks;
      return true;
    case GIFState::Descriptor:
      if (!(p = Take(g, 9))) return false;
      g->left = Word(p);
      g->top = Word(p + 2);
      g->width = Word(p + 4);
      g->height = Word(p + 6);
      g->has_local = (p[8] & 0x80) != 0;
      g->interlaced = (p[8] & 0x40) != 0;
      g->local_bits = (p[8] & 7) + 1;
      g->local_count = g->has_local ? 1 << g->local_bits : 0;
      g->state = g->has_local ? GIFState::LocalColors : GIFState::CodeSize;
      return true;
    case GIFState::LocalColors:
      if (!(p = Take(g, 3))) return false;
      ReadColor(p, g->local_red, g->local_green, g->local_blue, g->local_read);
      if (++g->local_read == g->local_count) g->state = GIFState::CodeSize;
      return true;
    case GIFState::CodeSize:
      if (!(p = Take(g, 1))) return false;
      g->min_code_size = *p;
      // The picture can be made only at this point, because MakeImage copies the colour table and
      // the transparent index, which have been read by now.
      if (g->min_code_size > kMaxMinCodeSize || !MakeImage(g)) {
        g->state = GIFState::Failed;
        return true;
      }
      StartLZW(g);
      g->state = GIFState::Pixels;
      return true;
    case GIFState::Pixels: {
      const GIFState next = DecodePixels(g);
      if (next == GIFState::Pixels) return false;
      g->state = next;
      return true;
    }
    case GIFState::Finished:
    case GIFState::Failed:
      return false;
  }
  return false;
}

}  // namespace

// The decoder's slots.
static void GIFDestroy(void *p) {
  GIFInfo *g = Info(p);
  ImageFree(g->image);
  MemFree(g);
}

static Image *GIFGetImage(void *p) { return Info(p)->image; }

static DecodeStatus GIFAddData(void *p, const unsigned char *bytes, size_t length, bool final) {
  GIFInfo *g = Info(p);
  // A length below what was already consumed counts as no new bytes. This also keeps length -
  // position, which Take and TakeSubBlock compute unsigned, from wrapping.
  if (length < g->position) length = g->position;
  g->data = bytes;
  g->length = length;
  while (Step(g)) {
  }
  g->data = nullptr;
  switch (g->state) {
    case GIFState::Finished:
      return DecodeStatus::Done;
    case GIFState::Failed:
      return DecodeStatus::Failed;
    default:
      // With no more data to come, a picture still unfinished can never be completed.
      return final ? DecodeStatus::Failed : DecodeStatus::More;
  }
}

void GIFInit(ImageRowsFn rows_ready, void *closure, ImageDecoder *slots) {
  auto *g = static_cast<GIFInfo *>(MemCalloc(1, sizeof(GIFInfo)));
  slots->state = g;
  slots->init = GIFInit;
  slots->destroy = GIFDestroy;
  slots->add_data = GIFAddData;
  slots->get_image = GIFGetImage;
  if (!g) return;
  g->state = GIFState::Signature;
  g->rows_ready = rows_ready;
  g->closure = closure;
  // Zero is a valid colour index, so the absence of transparency needs -1; the read counters and
  // the image pointer rely on the allocation being zeroed.
  g->transparent = -1;
}
