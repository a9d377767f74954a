// Moving a folder: rename(2) when both places share a file system; across
// file systems (EXDEV) a recursive copy followed by removing the source, and
// a failed copy leaves nothing half-made at the destination.
#include "disc_import.h"

#include <cerrno>

namespace fs = std::filesystem;

namespace velk::disc {

bool moveFolder(const fs::path& from, const fs::path& to, std::error_code& error) {
  error.clear();
  fs::rename(from, to, error);
  if (!error) return true;
  if (error != std::error_code(EXDEV, std::generic_category()) &&
      error != std::error_code(EXDEV, std::system_category()))
    return false;
  error.clear();
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (error) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    return false;
  }
  fs::remove_all(from, error);
  return !error;
}

}  // namespace velk::disc
