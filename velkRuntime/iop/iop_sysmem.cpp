// The sysmem library (IOP memory blocks and Kprintf) and heaplib, both over
// the bus's one block allocator.
#include "iop.h"
#include "iop_bus.h"
#include "iop_kernel_libraries.h"

#include "storage/storage_paths.h"

#include <atomic>
#include <string>

namespace velk::iop {
namespace {

constexpr uint32_t kAllocFixedAddress = 2;  // AllocSysMemory type: at the given address
constexpr uint32_t kReportedFailures = 20;
// Failed AllocSysMemory calls of the whole process; the first 20 are logged.
std::atomic<uint32_t> allocFailureLogs{0};

}  // namespace

bool IopSysmem::dispatch(uint16_t index, IopCpuContext& c) {
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1], a2 = c.gpr[kIopA2];
  uint32_t& v0 = c.gpr[kIopV0];
  switch (index) {
    case 4: {
      // Sizes round up to 256: 1 gives 256 and 257 gives 512. The sum is made in 64 bits because
      // 0xFFFFFFFF + 255 would wrap and turn a huge request into a tiny one; such a size becomes
      // 0xFFFFFF00, the largest multiple that fits.
      const uint64_t rounded = (uint64_t(a1) + 255) / 256 * 256;
      const uint32_t size = rounded > 0xFFFF'FFFFull ? 0xFFFF'FF00u : static_cast<uint32_t>(rounded);
      v0 = a0 == kAllocFixedAddress ? bus.allocate(size, 256, a2) : bus.allocate(size, 256);
      // The counter moves only when an allocation fails, since the first test cuts the second
      // short. Relaxed order is enough: no other data depends on the count.
      if (v0 == 0 && allocFailureLogs.fetch_add(1, std::memory_order_relaxed) < kReportedFailures) {
        host.log(IopLogLevel::Warning, "[IOP] AllocSysMemory failed: type=" + std::to_string(a0) +
                                           " size=" + std::to_string(a1) + " largestFree=" +
                                           std::to_string(bus.largestFree()) + " totalFree=" +
                                           std::to_string(bus.totalFree()));
      }
      return true;
    }
    case 5: v0 = bus.free(a0) ? 0 : static_cast<uint32_t>(-1); return true;
    case 6: v0 = kIopRamBytes; return true;
    case 7: v0 = bus.largestFree(); return true;
    case 8: v0 = bus.totalFree(); return true;
    case 9: {
      const auto block = bus.findBlock(a0);
      v0 = block ? block->start : 0;
      return true;
    }
    case 10: {
      const auto block = bus.findBlock(a0);
      v0 = block ? block->size : static_cast<uint32_t>(-1);
      return true;
    }
    case 14: {  // Kprintf(format, ...)
      // The variable arguments start at argument 1, right after the format.
      std::string text = formatIopText(bus, a0, {&c, 1, 0});
      // The guest gets the full length, so it is taken before the text is shortened for the log.
      v0 = static_cast<uint32_t>(text.size());
      if (text.size() > 512) text.resize(512);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      host.log(IopLogLevel::Info, "[IOP Kprintf] " + velk::storage::sanitizeForLog(text));
      return true;
    }
    case 15: v0 = 0; return true;
    default: return false;
  }
}

// The heap handle carries no state: allocations come from the bus whatever handle a0 holds.
// Deleting a heap therefore releases just the handle's own 16 bytes, and blocks allocated through
// it are freed one at a time with index 7.
bool dispatchHeaplib(IopBus& bus, uint16_t index, IopCpuContext& c) {
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1];
  uint32_t& v0 = c.gpr[kIopV0];
  switch (index) {
    case 4: v0 = bus.allocate(16, 16); return true;  // CreateHeap: the handle is a block of its own
    case 5:
      if (a0) bus.free(a0);
      v0 = 0;
      return true;
    case 6: v0 = bus.allocate(a1, 16); return true;
    // a0 is the heap handle here and a1 the block, while index 15 takes the block in a0.
    case 7: v0 = bus.free(a1) ? 0 : 0xFFFF'FFFFu; return true;
    case 8: v0 = bus.largestFree(); return true;
    case 11: v0 = 0; return true;
    case 15: {
      const auto block = bus.findBlock(a0);
      v0 = block ? block->size : 0xFFFF'FFFFu;
      return true;
    }
    default: return false;
  }
}

}  // namespace velk::iop
