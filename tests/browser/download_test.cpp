// Downloads end to end: documents served over a real loopback socket by a
// peer the test drives byte by byte (so OK can come before or after the
// data), names typed into the real window, files checked on disk, the bell
// heard through the server.
#include <gtest/gtest.h>

#include "browser/download.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "browser/head.h"
#include "browser/savefile.h"
#include "foundation/mempool.h"
#include "pipeline/request.h"
#include "testutil.h"
#include "window_helpers.h"
#include "widgets/PromptDialog.h"

namespace {

// One HTTP connection served by hand.
class Peer {
 public:
  Peer() {
    // The port in addr stays 0, which lets the kernel pick a free one; getsockname reads it back
    // for URL(). Tests running side by side so never compete for a fixed port.
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    listen(listen_, 4);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Peer() {
    Close();
    close(listen_);
  }
  std::string URL(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Accepts the connection and reads the request, running app meanwhile.
  bool Accept(XtAppContext app) {
    std::string request;
    // Peer and program share this thread, so nothing here may block: the program has to run
    // between the calls for its request to be sent at all. The predicate is called again until the
    // request is complete, and request collects the pieces.
    return TestRunUntil(app, [&] {
      // Only without a connection is a new one taken, so a second Accept needs a Close before it.
      if (conn_ < 0) {
        pollfd p{listen_, POLLIN, 0};
        // A timeout of 0 only asks whether a client is waiting; accept would otherwise block and
        // stop the program that is to connect.
        if (poll(&p, 1, 0) <= 0) return false;
        conn_ = accept(listen_, nullptr, nullptr);
        fcntl(conn_, F_SETFL, O_NONBLOCK);
      }
      char buf[4096];
      ssize_t n = read(conn_, buf, sizeof buf);
      if (n > 0) request.append(buf, static_cast<size_t>(n));
      // The empty line ends the request's header. last_request_ is set only once that was seen, so
      // after a timeout it still holds the previous request.
      return request.find("\r\n\r\n") != std::string::npos;
    }) && (last_request_ = request, true);
  }
  const std::string &LastRequest() const { return last_request_; }
  void Send(const std::string &bytes) {
    // The connection is non-blocking: a write may take only part of the bytes, or fail with EAGAIN
    // and be tried again. The program does not run meanwhile, so what one call sends has to fit in
    // the socket buffers; the largest body here is 20000 bytes.
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(conn_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else if (errno != EAGAIN) break;
    }
  }
  void Close() {
    if (conn_ >= 0) close(conn_);
    // The -1 keeps the destructor from closing the descriptor twice and lets the next Accept take
    // a new connection.
    conn_ = -1;
  }
  // The client went away (end of file or reset on the connection).
  bool Gone(XtAppContext app) {
    return TestRunUntil(app, [&] {
      char buf[256];
      ssize_t n = read(conn_, buf, sizeof buf);
      // A read of 0 is end of file, and an error other than EAGAIN is a reset. Bytes still coming
      // in are thrown away and the wait goes on.
      return n == 0 || (n < 0 && errno != EAGAIN);
    });
  }

 private:
  int listen_ = -1;
  int conn_ = -1;
  int port_ = 0;
  std::string last_request_;
};

// An HTTP/1.0 reply: the document ends when the peer closes the connection.
std::string Header(size_t length) {
  return "HTTP/1.0 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

// Each test gets a peer with a port of its own and drives one download at a time: Begin opens the
// window and takes the request, the peer sends, and its Close ends the document. A test that sends
// the body in parts uses Begin and the peer directly, others use Served.
class DownloadTest : public wh::WindowTest {
 protected:
  // Starts a download of path from the peer and returns its window.
  Widget Begin(const std::string &path) {
    // A test that needs its own resources or a head calls Start first, and this leaves that
    // program running.
    if (ctx_ == nullptr) Start("");
    int windows = ctx_->window_count;
    DownloadStart(ctx_, RequestCreate(ctx_, peer_.URL(path).c_str(), nullptr));
    EXPECT_EQ(ctx_->window_count, windows + 1);
    Settle(20);
    std::vector<Widget> shells = wh::Shells(dpy_, "download");
    // A window still open from an earlier download would make this 2, so a test waits for the
    // first to close before it begins another. EXPECT is used because ASSERT cannot return from a
    // function with a value.
    EXPECT_EQ(shells.size(), 1u);
    if (shells.empty()) return nullptr;
    EXPECT_TRUE(peer_.Accept(ctx_->app));
    return shells[0];
  }

  // A download of path whose document (body) has all arrived.
  Widget Served(const std::string &path, const std::string &body) {
    Widget shell = Begin(path);
    if (shell == nullptr) return nullptr;
    peer_.Send(Header(body.size()) + body);
    peer_.Close();
    // The program needs this time to read the data and the end of file, so that a following OK
    // comes after the whole document.
    Settle(100);
    return shell;
  }

  Widget Dialog(Widget shell) { return XtNameToWidget(shell, "dialog"); }
  std::string Value(Widget shell) {
    return wh::Text(XtNameToWidget(Dialog(shell), "mydialog_value"));
  }
  std::string Message(Widget shell) {
    return wh::Text(XtNameToWidget(Dialog(shell), "mydialog_message"));
  }
  bool Open() { return !wh::Shells(dpy_, "download").empty(); }
  bool WaitClosed() { return TestRunUntil(ctx_->app, [&] { return !Open(); }); }
  bool Exists(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing too.
    return lstat(path.c_str(), &st) == 0;
  }

  Peer peer_;
};

TEST_F(DownloadTest, ProposedNames) {
  // The name is what follows the last slash, even one in the query, without the fragment and
  // without leading dots or tildes: "/.profile" gives "profile", and "/.." leaves nothing.
  const struct {
    const char *url;
    const char *name;
  } cases[] = {
      {"http://h/a/report.pdf", "report.pdf"},
      {"http://h/dir/", ""},
      {"http://h/page.html#part", "page.html"},
      {"http://h/.profile", "profile"},
      {"http://h/~nosuchuser", "nosuchuser"},
      {"http://h/..", ""},
      {"http://h/cgi?file=/etc/passwd", "passwd"},
  };
  MemPool *pool = MPCreate();
  for (const auto &c : cases) EXPECT_STREQ(DownloadProposedName(pool, c.url), c.name) << c.url;
  MPDestroy(pool);
}

TEST_F(DownloadTest, OKBeforeTheDataArrives) {
  Widget shell = Begin("/files/report.pdf");
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(Value(shell), "report.pdf");
  // The header promises 10 bytes and 5 are sent, so OK is pressed with half the document missing.
  peer_.Send(Header(10) + "hello");
  Settle();
  const std::string target = dir_ + "/saved.pdf";
  Answer(Dialog(shell), target);
  Settle();
  // Waiting for the rest: OK is greyed out and nothing is written yet.
  EXPECT_FALSE(XtIsSensitive(XtNameToWidget(Dialog(shell), "ok")));
  EXPECT_FALSE(Exists(target));
  peer_.Send("world");
  peer_.Close();
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(TestReadFile(target), "helloworld");
  EXPECT_EQ(ctx_->window_count, 1);
}

TEST_F(DownloadTest, OKAfterTheDataArrived) {
  Widget shell = Served("/report.pdf", "data");
  ASSERT_NE(shell, nullptr);
  const std::string target = dir_ + "/after.pdf";
  Answer(Dialog(shell), target);
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(TestReadFile(target), "data");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
  // file must have 0666 & ~022 = 0644, the mode of any newly created file, not the 0600 usual for
  // temporary ones.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// Save of a document the disk cache holds, still fresh by its own word,
// asks the server first (conditionally) and writes what it sends now.
TEST_F(DownloadTest, SaveAsksTheServerAboutAStoredCopy) {
  const std::string first_path = dir_ + "/first.pdf";
  const std::string second_path = dir_ + "/second.pdf";
  // A cache of this test's own (the default one is shared).
  Start("cache.directory: " + dir_ + "\n");
  Widget shell = Begin("/doc.pdf");
  ASSERT_NE(shell, nullptr);
  // max-age=3600 keeps this copy fresh for an hour, so a cache could answer the second request
  // without asking. The ETag is what the second request has to name.
  peer_.Send("HTTP/1.0 200 OK\r\nContent-Type: application/pdf\r\nCache-Control: max-age=3600\r\n"
             "ETag: \"1\"\r\nContent-Length: 3\r\n\r\nold");
  peer_.Close();
  Settle(100);
  Answer(Dialog(shell), first_path);
  ASSERT_TRUE(WaitClosed());
  ASSERT_EQ(TestReadFile(first_path), "old");
  shell = Begin("/doc.pdf");
  ASSERT_NE(shell, nullptr);
  EXPECT_NE(peer_.LastRequest().find("If-None-Match: \"1\""), std::string::npos) << peer_.LastRequest();
  // A full reply with another ETag, not a 304: the stored "old" must not end up in the second
  // file.
  peer_.Send("HTTP/1.0 200 OK\r\nContent-Type: application/pdf\r\nETag: \"2\"\r\nContent-Length: 3\r\n\r\nnew");
  peer_.Close();
  Settle(100);
  Answer(Dialog(shell), second_path);
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(TestReadFile(second_path), "new");
}

TEST_F(DownloadTest, OKPressedTwiceSavesOnce) {
  Widget shell = Served("/twice.pdf", "data");
  ASSERT_NE(shell, nullptr);
  PromptDialogSetValue(Dialog(shell), (dir_ + "/twice.pdf").c_str());
  Widget ok = XtNameToWidget(Dialog(shell), "ok");
  // The callbacks are called directly, with no events handled between them, so the second arrives
  // before the program can react to the first. XtCallCallbacks also reaches a button that is
  // greyed out, which a real click would not.
  XtCallCallbacks(ok, XtNcallback, nullptr);
  XtCallCallbacks(ok, XtNcallback, nullptr);
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(TestReadFile(dir_ + "/twice.pdf"), "data");
}

TEST_F(DownloadTest, UnusableNamesRingTheBellAndKeepTheWindow) {
  Widget shell = Served("/files/report.pdf", "data");
  ASSERT_NE(shell, nullptr);
  wh::BellCounter bells;
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string name;
    std::string message;
  } bad[] = {
      {fifo, fifo + " is not a regular file."},
      {dir_ + "/nosuchdir/x.pdf", "Could not save " + dir_ + "/nosuchdir/x.pdf: No such file or directory."},
      {"~nosuchuser/x.pdf", "Cannot expand ~nosuchuser/x.pdf (no such user, or HOME unset)."},
      {dir_, dir_ + " is a directory."},
      {"", "Give the name of the file to save to."},
  };
  // The bells expected so far: one for each refused answer. The FIFO is answered twice, so the
  // five names ring six times.
  int rung = 0;
  for (const auto &c : bad) {
    SCOPED_TRACE(c.name);
    Answer(Dialog(shell), c.name);
    Settle();
    ASSERT_TRUE(Open());
    EXPECT_EQ(bells.Count(), ++rung);
    EXPECT_EQ(Message(shell), c.message);
    // After a refusal the field shows the proposed name again, not the one just typed.
    EXPECT_EQ(Value(shell), "report.pdf");
    EXPECT_TRUE(XtIsSensitive(XtNameToWidget(Dialog(shell), "ok")));
    // Asked again, the answer is the same.
    if (c.name == fifo) {
      // For a regular file a second OK confirms the replacement; for a FIFO it must not.
      Answer(Dialog(shell), c.name);
      Settle();
      EXPECT_EQ(Message(shell), c.message);
      ++rung;
    }
  }
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is left alone";
  // The data is still there for a good name.
  Answer(Dialog(shell), dir_ + "/good.pdf");
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(TestReadFile(dir_ + "/good.pdf"), "data");
}

TEST_F(DownloadTest, AFailedWriteIsNotASave) {
  wh::FullDisk disk;
  std::string body(20000, 'x');
  Widget shell = Served("/big.pdf", body);
  ASSERT_NE(shell, nullptr);
  wh::BellCounter bells;
  // One name new, one an existing file (replaced after the second OK).
  const std::string fresh = disk.Dir() + "/big.pdf";
  const std::string existing = disk.Dir() + "/existing.pdf";
  // Written before the disk is filled, as there would be no room for it afterwards.
  TestWriteFile(existing, "old");
  disk.Fill();
  Answer(Dialog(shell), fresh);
  Settle();
  // The first OK only asks whether to replace the file; the second tries to write it.
  Answer(Dialog(shell), existing);
  Answer(Dialog(shell), existing);
  Settle();
  disk.Empty();
  ASSERT_TRUE(Open());
  // One bell for each failed write; the question before the replacement rings none.
  EXPECT_EQ(bells.Count(), 2);
  // rfind from position 0 compares only the start, which leaves the system's reason at the end
  // open.
  EXPECT_EQ(Message(shell).rfind("Could not save " + existing + ": ", 0), 0u) << Message(shell);
  EXPECT_FALSE(Exists(fresh));
  EXPECT_EQ(TestReadFile(existing), "old");
  // No temporary file is left behind.
  EXPECT_EQ(wh::DirEntries(disk.Dir()), std::vector<std::string>{"existing.pdf"});
  // The document is still held after two failures, and with room on the disk the same window can
  // save it.
  Answer(Dialog(shell), fresh);
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(TestReadFile(fresh), body);
}

TEST_F(DownloadTest, AnExistingFileStaysUntilTheLastByte) {
  const std::string target = dir_ + "/existing.pdf";
  TestWriteFile(target, "old contents");
  Widget shell = Begin("/existing.pdf");
  ASSERT_NE(shell, nullptr);
  // Three of six bytes: both OKs come while the document is incomplete, so the confirmed
  // replacement has to wait for the rest.
  peer_.Send(Header(6) + "new");
  Settle();
  Answer(Dialog(shell), target);
  EXPECT_EQ(Message(shell), target + " exists: press OK again to replace it.");
  EXPECT_TRUE(XtIsSensitive(XtNameToWidget(Dialog(shell), "ok")));
  Answer(Dialog(shell), target);
  Settle();
  EXPECT_EQ(TestReadFile(target), "old contents");
  peer_.Send("new");
  peer_.Close();
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(TestReadFile(target), "newnew");
}

TEST_F(DownloadTest, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  const std::string victim = dir_ + "/victim";
  const std::string target = dir_ + "/planted.pdf";
  TestWriteFile(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
  Widget shell = Served("/planted.pdf", "data");
  ASSERT_NE(shell, nullptr);
  // The link counts as an existing file, so the first OK asks and the second replaces.
  Answer(Dialog(shell), target);
  Answer(Dialog(shell), target);
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(TestReadFile(victim), "precious");
  struct stat st;
  // lstat looks at the name itself: a regular file now stands where the link was, and the file it
  // pointed to kept its contents.
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(TestReadFile(target), "data");
}

// Whatever a name turns out to be when the bytes are written, only a regular
// file is replaced: a FIFO stays, also as the file a followed link names.
TEST(SaveFileTest, OnlyRegularFilesAreReplaced) {
  const std::string dir = TestTempDir();
  const std::string fifo = dir + "/fifo", link = dir + "/link", file = dir + "/file";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  TestWriteFile(file, "old");
  // The last argument says whether a link is followed. With false the name itself is judged, with
  // true the file it leads to, here the FIFO.
  EXPECT_EQ(SaveFileReplace(fifo.c_str(), "new", 3, false), kSaveFileNotRegular);
  EXPECT_EQ(SaveFileReplace(link.c_str(), "new", 3, true), kSaveFileNotRegular);
  EXPECT_STREQ(SaveFileErrorText(kSaveFileNotRegular), "not a regular file");
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(wh::DirEntries(dir), (std::vector<std::string>{"fifo", "file", "link"}))
      << "no temporary file is left";
  // A regular file and the link itself (not followed) are replaced.
  EXPECT_EQ(SaveFileReplace(file.c_str(), "new", 3, false), 0);
  EXPECT_EQ(TestReadFile(file), "new");
  // The same link was refused above when followed; not followed, it is replaced itself and the
  // FIFO behind it stays.
  EXPECT_EQ(SaveFileReplace(link.c_str(), "new", 3, false), 0);
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(DownloadTest, DismissStopsTheFetch) {
  Widget shell = Begin("/slow.pdf");
  ASSERT_NE(shell, nullptr);
  // Only 4 of 100 bytes are sent and the peer keeps the connection open, so its end can come only
  // from the program.
  peer_.Send(Header(100) + "part");
  Settle();
  hh::Click(ctx_->app, XtNameToWidget(Dialog(shell), "dismiss"));
  EXPECT_FALSE(Open());
  EXPECT_EQ(ctx_->window_count, 1);
  EXPECT_TRUE(peer_.Gone(ctx_->app));
}

TEST_F(DownloadTest, EachDownloadWindowCounts) {
  Start("");
  TestWriteFile(dir_ + "/a.txt", "text\n");
  Head *head = OpenHead("a.txt");
  int before = ctx_->window_count;
  Widget shell = Begin("/keep.pdf");
  ASSERT_NE(shell, nullptr);
  // With the head gone the download window still counts.
  HeadDestroy(head);
  // The download added one and the head took one away, which gives the earlier number again;
  // dismissing the window then brings it to one less.
  EXPECT_EQ(ctx_->window_count, before);
  hh::Click(ctx_->app, XtNameToWidget(Dialog(shell), "dismiss"));
  EXPECT_EQ(ctx_->window_count, before - 1);
}

}  // namespace
