#pragma once
// What to boot: the search that main runs before anything is loaded, and the
// 32-byte trailer by which a disc image appended to the program file is
// recognised.
//
// Order of the search, first hit wins: the first argument, VELK_ISO, a
// complete "datos" folder (the import's own test, data_manifest.h), an image appended to the program file, a single
// image in the program's folder. Every decision is written as a line to the
// caller's stream, which main copies into the log once it is open.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace velk {

// Exactly one of three shapes: only elfPath (bare ELF); isoPath with
// isoOffset (disc image; the program file itself for an appended image); or
// elfPath with baseFolder (a datos folder).
struct BootTarget {
  std::filesystem::path elfPath;
  std::filesystem::path isoPath;
  uint64_t isoOffset = 0;
  std::filesystem::path baseFolder;
};

// Appended-image trailer, little-endian, the last 32 bytes of the program:
// magic "VEXRAISO", image offset (u64), image size (u64), version 1 (u32),
// reserved 0 (u32). The image must end where the trailer begins.
inline constexpr char kExeIsoMagic[8] = {'V', 'E', 'X', 'R', 'A', 'I', 'S', 'O'};
inline constexpr uint32_t kExeIsoVersion = 1;
inline constexpr size_t kExeIsoTrailerSize = 32;
inline constexpr uint64_t kExeIsoMinimumImage = 0x8006;  // the "\1CD001" at 0x8000 must lie inside

struct DataFolderCheck {
  std::filesystem::path folder;   // candidate base joined with "datos"
  std::filesystem::path elfPath;  // the boot ELF in that folder
  std::string boot2;              // BOOT2 value of its SYSTEM.CNF
};

// --- boot_target.cpp -------------------------------------------------------------
std::optional<BootTarget> resolveBootTarget(int argc, const char* const* argv,
                                            const std::filesystem::path& programPath, std::ostream& out);
// Offset and size of an image appended to the program file; nothing on any
// inconsistency.
std::optional<std::pair<uint64_t, uint64_t>> findIsoAppendedToExe(const std::filesystem::path& programPath);
std::vector<uint8_t> makeExeIsoTrailer(uint64_t imageOffset, uint64_t imageSize);

// --- data_folder.cpp ---------------------------------------------------------------
std::optional<DataFolderCheck> checkDataFolder(const std::filesystem::path& candidateBase);
// A regular file directly in the folder whose name matches, ignoring ASCII case.
std::optional<std::filesystem::path> scanDirectory(const std::filesystem::path& folder, const std::string& name);
bool hasIsoExtension(const std::filesystem::path& path);
// Base folders that may hold "datos": the program folder, then the user data
// folder joined with "Vexra" unless "portable.txt" sits beside the program.
std::vector<std::filesystem::path> dataFolderCandidates(const std::filesystem::path& programFolder,
                                                        const std::filesystem::path& localAppData);
// Whole files of at most `maxBytes`; false (and nothing allocated) for a
// larger one.
bool readWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out,
                   uint64_t maxBytes = UINT64_MAX);
// SYSTEM.CNF is a few lines; a larger one is no boot file list.
inline constexpr uint64_t kMaxSystemCnfBytes = 65536;

}  // namespace velk
