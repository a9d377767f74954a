// The routing of import stubs: a call a module makes through a stub goes to
// the host library of that name, or else to the function a guest module
// exported under it, or else is reported as unhandled. A host library always
// wins over a guest module exporting the same name: for the rows marked
// Missing below the export is never consulted, for the others only for the
// indices the host handler declines. Also the VEXRA_IOP_TRAZA trace.
#include "iop_machine.h"

#include "storage/storage_paths.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velk::iop {
namespace {

enum class Declined : uint8_t { ExportLookup, Missing };

struct RouteRow {
  const char* library;
  Declined declined;
};

// clang-format off
constexpr RouteRow kRoutes[] = {
    {"sysmem",    Declined::ExportLookup},  // 0
    {"cdvdman",   Declined::ExportLookup},  // 1  the virtual CD/DVD drive
    {"loadcore",  Declined::ExportLookup},  // 2
    {"thbase",    Declined::Missing},       // 3
    {"threadman", Declined::Missing},       // 4  thbase under its older name
    {"thsemap",   Declined::Missing},       // 5
    {"thevent",   Declined::Missing},       // 6
    {"sifcmd",    Declined::Missing},       // 7
    {"intrman",   Declined::ExportLookup},  // 8
    {"secrman",   Declined::ExportLookup},  // 9  indices 4 and 5 answered here
    {"modload",   Declined::ExportLookup},  // 10 index 13 answered here
    {"ioman",     Declined::ExportLookup},  // 11
    {"sifman",    Declined::Missing},       // 12
    {"vblank",    Declined::ExportLookup},  // 13
    {"timrman",   Declined::ExportLookup},  // 14
    {"dmacman",   Declined::ExportLookup},  // 15 every index answered here
    {"stdio",     Declined::ExportLookup},  // 16
    {"sysclib",   Declined::Missing},       // 17
    {"heaplib",   Declined::ExportLookup},  // 18
};
// clang-format on

constexpr uint64_t kCdCallbackDelay = 128;

// VEXRA_IOP_TRAZA: set at all turns the trace on; "libsd" traces only that
// library (up to 200,000 lines instead of 4,000).
struct TraceSwitch {
  bool on = false;
  bool libsdOnly = false;
};
const TraceSwitch& traceSwitch() {
  static const TraceSwitch value = [] {
    TraceSwitch s;
    const char* text = std::getenv("VEXRA_IOP_TRAZA");
    s.on = text != nullptr;
    s.libsdOnly = text && std::strcmp(text, "libsd") == 0;
    return s;
  }();
  return value;
}
std::atomic<uint32_t> traceLines{0};  // lines written, for the whole process

}  // namespace

int8_t hostLibraryRoute(std::string_view library) {
  for (size_t i = 0; i < sizeof kRoutes / sizeof kRoutes[0]; ++i)
    if (sameLibraryName(library, kRoutes[i].library)) return static_cast<int8_t>(i);
  return -1;
}

}  // namespace velk::iop

namespace velk::iop::detail {

ImportRoute IopEmulator::Impl::dispatchImport(const IopImportStub& stub, IopCpuContext& c) {
  const uint16_t index = stub.index;
  if (stub.route >= 0) {
    bool served = false;
    switch (stub.route) {
      case 0: served = sysmem.dispatch(index, c); break;
      case 1:
        served = dispatchCdvdmanImport(*cdvd, index, c.gpr);
        if (served) {
          const CdCallbackRecord callback = cdvd->takePendingCallback();
          if (callback.pending) {
            const uint64_t deadline = cycles + kCdCallbackDelay;
            pendingCallbacks.emplace(deadline, IopPendingCallback{callback.function, callback.gp, callback.reason});
            nextCallbackDeadline = std::min(nextCallbackDeadline, deadline);
          }
        }
        break;
      case 2: served = loadcore.dispatch(index, c); break;
      case 3:
      case 4: served = dispatchThbase(threads, index, c, cycles); break;
      case 5: served = dispatchThsemap(threads, index, c); break;
      case 6: served = dispatchThevent(threads, index, c); break;
      case 7: served = sif.dispatchSifcmd(index, c); break;
      case 8: served = intrman.dispatch(index, c, *this); break;
      case 9:
      case 10:
        if ((stub.route == 9 && (index == 4 || index == 5)) || (stub.route == 10 && index == 13)) {
          // The module's callbacks of these calls are kept, never run.
          moduleCallbacks[stub.route == 9 ? index - 4 : 2] = {c.gpr[kIopA0], c.gpr[kIopGp]};
          c.gpr[kIopV0] = 0;
          served = true;
        }
        break;
      case 11: served = ioman.dispatch(index, c, *this); break;
      case 12: served = sif.dispatchSifman(index, c); break;
      case 13: served = dispatchVblank(vblank, index, c, cycles); break;
      case 14: served = dispatchTimrman(rootCounters, index, c, cycles); break;
      case 15:
        c.gpr[kIopV0] = 0;
        served = true;
        break;
      case 16: served = stdio.dispatch(index, c); break;
      case 17: served = sysclib.dispatch(index, c); break;
      case 18: served = dispatchHeaplib(bus, index, c); break;
      default: break;
    }
    if (served) return ImportRoute::Host;
    if (kRoutes[stub.route].declined == Declined::Missing) return ImportRoute::Missing;
  }
  const uint32_t target = exports.lookupExport(stub.library, index, stub.version);
  if (target) {
    c.pc = target;
    c.branchDelayPending = false;
    return ImportRoute::Guest;
  }
  // The library name is the module's own bytes.
  char text[128];
  std::snprintf(text, sizeof text, "[IOP] unhandled import %s:%u version=0x%x pc=0x%x",
                velk::storage::sanitizeForLog(stub.library).c_str(), index, stub.version, c.pc);
  host.log(IopLogLevel::Warning, text);
  c.gpr[kIopV0] = 0;
  return ImportRoute::Missing;
}

ImportRoute IopEmulator::Impl::traceImport(const IopImportStub& stub, IopCpuContext& c) {
  const TraceSwitch& trace = traceSwitch();
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1], a2 = c.gpr[kIopA2], a3 = c.gpr[kIopA3];
  const uint32_t ra = c.gpr[kIopRa], pc = c.pc;
  const ImportRoute route = dispatchImport(stub, c);
  if (trace.on && (!trace.libsdOnly || sameLibraryName(stub.library, "libsd"))) {
    const uint32_t limit = trace.libsdOnly ? 200'000 : 4'000;
    if (traceLines.load(std::memory_order_relaxed) < limit) {
      traceLines.fetch_add(1, std::memory_order_relaxed);
      const char* how = route == ImportRoute::Host ? "hle" : route == ImportRoute::Guest ? "guest" : "FALTA";
      std::fprintf(stderr, "[iop:imp] %s:%u a0=%x a1=%x a2=%x a3=%x -> v0=%x (%s) ra=%x pc=%x\n",
                   velk::storage::sanitizeForLog(stub.library).c_str(), stub.index, a0, a1, a2, a3, c.gpr[kIopV0], how,
                   ra, pc);
    }
  }
  return route;
}

}  // namespace velk::iop::detail
