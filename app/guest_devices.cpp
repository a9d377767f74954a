// The EE kernel's view of the guest devices: the host folders behind "host:",
// "host0:", "cdrom0:" and the memory cards, and the reader of disc files that
// the guest's ELF loading uses. A disc file comes from the mods overlay when
// a replacement is there (over the image or over the disc folder), else from
// the mounted image; with no image mounted the kernel reads "cdrom0:" under
// the disc folder. Files are read whole up to the kernel's bound and refused
// unread past it.
#include "boot_target.h"
#include "host_paths.h"
#include "kernel/ee_kernel.h"
#include "storage/disc_names.h"
#include "storage/storage_paths.h"

#include <optional>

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
  setGuestDiscFileReader([](const std::string& discName, uint64_t maxBytes, std::vector<uint8_t>& bytes) {
    // The overlay is keyed by the normalised disc name, as the guest's file
    // table looks it up: upper case, '/' separators, no version suffix.
    if (const auto overlay = currentModOverlay()) {
      const std::optional<std::string> key = splitDevicePath(discName);
      const auto found = key ? overlay->files.find(*key) : overlay->files.end();
      if (found != overlay->files.end()) {
        if (found->second.size > maxBytes) return GuestDiscRead::TooLarge;
        // A file that changed since the mount is not the one the overlay accepted.
        const bool read = readWholeFile(found->second.hostPath, bytes, maxBytes) && bytes.size() == found->second.size;
        return read ? GuestDiscRead::Read : GuestDiscRead::Missing;
      }
    }
    const auto image = currentIsoImage();
    if (!image) return GuestDiscRead::Folder;
    const iop::IsoFileEntry entry = image->findFile(discName);
    if (!entry.found || entry.isDirectory) return GuestDiscRead::Missing;
    if (entry.size > maxBytes) return GuestDiscRead::TooLarge;
    return image->readFile(discName, bytes, maxBytes) ? GuestDiscRead::Read : GuestDiscRead::Missing;
  });
}

}  // namespace velk
