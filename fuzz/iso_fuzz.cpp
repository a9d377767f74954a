// The ISO 9660 reader on any bytes, as the boot uses it: an image appended
// to a program file (its trailer), the open and index, the boot's own
// resolution (SYSTEM.CNF, BOOT2, the boot file), whole-file reads bounded by
// what the image holds, reads of the virtual disc at its edges, and a file
// of the mods folder laid after the volume.
#include "boot_elf.h"
#include "boot_target.h"
#include "fuzz_support.h"
#include "storage/disc_names.h"
#include "storage/iso_image.h"

namespace fs = std::filesystem;
using velk::iop::IsoImage;

namespace {

const fs::path& modFile() {
  static const fs::path path = [] {
    const fs::path file = vexra_fuzz::scratch() / "mod-SYSTEM.CNF";
    const std::string text = "BOOT2 = cdrom0:\\MOD.ELF;1\r\n";
    vexra_fuzz::writeFile(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return file;
  }();
  return path;
}

void exercise(IsoImage& image, uint64_t heldBytes) {
  const velk::DiscBootResolution boot = velk::resolveDiscBoot(image);
  if (boot.failure == velk::DiscBootResolution::Failure::none) {
    FUZZ_CHECK(!boot.bootDiscName.empty(), boot.boot2);
    FUZZ_CHECK(boot.elf.size() <= velk::iop::kIsoMaxWholeFileBytes && boot.elf.size() <= heldBytes, boot.boot2);
    std::vector<uint8_t> again;
    FUZZ_CHECK(image.readFile(boot.bootDiscName, again) && again == boot.elf, boot.bootDiscName);
  }
  std::vector<uint8_t> bytes;
  if (image.readFile("SYSTEM.CNF", bytes)) FUZZ_CHECK(bytes.size() <= heldBytes, "SYSTEM.CNF");
  else FUZZ_CHECK(bytes.empty(), "a refused read leaves nothing");

  uint8_t buffer[4096];
  const uint64_t discBytes = uint64_t(image.totalSectors) * velk::iop::kIsoSectorSize;
  image.readBytes(0, buffer, size_t(std::min<uint64_t>(sizeof buffer, discBytes)));
  if (discBytes >= sizeof buffer) image.readBytes(discBytes - sizeof buffer, buffer, sizeof buffer);
  FUZZ_CHECK(!image.readBytes(discBytes, buffer, 1), "a read past the virtual disc");

  // SYSTEM.CNF replaced by a file of the mods folder, laid after the volume.
  velk::iop::MountedFileMap mods;
  mods["SYSTEM.CNF"] = velk::iop::MountedFile{"SYSTEM.CNF", modFile(), uint32_t(fs::file_size(modFile()))};
  const auto laid = image.appendReplacementFiles(mods);
  if (!laid.empty()) {
    FUZZ_CHECK(image.readFile("SYSTEM.CNF", bytes) && bytes.size() == laid.front().size, "the laid file");
    const velk::iop::IsoFileEntry entry = image.findFile("SYSTEM.CNF");
    FUZZ_CHECK(entry.found && entry.lba >= image.imageSectors, "the laid file follows the volume");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = vexra_fuzz::scratch() / "image.iso";
  vexra_fuzz::writeFile(file, data, size);
  IsoImage image;
  if (image.open(file, 0)) exercise(image, size);
  // The same bytes as a program file with an image appended to it.
  if (const auto appended = velk::findIsoAppendedToExe(file)) {
    FUZZ_CHECK(appended->first + appended->second + velk::kExeIsoTrailerSize == size, "the trailer's lengths");
    IsoImage inner;
    if (inner.open(file, appended->first)) exercise(inner, size - appended->first);
  }
  return 0;
}
