// The VIF1 interrupt stall. A code with the interrupt bit is carried out,
// then the stream stops in front of the next code: the rest of the block, and
// every VIF1 block that arrives meanwhile, is held until the guest writes
// VIF1_FBRST.STC; STAT.VIS reads set, INTC cause 5 is raised, and the VIF1
// DMA completion waits while held bytes remain (the DMA side asks
// vif1StallPending). Every interrupt-bit code also goes into a ring of the
// last 64, which the game layer prints when its own wait for VIF1 times out.

#include "vif_commands.h"
#include "vif_process_state.h"
#include "vu.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>

#include <algorithm>
#include <cstdio>

namespace {

Vif1StallBuffer& stallBuffer() { return vifProcessState().stall; }

void dropHeldBytes() {
  Vif1StallBuffer& stall = stallBuffer();
  stall.consumed = 0;
  stall.held.clear();
}

}  // namespace

uint64_t recordVif1Irq(uint32_t code, uint32_t mark) {
  Vif1IrqRing& ring = vifProcessState().irqRing;
  Vif1IrqRecord& record = ring.records[ring.total & 63];
  record.sequence = ring.total;
  record.code = code;
  record.mark = mark;
  return ++ring.total;
}

void printVif1IrqHistory() {
  const Vif1IrqRing& ring = vifProcessState().irqRing;
  std::fprintf(stderr, "[vif1:irqs] total=%llu\n", static_cast<unsigned long long>(ring.total));
  const uint64_t first = ring.total > 64 ? ring.total - 64 : 0;
  for (uint64_t n = first; n < ring.total; ++n) {
    const Vif1IrqRecord& record = ring.records[n & 63];
    std::fprintf(stderr, "[vif1:irqs]   n=%llu cmd=0x%x mark=0x%x\n", static_cast<unsigned long long>(record.sequence),
                 record.code, record.mark);
  }
}

void vif1StallKeep(PS2Memory& memory, const uint8_t* block, uint32_t length, uint32_t position) {
  Vif1StallBuffer& stall = stallBuffer();
  const uint32_t kept = std::min(position, length);
  std::vector<uint8_t>& held = stall.held;
  const auto start = reinterpret_cast<uintptr_t>(block);
  const auto heldStart = reinterpret_cast<uintptr_t>(held.data());
  if (!held.empty() && start >= heldStart && start + length <= heldStart + held.size()) {
    // A resumed stream stopping again: the rest is already held.
    stall.consumed = (start - heldStart) + kept;
  } else if (stall.source && stall.source->data() == block && stall.source->size() == length && held.empty() &&
             abExperimentMode.load(std::memory_order_relaxed) != 6) {
    // Take the transfer's bytes over instead of copying the rest of a chain.
    held.swap(*stall.source);
    stall.consumed = kept;
  } else {
    held.insert(held.end(), block + kept, block + length);
    stall.consumed = 0;
  }
  stall.stalled = true;
  memory.vifRegisterBlock(1).words[kVifStat] |= kVifStatVis;
  memory.queueInterrupt(kIntcVif1Entry);
}

bool isVif1Stalled() { return stallBuffer().stalled; }

bool vif1StallTake(const uint8_t*& data, uint32_t& size) {
  Vif1StallBuffer& stall = stallBuffer();
  if (!stall.stalled) return false;
  stall.stalled = false;
  const uint64_t consumed = std::min<uint64_t>(stall.consumed, stall.held.size());
  data = stall.held.data() + consumed;
  size = static_cast<uint32_t>(stall.held.size() - consumed);
  return true;
}

void vif1StallClear() {
  if (!stallBuffer().stalled) dropHeldBytes();
}

void vif1StallReset() {
  Vif1StallBuffer& stall = stallBuffer();
  stall.stalled = false;
  stall.dmaEndDeferred = false;
  dropHeldBytes();
}

bool vif1StallPending() {
  const Vif1StallBuffer& stall = stallBuffer();
  return stall.stalled && stall.consumed < stall.held.size();
}

void vif1StallSetDmaPending() { stallBuffer().dmaEndDeferred = true; }

bool vif1StallDmaDeferred() { return stallBuffer().dmaEndDeferred; }

bool vif1StallTakeDmaPending() {
  Vif1StallBuffer& stall = stallBuffer();
  const bool deferred = stall.dmaEndDeferred;
  stall.dmaEndDeferred = false;
  return deferred;
}

void vif1StallSetSource(std::vector<uint8_t>* source) { stallBuffer().source = source; }
