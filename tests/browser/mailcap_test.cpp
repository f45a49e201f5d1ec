// Mailcap lookup in real files: the line rules, the order of files and
// lines, wildcards, and lines too long to read.
#include <gtest/gtest.h>

#include "browser/mailcap.h"

#include <cstdlib>
#include <string>

#include "foundation/mempool.h"
#include "testutil.h"

namespace {

// One lookup and its expected answer. The command is compared byte for byte, so the space that
// follows the ';' in an entry is part of what is expected.
struct FindCase {
  const char *what;
  std::string first, second;  // the two files' contents
  const char *type;
  const char *command;        // NULL: none
};

TEST(MailcapTest, Lookup) {
  const std::string dir = TestTempDir();
  // The first 5119 bytes of a line are what is read of it at once.
  const std::string long_line = "x/x; " + std::string(5114, 'a') + "image/gif; inside\nimage/png; tail\n";
  // The '?' moves "image/gif" one byte past the 5119 read at once. A reader that dropped a single
  // byte after a full buffer would then find the entry here, while long_line puts it right at the
  // boundary.
  const std::string longer_line = "x/x; " + std::string(5114, 'a') + "?image/gif; inside\n";
  // "image/png;" is 10 bytes, the space 1 and the letters 5108, which makes exactly 5119.
  const std::string fitting_command = " " + std::string(5108, 'b');
  const std::string just_fits = "image/png;" + fitting_command + "\n";
  // The length 7 is given because the constructor would otherwise end the text at the NUL. 7 +
  // 5112 is again 5119, but strlen() of the bytes read would say 6.
  const std::string nul_in_long_line =
      std::string("x/x; a\0", 7) + std::string(5112, 'a') + "image/gif; inside\n";
  const FindCase cases[] = {
      {"comments, empty lines and lines without ';' are skipped",
       "#image/gif; commented\n\nimage/gif\nimage/gif;\nimage/gif; view %s\n", "", "image/gif",
       " view %s"},
      {"a wildcard half matches, case is ignored", "IMAGE/*; any %s\n", "", "image/gif",
       " any %s"},
      {"a type followed by a space does not match", "image/gif ; spaced\n", "", "image/gif",
       nullptr},
      {"fields after the command are ignored, several ';' are one", "image/gif;;xv %s; needsterminal\n",
       "", "image/gif", "xv %s"},
      {"the second file only when the first has no entry", "text/x-other; one\n",
       "image/gif; two\n", "image/gif", " two"},
      {"the first file wins", "image/gif; one\n", "image/gif; two\n", "image/gif", " one"},
      {"the first matching line wins", "image/*; wild\nimage/gif; exact\n", "", "image/gif",
       " wild"},
      {"the tail of an overlong line is not a line", long_line, "", "image/gif", nullptr},
      {"nor is any later part of it", longer_line, "", "image/gif", nullptr},
      {"the line after an overlong one is", long_line, "", "image/png", " tail"},
      {"a line of 5119 bytes and its newline is whole", just_fits, "", "image/png",
       fitting_command.c_str()},
      {"a NUL byte does not hide an overlong line", nul_in_long_line, "", "image/gif", nullptr},
  };
  MemPool *pool = MPCreate();
  for (const FindCase &c : cases) {
    SCOPED_TRACE(c.what);
    TestWriteFile(dir + "/one", c.first);
    TestWriteFile(dir + "/two", c.second);
    // The list also holds a file that does not exist and an empty element, and the lookup has to
    // pass over both to reach the second file.
    std::string files = dir + "/missing:" + dir + "/one::" + dir + "/two";
    char *command = MailcapFind(pool, files.c_str(), c.type);
    if (c.command == nullptr)
      EXPECT_EQ(command, nullptr) << command;
    else
      EXPECT_STREQ(command, c.command);
  }
  // "~" is the home directory.
  setenv("HOME", dir.c_str(), 1);
  TestWriteFile(dir + "/.mailcap", "image/gif; home\n");
  EXPECT_STREQ(MailcapFind(pool, "~/.mailcap", "image/gif"), " home");
  // A user that does not exist yields no entry, and "~nosuchuser" is not taken for the home
  // directory set above.
  EXPECT_EQ(MailcapFind(pool, "~nosuchuser/.mailcap", "image/gif"), nullptr);
  MPDestroy(pool);
}

}  // namespace
