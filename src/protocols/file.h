// The "file" protocol: local files read into memory and local directories
// turned into an HTML list of links, fed to the source in small steps from the
// task queue (at most 5120 bytes of file, or one directory entry, per step)
// so that the event loop is never blocked by a large file or directory.
//
// Resources: "file.autoLoad" (a file name served instead of a directory's
// listing when the directory holds it; no default), "file.readfile" (progress
// format, default "Read %d bytes from %s") and "file.readdir" (default "Read %d
// entries from %s"). A progress message goes out on every tenth step, starting
// with the first.
#pragma once

#include <cstddef>

struct BrowserContext;
struct Source;
struct Request;
struct MIMEHeader;
struct FileInfo;

// Registers the "file" handler (called once at start-up).
void FileRegister(BrowserContext *ctx);

// The handler's hooks, exposed for tests. FileInit returns NULL when the path
// cannot be stat'ed (no message) or cannot be opened (SourceStop with "").
FileInfo *FileInit(Source *source, Request *request, void *closure);
void FileStop(FileInfo *info);
void FileDestroy(FileInfo *info);
void FileGetData(FileInfo *info, const char **data, size_t *length, MIMEHeader **mime);
