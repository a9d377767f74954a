// IOP module images (from the disc or the mods folder) on any bytes: placed
// and relocated by the IRX loader on an IOP bus from any arena position, and
// loaded as a whole on the IOP machine from EE memory, its entry run within
// its budget; then the IOP runs on for a fixed number of its cycles, so that
// the threads, alarms and handlers a broken module left behind run too. The
// loader places or refuses, a placed image lies in IOP RAM and never moves
// the arena cursor backwards or past the arena's end, the machine keeps a
// record exactly of the modules it started, and its clock reaches the end of
// the run whatever the module's code does.
#include "fuzz_support.h"

#include "iop/fake_host.h"
#include "iop/iop_bus.h"
#include "iop/iop_machine.h"
#include "iop/irx_loader.h"

#include <string>
#include <vector>

namespace {

using namespace velk::iop;
using Machine = detail::IopEmulator::Impl;

// Module images sit at this EE address, as a game's loadModuleBuffer hands them.
constexpr uint32_t kImageAddress = FakeIopHost::kBase + 0x40;
// The IOP cycles run after the load (eight EE cycles each): a few time
// slices, short enough to keep the inputs fast.
constexpr uint64_t kIopCyclesAfterLoad = 50'000;

struct LoaderWorld {
  FakeIopHost host;
  Machine machine{host};
  IopBus bus;
};

LoaderWorld& world() {
  static LoaderWorld* instance = [] {
    auto* created = new LoaderWorld;  // kept for the whole run
    // A broken entry runs to its budget: a short one keeps the inputs fast.
    created->machine.moduleEntryBudget = 20'000;
    return created;
  }();
  return *instance;
}

void placeOnTheBus(LoaderWorld& w, const std::vector<uint8_t>& image, uint32_t cursor) {
  const IrxPlacement placed = loadIrxElfImage(image, w.bus, cursor);
  const std::string where = "cursor " + std::to_string(cursor) + " base " + std::to_string(placed.base) + " size " +
                            std::to_string(placed.size) + " new cursor " + std::to_string(placed.newArenaCursor);
  if (placed.outcome == IrxOutcome::HeaderRejected || placed.outcome == IrxOutcome::ArenaExhausted)
    FUZZ_CHECK(placed.newArenaCursor == cursor, "a refused image leaves the cursor\n" + where);
  if (placed.outcome != IrxOutcome::Placed) return;
  FUZZ_CHECK(placed.size % 256 == 0 && placed.size != 0, "the extent is whole 256-byte steps\n" + where);
  if (placed.newArenaCursor != cursor) {
    FUZZ_CHECK(placed.base % 256 == 0 && placed.base >= cursor, "arena images start at the raised cursor\n" + where);
    FUZZ_CHECK(uint64_t(placed.base) + placed.size == placed.newArenaCursor, "the cursor ends after the image\n" + where);
    FUZZ_CHECK(placed.newArenaCursor < kModuleArenaEnd, "the arena holds the image\n" + where);
  } else {
    FUZZ_CHECK(uint64_t(placed.base) + placed.size <= kIopRamBytes + 0xFF, "a linked image lies in RAM\n" + where);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoaderWorld& w = world();
  const std::vector<uint8_t> image(data, data + size);

  // The arena position comes from the image's first byte, so that both ends
  // of the arena are reached.
  const uint32_t cursor = size ? kModuleArenaBase + (uint32_t(data[0]) << 11) + (data[0] & 0x3F) : kModuleArenaBase;
  w.bus.reset();
  placeOnTheBus(w, image, cursor);

  // The whole load, from EE memory.
  w.machine.reset();
  w.host.logs.clear();
  w.host.ee.assign(0x40 + size + 0x40, 0);
  std::copy(image.begin(), image.end(), w.host.ee.begin() + 0x40);
  const uint8_t arguments[6] = {'f', 'u', 'z', 'z', 0, 'x'};
  const IopModuleLoadResult loaded = w.machine.loadIrxBuffer(kImageAddress, arguments, sizeof arguments);
  FUZZ_CHECK(loaded.handled, "every load is answered");
  FUZZ_CHECK(w.machine.moduleArenaCursor >= kModuleArenaBase && w.machine.moduleArenaCursor < kModuleArenaEnd,
             "the arena cursor stays in the arena: " + std::to_string(w.machine.moduleArenaCursor));
  if (loaded.moduleId > 0) {
    FUZZ_CHECK(w.machine.modules.size() == 1 && w.machine.modules.count(loaded.moduleId) == 1,
               "a started module is recorded");
  } else {
    FUZZ_CHECK(loaded.moduleId == -1 && loaded.startResult == -1 && w.machine.modules.empty(),
               "a failed load leaves no record");
  }

  // What the module left behind runs on the IOP's clock, to a fixed end.
  const uint64_t start = w.machine.cycles;
  w.machine.advanceByEeCycles(kIopCyclesAfterLoad * 8);
  FUZZ_CHECK(w.machine.cycles >= start + kIopCyclesAfterLoad,
             "the IOP clock reaches the run's end: " + std::to_string(w.machine.cycles - start));
  FUZZ_CHECK(w.machine.moduleArenaCursor >= kModuleArenaBase && w.machine.moduleArenaCursor < kModuleArenaEnd,
             "the arena cursor stays in the arena after the run: " + std::to_string(w.machine.moduleArenaCursor));
  return 0;
}
