// Shared helpers for the test programs. Every test program runs on an Xvfb
// display of its own (scripts/with-xvfb sets DISPLAY).
#pragma once

#include <gtest/gtest.h>  // before the X headers, whose macros (None, Bool) clash with it

#include <functional>
#include <string>
#include <vector>

#include "app/main.h"

// A fresh directory under /tmp, removed when the test program exits.
std::string TestTempDir();
// Writes bytes to a file (creating or truncating it).
void TestWriteFile(const std::string &path, const std::string &bytes);
std::string TestReadFile(const std::string &path);
// The file's complete lines (each ended by "\n"), without their newlines.
std::vector<std::string> TestReadLines(const std::string &path);

struct TestCase {
  std::string name, bytes;
};
// Every file of a folder of kept inputs (a path under the source tree, such
// as "tests/markup/ml_cases"), sorted by name. A missing or empty folder fails
// the calling test, so a moved folder cannot pass silently.
std::vector<TestCase> TestCaseFiles(const std::string &folder);

// A BrowserContext built as the program builds it. The resource database gets
// only the built-in lines, a "cache.directory" of its own (a fresh temporary
// directory) and the given lines (VORLANE_DBFILES is pointed at a file holding
// them). With display false no display is opened.
BrowserContext *TestContext(bool display = true, const std::string &resource_lines = "");
// Readies a context with a display for tests of windows: widget_lines go into
// the Toolkit's resource database, cut buffer 0 is emptied, and one extra
// window is counted, so that closing the last head does not end the test
// program.
void TestPrepareWindows(BrowserContext *ctx, const std::vector<std::string> &widget_lines);
// The text a TextField shows ("" for none).
std::string TestFieldText(Widget field);
// Tears the context down without exiting.
void TestContextDestroy(BrowserContext *ctx);

// For tests of bare widgets, without a BrowserContext: initializes the
// Toolkit, makes *app and opens the display under the application name and
// class given (which resource lines then match). NULL when no display opens.
Display *TestOpenDisplay(XtAppContext *app, const char *name, const char *app_class);

// A port of the loopback interface that nothing listens on (bound once by
// the kernel's choice, then closed).
int TestClosedPort();

// Runs the Toolkit event loop of app until cond() is true or timeout_ms pass.
// Returns cond()'s last answer.
bool TestRunUntil(XtAppContext app, const std::function<bool()> &cond, int timeout_ms = 5000);
// Runs the event loop for about ms milliseconds.
void TestRunFor(XtAppContext app, int ms);
