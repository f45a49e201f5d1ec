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
// planted in the directory is written through either. Only a regular file is
// ever replaced: a device, a FIFO or a socket at the name (or, following the
// link, at the file it names) is left alone and kSaveFileNotRegular returned.
// Returns 0, or the errno of the step that failed (the temporary file is
// removed then).
inline constexpr int kSaveFileNotRegular = -1;
int SaveFileReplace(const char *path, const char *bytes, size_t length, bool follow_link);
// Why a SaveFileReplace failed, for a message: strerror's text, or "not a
// regular file".
const char *SaveFileErrorText(int error);
