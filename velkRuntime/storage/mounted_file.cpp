/*
 * Walks a host folder recursively and maps normalised disc names to the files that stand in for
 * them; an error in the walk itself ends it and keeps what was found so far.
 */
#include "storage/mounted_file.h"

#include "storage/disc_names.h"

namespace fs = std::filesystem;

namespace velk::iop {

MountedFileMap buildMountedFileMap(const fs::path& folder) {
  MountedFileMap files;
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) return files;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  const fs::recursive_directory_iterator end;
  while (!error && it != end) {
    const fs::directory_entry& entry = *it;
    // Separate from `error`, so an unreadable file is skipped alone and does not stop the walk.
    std::error_code statusError;
    if (entry.is_regular_file(statusError)) {
      const uintmax_t size = entry.file_size(statusError);
      if (!statusError && size <= 0xFFFF'FFFFull) {
        const fs::path relative = entry.path().lexically_relative(folder);
        const auto key = splitDevicePath(relative.string());
        if (key && !key->empty()) files.emplace(*key, MountedFile{relative, entry.path(), uint32_t(size)});
      }
    }
    it.increment(error);
  }
  return files;
}

}  // namespace velk::iop
