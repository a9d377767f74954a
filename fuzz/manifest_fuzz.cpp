// The import manifest: read from any bytes (the data folder's completeness
// test never follows a name out of the folder), and written from any list
// of names that the copy accepts, which then reads back byte for byte.
#include "disc_import.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;
using namespace velk::disc;

namespace {

const fs::path& dataFolder() {
  static const fs::path folder = [] {
    const fs::path path = vexra_fuzz::scratch() / "datos";
    fs::create_directories(path);
    const std::string cnf = "BOOT2 = cdrom0:\\SLES_913.57;1\r\n";
    vexra_fuzz::writeFile(path / "SYSTEM.CNF", reinterpret_cast<const uint8_t*>(cnf.data()), cnf.size());
    vexra_fuzz::writeFile(path / "SLES_913.57", reinterpret_cast<const uint8_t*>("elf"), 3);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As a manifest on disk.
  vexra_fuzz::writeFile(dataFolder() / kManifestName, data, size);
  if (const auto manifest = readDiscManifest(dataFolder()))
    for (const DiscFile& file : manifest->files) FUZZ_CHECK(isSafeDiscName(file.name), file.name);
  (void)dataFolderCopyState(dataFolder());

  // As a list of names (separated by NUL bytes) written into a manifest.
  DiscInfo info;
  info.kind = DiscSourceKind::image;
  info.bootFile = "SLES_913.57";
  info.fingerprint = "0123456789abcdef";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\0', start), text.size());
    const std::string name(text.substr(start, end - start));
    if (isSafeDiscName(name)) info.files.push_back({name, 0, uint64_t(end - start) * 977});
    start = end + 1;
  }
  FUZZ_CHECK(writeDiscManifest(dataFolder(), info), "the manifest is written");
  const auto back = readDiscManifest(dataFolder());
  FUZZ_CHECK(back.has_value(), "the manifest reads back");
  FUZZ_CHECK(back->refusedNames == 0 && back->files.size() == info.files.size(), std::to_string(back->files.size()));
  for (size_t i = 0; i < info.files.size(); ++i) {
    FUZZ_CHECK(back->files[i].name == info.files[i].name, encodeManifestName(info.files[i].name));
    FUZZ_CHECK(back->files[i].size == info.files[i].size, info.files[i].name);
  }
  FUZZ_CHECK(back->fingerprint == info.fingerprint, back->fingerprint);
  return 0;
}
