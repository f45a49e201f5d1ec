#include "app/main.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "browser/address.h"
#include "browser/bookmark.h"
#include "browser/head.h"
#include "browser/state.h"
#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "foundation/url.h"
#include "html/html.h"
#include "pipeline/cache.h"
#include "pipeline/registry.h"
#include "pipeline/request.h"
#include "pipeline/resolve.h"
#include "pipeline/source.h"
#include "pipeline/state.h"
#include "image/renderer.h"
#include "plain/plain.h"
#include "protocols/cookies.h"
#include "protocols/data.h"
#include "protocols/file.h"
#include "protocols/ftp.h"
#include "protocols/http.h"
#include "protocols/https.h"
#include "protocols/mailto.h"
#include "view/render.h"
#include "view/state.h"

// Widget resources for the Toolkit's database when no application defaults
// are installed for class "Vorlane": the lines of share/app-defaults/Vorlane,
// which the build makes into strings, so the two never differ.
static String g_fallback_resources[] = {
#include "app/fallback_resources.inc"
    nullptr,
};
static_assert(sizeof g_fallback_resources / sizeof g_fallback_resources[0] == 70 + 1);

static void IgnoreSignal(int) {}

// Never blocks: SIGCHLD also arrives for a child that stopped or continued,
// or whose exit someone else (pclose) already collected, and a blocking wait()
// here would freeze the whole program until some other child ended. Signals
// that arrive together are merged into one, so every finished child is taken.
static void ReapChild(int) {
  int saved = errno;
  int status;
  while (waitpid(-1, &status, WNOHANG) > 0) {
  }
  signal(SIGCHLD, ReapChild);
  errno = saved;
}

void ContextInstallSignals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = IgnoreSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGCHLD, ReapChild);
}

// The handler only notes the signal; the Toolkit calls EndOnSignal from the
// event loop, where shutting down is safe.
static XtSignalId g_end_signal_id;
static volatile sig_atomic_t g_end_signal;

static void NoteEndSignal(int signo) {
  if (g_end_signal == 0) g_end_signal = signo;
  XtNoticeSignal(g_end_signal_id);
}

static void EndOnSignal(XtPointer closure, XtSignalId *) {
  ContextExit(static_cast<BrowserContext *>(closure), g_end_signal == SIGINT ? 130 : 0);
}

void ContextWatchSignals(BrowserContext *ctx) {
  g_end_signal = 0;
  g_end_signal_id = XtAppAddSignal(ctx->app, EndOnSignal, ctx);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = NoteEndSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGHUP, SIGTERM}) sigaction(s, &sa, nullptr);
}

static int PrintXError(Display *, XErrorEvent *) {
  std::fputs("X error\n", stderr);
  std::fflush(stderr);
  return 0;
}

static void ToolkitMessageHandler(String message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
}

// The window manager's delete request on a head: the whole program ends.
static void DeleteAction(Widget, XEvent *, String *, Cardinal *) { ContextExit(g_context); }

static XtActionsRec g_actions[] = {
    {const_cast<char *>("DeleteAction"), DeleteAction},
};

// Each module builds its hook table and hands it to its registry, in this
// order: plain text, image, HTML, HTTP, HTTPS (and the cookies that extend
// both), FTP, file, mailto, data.
static void RegisterModules(BrowserContext *ctx) {
  PlainRegister(ctx);
  ImageRegister(ctx);
  HTMLRegister(ctx);
  HTTPRegister(ctx);
  HTTPSRegister(ctx);
  CookiesRegister(ctx);
  FTPRegister(ctx);
  FileRegister(ctx);
  MailtoRegister(ctx);
  DataURLRegister(ctx);
}

static void ReadSettings(BrowserContext *ctx) {
  int max = 4;
  if (ResourceGetInt(ctx, "vorlane.maxDownloads", &max) && max <= 1) max = 1;
  ctx->pipeline->max_downloads = max;
  bool trace = false;
  ResourceGetBool(ctx, "vorlane.printLoadMessages", &trace);
  ctx->pipeline->print_load_messages = trace;
  // Megabytes, so that the limit fits the resource's int; 0 or less keeps the default.
  int megabytes = 512;
  if (ResourceGetInt(ctx, "vorlane.maxDocumentMegabytes", &megabytes) && megabytes <= 0)
    megabytes = 512;
  ctx->pipeline->max_document_size = static_cast<size_t>(megabytes) << 20;
}

static void MergeResourceFiles(BrowserContext *ctx) {
  ResourceAddString(ctx, "cache.directory: /tmp");
  ResourceAddString(ctx, "http.userAgent: Vorlane/" VORLANE_VERSION);
  ResourceAddString(ctx, "mailto.newhead: true");
  const char *files = std::getenv("VORLANE_DBFILES");
  if (files == nullptr) files = "~/.vorlane/resources";
  for (std::string_view name : SplitTokens(files, ':')) ResourceAddFile(ctx, std::string(name).c_str());
}

