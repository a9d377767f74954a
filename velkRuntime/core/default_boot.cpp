// Stand-in for the boot unit's ROM file table and host paths until the boot
// unit replaces this file: the table holds only its "ROMVER" entry, no ROM
// profile is registered (so every key settles), and host paths are left alone.

#include "neighbour_services.h"

#include <map>
#include <vector>

class RomFileTable {
 public:
  RomFileTable() { reset(); }
  void reset() {
    files.clear();
    files["ROMVER"] = {};
  }
  std::map<std::string, std::vector<uint8_t>> files;
};

template <>
void NeighbourDelete<RomFileTable>::operator()(RomFileTable* object) const noexcept {
  delete object;
}

Owned<RomFileTable> makeRomFileTable() { return Owned<RomFileTable>(new RomFileTable); }

bool findRomProfile(RomFileTable& table, const RomProfileKey&, std::string&) {
  table.reset();
  return true;
}

void configureHostPathsWithIso(const std::string&, const std::wstring&, const std::wstring&) {}
