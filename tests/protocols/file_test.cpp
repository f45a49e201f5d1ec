#include "protocols/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <strings.h>

#include <cctype>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/mime.h"
#include "markup/ml.h"
#include "protocols/listing_helpers.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/state.h"
#include "testutil.h"

namespace {

// A consumer that records what the pipeline tells it.
struct Reader {
  Data *data = nullptr;
  std::vector<std::string> events;
  std::vector<size_t> add_lengths;
  std::vector<std::string> messages;
  bool done = false;
  size_t init_length = 0;
  void (*on_add)(Reader *) = nullptr;
  std::string Bytes() const {
    const char *b = nullptr;
    size_t n = 0;
    DataGetData(data, &b, &n, nullptr);
    return std::string(b != nullptr ? b : "", n);
  }
};

const DataCallbacks kReader = {
    .reserved = nullptr,
    .init =
        [](Data *, void *p) {
          auto *r = static_cast<Reader *>(p);
          r->events.push_back("init");
          DataGetData(r->data, nullptr, &r->init_length, nullptr);
        },
    .add =
        [](void *p) {
          auto *r = static_cast<Reader *>(p);
          r->events.push_back("add");
          size_t n = 0;
          DataGetData(r->data, nullptr, &n, nullptr);
          r->add_lengths.push_back(n);
          if (r->on_add != nullptr) r->on_add(r);
        },
    .end =
        [](void *p) {
          auto *r = static_cast<Reader *>(p);
          r->events.push_back("end");
          r->done = true;
        },
    .stop =
        [](void *p, const char *m) {
          auto *r = static_cast<Reader *>(p);
          r->events.push_back(std::string("stop(") + m + ")");
          r->done = true;
        },
    .message = [](void *p, const char *t) { static_cast<Reader *>(p)->messages.push_back(t); },
};

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = TestTempDir(); }
  void TearDown() override {
    for (Reader *r : readers) {
      if (r->data != nullptr) DataDestroy(r->data);
      delete r;
    }
    if (ctx != nullptr) TestContextDestroy(ctx);
  }
  void Start(const std::string &resources = "") { ctx = TestContext(false, resources); }
  // Opens url and runs the event loop until the document ends or stops.
  Reader *Load(const std::string &url) {
    auto *r = new Reader;
    readers.push_back(r);
    Request *request = RequestCreate(ctx, url.c_str(), nullptr);
    EXPECT_NE(request, nullptr) << url;
    if (request == nullptr) return r;
    r->data = DataCreate(ctx, request, &kReader, r);
    if (r->data != nullptr) {
      EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return r->done; }, 20000)) << url;
    }
    return r;
  }
  // Starts loading url without waiting for it.
  Reader *Open(const std::string &url, const DataCallbacks *callbacks = &kReader) {
    auto *r = new Reader;
    readers.push_back(r);
    r->data = DataCreate(ctx, RequestCreate(ctx, url.c_str(), nullptr), callbacks, r);
    return r;
  }
  std::string Field(Reader *r, const char *name) {
    const char *v = DataGetField(r->data, name);
    return v != nullptr ? v : "(none)";
  }
  std::string Events(Reader *r) {
    std::string s;
    for (auto &e : r->events) s += e + " ";
    return s;
  }

  std::string dir;
  BrowserContext *ctx = nullptr;
  std::vector<Reader *> readers;
};

