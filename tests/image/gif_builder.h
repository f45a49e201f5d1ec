// GIF files made by hand for the tests: a real LZW compressor and a writer
// of raw codes for streams no compressor would make.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// Codes of chosen widths, least significant bit first.
class GifBits {
 public:
  void Put(int code, int size) {
    buffer_ |= static_cast<unsigned long long>(code) << count_;
    count_ += size;
    while (count_ >= 8) {
      bytes_ += static_cast<char>(buffer_ & 0xFF);
      buffer_ >>= 8;
      count_ -= 8;
    }
  }
  std::string Bytes() {
    std::string out = bytes_;
    if (count_ > 0) out += static_cast<char>(buffer_ & 0xFF);
    return out;
  }

 private:
  std::string bytes_;
  unsigned long long buffer_ = 0;
  int count_ = 0;
};

// LZW data for pixels. When the table fills, a clear code follows unless
// clear_when_full is false: then the codes go on without new entries.
inline std::string GifLZW(const std::vector<int> &pixels, int min_code_size,
                          bool clear_when_full = true) {
  const int clear = 1 << min_code_size;
  GifBits bits;
  std::map<std::pair<int, int>, int> table;
  int next = clear + 2, size = min_code_size + 1;
  bits.Put(clear, size);
  if (pixels.empty()) {
    bits.Put(clear + 1, size);
    return bits.Bytes();
  }
  int prefix = pixels[0];
  for (size_t i = 1; i < pixels.size(); i++) {
    const auto key = std::make_pair(prefix, pixels[i]);
    auto found = table.find(key);
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    bits.Put(prefix, size);
    if (next < 4096) {
      table[key] = next;
      // The decoder, one entry behind, widens its codes once it holds this one.
      if (next == (1 << size) && size < 12) size++;
      next++;
    } else if (clear_when_full) {
      bits.Put(clear, size);
      table.clear();
      next = clear + 2;
      size = min_code_size + 1;
    }
    prefix = pixels[i];
  }
  bits.Put(prefix, size);
  bits.Put(clear + 1, size);
  return bits.Bytes();
}

// Data in sub-blocks of at most 255 bytes, and the terminating empty one.
inline std::string GifSubBlocks(const std::string &data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    out += static_cast<char>(n);
    out += data.substr(i, n);
  }
  return out + '\0';
}

inline std::string GifWord(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

struct GifRecipe {
  int screen_width = 0, screen_height = 0;  // 0: the picture's size
  int width = 1, height = 1;
  int left = 0, top = 0;
  std::vector<std::vector<int>> palette;  // {r, g, b} entries, a power of two of them
  bool local_palette = false;
  bool interlaced = false;
  std::string extensions;  // raw bytes between the colour table and the picture
  int min_code_size = 2;
  std::string lzw;  // the LZW data (without sub-blocks)
  std::string trailer = ";";
};

inline std::string GifColorTable(const std::vector<std::vector<int>> &palette) {
  std::string out;
  for (const auto &c : palette)
    for (int v : c) out += static_cast<char>(v);
  return out;
}

inline int GifTableBits(size_t entries) {
  int bits = 1;
  while ((1u << bits) < entries) bits++;
  return bits;
}

inline std::string GifFile(const GifRecipe &s) {
  std::string out = "GIF89a";
  out += GifWord(s.screen_width ? s.screen_width : s.width);
  out += GifWord(s.screen_height ? s.screen_height : s.height);
  const int bits = GifTableBits(s.palette.size());
  const bool global = !s.local_palette && !s.palette.empty();
  out += static_cast<char>((global ? 0x80 : 0) | 0x70 | (bits - 1));
  out += '\0';
  out += '\0';
  if (global) out += GifColorTable(s.palette);
  out += s.extensions;
  out += ',';
  out += GifWord(s.left) + GifWord(s.top) + GifWord(s.width) + GifWord(s.height);
  out += static_cast<char>((s.local_palette ? 0x80 | (bits - 1) : 0) | (s.interlaced ? 0x40 : 0));
  if (s.local_palette) out += GifColorTable(s.palette);
  out += static_cast<char>(s.min_code_size);
  out += GifSubBlocks(s.lzw);
  return out + s.trailer;
}

// A graphic control extension: transparency flag and index.
inline std::string GifGraphicControl(bool transparent, int index) {
  return std::string("\x21\xF9\x04", 3) + static_cast<char>(transparent ? 1 : 0) + '\0' + '\0' +
         static_cast<char>(index) + '\0';
}
