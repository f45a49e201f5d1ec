/*
 * Writes the bytes to a temporary file beside the target, then renames it into place; the first
 * step to fail gives the code returned, which SaveFileErrorText words.
 */
#include "browser/savefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

static int WriteAll(int fd, const char *bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing would loop for ever; a full disk reports
    // itself on the next call.
    if (n == 0) return EIO;
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

int SaveFileReplace(const char *path, const char *bytes, size_t length, bool follow_link) {
  std::string target = path;
  struct stat st;
  bool link = lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
  if (link && follow_link) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr) target = resolved;
    link = false;
  }
  size_t slash = target.rfind('/');
  // rename cannot cross file systems, hence the target's own directory: "/a/b" gives "/a", "/b"
  // gives "/", "b" gives ".".
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  std::string temp = dir + (dir.back() == '/' ? "" : "/") + ".vorlane-XXXXXX";

  mode_t mode;
  if (!link && stat(target.c_str(), &st) == 0) {
    // Renaming over a device or a FIFO would put a file in its place.
    if (!S_ISREG(st.st_mode)) return kSaveFileNotRegular;
    mode = st.st_mode & 07777;
  } else {
    // Reading the umask means setting it, so it is put back at once; 022 gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  int fd = mkstemp(temp.data());
  if (fd < 0) return errno;
  // mkstemp makes the file 0600, whatever mode was chosen.
  int error = fchmod(fd, mode) == 0 ? 0 : errno;
  if (error == 0) error = WriteAll(fd, bytes, length);
  // Synced before the rename exposes it; EINVAL, a file that cannot sync, is tolerated.
  if (error == 0 && fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) unlink(temp.c_str());
  return error;
}

const char *SaveFileErrorText(int error) {
  return error == kSaveFileNotRegular ? "not a regular file" : std::strerror(error);
}
