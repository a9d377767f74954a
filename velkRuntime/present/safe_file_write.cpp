// Files the presentation unit writes (photos, the game-asset cache) reach
// their place through a ".tmp" file beside the target that is created afresh
// (O_EXCL, so nothing already there is reused) and never through a symbolic
// link (O_NOFOLLOW), then renamed over the target: a crash leaves either the
// old file or the new one, never half of one.

#include "overlays.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace velk {

bool writeThroughTemporary(const std::filesystem::path& target, const std::vector<uint8_t>& bytes,
                           ExistingFile existing) {
  const std::filesystem::path temporary = std::filesystem::path(target.string() + ".tmp");
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(temporary.c_str(), kFlags, 0644);
  if (fd < 0 && errno == EEXIST) {
    ::unlink(temporary.c_str());  // left by a run that ended mid-write
    fd = ::open(temporary.c_str(), kFlags, 0644);
  }
  if (fd < 0) return false;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += size_t(n);
  }
  const bool complete = written == bytes.size();
  const bool closed = ::close(fd) == 0;
  bool renamed = false;
  if (complete && closed)
    renamed = existing == ExistingFile::Keep
                  ? ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0
                  : ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!renamed) ::unlink(temporary.c_str());
  return renamed;
}

}  // namespace velk
