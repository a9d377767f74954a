// The memory cards of a test's runtime in a temporary folder. Every ELF load
// resets the IOP, whose card server makes the folders of both cards where the
// storage paths say; with none published that is the working folder, so a
// test binary run from the checkout's root (as the sanitized scripts run
// them) left empty mc0/ and mc1/ folders there.
#pragma once

#include "storage/storage_paths.h"
#include "temp_folder.h"

#include <string>
#include <system_error>

namespace test_support {

// True while the card root is the working folder's "mc0", as it is until a
// test or the boot code publishes storage paths.
inline bool cardsInTheWorkingFolder() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return !error && velk::storage::storagePaths().memoryCardRoot.lexically_normal() == (here / "mc0").lexically_normal();
}

// Publishes "<temporary folder>/mc0" as the card root for its lifetime and
// puts the storage paths back as they were when it goes.
class TempCardFolders {
 public:
  explicit TempCardFolders(const std::string& prefix) : m_folder(prefix), m_before(velk::storage::storagePaths()) {
    velk::storage::StoragePaths paths = m_before;
    paths.memoryCardRoot = m_folder.path() / "mc0";
    velk::storage::publishStoragePaths(paths);
  }
  ~TempCardFolders() { velk::storage::publishStoragePaths(m_before); }
  TempCardFolders(const TempCardFolders&) = delete;
  TempCardFolders& operator=(const TempCardFolders&) = delete;

  const std::filesystem::path& path() const { return m_folder.path(); }

 private:
  TempFolder m_folder;
  velk::storage::StoragePaths m_before;
};

}  // namespace test_support
