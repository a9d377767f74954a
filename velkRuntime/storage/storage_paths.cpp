#include "storage/storage_paths.h"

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

std::string sanitizeForLog(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 32 && byte != '\t' && byte != '\n' && byte != '\r') || byte > 126) c = '.';
  }
  return out;
}

}  // namespace velk::storage
