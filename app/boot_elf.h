#pragma once
// Loading the boot ELF out of a disc image: mount the image, read SYSTEM.CNF,
// follow its BOOT2 line. The disc check runs the same resolution, so that a
// disc it calls valid is one that boots.

#include "boot_target.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velk {
namespace iop {
class IsoImage;
}

// What the boot finds on an opened image.
struct DiscBootResolution {
  enum class Failure { none, noSystemCnf, noBoot2, noBootFile };
  Failure failure = Failure::none;
  std::string systemCnf;     // the SYSTEM.CNF text (empty without one)
  std::string boot2;         // its BOOT2 value (empty without one)
  std::string bootDiscName;  // the normalised disc name BOOT2 names ("SLES_913.57"); empty when none
  std::vector<uint8_t> elf;  // the boot file's bytes
};

// --- boot_elf.cpp ------------------------------------------------------------------
// SYSTEM.CNF (at most kMaxSystemCnfBytes), its BOOT2 value, and the file that
// value names read whole (the device prefix and version suffix go through
// splitDevicePath, so another device than the disc names no file).
DiscBootResolution resolveDiscBoot(iop::IsoImage& image);
// The boot ELF's bytes; `bootName` receives the BOOT2 file's bare name.
// Throws std::runtime_error with the reason when the image does not mount,
// has no SYSTEM.CNF or BOOT2 line, or lacks the BOOT2 file.
std::vector<uint8_t> loadBootElfFromIso(const BootTarget& target, const std::filesystem::path& baseFolder,
                                        const std::filesystem::path& partidas, const std::filesystem::path& mods,
                                        std::string& bootName);

}  // namespace velk
