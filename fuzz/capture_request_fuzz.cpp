// A capture request file (VELK_CAPTURA_PETICION) of any text, served as the
// running program serves it: whatever the text names, the picture lands as a
// plain file directly in the captures folder, or nowhere, and the request
// file is gone afterwards.
#include "fuzz_support.h"
#include "path_layout.h"
#include "present/present.h"

namespace fs = std::filesystem;

namespace {

// The captures folder sits one level inside a box of its own, so a name
// that climbs out of it would land in the box and be seen.
const fs::path& box() {
  static const fs::path folder = vexra_fuzz::scratch() / "caja";
  return folder;
}
const fs::path& requestFile() {
  static const fs::path file = vexra_fuzz::scratch() / "peticion";
  return file;
}

void useServices() {
  static const bool done = [] {
    velk::setCapturesFolder(box() / "capturas");
    velk::BootServices services;
    services.capturesFolder = &velk::capturesFolder;
    services.uniqueFileName = &velk::uniqueFileName;
    services.captureFile = &velk::captureFilePath;
    services.captureRequestPath = requestFile().string();
    velk::setBootServices(std::move(services));
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  useServices();
  std::error_code ignored;
  fs::remove_all(box(), ignored);
  fs::create_directories(box() / "capturas");
  vexra_fuzz::writeFile(requestFile(), data, size);

  // A 2x2 guest picture, served on the first poll.
  static const std::vector<uint8_t> picture(2 * 2 * 4, 0x80);
  velk::resetCaptureState();
  velk::pollCaptureRequest(picture, 2, 2, 2, nullptr);

  FUZZ_CHECK(!fs::exists(requestFile()), "the request is removed once served");
  for (const fs::directory_entry& entry : fs::directory_iterator(box()))
    FUZZ_CHECK(entry.path().filename() == "capturas", "written beside the captures folder: " + entry.path().string());
  for (const fs::directory_entry& entry : fs::directory_iterator(box() / "capturas"))
    FUZZ_CHECK(entry.is_regular_file(), "not a plain file: " + entry.path().string());
  return 0;
}
