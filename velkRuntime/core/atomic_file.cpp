// The atomic replace of a file (the settings files, the captures, photos,
// cache files): the new bytes only ever reach "<file>.tmp"; once they are on
// disk the rename swaps them in, and the folder is synced so that the rename
// itself survives a power cut. The temporary is always a new file of our own
// (a stale one, or anything planted under its name, a link included, is
// removed first and never followed), and it takes the mode of the file it
// replaces, so a file the player made private stays private. The rename
// replaces the name itself: a link planted under the target's name goes, and
// what it pointed to is never written. Keeping an existing file is the
// kernel's RENAME_NOREPLACE, so that two writers racing for one name cannot
// both win.

#include "atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velk {
namespace {

bool writeWhole(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool saveFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string& error,
                        const AtomicSaveOptions& options) {
  const bool keep = options.existing == ExistingFile::Keep;
  const std::filesystem::path folder = path.parent_path();
  if (options.makeFolders && !folder.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  std::filesystem::path temporary = path;
  temporary += ".tmp";

  // The permissions of the file being replaced, never those of what a link
  // under its name points to, nor its set-id bits; a new one is 0644 less
  // the umask.
  struct stat existing {};
  const bool replaces = !keep && ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  ::unlink(temporary.c_str());  // a stale temporary, or a link planted there
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool good =
      fd >= 0 && (!replaces || ::fchmod(fd, existing.st_mode & 0777) == 0) && writeWhole(fd, bytes) && ::fsync(fd) == 0;
  if (fd >= 0 && ::close(fd) != 0) good = false;
  if (!good) {
    error = "no se pudo escribir " + temporary.string();
    if (fd >= 0) ::unlink(temporary.c_str());
    return false;
  }
  const int renamed = keep ? ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE)
                           : ::rename(temporary.c_str(), path.c_str());
  if (renamed != 0) {
    const int code = errno;
    error = "no se pudo sustituir " + path.string() + ": " + std::strerror(code);
    ::unlink(temporary.c_str());
    return false;
  }
  syncFolder(folder);
  error.clear();
  return true;
}

}  // namespace velk
