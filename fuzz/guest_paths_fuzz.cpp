// The paths a guest hands the runtime ("host0:", "cdrom0:\DATA\X.BIN;1",
// "mc0:", "rom0:", bare names, drive letters) and the SYSTEM.CNF lines that
// name the boot file: every host file a path resolves to lies below the
// folder of its device, and every disc name is a relative name without ".".
#include "fuzz_support.h"
#include "kernel/ee_kernel.h"
#include "storage/disc_names.h"
#include "storage/open_file_table.h"

namespace fs = std::filesystem;

namespace {

const velk::storage::FileRoots& roots() {
  static const velk::storage::FileRoots value = [] {
    velk::storage::FileRoots made{vexra_fuzz::scratch() / "host", vexra_fuzz::scratch() / "cd",
                                  vexra_fuzz::scratch() / "mc0"};
    setGuestHostFolders({made.hostRoot.string(), made.hostRoot.string(), made.cdRoot.string(),
                         made.memoryCardRoot.string()});
    return made;
  }();
  return value;
}

bool belowARoot(const fs::path& path) {
  const auto& r = roots();
  return vexra_fuzz::isWithin(path, r.hostRoot) || vexra_fuzz::isWithin(path, r.cdRoot) ||
         vexra_fuzz::isWithin(path, r.memoryCardRoot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The file table's resolution (fio, stdio, the IOP's file service).
  fs::path host;
  if (OpenFileTable::translatePath(text, roots(), host)) FUZZ_CHECK(belowARoot(host), host.string());
  (void)velk::storage::parsePs2Path(text);

  // The kernel's (ELF loading by path).
  const std::string resolved = resolveGuestHostPath(text);
  if (!resolved.empty()) FUZZ_CHECK(belowARoot(resolved), resolved);

  // Disc names.
  if (const auto name = velk::splitDevicePath(text)) {
    FUZZ_CHECK(name->empty() || (name->front() != '/' && name->back() != '/'), *name);
    size_t start = 0;
    while (start < name->size()) {
      const size_t end = std::min(name->find('/', start), name->size());
      const std::string_view part = std::string_view(*name).substr(start, end - start);
      FUZZ_CHECK(!part.empty() && part != "." && part != "..", *name);
      start = end + 1;
    }
  }
  (void)velk::deviceBaseName(text);
  (void)velk::stripIsoVersion(text);
  (void)velk::gameIdFromBootName(text);

  // SYSTEM.CNF: the BOOT2 value is trimmed and not empty.
  if (const auto boot2 = velk::parseSystemCnfLine(text)) {
    FUZZ_CHECK(!boot2->empty(), "BOOT2");
    FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(boot2->front())) &&
                   !std::isspace(static_cast<unsigned char>(boot2->back())),
               *boot2);
  }
  return 0;
}
