// Further executables the game loads into guest memory (the kernel's ELF
// part loader) on any bytes: they load or are refused with a reason, never
// touch memory outside guest RAM and the scratchpad, and a loaded part's
// entry point is its header's. The first byte picks the section name the
// guest asks for; the rest is the file.
#include "core/ps2_memory.h"
#include "fuzz_support.h"
#include "kernel/ee_kernel.h"

#include <vector>

namespace {

PS2Memory& memory() {
  static PS2Memory* instance = [] {
    auto* created = new PS2Memory;  // one guest memory for the whole run
    if (!created->initialize()) std::abort();
    return created;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kSections[] = {"all", "", "ALL", ".text"};
  const std::string section = kSections[data[0] % 4];
  const std::vector<uint8_t> file(data + 1, data + size);
  SifExecData result;
  std::string reason;
  if (loadElfSegments(file, memory(), section, result, reason)) {
    uint32_t entry = 0;
    for (int i = 0; i < 4; ++i) entry |= uint32_t(file[24 + i]) << (8 * i);
    FUZZ_CHECK(result.entry == entry, "the entry point is the header's");
  } else {
    FUZZ_CHECK(!reason.empty(), "a refused part says why");
  }
  return 0;
}