// What cannot be read stops the load with the system's reason, also when the
// source starts at once (before its consumer is attached).
TEST_F(FileTest, UnreadablePathsStopWithTheReason) {
  Start();
  std::string loop = dir + "/loop";
  symlink(loop.c_str(), loop.c_str());
  TestWriteFile(dir + "/plain", "x");
  const struct {
    std::string path;
    const char *reason;
  } cases[] = {
      {dir + "/missing", "No such file or directory"},
      {loop, "Too many levels of symbolic links"},
      {dir + "/plain/below", "Not a directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    Reader *r = Load("file:" + c.path);
    ASSERT_NE(r->data, nullptr);
    EXPECT_EQ(Events(r), "stop(Could not load file:" + c.path + ": " + c.reason + ") ");
    EXPECT_TRUE(r->messages.empty());
  }
}

// Root reads anything, so the check runs as nobody in a child of its own.
TEST_F(FileTest, PermissionDeniedGivesTheReason) {
  std::string secret = dir + "/secret";
  TestWriteFile(secret, "hidden");
  chmod(secret.c_str(), 0);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
        Start();
        Reader *r = Load("file:" + secret);
        std::fprintf(stderr, "%s\n", Events(r).c_str());
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "stop\\(Could not load file:" + secret + ": Permission denied\\)");
}

// A file URL with a host names a file of that host, which this handler
// cannot reach: it must not read the local file of the same path.
TEST_F(FileTest, OnlyFilesOfThisMachine) {
  Start();
  std::string path = dir + "/here.txt";
  TestWriteFile(path, "local");
  Reader *remote = Load("file://remote.example" + path);
  EXPECT_EQ(Events(remote),
            "stop(Could not load file://remote.example" + path +
                ": files of other hosts cannot be fetched) ");
  EXPECT_EQ(remote->Bytes(), "");
  for (const char *host : {"localhost", "LocalHost", ""}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(Load(std::string("file://") + host + path)->Bytes(), "local");
  }
}

// A decoded NUL would end the path early, so that ".../here.txt%00.html"
// read ".../here.txt": such URLs are refused, an escaped "%" is not.
TEST_F(FileTest, PathsDecodingToNulAreInvalid) {
  Start();
  std::string path = dir + "/here.txt";
  TestWriteFile(path, "local");
  TestWriteFile(path + "%00.html", "literal");
  EXPECT_EQ(RequestCreate(ctx, ("file:" + path + "%00.html").c_str(), nullptr), nullptr);
  EXPECT_EQ(RequestCreate(ctx, "here.txt%00.html", ("file:" + dir + "/").c_str()), nullptr);
  EXPECT_EQ(RequestCreate(ctx, ("file:" + dir + "/%00").c_str(), nullptr), nullptr);
  EXPECT_EQ(Load("file:" + path + "%2500.html")->Bytes(), "literal");
  EXPECT_EQ(Events(Load("file:" + path + "%0")),
            "stop(Could not load file:" + path + "%0: No such file or directory) ");
}

TEST_F(FileTest, EmptyFileIsAnEmptyDocument) {
  Start();
  TestWriteFile(dir + "/empty.txt", "");
  Reader *r = Load("file:" + dir + "/empty.txt");
  ASSERT_NE(r->data, nullptr);
  EXPECT_EQ(Events(r), "init end ");
  EXPECT_EQ(r->Bytes(), "");
  EXPECT_EQ(Field(r, "content-type"), "text/plain");
}

TEST_F(FileTest, FileArrivesInPiecesOfAtMost5120Bytes) {
  Start();
  std::string bytes;
  for (int i = 0; i < 2 * 5120 + 1; i++) bytes += static_cast<char>('a' + i % 26);
  std::string path = dir + "/three.html";
  TestWriteFile(path, bytes);
  Reader *r = Load("file:" + path);
  ASSERT_NE(r->data, nullptr);
  // The first piece comes with the headers: it is there when init arrives
  // from the task queue. Each further piece is one add.
  EXPECT_EQ(Events(r), "init add add end ");
  EXPECT_EQ(r->init_length, 5120u);
  EXPECT_EQ(r->add_lengths, (std::vector<size_t>{10240, 10241}));
  // Progress every tenth piece, and the whole count at the end.
  EXPECT_EQ(r->messages, (std::vector<std::string>{"Read 5120 bytes from " + path,
                                                   "Read 10241 bytes from " + path}));
  EXPECT_EQ(r->Bytes(), bytes);
  EXPECT_EQ(Field(r, "content-type"), "text/html");
  EXPECT_EQ(Field(r, "x-url"), "file:" + path);
}

