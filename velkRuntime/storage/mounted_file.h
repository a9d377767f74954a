#pragma once
// A host file from the mods folder that stands in for a disc file, keyed by
// its normalised disc name (see disc_names.h). Keys are ordered bytewise, so
// every walk over the map visits the files in the same order.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace velk::iop {

struct MountedFile {
  std::filesystem::path relativePath;  // path below the mods folder
  std::filesystem::path hostPath;      // the file itself
  uint32_t size = 0;                   // bytes
};

using MountedFileMap = std::map<std::string, MountedFile>;

// The regular files below a folder (at most 0xFFFFFFFF bytes each) by
// normalised disc name; a name with ".." or that normalises to nothing is
// left out, and the first file found keeps a shared key. Empty when the
// folder is not a directory (mounted_file.cpp).
MountedFileMap buildMountedFileMap(const std::filesystem::path& folder);

}  // namespace velk::iop
