// Downloads: one document saved to a local file, each in a small window of
// its own (shell "download", class "Download") holding a PromptDialog "dialog"
// with the file-name field and the buttons "ok", "Clear" and "dismiss".
// The document is fetched at once in the background (browser/fetchwindow.h)
// while the user types the name; it is written when both the name is confirmed (OK or
// Return) and every byte has arrived, in either order. OK pressed early is
// greyed out until then. The message line shows the fetch's status texts.
//
// The proposed name is the last part of the URL's path, without fragment,
// leading dots or "~" (so a server cannot propose a dot file or a home
// directory); a URL ending in "/" proposes nothing. A leading "~" or "~user"
// typed by the user is expanded; a name that cannot be expanded says so.
// An existing file is replaced only after a second OK on the same name.
//
// The file is written whole or not at all (SaveFileReplace): an existing
// file stays as it was until the last byte is written and closed, and a
// symbolic link at the name is replaced, never written through. A name
// that cannot be written (a missing directory, a full disk) rings the bell,
// says why, puts the proposed name back and keeps the window, so another
// name can be tried with the data already fetched. A saved download closes
// its window. Dismiss closes it in any state and stops the fetch.
//
// Each download window counts among the program's windows.
#pragma once

#include <X11/Intrinsic.h>

#include "browser/fetchwindow.h"

struct BrowserContext;
struct MemPool;
struct Request;
struct Task;

struct Download {
  MemPool *pool;
  FetchWindow fetch;
  Widget shell;
  Widget dialog;
  bool save_requested;  // OK was pressed before the data was complete
  char *default_name;   // the proposed file name ("" when there is none)
  Widget ok_button;
  Task *save_task;      // the scheduled save, or NULL
  BrowserContext *context;
  char *target;         // the expanded name OK confirmed, in pool
  char *replace_ok;     // an existing file the user agreed to replace, or NULL
};

// Starts the fetch (request must not be NULL: "NULL request not allowed.")
// and opens the window. When no fetch can start, nothing is shown. Takes
// ownership of request.
void DownloadStart(BrowserContext *ctx, Request *request);
// Closes the window, stops the fetch unless something else shares it, and
// uncounts the window (the program ends when it was the last one).
void DownloadDestroy(Download *download);

// The name a download of url proposes, in pool ("" when there is none).
char *DownloadProposedName(MemPool *pool, const char *url);