static void OpenURLLog(BrowserContext *ctx) {
  MemPool *scratch = MPCreate();
  char *path = ResourceGetFilename(ctx, scratch, "vorlane.urlLogFile");
  if (path != nullptr) ctx->url_log = std::fopen(path, "a");
  MPDestroy(scratch);
}

BrowserContext *ContextCreate(int *argc, char **argv, bool open_display) {
  BrowserContext *ctx = ContextAssemble();

  MergeResourceFiles(ctx);
  // Before every protocol: the cache registers "x-cache" first.
  ctx->pipeline->cache = CacheCreate(ctx);
  ReadSettings(ctx);

  XtToolkitInitialize();
  ctx->app = XtCreateApplicationContext();
  XSetErrorHandler(PrintXError);
  XtAppSetErrorHandler(ctx->app, ToolkitMessageHandler);
  XtAppSetWarningHandler(ctx->app, ToolkitMessageHandler);
  XtAppSetFallbackResources(ctx->app, g_fallback_resources);

  if (open_display) {
    ctx->display = XtOpenDisplay(ctx->app, nullptr, nullptr, "Vorlane", nullptr, 0, argc, argv);
    if (ctx->display == nullptr) {
      std::fputs("Could not open display.\n", stderr);
      return nullptr;
    }
  }
  XtAppAddActions(ctx->app, g_actions, XtNumber(g_actions));

  ctx->browser->bookmarks = BookmarkCreate(ctx);
  RegisterModules(ctx);
  OpenURLLog(ctx);
  ctx->view->text_renderer = RenderFind(ctx, "text/plain");
  return ctx;
}

Head *OpenFirstHead(BrowserContext *ctx, const char *word) {
  if (word == nullptr) return HeadCreate(ctx, nullptr, nullptr);
  Request *first = AddressRequest(ctx, word, AddressPlace::command_line);
  if (first != nullptr) {
    // The URL line shows what the word was taken for from the start, also
    // while the document loads or when it cannot be had.
    std::string url = RequestGetURL(first);
    Head *head = HeadCreate(ctx, first, nullptr);
    HeadPrintURL(head, url.c_str());
    return head;
  }
  // Opening the head's own choice instead would look as if the word had
  // been understood.
  Head *head = HeadCreateEmpty(ctx);
  HeadPrintURL(head, word);
  HeadPrintMessage(head, "Invalid URL");
  return head;
}

// ---------------------------------------------------------------------------
// The command line.

// The Toolkit's own options, for the usage text and for reading the command
// line before the display is open (the Toolkit takes its options out of argv
// only as it opens the display). Those without help text are taken but do
// nothing for these windows, so the usage leaves them out: every head is named
// "vorlane" whatever -name says, the fonts set per widget class outweigh -fn,
// no widget here reads reverseVideo, and -bw reaches only the shell's border.
struct ToolkitOption {
  const char *names[2];
  const char *value;  // what the next word holds; NULL when none follows
  const char *help;
};

static constexpr ToolkitOption kToolkitOptions[] = {
    {{"-display"}, "display", "the X server to use"},
    {{"-geometry"}, "geometry", "size and place of the browser windows"},
    {{"-title"}, "title", "title of the browser windows, whatever they show"},
    {{"-iconic"}, nullptr, "start with the browser windows iconified"},
    {{"-bg", "-background"}, "colour", "background colour of the windows"},
    {{"-fg", "-foreground"}, "colour", "colour of labels and text"},
    {{"-bd", "-bordercolor"}, "colour", "colour of the widgets' borders"},
    {{"-xrm"}, "resource", "a widget resource line, as in the app-defaults file"},
    {{"-selectionTimeout"}, "ms", "how long to wait for another program's selection"},
    {{"-xnllanguage"}, "language", "language for finding the app-defaults file"},
    {{"-synchronous"}, nullptr, "report X errors where they happen (for debugging)"},
    {{"+synchronous"}, nullptr, nullptr},
    {{"-bw", "-borderwidth"}, "pixels", nullptr},
    {{"-fn", "-font"}, "font", nullptr},
    {{"-name"}, "name", nullptr},
    {{"-rv", "-reverse"}, nullptr, nullptr},
    {{"+rv"}, nullptr, nullptr},
    {{"-xtsessionID"}, "id", nullptr},
};

enum class ProgramOptionCode { help, version, end_of_options };

struct ProgramOption {
  ProgramOptionCode code;
  const char *names[2];
  const char *help;
};

