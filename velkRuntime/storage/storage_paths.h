#pragma once
// The host side of the guest's storage devices, as the boot code publishes it:
// the host folders behind "host0:", "cdrom0:" and the memory cards, the disc
// image file, and the mounted disc (the shared ISO image and the mods
// overlay). Boot fills it on the main thread during start-up and again when
// it remounts; every storage handler reads a copy under the record's mutex,
// so any thread may read it at any time.

#include "storage/iso_image.h"
#include "storage/mounted_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace velk::storage {

struct StoragePaths {
  std::filesystem::path elfFolder;       // the folder of the booted ELF
  std::filesystem::path hostRoot;        // "host0:" and "host:"
  std::filesystem::path cdRoot;          // "cdrom0:", "cdrom:" and bare names: an extracted disc
  std::filesystem::path memoryCardRoot;  // port 0's card folder ("mc0"); port 1's is derived from it
  std::filesystem::path imagePath;       // the disc image file, empty without one
  uint64_t imageOffset = 0;              // where the image's data begin inside that file
  std::filesystem::path modsFolder;      // replacement files laid over the disc
};

// The mounted disc, asked for anew on every use (a remount replaces it): the
// shared image, empty when none is mounted, and the accepted replacement
// files of the mods folder, empty when there are none.
struct MountedDiscSource {
  std::function<std::shared_ptr<iop::IsoImage>()> image;
  std::function<std::shared_ptr<const iop::MountedFileMap>()> overlay;
};

// --- storage_paths.cpp ---------------------------------------------------------------
// Until boot publishes anything, the host and CD roots are the working folder
// and the memory-card root is its "mc0" folder; no disc is mounted.
void publishStoragePaths(const StoragePaths& paths);
StoragePaths storagePaths();
// Publishes the three device roots, leaving the rest as it is.
void publishFileRoots(const std::filesystem::path& hostRoot, const std::filesystem::path& cdRoot,
                      const std::filesystem::path& memoryCardRoot);
void publishMountedDisc(MountedDiscSource source);
std::shared_ptr<iop::IsoImage> mountedIsoImage();
std::shared_ptr<const iop::MountedFileMap> mountedModOverlay();

// True when the real location of `path` (symbolic links followed as far as
// they exist) is `root` or lies below it.
bool hostPathStaysUnder(const std::filesystem::path& root, const std::filesystem::path& path);
// Below `base`, each element of `relative` as it is when it exists, else the
// first entry of its folder whose name differs only in ASCII letter case ("."
// and empty elements skipped). Elements that match nothing stay as written,
// and `complete` tells whether every element was found.
std::filesystem::path resolveIgnoringCase(const std::filesystem::path& base, const std::filesystem::path& relative,
                                          bool& complete);

// Guest text in a host log line: every control byte (tab, line feed and
// carriage return too, so a name cannot start a line of its own) and every
// byte above 126 becomes '.'.
std::string sanitizeForLog(std::string_view text);

}  // namespace velk::storage
