// The code arena of generated VU code and the code map. The region is mapped
// once per unit and filled from its start; while code is copied in the pages
// are read-write, while it runs they are read-execute (never both), so every
// placement flips the protection of the pages it touches.

#include "vu_jit.h"
#include "vu_block_runner.h"
#include "vu_switches.h"

#include <cpuid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

size_t pageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

int sse41Override = -1;  // game thread only (tests)

// The map file, opened on the first placement after the switches name it
// (again when they name another one); its lines are written under one lock
// so two units' blocks never interleave.
struct JitMapFile {
  std::mutex lock;
  FILE* file = nullptr;
  bool opened = false;
  std::string path;  // the file last opened
};
JitMapFile& jitMapFile() {
  static JitMapFile map;
  return map;
}

}  // namespace

VuJitArena::~VuJitArena() {
  if (base) munmap(base, capacity);
}

void* VuJitArena::place(const uint8_t* code, size_t size) {
  if (broken) return nullptr;
  if (!base && !full) {
    void* region = mmap(nullptr, requestedCapacity, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region != MAP_FAILED) {
      base = static_cast<uint8_t*>(region);
      capacity = requestedCapacity;
    }
  }
  const size_t aligned = (size + 15) & ~size_t{15};
  if (!base || used + aligned > capacity) {
    if (!full)
      std::fprintf(stderr, "[vu1:jit] sin sitio para mas codigo (%zu bytes usados): el resto sin compilar\n", used);
    full = true;
    return nullptr;
  }
  uint8_t* at = base + used;
  const size_t page = pageSize();
  uint8_t* first = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(at) & ~(page - 1));
  uint8_t* last = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(at + aligned) + page - 1) & ~(page - 1));
  int (*const setProtection)(void*, size_t, int) = protect ? protect : mprotect;
  if (setProtection(first, static_cast<size_t>(last - first), PROT_READ | PROT_WRITE) != 0) {
    // A refused change may still have reached part of the range (POSIX
    // leaves that open), so code placed there earlier may no longer
    // execute, and every later block would be refused the same way: the
    // arena is given up at once instead of being asked again per block.
    std::fprintf(stderr, "[vu1:jit] no se pudo abrir el codigo para escribir (%s): los bloques siguen interpretados\n",
                 std::strerror(errno));
    broken = full = true;
    return nullptr;
  }
  std::memcpy(at, code, size);
  std::memset(at + size, 0xCC, aligned - size);
  if (setProtection(first, static_cast<size_t>(last - first), PROT_READ | PROT_EXEC) != 0) {
    // The pages stay writable and cannot execute: neither this block nor any
    // other placed on them may run, so the arena is given up.
    std::fprintf(stderr, "[vu1:jit] no se pudo volver a proteger el codigo (%s): los bloques siguen interpretados\n",
                 std::strerror(errno));
    std::memset(at, 0xCC, aligned);
    broken = full = true;
    return nullptr;
  }
  used += aligned;
  return at;
}

void writeVuJitMap(const void* code, size_t size, uint32_t microSize, const VuBlock& block,
                   const uint32_t* recordOffsets) {
  const VuSwitches& sw = vuSwitches();
  if (sw.jitMap.empty()) return;
  JitMapFile& map = jitMapFile();
  std::lock_guard<std::mutex> hold(map.lock);
  if (!map.opened || map.path != sw.jitMap) {
    if (map.file) std::fclose(map.file);
    map.opened = true;
    map.path = sw.jitMap;
    map.file = std::fopen(sw.jitMap.c_str(), "w");
  }
  if (!map.file) return;
  std::fprintf(map.file, "B %p %zu %u %u\n", code, size, microSize, block.startPc);
  for (size_t n = 0; n < block.records.size(); ++n)
    std::fprintf(map.file, "P %u %u %08x %08x\n", recordOffsets[n], block.records[n].pc, block.records[n].lower,
                 block.records[n].upper);
  if (sw.jitMapBytes) {
    std::fputs("X ", map.file);
    for (size_t n = 0; n < size; ++n) std::fprintf(map.file, "%02x", static_cast<const uint8_t*>(code)[n]);
    std::fputc('\n', map.file);
  }
  std::fflush(map.file);
}

bool vuHostHasSse41() {
  if (sse41Override >= 0) return sse41Override != 0;
  static const bool has = [] {
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 19));
  }();
  return has;
}

void setVuHostSse41Override(int value) { sse41Override = value; }

bool vuJitAvailable() {
#if defined(__x86_64__)
  return true;
#else
  return false;
#endif
}

bool isVuJitExperimentVariant(int32_t mode) {
  switch (mode) {
    case 30: case 31: case 32: case 34: case 35: case 40: case 43: case 44: case 70: case 71: case 73: case 74:
    case 76: case 77: case 78: case 81: return true;
    default: return false;
  }
}

VuJitOptions vuJitOptionsFor(unsigned variant) {
  const VuSwitches& sw = vuSwitches();
  VuJitOptions o;
  o.sse41 = vuHostHasSse41();
  o.lowerOps = sw.jitLower;
  o.fmac = sw.jitFmac;
  o.flags = sw.jitFlags;
  o.sticky = sw.jitSticky;
  o.chaining = sw.jitChaining;
  o.shadowCache = sw.jitShadow;
  o.loops = sw.jitLoops;
  if (variant == kVuJitFlagVariant) o.flagMode = sw.jitDead ? VuJitFlagMode::Dead : VuJitFlagMode::Eliminated;
  if (variant == kVuJitEliminateVariant) o.flagMode = VuJitFlagMode::Eliminated;
  // Experiment variants, each without one family of inline forms or
  // shortcuts (35 and 40: the FMAC guard is the handlers' own fast test,
  // product part included, with no exception for zero lanes).
  switch (variant) {
    case 30: o.fmacDirect = false; break;
    case 31: o.lowerOps = false; break;
    case 32: o.flags = false; break;
    case 34: o.clampKnowledge = o.shadowCache = false; break;
    case 35:
    case 40:
      o.guardZeroLanes = false;
      break;
    case 43:
    case 44: o.lowerMemoryOnly = true; break;
    case 70: o.plainFast = false; break;
    case 71: o.chaining = false; break;
    case 73:
    case 76: o.fmac = o.chaining = false; break;
    case 74: o.fmac = false; break;
    case 77: o.sticky = false; break;
    case 78: o.fmac = o.chaining = o.sticky = false; break;
    case 81: o.shadowCache = false; break;
    default: break;
  }
  return o;
}
