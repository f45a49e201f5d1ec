#include "browser/mailcap.h"

#include <cstdio>
#include <string>

#include "foundation/mempool.h"
#include "foundation/url.h"
#include "pipeline/request.h"

static constexpr size_t kLineSize = 5120;

// The command of line when it is a usable entry for content_type.
static bool MatchLine(const char *line, const char *content_type, char *command) {
  if (line[0] == '#' || line[0] == '\n' || line[0] == '\0') return false;
  char type[kLineSize], semicolons[kLineSize];
  if (std::sscanf(line, "%[^;]%[;]%[^;\n]", type, semicolons, command) != 3) return false;
  return ContentTypeMatch(type, content_type);
}

static char *FindInFile(MemPool *pool, FILE *f, const char *content_type) {
  char line[kLineSize], command[kLineSize];
  for (;;) {
    // Whether fgets filled the buffer shows in its last byte, whatever NUL
    // bytes the line may hold.
    line[sizeof line - 1] = 'x';
    if (std::fgets(line, sizeof line, f) == nullptr) return nullptr;
    if (line[sizeof line - 1] == '\0' && line[sizeof line - 2] != '\n') {
      int c = std::fgetc(f);
      if (c != '\n' && c != EOF) {
        // Too long for the buffer: its tail is no line of its own.
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
        continue;
      }
    }
    if (MatchLine(line, content_type, command)) return MPStrDup(pool, command);
  }
}

char *MailcapFind(MemPool *pool, const char *files, const char *content_type) {
  if (files == nullptr || content_type == nullptr) return nullptr;
  MemPool *scratch = MPCreate();
  char *found = nullptr;
  for (std::string_view token : SplitTokens(files, ':')) {
    if (found != nullptr) break;
    char *name = ExpandHome(scratch, std::string(token).c_str());
    if (name == nullptr || *name == '\0') continue;
    FILE *f = std::fopen(name, "r");
    if (f == nullptr) continue;
    found = FindInFile(pool, f, content_type);
    std::fclose(f);
  }
  MPDestroy(scratch);
  return found;
}
