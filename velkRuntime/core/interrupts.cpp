// The pending-interrupt queue: hardware models ask for a guest interrupt here;
// the runtime turns the entries into INTC or DMAC handler invocations.

#include "ps2_memory.h"

#include <atomic>

constinit std::atomic<uint8_t> guestInterruptPending{0};

bool takeInterruptPendingFlag() { return guestInterruptPending.exchange(0) != 0; }

void PS2Memory::queueInterrupt(uint32_t entry) {
  std::lock_guard<std::mutex> lock(pendingInterruptMutex);
  pendingInterrupts.push_back(entry);
  guestInterruptPending.store(1, std::memory_order_release);
}

std::vector<uint32_t> PS2Memory::takePendingInterrupts() {
  std::lock_guard<std::mutex> lock(pendingInterruptMutex);
  std::vector<uint32_t> taken;
  taken.swap(pendingInterrupts);
  return taken;
}
