// The EE kernel's view of the guest devices: the host folders behind "host:",
// "host0:", "cdrom0:" and the memory cards, and the reader of disc files that
// the guest's ELF loading uses. A disc file comes from the mods overlay when
// a replacement is there, else from the mounted image; with no image mounted
// the kernel reads "cdrom0:" under the disc folder.
#include "host_paths.h"
#include "kernel/ee_kernel.h"
#include "storage/storage_paths.h"

#include <fstream>
#include <iterator>

namespace velk {

void publishGuestDevices() {
  const HostPathSet& set = hostPathSet();
  // The storage unit's handlers (files, CD, memory cards) read the same
  // folders and the mounted disc through their own published record.
  storage::StoragePaths paths;
  paths.elfFolder = set.elfPath.parent_path();
  paths.hostRoot = set.host0Root;
  paths.cdRoot = set.cdRoot;
  paths.memoryCardRoot = set.memoryCardFolder;
  paths.imagePath = set.isoPath;
  paths.imageOffset = set.isoOffset;
  paths.modsFolder = set.modsFolder;
  storage::publishStoragePaths(paths);
  storage::publishMountedDisc({[] { return currentIsoImage(); },
                               []() -> std::shared_ptr<const iop::MountedFileMap> {
                                 auto overlay = currentModOverlay();
                                 if (!overlay) return nullptr;
                                 return {overlay, &overlay->files};
                               }});
  setGuestHostFolders({set.hostRoot.string(), set.host0Root.string(), set.cdRoot.string(),
                       set.memoryCardFolder.string()});
  if (!currentIsoImage()) {
    setGuestDiscFileReader(nullptr);
    return;
  }
  setGuestDiscFileReader([](const std::string& discName, std::vector<uint8_t>& bytes) {
    if (const auto overlay = currentModOverlay()) {
      const auto found = overlay->files.find(discName);
      if (found != overlay->files.end()) {
        std::ifstream in(found->second.hostPath, std::ios::binary);
        if (!in) return false;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return bytes.size() == found->second.size;
      }
    }
    const auto image = currentIsoImage();
    return image && image->readFile(discName, bytes);
  });
}

}  // namespace velk
