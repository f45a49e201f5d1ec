// Saving a file whole or not at all: the new bytes go into a fresh file in
// the same directory, which is renamed over the old one only when every byte
// and the close succeeded. A crash, a full disk or a read-only directory
// leaves the old file as it was. Used for the bookmark file and downloads.
#pragma once

#include <cstddef>

// Replaces path with the bytes. The new file keeps the mode of the file it
// replaces (a new one gets 0666 less the umask). A symbolic link at path is
// followed with follow_link (the file it names is replaced and the link
// stays: a bookmark file kept elsewhere); otherwise the link itself is
// replaced and whatever it pointed to is left alone (a download, whose name
// may have been planted). The temporary file is made with mkstemp, so nothing
// planted in the directory is written through either. Returns 0, or the errno
// of the step that failed (the temporary file is removed then).
int SaveFileReplace(const char *path, const char *bytes, size_t length, bool follow_link);
