// Loading IRX images into the machine and unloading modules.
//
// A load that cannot complete fails as a whole, so that the catalog can stand
// in with its high-level module: an image with relocations the loader cannot
// apply is not started (a half-relocated module would run into wrong
// addresses), the module arena's cursor goes back to where it was, and an
// entry point that does not return within its budget fails the load, its
// threads, servers and exports released as an unload releases them.
#include "iop_machine.h"

#include "storage/storage_paths.h"

#include <algorithm>
#include <cstdio>

namespace velk::iop::detail {
namespace {

std::string shortName(std::string_view path) {
  const size_t cut = path.find_last_of("/\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

IopModuleLoadResult IopEmulator::Impl::loadIrxImage(std::string_view name, const std::vector<uint8_t>& image,
                                                   const uint8_t* arguments, int32_t length) {
  IopModuleLoadResult result;
  stubCache.clear();
  const IrxPlacement placed = loadIrxElfImage(image, bus, moduleArenaCursor);
  switch (placed.outcome) {
    case IrxOutcome::HeaderRejected: host.log(IopLogLevel::Error, "[IOP] rejected invalid/non-MIPS IRX ELF"); return result;
    case IrxOutcome::ArenaExhausted: host.log(IopLogLevel::Error, "[IOP] module arena exhausted"); return result;
    case IrxOutcome::Failed: return result;
    case IrxOutcome::Placed: break;
  }
  if (!placed.relocationsComplete) {
    host.log(IopLogLevel::Warning, "[IOP] one or more IRX relocations were unsupported; module '" +
                                       velk::storage::sanitizeForLog(name) + "' not started");
    return result;
  }
  moduleArenaCursor = placed.newArenaCursor;
  const int32_t id = static_cast<int32_t>(nextModuleId++);

  uint32_t copy = 0;
  if (arguments && length > 0) {
    copy = bus.allocate(static_cast<uint32_t>(length) + 1, 16);
    if (copy) {
      bus.copyIn(copy, arguments, static_cast<uint64_t>(length));
      bus.write8(copy + static_cast<uint32_t>(length), 0);
      if (bus.hasDmaCompletion()) recordDmaCompletion();
    }
  }
  bool returned = false;
  const int32_t start = static_cast<int32_t>(callGuestFunction(placed.entry, static_cast<uint32_t>(length), copy, 0, 0,
                                                               placed.gp, moduleEntryBudget, &returned));
  if (copy) bus.free(copy);
  if (!returned) {
    const std::string shown = velk::storage::sanitizeForLog(name.substr(0, 96));
    char text[160];
    std::snprintf(text, sizeof text, "[IOP] IRX '%s' entry=0x%x did not return; the load fails", shown.c_str(),
                  placed.entry);
    host.log(IopLogLevel::Warning, text);
    threads.killThreadsInRange(placed.base, placed.size);
    sif.releaseRange(placed.base, placed.size);
    exports.releaseRange(placed.base, placed.size);
    stubCache.clear();
    threads.reapDeadThreads();
    // Its code may still be referred to (handlers, alarms): the arena keeps it.
    return result;
  }
  result.moduleId = id;
  result.startResult = start;
  modules[id] = IrxModuleRecord{id,         std::string(name), shortName(name), placed.base, placed.size,
                                placed.entry, placed.gp,       (static_cast<uint32_t>(start) & ~2u) == 0};
  char text[128];
  std::snprintf(text, sizeof text, "[IOP] loaded IRX id=%d entry=0x%x base=0x%x start=%d", id, placed.entry,
                placed.base, start);
  host.log(IopLogLevel::Info, text);
  return result;
}

IopModuleLoadResult IopEmulator::Impl::loadIrxFile(std::string_view path, const uint8_t* arguments, int32_t length) {
  std::vector<uint8_t> image;
  if (!readHostFile(host, path, image)) {
    host.log(IopLogLevel::Warning, "[IOP] failed to open IRX '" + velk::storage::sanitizeForLog(path) + "'");
    return {};
  }
  return loadIrxImage(path, image, arguments, length);
}

IopModuleLoadResult IopEmulator::Impl::loadIrxBuffer(uint32_t eeAddress, const uint8_t* arguments, int32_t length) {
  std::vector<uint8_t> image;
  if (!readEeElfImage(host, eeAddress, image)) return {};
  char name[32];
  std::snprintf(name, sizeof name, "buffer@0x%x", eeAddress);
  return loadIrxImage(name, image, arguments, length);
}

bool IopEmulator::Impl::unloadModule(int32_t id, int32_t* stopResult) {
  const auto found = modules.find(id);
  if (found == modules.end()) return false;
  const IrxModuleRecord& record = found->second;
  threads.killThreadsInRange(record.base, record.size);
  sif.releaseRange(record.base, record.size);
  exports.releaseRange(record.base, record.size);
  stubCache.clear();
  modules.erase(found);
  threads.reapDeadThreads();
  if (stopResult) *stopResult = 0;
  return true;
}

}  // namespace velk::iop::detail