TEST_F(FileTest, ProgressEveryTenthStepWithAFormatFromTheResources) {
  Start("file.readfile: %3d of %.200s\nfile.readdir: %s %d\n");
  std::string path = dir + "/big";
  TestWriteFile(path, std::string(11 * 5120, 'x'));
  Reader *r = Load("file:" + path);
  EXPECT_EQ(r->messages, (std::vector<std::string>{"5120 of " + path, "56320 of " + path}));
  // A format that does not take a number and then a name is not used.
  mkdir((dir + "/d").c_str(), 0755);
  Reader *d = Load("file:" + dir + "/d");
  EXPECT_EQ(d->messages,
            (std::vector<std::string>{"Read 1 entries from " + dir + "/d", "Read 2 entries from " + dir + "/d"}));
}

TEST_F(FileTest, ListingOrderAndExactText) {
  Start();
  std::string d = dir + "/two";
  mkdir(d.c_str(), 0755);
  TestWriteFile(d + "/b", "bb");
  TestWriteFile(d + "/a", "a");
  Reader *r = Load("file:" + d);
  ASSERT_NE(r->data, nullptr);
  EXPECT_EQ(Events(r), "init end ");  // no add for a listing
  std::string p = d + "/";
  EXPECT_EQ(r->Bytes(),
            "<ul>\n"
            "<li><a href=\"file:" + p + ".\">.</a>/\n"
            "<li><a href=\"file:" + p + "..\">..</a>/\n"
            "<li><a href=\"file:" + p + "a\">a</a> (1 bytes)\n"
            "<li><a href=\"file:" + p + "b\">b</a> (2 bytes)\n"
            "\n</ul>");
  EXPECT_EQ(Field(r, "content-type"), "text/html");
  EXPECT_EQ(r->messages, (std::vector<std::string>{"Read 1 entries from " + d, "Read 4 entries from " + d}));
}

