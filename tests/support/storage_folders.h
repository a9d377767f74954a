// The storage devices of a test's runtime in folders below one root, as the
// program tests lay them out: "host0:" (and the ELF folder) in <root>/host,
// the extracted disc behind "cdrom0:" in <root>/<disc folder>, the first
// memory card in <root>/cards/mc0. No disc image and no mods folder.
#pragma once

#include "storage/storage_paths.h"

#include <filesystem>
#include <string>

namespace test_support {

inline void publishStorageFolders(const std::filesystem::path& root, const std::string& discFolder = "disc") {
  velk::storage::StoragePaths paths;
  paths.elfFolder = paths.hostRoot = root / "host";
  paths.cdRoot = root / discFolder;
  paths.memoryCardRoot = root / "cards" / "mc0";
  velk::storage::publishStoragePaths(paths);
}

}  // namespace test_support
