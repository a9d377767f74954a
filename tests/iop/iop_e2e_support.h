// The IOP unit's end-to-end tests: a kit program run on the kernel harness
// with the SIF handlers installed beside the kernel's and the library's.
#pragma once

#include "e2e_support.h"
#include "text_counts.h"

#include "core/neighbour_services.h"
#include "iop/iop.h"
#include "iop/sif_ee.h"
#include "storage/storage_paths.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

inline E2eRun runIopProgram(const std::string& elf, const std::function<void(PS2Runtime&)>& prepare = {}) {
  static const bool installed = (velk::iop::installSifHandlers(), true);
  (void)installed;
  velk::iop::sif::resetSifRpcState();  // each program starts the RPC library afresh
  resetSifRegisters();                 // and the SIF registers as after a boot
  return runE2eProgram(elf, 64, prepare);
}

inline std::vector<uint8_t> readHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeHostFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the temporary folder with the program's host0:
// ("host"), CD ("cd") and card ("mc0") folders in it.
inline std::filesystem::path makeIopTestFolders(const std::string& prefix) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / (prefix + std::to_string(std::random_device{}()));
  for (const char* folder : {"host", "cd", "mc0"}) std::filesystem::create_directories(root / folder);
  return root;
}

// runIopProgram with the folders of makeIopTestFolders as the program's own
// and no disc mounted.
inline E2eRun runIopProgramIn(const std::string& elf, const std::filesystem::path& root) {
  return runIopProgram(elf, [&](PS2Runtime&) {
    velk::storage::StoragePaths paths;
    paths.elfFolder = root;
    paths.hostRoot = root / "host";
    paths.cdRoot = root / "cd";
    paths.memoryCardRoot = root / "mc0";
    velk::storage::publishStoragePaths(paths);
    velk::storage::publishFileRoots(paths.hostRoot, paths.cdRoot, paths.memoryCardRoot);
    velk::storage::publishMountedDisc({});
  });
}