TEST_F(FileTest, DirectoryPathEndingInSlash) {
  Start();
  std::string d = dir + "/slash";
  mkdir(d.c_str(), 0755);
  TestWriteFile(d + "/f", "");
  Reader *r = Load("file:" + d + "/");
  std::string text = r->Bytes();
  EXPECT_NE(text.find("<li><a href=\"file:" + d + "/f\">f</a> (0 bytes)\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("//"), std::string::npos) << text;
}

TEST_F(FileTest, ThousandEntries) {
  Start();
  std::string d = dir + "/many";
  mkdir(d.c_str(), 0755);
  for (int i = 0; i < 1000; i++) TestWriteFile(d + "/f" + std::to_string(10000 + i), "");
  Reader *r = Load("file:" + d);
  std::string text = r->Bytes();
  size_t items = 0;
  for (size_t at = text.find("<li>"); at != std::string::npos; at = text.find("<li>", at + 1)) items++;
  EXPECT_EQ(items, 1002u);
  EXPECT_LT(text.find("f10000\">"), text.find("f10999\">"));
  // Entries 1, 11, ... 1001, then the whole count.
  ASSERT_EQ(r->messages.size(), 102u);
  EXPECT_EQ(r->messages[100], "Read 1001 entries from " + d);
  EXPECT_EQ(r->messages[101], "Read 1002 entries from " + d);
}

TEST_F(FileTest, AutoLoadServesTheIndexFileWhenPresent) {
  Start("file.autoLoad: index.html\n");
  std::string with = dir + "/with", without = dir + "/without";
  mkdir(with.c_str(), 0755);
  mkdir(without.c_str(), 0755);
  TestWriteFile(with + "/index.html", "<h1>home</h1>");
  TestWriteFile(without + "/other.txt", "x");
  Reader *r = Load("file:" + with);
  EXPECT_EQ(r->Bytes(), "<h1>home</h1>");
  EXPECT_EQ(Field(r, "content-type"), "text/html");
  EXPECT_EQ(Field(r, "x-url"), "file:" + with);
  Reader *l = Load("file:" + without + "/");
  EXPECT_EQ(l->Bytes().rfind("<ul>\n", 0), 0u);
  EXPECT_NE(l->Bytes().find(">other.txt</a> (1 bytes)"), std::string::npos);
}

// The listing's last progress message gives the whole count, without
// repeating one that already did.
TEST_F(FileTest, ListingsLastMessageGivesTheWholeCount) {
  Start();
  for (int entries : {21, 25}) {
    std::string d = dir + "/count" + std::to_string(entries);
    mkdir(d.c_str(), 0755);
    for (int i = 0; i < entries - 2; i++) TestWriteFile(d + "/f" + std::to_string(i), "");
    std::vector<std::string> expected;
    for (int n : {1, 11, 21}) expected.push_back("Read " + std::to_string(n) + " entries from " + d);
    if (entries != 21) expected.push_back("Read " + std::to_string(entries) + " entries from " + d);
    EXPECT_EQ(Load("file:" + d)->messages, expected);
  }
}

// Names that markup or URLs treat specially: each must come out of the
// lexer as one link whose text is the name and whose href leads back to the
// file ("--" once opened a comment inside the unquoted tag and swallowed the
// link text).
TEST_F(FileTest, ListingLinksSurviveTheLexer) {
  Start();
  std::string d = dir + "/names";
  mkdir(d.c_str(), 0755);
  const std::vector<std::string> names = {
      "a--b.txt", "--", "<!--x-->", "q\"uote\"", "gt>lt<", "amp&amp;x", "my notes.txt",
      "c++.txt",  "it's", "caf\xe9 \xff.txt", "%41", "#frag?q=1", "tab\there\x01",
  };
  for (const std::string &name : names) TestWriteFile(d + "/" + name, "is " + name);
  std::string listing = Load("file:" + d)->Bytes();
  auto links = LexLinks(listing);
  EXPECT_EQ(links.size(), names.size() + 2) << listing;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const std::pair<std::string, std::string> *link = nullptr;
    for (const auto &l : links)
      if (l.second == name) link = &l;
    ASSERT_NE(link, nullptr) << listing;
    EXPECT_EQ(PercentDecoded(link->first), "file:" + d + "/" + name);
    EXPECT_EQ(Load(link->first)->Bytes(), "is " + name);
  }
}

TEST_F(FileTest, AnnotationsForSpecialEntries) {
  Start();
  std::string d = dir + "/special";
  mkdir(d.c_str(), 0755);
  symlink("/nonexistent/target", (d + "/dangling").c_str());
  symlink("/dev/null", (d + "/null").c_str());
  mkfifo((d + "/pipe").c_str(), 0644);
  std::string text = Load("file:" + d)->Bytes();
  EXPECT_NE(text.find(">dangling</a> \n"), std::string::npos) << text;
  EXPECT_NE(text.find(">null</a> &lt;char device&gt;\n"), std::string::npos) << text;
  EXPECT_NE(text.find(">pipe</a> &lt;unknown&gt;\n"), std::string::npos) << text;
}

// Opening a named pipe for reading waits for a writer; the browser must not
// hang on a link to one in a listing. It has no size, so it reads as empty.
TEST_F(FileTest, NamedPipeWithoutWriterDoesNotBlock) {
  Start();
  std::string path = dir + "/fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  Reader *r = Load("file:" + path);
  ASSERT_NE(r->data, nullptr);
  EXPECT_EQ(Events(r), "init end ");
  EXPECT_EQ(r->Bytes(), "");
}

// The descriptors this process has open, with what each refers to.
std::vector<std::pair<int, std::string>> OpenFiles() {
  std::vector<std::pair<int, std::string>> files;
  char link[PATH_MAX];
  DIR *fds = opendir("/proc/self/fd");
  while (dirent *e = readdir(fds)) {
    ssize_t n = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), link, sizeof link);
    if (n > 0) files.emplace_back(atoi(e->d_name), std::string(link, static_cast<size_t>(n)));
  }
  closedir(fds);
  return files;
}

