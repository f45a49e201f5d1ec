// Addresses: what a user writes where the browser asks for a URL (the URL
// field, the Open dialog, the last word of the command line) made into the
// request to open. People type file names and host names as often as URLs,
// so one rule, here, decides for all three places:
//
//   - "/path", "~/path", "~user/path": that file. The path is a name, not a
//     URL: "%", "#", "?" and blanks in it are percent-encoded.
//   - a word without a scheme that looks like a host, with or without a port
//     and path ("localhost:8080/x", "example.org", "10.0.0.1/"): an http URL.
//     "localhost:8080" counts as a host although its "localhost" reads like a
//     scheme, unless a handler is registered for that scheme. On the command
//     line an existing file of that name in the working directory wins.
//   - on the command line, any other word without a scheme: a path relative
//     to the working directory.
//   - anything else: a URL as written (on the command line relative to the
//     working directory), refused like any URL when no handler takes it.
//
// A host is "localhost", a name of at least two dot-separated labels (letters,
// digits and "-") whose last label starts with a letter, a dotted IPv4
// address, or any such label followed by ":" and a port from 1 to 65535.
// Blanks and control bytes have no place in it.
#pragma once

struct BrowserContext;
struct Request;

enum class AddressPlace {
  typed,         // the URL field or the Open dialog
  command_line,  // relative paths are taken from the working directory
};

// The request for text, marked as the user's and with no base (so no page
// is named as its referrer), or NULL when it names nothing
// that can be fetched (the caller shows "Invalid URL"). Blanks and control
// bytes around text are dropped; NULL or blank text gives NULL, as do a "~"
// path that cannot be expanded and, on the command line, a relative path
// when the working directory is unknown.
Request *AddressRequest(BrowserContext *ctx, const char *text, AddressPlace place);
