// The "file" protocol: local files read into memory and local directories
// turned into an HTML list of links, fed to the source in small steps from the
// task queue (at most 5120 bytes of file, or one directory entry, per step)
// so that the event loop is never blocked by a large file or directory.
//
// Resources: "file.autoLoad" (a file name served instead of a directory's
// listing when the directory holds it; no default), "file.readfile" (progress
// format, default "Read %d bytes from %s") and "file.readdir" (default "Read %d
// entries from %s"). A progress message goes out on every tenth step, starting
// with the first; a listing's last message gives the whole count.
//
// A file URL names a file of this machine: one with a host other than
// "localhost" is not fetched, and one whose path decodes to a NUL byte is
// refused as an invalid URL.
#pragma once

#include <cstddef>

struct BrowserContext;
struct Source;
struct Request;
struct MIMEHeader;
struct FileInfo;

// Registers the "file" handler (called once at start-up).
void FileRegister(BrowserContext *ctx);

// The handler's hooks, exposed for tests. A file that cannot be read (no such
// file, no permission, a symlink loop, another host) still gets a record: the
// source is stopped from the task queue with "Could not load <url>: <reason>",
// once its consumers are there to hear it.
FileInfo *FileInit(Source *source, Request *request, void *closure);
void FileStop(FileInfo *info);
void FileDestroy(FileInfo *info);
void FileGetData(FileInfo *info, const char **data, size_t *length, MIMEHeader **mime);
