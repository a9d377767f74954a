#include "boot_elf.h"

#include "host_paths.h"
#include "storage/disc_names.h"

#include <iostream>
#include <stdexcept>

namespace velk {

std::vector<uint8_t> loadBootElfFromIso(const BootTarget& target, const std::filesystem::path& baseFolder,
                                        const std::filesystem::path& partidas, const std::filesystem::path& mods,
                                        std::string& bootName) {
  configureHostPaths(target.isoPath, target.isoOffset, baseFolder, "", partidas, mods);
  const std::shared_ptr<iop::IsoImage> image = currentIsoImage();
  if (!image) throw std::runtime_error("Not an ISO 9660 image: " + target.isoPath.string());
  std::vector<uint8_t> bytes;
  if (!image->readFile("SYSTEM.CNF", bytes))
    throw std::runtime_error("SYSTEM.CNF not found in " + target.isoPath.string());
  const auto boot2 = parseSystemCnfLine(std::span<const unsigned char>(bytes));
  if (!boot2) throw std::runtime_error("SYSTEM.CNF has no BOOT2 line");
  if (!image->readFile(*boot2, bytes)) throw std::runtime_error("BOOT2 ELF not found in the image: " + *boot2);
  bootName = deviceBaseName(*boot2);
  configureHostPaths(target.isoPath, target.isoOffset, baseFolder, bootName, partidas, mods);
  std::cout << "[arranque] ELF del disco: " << *boot2 << " (" << bytes.size()
            << " bytes), carpeta base: " << baseFolder.string() << "\n";
  return bytes;
}

}  // namespace velk
