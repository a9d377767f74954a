/*
 * Turns a disc image into the bytes of its boot program. loadBootElfFromIso mounts the image
 * through the host paths, passes it to resolveDiscBoot and turns the failure that comes back into
 * an exception. resolveDiscBoot records the failure in its result instead, along with the text and
 * BOOT2 value read up to that point.
 */
#include "boot_elf.h"

#include "host_paths.h"
#include "storage/disc_names.h"
#include "storage/iso_image.h"

#include <iostream>
#include <stdexcept>

namespace velk {

DiscBootResolution resolveDiscBoot(iop::IsoImage& image) {
  DiscBootResolution result;
  std::vector<uint8_t> bytes;
  if (!image.readFile("SYSTEM.CNF", bytes, kMaxSystemCnfBytes)) {
    result.failure = DiscBootResolution::Failure::noSystemCnf;
    return result;
  }
  result.systemCnf.assign(bytes.begin(), bytes.end());
  const auto boot2 = parseSystemCnfLine(std::string_view(result.systemCnf));
  if (!boot2) {
    result.failure = DiscBootResolution::Failure::noBoot2;
    return result;
  }
  result.boot2 = *boot2;
  if (const auto name = splitDevicePath(*boot2)) result.bootDiscName = *name;
  // An empty disc name ends the test before the image is asked for the file.
  if (result.bootDiscName.empty() || !image.readFile(*boot2, result.elf)) {
    result.failure = DiscBootResolution::Failure::noBootFile;
    result.elf.clear();
  }
  return result;
}

std::vector<uint8_t> loadBootElfFromIso(const BootTarget& target, const std::filesystem::path& baseFolder,
                                        const std::filesystem::path& partidas, const std::filesystem::path& mods,
                                        std::string& bootName) {
  // The host paths are set twice because the ELF's name is known only once the image is mounted
  // and its BOOT2 line read. This first call passes an empty name, the one below the real one.
  configureHostPaths(target.isoPath, target.isoOffset, baseFolder, "", partidas, mods);
  const std::shared_ptr<iop::IsoImage> image = currentIsoImage();
  if (!image) throw std::runtime_error("Not an ISO 9660 image: " + target.isoPath.string());
  DiscBootResolution boot = resolveDiscBoot(*image);
  switch (boot.failure) {
    case DiscBootResolution::Failure::noSystemCnf:
      throw std::runtime_error("SYSTEM.CNF not found in " + target.isoPath.string());
    case DiscBootResolution::Failure::noBoot2:
      throw std::runtime_error("SYSTEM.CNF has no BOOT2 line");
    case DiscBootResolution::Failure::noBootFile:
      throw std::runtime_error("BOOT2 ELF not found in the image: " + boot.boot2);
    case DiscBootResolution::Failure::none:
      break;
  }
  bootName = deviceBaseName(boot.boot2);
  configureHostPaths(target.isoPath, target.isoOffset, baseFolder, bootName, partidas, mods);
  std::cout << "[arranque] ELF del disco: " << boot.boot2 << " (" << boot.elf.size()
            << " bytes), carpeta base: " << baseFolder.string() << "\n";
  // boot.elf is a member, so without std::move the return would copy the whole ELF.
  return std::move(boot.elf);
}

}  // namespace velk