static constexpr ProgramOption kProgramOptions[] = {
    {ProgramOptionCode::help, {"-help", "--help"}, "print this text and exit"},
    {ProgramOptionCode::version, {"-version", "--version"}, "print the version and exit"},
    {ProgramOptionCode::end_of_options, {"--"}, "end of the options: the address may start with \"-\""},
};

static const ProgramOption *FindProgramOption(const char *word) {
  for (const ProgramOption &o : kProgramOptions)
    for (const char *name : o.names)
      if (name != nullptr && std::strcmp(word, name) == 0) return &o;
  return nullptr;
}

static void PrintOption(FILE *out, const char *const names[2], const char *value, const char *help) {
  std::string left = names[0];
  if (names[1] != nullptr) left = left + ", " + names[1];
  if (value != nullptr) left = left + " " + value;
  std::fprintf(out, "  %-26s%s\n", left.c_str(), help);
}

static void PrintUsage(FILE *out) {
  std::fputs(
      "Usage: vorlane [option ...] [address]\n"
      "\n"
      "Opens a browser window on address: a URL; a file name, absolute, starting\n"
      "with ~ or relative to the working directory; or a host name such as\n"
      "example.org or localhost:8080/path, fetched over http. Without one the\n"
      "window opens the URL in cut buffer 0, $WWW_HOME, the resource\n"
      "vorlane.homeURL or file:/, the first of them that is set.\n"
      "\n"
      "Options:\n",
      out);
  for (const ProgramOption &o : kProgramOptions) PrintOption(out, o.names, nullptr, o.help);
  std::fputs("\nX Toolkit options:\n", out);
  for (const ToolkitOption &o : kToolkitOptions)
    if (o.help != nullptr) PrintOption(out, o.names, o.value, o.help);
  std::fputs("\nSee vorlane(1) for the resources, files and keys.\n", out);
}

struct CommandWords {
  const char *address = nullptr;  // the last word that is no option
  const char *unknown = nullptr;  // the first option that is none of ours
  bool help = false, version = false;
};

// What is left of argv once the Toolkit's options are out of it.
static CommandWords ReadWords(int argc, char **argv) {
  CommandWords words;
  bool options = true;
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    if (!options || word[0] != '-' || word[1] == '\0') {
      words.address = word;
      continue;
    }
    const ProgramOption *o = FindProgramOption(word);
    if (o == nullptr) {
      if (words.unknown == nullptr) words.unknown = word;
      continue;
    }
    switch (o->code) {
      case ProgramOptionCode::help: words.help = true; break;
      case ProgramOptionCode::version: words.version = true; break;
      case ProgramOptionCode::end_of_options: options = false; break;
    }
  }
  return words;
}

// The words the Toolkit will leave, read without a display: the Toolkit's
// options parsed as it parses them (abbreviations included), so that the
// value of one ("-title -help") is not taken for a word of the program's.
static CommandWords ReadWordsBeforeToolkit(int argc, char **argv) {
  std::vector<XrmOptionDescRec> table;
  for (const ToolkitOption &o : kToolkitOptions)
    for (const char *name : o.names)
      if (name != nullptr)
        table.push_back({const_cast<char *>(name), const_cast<char *>(".option"),
                         o.value != nullptr ? XrmoptionSepArg : XrmoptionNoArg,
                         const_cast<char *>("on")});
  std::vector<char *> words(argv, argv + argc);
  words.push_back(nullptr);
  int count = argc;
  XrmInitialize();
  XrmDatabase scratch = nullptr;
  XrmParseCommand(&scratch, table.data(), static_cast<int>(table.size()), "vorlane", &count,
                  words.data());
  XrmDestroyDatabase(scratch);
  return ReadWords(count, words.data());
}

static int RefuseOption(const char *word) {
  std::fprintf(stderr, "vorlane: unknown option \"%s\"\n\n", word);
  PrintUsage(stderr);
  return 2;
}

int VorlaneMain(int argc, char **argv) {
  CommandWords words = ReadWordsBeforeToolkit(argc, argv);
  if (words.help) {
    PrintUsage(stdout);
    return 0;
  }
  if (words.version) {
    std::puts("Vorlane " VORLANE_VERSION);
    return 0;
  }
  if (words.unknown != nullptr) return RefuseOption(words.unknown);

  ContextInstallSignals();
  BrowserContext *ctx = ContextCreate(&argc, argv, true);
  if (ctx == nullptr) return 1;
  // The Toolkit has the last word on what is its own.
  words = ReadWords(argc, argv);
  if (words.unknown != nullptr) {
    ContextDestroy(ctx);
    return RefuseOption(words.unknown);
  }
  ContextWatchSignals(ctx);
  OpenFirstHead(ctx, words.address);
  XtAppMainLoop(ctx->app);
  return 0;
}
