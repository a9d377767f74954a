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

namespace {
const std::vector<uint8_t>* findRomFile(const RomFileTable& table, std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto found = table.files.find(key);
  return found == table.files.end() ? nullptr : &found->second;
}
}  // namespace

bool romFileRead(const RomFileTable& table, std::string_view name, std::vector<uint8_t>& bytes) {
  const std::vector<uint8_t>* file = findRomFile(table, name);
  if (!file) return false;
  bytes = *file;
  return true;
}

bool romFileSize(const RomFileTable& table, std::string_view name, uint64_t& size) {
  const std::vector<uint8_t>* file = findRomFile(table, name);
  size = file ? file->size() : 0;
  return file != nullptr;
}

bool findRomProfile(RomFileTable& table, const RomProfileKey&, std::string&) {
  table.reset();
  return true;
}

void configureHostPathsWithIso(const std::string&, const std::wstring&, const std::wstring&) {}
