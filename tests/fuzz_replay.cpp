// Replays the inputs kept for one fuzz target through that target, whose
// source is compiled into this program (VORLANE_FUZZ_SOURCE): the files of
// its corpus fuzz/corpus/<name>/ and of every folder its "// Seeds:" line
// names, as fuzz/run-all feeds them. An input that once crashed a parser
// stays in one of those folders, so the ordinary and the sanitizer test runs
// try it again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The folders run-all gives the target, relative to the source tree.
std::vector<std::string> Folders() {
  const fs::path source = VORLANE_FUZZ_SOURCE;
  std::string name = source.stem().string();
  name = name.substr(0, name.size() - std::string("_fuzz").size());
  std::vector<std::string> folders{"fuzz/corpus/" + name};
  std::istringstream text(ReadAll(source));
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("// Seeds:", 0) != 0) continue;
    std::istringstream words(line.substr(9));
    for (std::string word; words >> word;) folders.push_back(word);
  }
  return folders;
}

TEST(FuzzReplay, KeptInputs) {
  size_t replayed = 0;
  for (const std::string &folder : Folders()) {
    const fs::path dir = fs::path(VORLANE_SOURCE_DIR) / folder;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      const std::string bytes = ReadAll(entry.path());
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
      replayed++;
    }
  }
  EXPECT_GT(replayed, 0u) << "no kept inputs for " << VORLANE_FUZZ_SOURCE;
}

}  // namespace
