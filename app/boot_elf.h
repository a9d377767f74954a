#pragma once
// Loading the boot ELF out of a disc image: mount the image, read SYSTEM.CNF,
// follow its BOOT2 line.

#include "boot_target.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velk {

// --- boot_elf.cpp ------------------------------------------------------------------
// The boot ELF's bytes; `bootName` receives the BOOT2 file's bare name.
// Throws std::runtime_error with the reason when the image does not mount,
// has no SYSTEM.CNF or BOOT2 line, or lacks the BOOT2 file.
std::vector<uint8_t> loadBootElfFromIso(const BootTarget& target, const std::filesystem::path& baseFolder,
                                        const std::filesystem::path& partidas, const std::filesystem::path& mods,
                                        std::string& bootName);

}  // namespace velk
