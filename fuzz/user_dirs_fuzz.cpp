// user-dirs.dirs, the file that names the user's Documents, Pictures,
// Downloads and Desktop folders: any text gives an absolute, lexically
// normal folder or none.
#include "fuzz_support.h"
#include "path_layout.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"DOCUMENTS", "PICTURES", "DOWNLOAD", "DESKTOP"}) {
    for (const char* home : {"/home/jugador", ""}) {
      std::istringstream in(text);
      const std::filesystem::path folder = velk::parseUserDirsEntry(in, name, home);
      if (folder.empty()) continue;
      FUZZ_CHECK(folder.is_absolute(), folder.string());
      FUZZ_CHECK(folder == folder.lexically_normal(), folder.string());
    }
  }
  return 0;
}
