#pragma once
// Files of the "rom0:" device (the console's boot ROM) that the guest may
// open. The table always holds a default "ROMVER"; when an ELF is loaded, the
// best-matching registered profile (by file name, entry point and CRC-32)
// lays its files over the defaults.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velk {

struct RomProfile {
  std::string name;
  std::string scope;    // printed before the name, with a colon, in messages
  std::string elfName;  // empty matches any
  uint32_t entryPoint = 0;  // 0 matches any
  uint32_t crc32 = 0;       // 0 matches any
  std::unordered_map<std::string, std::vector<uint8_t>> files;
};

struct RomProfileQuery {
  std::string name;  // the ELF's file name (after the last '/' or '\')
  uint32_t entryPoint = 0;
  uint32_t crc32 = 0;
};

class RomFileTable {
 public:
  RomFileTable();
  void addDefaultRomver();
  bool readFile(std::string_view name, std::vector<uint8_t>& out) const;
  bool fileSize(std::string_view name, uint64_t& size) const;

  std::unordered_map<std::string, std::vector<uint8_t>> files;  // by normalised name
  std::string profileName;
  std::string profileScope;
};

// --- rom_profiles.cpp --------------------------------------------------------------
// "rom0:ROMVER", "ROM0:\ROMVER" and "ROMVER" all give "romver".
std::string normalizeRomPath(std::string_view path);
void registerRomProfile(RomProfile profile);
// False only for an ambiguous match (two profiles with the best score), with
// the message in `error` when given; the table then holds only the default.
bool findRomProfile(RomFileTable& table, const RomProfileQuery& query, std::string* error = nullptr);
// Empties the registry (for tests).
void clearRomProfiles();

}  // namespace velk
