// The runtime's ELF loader on any bytes: it loads or refuses with its
// message, never touches memory outside guest RAM and the scratchpad, and a
// loaded image says where the entry point is.
#include "core/ps2_runtime.h"
#include "fuzz_support.h"

#include <span>

namespace {

PS2Runtime& runtime() {
  static PS2Runtime* instance = [] {
    auto* created = new PS2Runtime;  // kept for the whole run, like the program's
    if (!created->memory.initialize()) std::abort();
    return created;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PS2Runtime& machine = runtime();
  machine.loadedImages.clear();
  const bool loaded = machine.loadElfImage(std::span<const uint8_t>(data, size), "fuzz.elf");
  if (loaded) {
    FUZZ_CHECK(!machine.getLoadedImages().empty(), "a loaded ELF is recorded");
    uint32_t entry = 0;
    for (int i = 0; i < 4; ++i) entry |= uint32_t(data[24 + i]) << (8 * i);
    FUZZ_CHECK(machine.mainContext.pc == entry, "the entry point is the header's");
  }
  return 0;
}
