// Typed addresses: one table of what people type, read as the URL field and
// the Open dialog read it and as the command line reads it, against the
// handlers the program registers.
#include "browser/address.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pipeline/request.h"
#include "testutil.h"

namespace {

class AddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *v : {"http_proxy", "ftp_proxy", "javascript_proxy", "all_proxy", "no_proxy"})
      unsetenv(v);
    const char *home = std::getenv("HOME");
    saved_home_ = home != nullptr ? home : "";
    had_home_ = home != nullptr;
    setenv("HOME", "/home/tester", 1);
    char *cwd = getcwd(nullptr, 0);
    saved_cwd_ = cwd;
    std::free(cwd);
    dir_ = TestTempDir();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ctx_ = TestContext(false);
  }
  void TearDown() override {
    TestContextDestroy(ctx_);
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    if (had_home_)
      setenv("HOME", saved_home_.c_str(), 1);
    else
      unsetenv("HOME");
  }
  // The canonical URL the address was taken for, or "" when none.
  std::string URL(const char *text, AddressPlace place) {
    Request *request = AddressRequest(ctx_, text, place);
    if (request == nullptr) return "";
    EXPECT_TRUE(request->user_action) << text;
    // No page referred to what the user wrote: nothing to send as Referer.
    EXPECT_EQ(request->base, nullptr) << text;
    std::string url = RequestGetURL(request);
    RequestDestroy(request);
    return url;
  }
  BrowserContext *ctx_ = nullptr;
  std::string dir_, saved_cwd_, saved_home_;
  bool had_home_ = false;
};

struct AddressCase {
  const char *text;
  const char *typed;  // in the URL field or the Open dialog ("" for none)
  const char *word;   // as the last command-line word; "@" stands for the working directory
};

constexpr AddressCase kCases[] = {
    // Absolute paths are files, whatever their characters.
    {"/etc/os-release", "file://localhost/etc/os-release", "file://localhost/etc/os-release"},
    {" /tmp/a b#c%d?e\n", "file://localhost/tmp/a%20b%23c%25d%3Fe", "file://localhost/tmp/a%20b%23c%25d%3Fe"},
    {"~/notes.txt", "file://localhost/home/tester/notes.txt", "file://localhost/home/tester/notes.txt"},
    {"~", "file://localhost/home/tester", "file://localhost/home/tester"},
    {"~no-such-user-here/x", "", ""},
    // Relative paths only on the command line, normalised.
    {"relative/page.html", "", "file://localhost@/relative/page.html"},
    {"./sub/../notes", "", "file://localhost@/notes"},
    {"notes", "", "file://localhost@/notes"},
    {"hello world", "", "file://localhost@/hello%20world"},
    {"example.org is nice", "", "file://localhost@/example.org%20is%20nice"},
    // Host names, with and without port and path.
    {"localhost:8080/x", "http://localhost:8080/x", "http://localhost:8080/x"},
    {"localhost", "http://localhost/", "http://localhost/"},
    {"LocalHost/a", "http://LocalHost/a", "http://LocalHost/a"},
    {"example.org", "http://example.org/", "http://example.org/"},
    {"www.example.org/a/b?q=1#top", "http://www.example.org/a/b?q=1#top", "http://www.example.org/a/b?q=1#top"},
    {"10.0.0.1", "http://10.0.0.1/", "http://10.0.0.1/"},
    {"127.0.0.1:8000/", "http://127.0.0.1:8000/", "http://127.0.0.1:8000/"},
    {"myhost:81", "http://myhost:81/", "http://myhost:81/"},
    // Not host names: no dot, a bad port, a number, user information, bad labels.
    {"myhost:0", "", ""},
    {"myhost:65536", "", ""},
    {"myhost:", "", ""},
    {"3.14", "", "file://localhost@/3.14"},
    {"1.2.3.256", "", "file://localhost@/1.2.3.256"},
    {"user@example.org", "", "file://localhost@/user%40example.org"},
    {"-a.example.org", "", "file://localhost@/-a.example.org"},
    {"a..org", "", "file://localhost@/a..org"},
    // URLs with a scheme stay URLs.
    {"http://example.org/a", "http://example.org/a", "http://example.org/a"},
    {"HTTP://EXAMPLE.ORG", "HTTP://EXAMPLE.ORG/", "HTTP://EXAMPLE.ORG/"},
    {"ftp://ftp.example.org/pub/", "ftp://ftp.example.org/pub/", "ftp://ftp.example.org/pub/"},
    {"file:/etc/hosts", "file:/etc/hosts", "file://localhost/etc/hosts"},
    // What no handler takes stays invalid.
    {"javascript:x", "", ""},
    {"javascript:alert(1)", "", ""},
    {"gopher://example.org/", "", ""},
    {"", "", ""},
    {" \t\n", "", ""},
};

std::string InDirectory(const std::string &expected, const std::string &dir) {
  size_t at = expected.find('@');
  return at == std::string::npos ? expected : expected.substr(0, at) + dir + expected.substr(at + 1);
}

TEST_F(AddressTest, TypedAndCommandLineTable) {
  for (const AddressCase &c : kCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(URL(c.text, AddressPlace::typed), c.typed);
    EXPECT_EQ(URL(c.text, AddressPlace::command_line), InDirectory(c.word, dir_));
  }
  EXPECT_EQ(AddressRequest(ctx_, nullptr, AddressPlace::typed), nullptr);
}

// On the command line a file of the working directory is what the word
// names, though it looks like a host; typed, it is the host.
TEST_F(AddressTest, AnExistingFileWinsOnTheCommandLine) {
  TestWriteFile(dir_ + "/example.net", "a file\n");
  TestWriteFile(dir_ + "/localhost:8080", "a file\n");
  EXPECT_EQ(URL("example.net", AddressPlace::command_line), "file://localhost" + dir_ + "/example.net");
  EXPECT_EQ(URL("example.net", AddressPlace::typed), "http://example.net/");
  EXPECT_EQ(URL("localhost:8080", AddressPlace::command_line),
            "file://localhost" + dir_ + "/localhost%3A8080");
  EXPECT_EQ(URL("localhost:8080", AddressPlace::typed), "http://localhost:8080/");
}

// A relative word names a file under the working directory, its name
// encoded like any other; and with the directory gone there is nothing to
// resolve against.
TEST_F(AddressTest, WorkingDirectoryOfTheCommandLine) {
  std::string odd = dir_ + "/100% #1";
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  ASSERT_EQ(chdir(odd.c_str()), 0);
  EXPECT_EQ(URL("a?b.txt", AddressPlace::command_line), "file://localhost" + dir_ + "/100%25%20%231/a%3Fb.txt");
  ASSERT_EQ(rmdir(odd.c_str()), 0);
  EXPECT_EQ(URL("sub/notes", AddressPlace::command_line), "");
  EXPECT_EQ(URL("/etc/hosts", AddressPlace::command_line), "file://localhost/etc/hosts");
  EXPECT_EQ(URL("example.org", AddressPlace::command_line), "http://example.org/");
}

// Without HOME a "~/" path cannot be expanded; "~user" still comes from the
// password database.
TEST_F(AddressTest, TildeWithoutHome) {
  unsetenv("HOME");
  EXPECT_EQ(URL("~/notes.txt", AddressPlace::typed), "");
  EXPECT_EQ(URL("~root/x", AddressPlace::typed), "file://localhost/root/x");
}

}  // namespace
