// The disc check and import on any image: what --comprobar-iso calls valid
// boots (the boot's own resolution, and then the boot of the copied "datos"
// folder), an import that says "listo" passes its own manifest check and is
// "ya tiene este disco" at the next run, and nothing is written outside the
// base folder's "datos".
#include "boot_elf.h"
#include "boot_target.h"
#include "disc_import.h"
#include "fuzz_support.h"
#include "storage/iso_image.h"

namespace fs = std::filesystem;
using namespace velk::disc;

namespace {

// Copies of larger discs (records sharing extents multiply the bytes) are
// left out: the properties do not depend on the size.
constexpr uint64_t kMaxCopiedBytes = 16u << 20;

std::optional<uint64_t> plenty(const fs::path&) { return uint64_t(1) << 40; }

// Every entry below the base lies in "datos" and is a plain file or folder.
void checkOnlyDatos(const fs::path& base) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
    FUZZ_CHECK(entry.path().filename() == "datos", "written beside datos: " + entry.path().string());
  }
  for (auto it = fs::recursive_directory_iterator(base / "datos", error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::file_status status = it->symlink_status();
    FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status), "not a file: " + it->path().string());
    FUZZ_CHECK(vexra_fuzz::isWithin(it->path(), base / "datos"), it->path().string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path image = vexra_fuzz::scratch() / "disc.iso";
  vexra_fuzz::writeFile(image, data, size);
  const DiscInfo disc = inspectDisc(image);
  if (disc.status != DiscCheckStatus::ok) return 0;

  // "valido": the boot reads the image and finds its boot file.
  velk::iop::IsoImage mounted;
  FUZZ_CHECK(mounted.open(image, 0), "a valid disc mounts");
  const velk::DiscBootResolution boot = velk::resolveDiscBoot(mounted);
  FUZZ_CHECK(boot.failure == velk::DiscBootResolution::Failure::none, disc.bootFile);
  if (disc.totalBytes > kMaxCopiedBytes) return 0;

  const fs::path base = vexra_fuzz::scratch() / "base";
  std::error_code ignored;
  fs::remove_all(base, ignored);
  const DiscCopyResult copy = copyDiscToData(disc, base, nullptr, {plenty});
  if (copy.code == DiscCopyCode::copied) {
    // "listo": the next start boots the copy, from the file the image boots.
    FUZZ_CHECK(dataFolderCopyState(base / "datos") == DataFolderState::usableCopy, copy.dataFolder.string());
    FUZZ_CHECK(readManifestFingerprint(base / "datos") == disc.fingerprint, disc.fingerprint);
    const auto check = velk::checkDataFolder(base);
    FUZZ_CHECK(check.has_value(), "the copy has its boot file at the root");
    std::vector<uint8_t> elf;
    FUZZ_CHECK(velk::readWholeFile(check->elfPath, elf) && elf == boot.elf, check->elfPath.string());
    checkOnlyDatos(base);
    // And the next import copies nothing again.
    FUZZ_CHECK(copyDiscToData(disc, base, nullptr, {plenty}).code == DiscCopyCode::alreadyPresent, "copied again");
  } else {
    FUZZ_CHECK(!fs::exists(base / "datos.extrayendo"), "a failed copy leaves no staging folder");
    FUZZ_CHECK(!copy.message.empty() || copy.code == DiscCopyCode::cancelled, "a failure says why");
  }
  fs::remove_all(base, ignored);
  return 0;
}
