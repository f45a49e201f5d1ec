/*
 * Gives the test programs their scratch files, browser contexts, displays and event loop.
 * Directories from TestTempDir are kept in one list with the process that made them, and an exit
 * handler walks that list. TestContext builds on this: it writes a resource file into a fresh
 * directory and names it in the environment before the context is created. Waiting goes through
 * TestRunUntil, which handles Toolkit events between checks of a condition.
 */
#include "testutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "widgets/TextField.h"

// Each directory with the process that made it: a forked child that exits
// removes its own, never its parent's.
static std::vector<std::pair<pid_t, std::string>> g_temp_dirs;

static void RemoveTempDirs() {
  for (auto &[pid, d] : g_temp_dirs) {
    // Taking an error code keeps remove_all from throwing during exit, for instance over a
    // directory that can't be removed.
    std::error_code ec;
    if (pid == getpid()) std::filesystem::remove_all(d, ec);
  }
}

std::string TestTempDir() {
  char tmpl[] = "/tmp/vorlane-test-XXXXXX";
  char *d = mkdtemp(tmpl);
  // Registered with the first directory only. A forked child inherits both the list and the
  // handler, which is why each entry carries a pid.
  if (g_temp_dirs.empty()) std::atexit(RemoveTempDirs);
  g_temp_dirs.emplace_back(getpid(), d);
  return d;
}

void TestWriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<TestCase> TestCaseFiles(const std::string &folder) {
  namespace fs = std::filesystem;
  std::vector<TestCase> cases;
  fs::path dir = fs::path(VORLANE_SOURCE_DIR) / folder;
  std::error_code ec;
  // With an error code a missing folder gives an empty loop, not an exception, and so ends at the
  // check for no cases below.
  for (const auto &entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file())
      cases.push_back({entry.path().filename().string(), TestReadFile(entry.path().string())});
  }
  // Directory order is unspecified; sorting makes the cases run in the same order everywhere.
  std::sort(cases.begin(), cases.end(), [](const TestCase &a, const TestCase &b) { return a.name < b.name; });
  EXPECT_FALSE(cases.empty()) << "no inputs in " << dir;
  return cases;
}

std::vector<std::string> TestReadLines(const std::string &path) {
  std::vector<std::string> lines;
  std::string text = TestReadFile(path);
  size_t start = 0;
  // Text after the last newline is dropped: "a\n\nb" gives "a" and "".
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

BrowserContext *TestContext(bool display, const std::string &resource_lines) {
  std::string dir = TestTempDir();
  std::string file = dir + "/resources";
  // Every context caches in a directory of its own, so that no test finds a
  // document another test (or program) stored; so with its cookie jar.
  TestWriteFile(file, "cache.directory: " + dir + "\nhttp.cookieFile: " + dir + "/cookies\n" + resource_lines);
  setenv("VORLANE_DBFILES", file.c_str(), 1);
  static char name[] = "vorlane-test";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  return ContextCreate(&argc, argv, display);
}

void TestPrepareWindows(BrowserContext *ctx, const std::vector<std::string> &widget_lines) {
  XrmDatabase db = XtDatabase(ctx->display);
  for (const std::string &line : widget_lines) XrmPutLineResource(&db, line.c_str());
  XStoreBytes(ctx->display, nullptr, 0);
  ContextAddWindow(ctx);
}

std::string TestFieldText(Widget field) {
  char *text = TextFieldGetString(field);
  std::string s = text != nullptr ? text : "";
  // XtFree accepts NULL, so a field without text needs no check.
  XtFree(text);
  return s;
}

void TestContextDestroy(BrowserContext *ctx) { ContextDestroy(ctx); }

Display *TestOpenDisplay(XtAppContext *app, const char *name, const char *app_class) {
  XtToolkitInitialize();
  *app = XtCreateApplicationContext();
  // The Toolkit may keep argv for the session: it is never freed.
  static char *argv[2];
  argv[0] = strdup(name);
  int argc = 1;
  return XtOpenDisplay(*app, nullptr, name, app_class, nullptr, 0, &argc, argv);
}

static void Wake(XtPointer, XtIntervalId *) {}

bool TestRunUntil(XtAppContext app, const std::function<bool()> &cond, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!cond()) {
    // The condition gets one last look after the deadline, since the event just handled may have
    // made it true.
    if (std::chrono::steady_clock::now() >= deadline) return cond();
    // A short timer guarantees XtAppProcessEvent returns even when idle.
    XtIntervalId id = XtAppAddTimeOut(app, 5, Wake, nullptr);
    XtAppProcessEvent(app, XtIMAll);
    // If some other event ended the wait, the timer is still pending; left there, one more would
    // pile up on each pass.
    XtRemoveTimeOut(id);
  }
  return true;
}

void TestRunFor(XtAppContext app, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The extra second lets the condition end the run, not the timeout: 20 ms stops at 20, well
  // before 1020.
  TestRunUntil(app, [&] { return std::chrono::steady_clock::now() >= deadline; }, ms + 1000);
}

int TestClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is still 0 from the zeroed address, so the kernel picks a free one, and getsockname
  // writes it back into addr.
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}
