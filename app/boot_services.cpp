// What the runtime core holds of the boot unit (core/neighbour_services.h):
// the ROM file table of the "rom0:" device with its profile selection, and
// the host paths the ELF file loader sets from the ELF's path.
#include "core/neighbour_services.h"
#include "host_paths.h"
#include "rom_profiles.h"

template <>
void NeighbourDelete<velk::RomFileTable>::operator()(velk::RomFileTable* object) const noexcept {
  delete object;
}

Owned<velk::RomFileTable> makeRomFileTable() { return Owned<velk::RomFileTable>(new velk::RomFileTable); }

bool romFileRead(const velk::RomFileTable& table, std::string_view name, std::vector<uint8_t>& bytes) {
  return table.readFile(name, bytes);
}

bool romFileSize(const velk::RomFileTable& table, std::string_view name, uint64_t& size) {
  return table.fileSize(name, size);
}

bool findRomProfile(velk::RomFileTable& table, const RomProfileKey& key, std::string& error) {
  return velk::findRomProfile(table, velk::RomProfileQuery{key.elfName, key.entry, key.crc32}, &error);
}

void configureHostPathsWithIso(const std::string& elfPath, const std::wstring& memoryCardBase,
                               const std::wstring& modsFolder) {
  velk::configureHostPathsWithIso(elfPath, std::filesystem::path(memoryCardBase), std::filesystem::path(modsFolder));
}
