// URLs: parsing into parts, resolving against a base, canonical strings,
// percent-encoding, and the small path helpers many modules share. Every
// result lives in the caller's pool.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

struct MemPool;

struct URLParts {
  char *scheme;    // text before the first ":" when it comes before any "/"; case as written
  char *username;
  char *password;
  char *hostname;  // an IPv6 address without the brackets it is written in
  int port;        // 0 = not given
  char *filename;  // path with query and parameters; NULL when empty
  char *params;    // always NULL (reserved)
  char *query;     // always NULL (reserved)
  char *fragment;  // text after the first "#" of the path
};

// Never NULL; any text yields a record.
URLParts *URLParse(MemPool *pool, const char *text);
// rel seen from base. A reference with a scheme other than the base's is
// absolute: nothing of the base is used (a path without "/" starts at the
// root, a missing host is "localhost").
URLParts *URLResolve(MemPool *pool, const URLParts *rel, const URLParts *base);
// Canonical string: scheme:[//host[:port]]path[#fragment]; user info never written.
char *URLMakeString(MemPool *pool, const URLParts *parts, bool with_fragment);
// host as a URL writes it: a host holding ":" (an IPv6 address) in brackets.
// NULL gives NULL.
char *URLHostForm(MemPool *pool, const char *host);
// Scheme of a URL string (text before a ":" that comes before any "/?#"), or NULL.
char *URLGetScheme(MemPool *pool, const char *text);
// Copy; a NULL filename becomes "/".
URLParts *URLCopy(MemPool *pool, const URLParts *parts);
// Percent-encoded copy; in form mode space becomes "+" and "+" is escaped.
char *URLEscape(MemPool *pool, const char *text, bool form_mode);
// A file path as a URL path: every byte URLEscape encodes but "/" (so "%",
// "#", "?" and blanks are part of a name, not URL syntax).
char *URLEscapePath(MemPool *pool, const char *path);
// Decoded copy of a path, user name or password taken from a URL: only
// well-formed "%XY" escapes are decoded, "+" stays a plus sign. *length is the
// decoded length; the copy may hold NUL bytes (from "%00"), so callers that
// pass it on as a C string check for them.
char *URLDecodePart(MemPool *pool, const char *text, size_t *length);
// Path with a leading "~", "~user" or "/~" expanded; NULL when HOME is unset
// or the user is unknown. Other paths are copied.
char *ExpandHome(MemPool *pool, const char *path);
// The tokens of text between separators, whatever their length: runs of
// separators count as one and give no empty token. The views point into text.
std::vector<std::string_view> SplitTokens(std::string_view text, char separator);
// Text after the last "/" (whole string without one), or NULL when empty.
const char *PathBaseName(const char *path);
// "./<pid><time>" cut to 14 characters.
char *MakeTempName(MemPool *pool);
