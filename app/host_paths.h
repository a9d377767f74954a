#pragma once
// Where the guest's devices live on the host, and which disc is mounted.
//
// The host path set is one process-wide record (ELF, host root, the "host0:"
// and "cdrom0:" folders, memory cards, disc image, mods folder), filled from
// the boot target and the environment on the main thread during start-up and
// read by other threads afterwards. Every configuration ends in a mount: the
// disc image is opened (once per set of inputs) and the mods overlay, the
// files of the mods folder that replace disc files, is laid over it.

#include "storage/iso_image.h"
#include "storage/mounted_file.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velk::iop {

// The accepted replacement files of the mods folder; immutable once built.
struct ModOverlay {
  MountedFileMap files;
};

}  // namespace velk::iop

namespace velk {

struct HostPathSet {
  HostPathSet();
  std::filesystem::path elfPath;
  std::filesystem::path hostRoot;
  std::filesystem::path host0Root;
  std::filesystem::path cdRoot;
  std::filesystem::path memoryCardFolder;
  std::filesystem::path isoPath;
  uint64_t isoOffset = 0;
  std::filesystem::path modsFolder;
};

// --- host_paths.cpp -------------------------------------------------------------------
const HostPathSet& hostPathSet();
void configureHostPaths(const std::filesystem::path& isoPath, uint64_t isoOffset,
                        const std::filesystem::path& hostRoot, const std::string& elfName,
                        const std::filesystem::path& memoryCardBase, const std::filesystem::path& modsFolder);
void configureHostPathsWithIso(const std::string& elfPath, const std::filesystem::path& memoryCardBase,
                               const std::filesystem::path& modsFolder);
void applyHostPathSet(HostPathSet set);
std::filesystem::path normalizeHostPath(const std::filesystem::path& path);

// --- disc_mount.cpp ---------------------------------------------------------------------
void mountHostDisc(const HostPathSet& set);
std::shared_ptr<iop::IsoImage> currentIsoImage();
std::shared_ptr<const iop::ModOverlay> currentModOverlay();
// The "[mods] ..." lines of the last overlay build.
std::vector<std::string> currentModsLog();
// Regular files below the folder (at most 0xFFFFFFFF bytes each) by
// normalised disc name; a name with ".." or that normalises to nothing is
// left out, and the first file found keeps a shared key.
iop::MountedFileMap buildMountedFileMap(const std::filesystem::path& modsFolder);
// A regular file under the folder matching the disc name (case-insensitive,
// host version suffixes and trailing dots ignored).
bool discFileExistsInFolder(const std::filesystem::path& folder, const std::string& key);

// --- guest_devices.cpp ------------------------------------------------------------------
// Hands the kernel the host folders of the path set and a reader of the
// mounted disc's files (mods overlay first); call after the mount.
void publishGuestDevices();

}  // namespace velk
