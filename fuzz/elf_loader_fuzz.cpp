// The runtime's ELF loader on any bytes: it loads or refuses with its
// message, never touches memory outside guest RAM and the scratchpad, and a
// loaded image says where the entry point is.
//
// One runtime serves the whole run (making one costs far more than a load).
// Each input leaves it as it found it: the image record, the code ranges and
// the runtime log the load added are dropped again, so that no input sees an
// earlier one's state and every input frees what it allocated; an input that
// allocates more than it frees makes libFuzzer look for a leak, a scan of the
// whole guest memory that would otherwise cost each input many times the load.
#include "core/ps2_runtime.h"
#include "core/runtime_log.h"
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

void forgetLoad(PS2Runtime& machine) {
  machine.loadedImages.clear();
  machine.memory.clearCodeRegions();
  resetRuntimeLog();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PS2Runtime& machine = runtime();
  const bool loaded = machine.loadElfImage(std::span<const uint8_t>(data, size), "fuzz.elf");
  if (loaded) {
    FUZZ_CHECK(machine.getLoadedImages().size() == 1, "a loaded ELF is recorded once");
    uint32_t entry = 0;
    for (int i = 0; i < 4; ++i) entry |= uint32_t(data[24 + i]) << (8 * i);
    FUZZ_CHECK(machine.mainContext.pc == entry, "the entry point is the header's");
  } else {
    FUZZ_CHECK(machine.getLoadedImages().empty(), "a refused ELF is not recorded");
  }
  forgetLoad(machine);
  return 0;
}
