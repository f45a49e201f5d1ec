// Decoding speed: the decoders of foundation/encoding.h against the iconv
// command on the same bytes. The bytes are gen_corpus.py's text_2mb.html
// written in windows-1252 and in UTF-8 (with its letters turned into accented
// ones here and there, so that they are not all ASCII), and Japanese and
// Chinese text of the same size in Shift_JIS, EUC-JP, gb18030, Big5, EUC-KR
// and UTF-16LE, made with Python's codecs. Each is decoded whole and in 16 KB
// pieces (as a document arrives); the iconv command's time includes its start.
//
//   bench_decode_bench [path/to/gen_corpus.py]
//   (default: $VORLANE_CORPUS_GEN, else /work/shared/corpus/gen_corpus.py)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "../html/corpus.h"
#include "foundation/encoding.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Best of three runs of the decoder, in seconds; *out gets the text.
double TimeDecoder(Encoding e, const std::string &bytes, size_t piece, std::string *out) {
  double best = 1e9;
  for (int run = 0; run < 3; run++) {
    const auto start = std::chrono::steady_clock::now();
    TextDecoder d(e);
    std::string text;
    text.reserve(bytes.size() * 2);
    for (size_t at = 0; at < bytes.size(); at += piece) d.Decode(std::string_view(bytes).substr(at, piece), text);
    d.Finish(text);
    best = std::min(best, Seconds(start));
    *out = std::move(text);
  }
  return best;
}

// Best of three runs of "iconv -f name -t UTF-8 file", in seconds.
double TimeIconvCommand(const char *name, const std::string &file, const std::string &result) {
  double best = 1e9;
  const std::string cmd = std::string("iconv -f ") + name + " -t UTF-8 '" + file + "' > '" + result + "'";
  for (int run = 0; run < 3; run++) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    best = std::min(best, Seconds(start));
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string gen = BenchCorpusScript(argc > 1 ? argv[1] : nullptr);
  char dir_template[] = "/tmp/decode_bench.XXXXXX";
  const char *dir_made = mkdtemp(dir_template);
  if (dir_made == nullptr) return 1;
  const std::string dir = dir_made;
  if (!BenchGenerate(gen, dir, "--small-text-mb 0.01")) {
    std::fprintf(stderr, "decode_bench: %s failed\n", gen.c_str());
    return 1;
  }
  // The samples, written by Python's codecs.
  const std::string script = dir + "/samples.py";
  {
    FILE *f = std::fopen(script.c_str(), "w");
    if (f == nullptr) return 1;
    std::fputs(R"PY(
import sys
d = sys.argv[1]
text = open(d + "/text_2mb.html", encoding="ascii", errors="replace").read()
accented = text.replace("e ", "\u00e9 ").replace("a ", "\u00e0 ").replace("c", "\u00e7")
open(d + "/latin.cp1252", "wb").write(accented.encode("cp1252"))
open(d + "/latin.utf8", "wb").write(accented.encode("utf-8"))
kana = "".join(chr(c) for c in range(0x3041, 0x3094))
kanji = "".join(chr(c) for c in range(0x4e00, 0x4e00 + 3000, 7))
hangul = "".join(chr(c) for c in range(0xac00, 0xd7a3, 13))
def fill(chars, codec, n):
    keep = "".join(c for c in chars if c.encode(codec, "ignore"))
    line = "<p>" + keep + " text 123</p>\n"
    return (line * (n // len(line.encode(codec)) + 1)).encode(codec)
open(d + "/ja.sjis", "wb").write(fill(kana + kanji, "cp932", 2 << 20))
open(d + "/ja.eucjp", "wb").write(fill(kana + kanji, "euc_jp", 2 << 20))
open(d + "/zh.gb18030", "wb").write(fill(kanji, "gb18030", 2 << 20))
open(d + "/zh.big5", "wb").write(fill(kanji, "big5hkscs", 2 << 20))
open(d + "/ko.euckr", "wb").write(fill(hangul, "cp949", 2 << 20))
open(d + "/ja.utf16", "wb").write(fill(kana + kanji, "utf-16-le", 2 << 20))
)PY",
               f);
    std::fclose(f);
  }
  if (std::system(("python3 '" + script + "' '" + dir + "'").c_str()) != 0) return 1;

  const struct {
    const char *file, *what;
    Encoding encoding;
    const char *iconv_name;
  } samples[] = {
      {"text_2mb.html", "text_2mb.html as windows-1252", Encoding::Windows1252, "WINDOWS-1252"},
      {"text_2mb.html", "text_2mb.html as UTF-8", Encoding::UTF8, "UTF-8"},
      {"latin.cp1252", "accented text_2mb, windows-1252", Encoding::Windows1252, "WINDOWS-1252"},
      {"latin.utf8", "accented text_2mb, UTF-8", Encoding::UTF8, "UTF-8"},
      {"ja.sjis", "Japanese, Shift_JIS", Encoding::ShiftJIS, "WINDOWS-31J"},
      {"ja.eucjp", "Japanese, EUC-JP", Encoding::EUCJP, "EUC-JP"},
      {"zh.gb18030", "Chinese, gb18030", Encoding::GB18030, "GB18030"},
      {"zh.big5", "Chinese, Big5", Encoding::Big5, "BIG5-HKSCS"},
      {"ko.euckr", "Korean, EUC-KR", Encoding::EUCKR, "CP949"},
      {"ja.utf16", "Japanese, UTF-16LE", Encoding::UTF16LE, "UTF-16LE"},
  };
  std::printf("%-34s %8s %12s %12s %12s %s\n", "bytes", "MB", "whole MB/s", "16KB MB/s", "iconv MB/s", "same");
  for (const auto &s : samples) {
    const std::string path = dir + "/" + s.file;
    const std::string bytes = BenchReadFile(path);
    if (bytes.empty()) continue;
    const double mb = bytes.size() / 1e6;
    std::string whole, pieces;
    const double t_whole = TimeDecoder(s.encoding, bytes, bytes.size(), &whole);
    const double t_pieces = TimeDecoder(s.encoding, bytes, 16384, &pieces);
    const std::string result = dir + "/iconv.out";
    const double t_iconv = TimeIconvCommand(s.iconv_name, path, result);
    const bool same = BenchReadFile(result) == whole && pieces == whole;
    std::printf("%-34s %8.2f %12.0f %12.0f %12.0f %s\n", s.what, mb, mb / t_whole, mb / t_pieces,
                t_iconv > 0 ? mb / t_iconv : 0.0, same ? "yes" : "no");
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
