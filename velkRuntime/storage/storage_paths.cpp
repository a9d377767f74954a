/*
 * Holds one process-wide record of the host folders and the mounted disc, and offers helpers for
 * checking and resolving host paths and for logging guest text. The publishing calls overwrite the
 * record and readers take copies of it, both under one mutex, so no caller keeps a reference into
 * it. The disc is held as two callables rather than as objects; they are copied under the lock and
 * called after it is released. The path and log helpers at the end touch no shared state.
 */
#include "storage/storage_paths.h"

#include "storage/disc_names.h"

#include <mutex>

namespace fs = std::filesystem;

namespace velk::storage {
namespace {

struct PublishedStorage {
  std::mutex mutex;  // guards both members
  StoragePaths paths;
  MountedDiscSource disc;
};

StoragePaths workingFolderPaths() {
  StoragePaths paths;
  std::error_code error;
  const fs::path here = fs::current_path(error);
  const fs::path folder = error ? fs::path(".") : here.lexically_normal();
  paths.elfFolder = paths.hostRoot = paths.cdRoot = folder;
  paths.memoryCardRoot = folder / "mc0";
  return paths;
}

// The function-local static is built on first use, thread-safely, so static initialisers elsewhere
// may call in at any point of start-up.
PublishedStorage& published() {
  static PublishedStorage state{{}, workingFolderPaths(), {}};
  return state;
}

}  // namespace

void publishStoragePaths(const StoragePaths& paths) {
  PublishedStorage& state = published();
  std::lock_guard lock(state.mutex);
  state.paths = paths;
}

void publishFileRoots(const fs::path& hostRoot, const fs::path& cdRoot, const fs::path& memoryCardRoot) {
  PublishedStorage& state = published();
  std::lock_guard lock(state.mutex);
  state.paths.hostRoot = hostRoot;
  state.paths.cdRoot = cdRoot;
  state.paths.memoryCardRoot = memoryCardRoot;
}

StoragePaths storagePaths() {
  PublishedStorage& state = published();
  std::lock_guard lock(state.mutex);
  return state.paths;
}

void publishMountedDisc(MountedDiscSource source) {
  PublishedStorage& state = published();
  std::lock_guard lock(state.mutex);
  state.disc = std::move(source);
}

std::shared_ptr<iop::IsoImage> mountedIsoImage() {
  std::function<std::shared_ptr<iop::IsoImage>()> image;
  {
    PublishedStorage& state = published();
    std::lock_guard lock(state.mutex);
    image = state.disc.image;
  }
  // Called with the mutex released: the callable may take its own locks or call back into this
  // file without deadlock. An unset one gives null.
  return image ? image() : nullptr;
}

std::shared_ptr<const iop::MountedFileMap> mountedModOverlay() {
  std::function<std::shared_ptr<const iop::MountedFileMap>()> overlay;
  {
    PublishedStorage& state = published();
    std::lock_guard lock(state.mutex);
    overlay = state.disc.overlay;
  }
  return overlay ? overlay() : nullptr;
}

// Compares whole path elements, not text, so /a/bc is not under /a/b. A location that cannot be
// resolved counts as outside.
bool hostPathStaysUnder(const fs::path& root, const fs::path& path) {
  std::error_code error;
  const fs::path realRoot = fs::weakly_canonical(root, error);
  if (error) return false;
  const fs::path realPath = fs::weakly_canonical(path, error);
  if (error) return false;
  auto p = realPath.begin();
  for (auto r = realRoot.begin(); r != realRoot.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == realPath.end() || *r != *p) return false;
  }
  return true;
}

fs::path resolveIgnoringCase(const fs::path& base, const fs::path& relative, bool& complete) {
  fs::path current = base;
  complete = true;
  for (const fs::path& element : relative) {
    if (element.empty() || element == ".") continue;
    fs::path next = current / element;
    std::error_code error;
    // The exact name wins, so a folder is listed only on a miss. symlink_status makes a dangling
    // link count as present. After one unmatched element, complete stays false and the rest is
    // appended as written.
    if (complete && !fs::exists(fs::symlink_status(next, error))) {
      const std::string wanted = velk::asciiLower(element.string());
      complete = false;
      for (fs::directory_iterator it(current, error), end; !error && it != end; it.increment(error)) {
        if (velk::asciiLower(it->path().filename().string()) == wanted) {
          next = it->path();
          complete = true;
          break;
        }
      }
    }
    current = next;
  }
  return current;
}

std::string sanitizeForLog(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126) c = '.';
  }
  return out;
}

}  // namespace velk::storage
