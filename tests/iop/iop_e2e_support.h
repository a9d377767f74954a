// The IOP unit's end-to-end tests: a kit program run on the kernel harness
// with the SIF handlers installed beside the kernel's and the library's.
#pragma once

#include "e2e_support.h"
#include "host_file.h"
#include "../support/temp_folder.h"
#include "../support/text_count.h"

#include "core/neighbour_services.h"
#include "iop/iop.h"
#include "iop/sif_ee.h"
#include "storage/storage_paths.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

inline E2eRun runIopProgram(const std::string& elf, const std::function<void(PS2Runtime&)>& prepare = {}) {
  static const bool installed = (velk::iop::installSifHandlers(), true);
  (void)installed;
  velk::iop::sif::resetSifRpcState();  // each program starts the RPC library afresh
  resetSifRegisters();                 // and the SIF registers as after a boot
  return runE2eProgram(elf, 64, prepare);
}

// A fresh folder under the temporary folder with the program's host0:
// ("host"), CD ("cd") and card ("mc0") folders in it, gone with its owner
// (also when a failed ASSERT returns early). Its path is empty when it could
// not be made.
struct IopTestFolders : test_support::TempFolder {
  explicit IopTestFolders(const std::string& prefix) : TempFolder(prefix) {
    if (path().empty()) return;
    for (const char* folder : {"host", "cd", "mc0"}) std::filesystem::create_directories(path() / folder);
  }
};

// runIopProgram with the folders of IopTestFolders as the program's own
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
