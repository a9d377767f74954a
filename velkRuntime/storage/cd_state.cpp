// The drive state, the disc-source check and the debugger's snapshot.

#include "storage/cd_state.h"
#include "storage/storage_paths.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace velk::storage {
namespace detail {

// Holds the process's one CdDriveState, built on first use, and the helpers that work on it.
// cdCheckSourceKey drops the file registrations when the disc source changes, cdFindMappedFile and
// cdMappedFileEnd answer from those registrations, and cdStatusSnapshot copies the state out. Only
// cdStatusSnapshot takes the mutex itself; a caller of the other helpers that read or change the
// state must already hold it.
CdDriveState& cdDriveState() {
  static CdDriveState state;
  return state;
}

void cdCheckSourceKey(CdDriveState& state, const std::shared_ptr<iop::IsoImage>& image) {
  // An image "disc.iso" at offset 0 with mods folder "m" gives "disc.iso@0|mods=m", so the same
  // file at another offset counts as another source.
  std::string key;
  // Without an image the data folder is the source: a new folder must not
  // keep the LBNs of the old one's files.
  if (image)
    key = image->path().string() + "@" + std::to_string(image->offset());
  else
    key = "root=" + cdResolvedRoot().string();
  const fs::path mods = storagePaths().modsFolder;
  if (!mods.empty()) key += "|mods=" + mods.string();
  if (key == state.sourceKey) return;
  state.sourceKey = key;
  // Map and numbering are reset together: with the map empty, pseudo LBNs handed out from the
  // start again cannot overlap an old registration.
  state.registeredFiles.clear();
  state.nextPseudoLbn = kCdFirstPseudoLbn;
}

const CdMappedFile* cdFindMappedFile(const CdDriveState& state, uint32_t lbn) {
  // Ranges are half-open: base 1000 with 3 sectors matches 1000 to 1002. The sum is formed in 64
  // bits so that a range near the top of the LBN space does not wrap.
  for (const auto& [key, file] : state.registeredFiles)
    if (lbn >= file.baseLbn && uint64_t(lbn) < uint64_t(file.baseLbn) + file.sectors) return &file;
  return nullptr;
}

uint32_t cdMappedFileEnd(const CdDriveState& state, uint32_t lbn) {
  const CdMappedFile* file = cdFindMappedFile(state, lbn);
  return file ? file->baseLbn + file->sectors : kCdNoEnd;
}

std::string cdSourceDescription(CdDriveState&) {
  if (const auto image = mountedIsoImage()) return "image: " + image->path().string();
  return "root: " + cdResolvedRoot().string();
}

void cdStreamResetToStart(CdDriveState& state) { state.stream = CdStreamState{}; }

}  // namespace detail

CdStatus cdStatusSnapshot() {
  detail::CdDriveState& state = detail::cdDriveState();
  // Both paths are fetched before the lock, so these lookups do not run under the drive mutex.
  const fs::path root = cdResolvedRoot();
  const fs::path imagePath = storagePaths().imagePath;
  std::lock_guard lock(state.mutex);
  CdStatus status;
  status.initialized = state.initialized;
  status.lastError = state.lastError;
  status.mode = state.mode;
  status.streamingLbn = state.streamingLbn;
  status.endLbn = state.endLbn;
  status.nextPseudoLbn = state.nextPseudoLbn;
  status.imageSize = state.imageSize;
  status.imageValid = state.imageValid;
  status.resolvedRoot = root;
  status.imagePath = imagePath;
  status.imageSizePath = state.imageSizePath;
  status.leafIndexRoot = state.leafIndexRoot;
  status.leafIndexBuilt = state.leafIndexBuilt;
  status.leafIndexEntries = state.leafIndex.size();
  status.looseIndexEntries = state.looseIndex.size();
  for (const auto& [key, file] : state.registeredFiles)
    status.registeredFiles.push_back({key, file.hostPath, file.size, file.baseLbn, file.sectors});
  // The hash map has no fixed order; sorting by first LBN gives stable rows.
  std::sort(status.registeredFiles.begin(), status.registeredFiles.end(),
            [](const CdStatusRow& a, const CdStatusRow& b) { return a.baseLbn < b.baseLbn; });
  status.streamActive = state.stream.active;
  status.streamPaused = state.stream.paused;
  status.streamRate = state.stream.rate;
  status.producedSectors = state.stream.producedSectors;
  status.consumedSectors = state.stream.consumedSectors;
  return status;
}

}  // namespace velk::storage
