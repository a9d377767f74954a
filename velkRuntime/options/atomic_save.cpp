// The atomic replace of a settings file: the new text only ever reaches
// "<file>.tmp"; once it is on disk the rename swaps it in, and the folder is
// synced so that the rename itself survives a power cut.

#include "options.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace velk {
namespace {

bool writeWhole(int fd, std::string_view text) {
  const char* data = text.data();
  size_t left = text.size();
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

bool saveFileAtomically(const std::filesystem::path& path, std::string_view text, std::string& error) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  std::filesystem::path temporary = path;
  temporary += ".tmp";

  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool good = fd >= 0 && writeWhole(fd, text) && ::fsync(fd) == 0;
  if (fd >= 0 && ::close(fd) != 0) good = false;
  if (!good) {
    error = "no se pudo escribir " + temporary.string();
    if (fd >= 0) ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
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