// The reader swaps the file's descriptor for a directory's after the first
// piece, so the next read fails as a real I/O error would.
void BreakTheFile(Reader *r) {
  if (r->add_lengths.size() != 1) return;  // the second piece has just arrived
  for (const auto &[fd, target] : OpenFiles()) {
    if (target.ends_with("/broken.txt")) {
      int dirfd = open("/", O_RDONLY | O_DIRECTORY);
      dup2(dirfd, fd);
      close(dirfd);
    }
  }
}

TEST_F(FileTest, ReadErrorStopsInsteadOfEndingAShortDocument) {
  Start();
  std::string path = dir + "/broken.txt";
  TestWriteFile(path, std::string(40000, 'z'));
  Reader *r = Open("file:" + path);
  r->on_add = BreakTheFile;
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return r->done; }));
  ASSERT_FALSE(r->events.empty());
  EXPECT_EQ(r->events.back(), "stop(Could not read " + path + ": Is a directory)");
  for (auto &e : r->events) EXPECT_NE(e, "end");
}

TEST_F(FileTest, StopFromAnAddCallbackLeavesNothingScheduled) {
  Start();
  std::string path = dir + "/stopme.txt";
  TestWriteFile(path, std::string(20000, 's'));
  Reader *r = Open("file:" + path);
  r->on_add = [](Reader *self) { DataCancel(self->data, false); };
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return !r->add_lengths.empty(); }));
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return ctx->pipeline->work_proc_id == 0; }));
  TestRunFor(ctx->app, 20);
  EXPECT_EQ(Events(r), "init add ");
  EXPECT_EQ(r->add_lengths, (std::vector<size_t>{10240}));
  // The file is closed: nothing of ours refers to it any more.
  for (const auto &[fd, target] : OpenFiles()) EXPECT_FALSE(target.ends_with("/stopme.txt"));
}

// The first progress message goes out from the step that also reports the
// headers, before any consumer has had its init: a stop from inside it ends
// the load there, with nothing left scheduled and the file closed.
TEST_F(FileTest, StopFromTheFirstProgressMessage) {
  Start();
  std::string path = dir + "/early.txt";
  TestWriteFile(path, std::string(20000, 'e'));
  DataCallbacks callbacks = kReader;
  callbacks.message = [](void *p, const char *t) {
    auto *self = static_cast<Reader *>(p);
    self->messages.push_back(t);
    DataCancel(self->data, false);
  };
  Reader *r = Open("file:" + path, &callbacks);
  ASSERT_NE(r->data, nullptr);
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return ctx->pipeline->work_proc_id == 0; }));
  TestRunFor(ctx->app, 20);
  EXPECT_EQ(r->messages, (std::vector<std::string>{"Read 5120 bytes from " + path}));
  EXPECT_EQ(Events(r), "");  // a cancelled handle hears nothing more
  for (const auto &[fd, target] : OpenFiles()) EXPECT_FALSE(target.ends_with("/early.txt"));
}

// A socket file can be stat'ed but not opened, not even by root. Whether it
// starts at once or queued behind another load, its consumer hears why.
TEST_F(FileTest, UnopenableFileStopsWithTheReason) {
  Start("vorlane.maxDownloads: 1\n");
  std::string sock_path = dir + "/sock";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  TestWriteFile(dir + "/first.txt", "first");
  std::string stop = "stop(Could not load file:" + sock_path + ": No such device or address) ";

  EXPECT_EQ(Events(Load("file:" + sock_path)), stop);

  Reader *first = Open("file:" + dir + "/first.txt");
  Reader *second = Open("file:" + sock_path);
  ASSERT_NE(second->data, nullptr);  // blocked
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return first->done && second->done; }));
  EXPECT_EQ(Events(first), "init end ");
  EXPECT_EQ(Events(second), stop);
  close(fd);
}

}  // namespace
