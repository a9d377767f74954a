// PS2Memory life: construction, (re)initialisation and teardown of the guest
// buffers and of the register state.

#include "ps2_memory.h"

#include "gif_packet_queue.h"
#include "neighbour_services.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>

uint8_t* scratchpadBase = nullptr;

namespace {

// Code-generation numbers: each PS2Memory takes its own from this counter, so
// no two objects (and no reinitialised one) ever share a value.
std::atomic<uint64_t> g_codeGenerationCounter{0};

uint8_t* allocateZeroed(size_t size) {
  auto* buffer = new uint8_t[size];
  std::memset(buffer, 0, size);
  return buffer;
}

}  // namespace

PS2Memory::PS2Memory() : vifStreams(makeVifStreams()) {
  vu0CodeGeneration.store((g_codeGenerationCounter.fetch_add(1) + 1) << 32);
  vu1CodeGeneration.store((g_codeGenerationCounter.fetch_add(1) + 1) << 32);
  for (auto& slot : gsPrivileged.slots) slot.store(0);
  scratchpadBase = nullptr;
}

PS2Memory::~PS2Memory() { freeBuffers(); }

void PS2Memory::freeBuffers() {
  if (scratchpadBase == scratchpad) scratchpadBase = nullptr;
  delete[] rdram;
  delete[] scratchpad;
  delete[] vram;
  delete[] vu0Micro;
  delete[] vu0Data;
  delete[] vu1Micro;
  delete[] vu1Data;
  rdram = scratchpad = vram = nullptr;
  vu0Micro = vu1Micro = nullptr;
  vu0Data = vu1Data = nullptr;
}

void PS2Memory::resetRegisterState() {
  ioRegisters.clear();
  for (auto& slot : gsPrivileged.slots) slot.store(0);
  gsPrivileged.slots[kGsSlotCsr].exchange(0);
  gsPrivileged.slots[kGsSlotDispfb1].store(0x1400);
  gsPrivileged.slots[kGsSlotDispfb2].store(0x1400);
  gsPrivileged.slots[kGsSlotDisplay1].store(0x001B'F27F'0000'0000ull);
  gsPrivileged.slots[kGsSlotDisplay2].store(0x001B'F27F'0000'0000ull);
}

bool PS2Memory::initialize(size_t rdramSize) {
  freeBuffers();
  scratchpadBase = nullptr;
  {
    std::lock_guard<std::mutex> lock(pendingInterruptMutex);
    pendingInterrupts.clear();
  }
  codeRegions.clear();
  path3Masked = false;
  heldPath3Packets.clear();
  vif1DirectOwedQuadwords = 0;
  vif1DirectHl = false;
  resetVifStream(*vifStreams, 0);
  resetVifStream(*vifStreams, 1);
  vif1StallReset();  // a stall of an earlier run holds nothing of this one
  resetEETimers();
  resetDmaQueues();

  try {
    // Every bound of the address map assumes the full 64 MB; a smaller request
    // still gets the whole buffer so that no access can run past it, and the
    // guard tail keeps a record read at the top of RAM inside it too.
    rdram = allocateZeroed((rdramSize < kRdramSize ? kRdramSize : rdramSize) + kRdramGuardTail);
    scratchpad = allocateZeroed(kScratchpadSize);
    scratchpadBase = scratchpad;
    tlb.assign(kTlbEntryCount, TlbEntry{});
    resetRegisterState();
    vram = allocateZeroed(kGsVramSize);
    vu0Micro = allocateZeroed(kVu0MicroSize);
    vu0Data = allocateZeroed(kVu0DataSize);
    vu1Micro = allocateZeroed(kVu1MicroSize);
    vu1Data = allocateZeroed(kVu1DataSize);
    vuMicroForWrite(0);  // new, zeroed micro memories are new code
    vuMicroForWrite(1);
    vifRegisters[0] = VifRegisterBlock{};
    vifRegisters[1] = VifRegisterBlock{};
  } catch (const std::exception& error) {
    std::cerr << "Error initializing PS2 memory: " << error.what() << '\n';
    freeBuffers();
    scratchpadBase = nullptr;
    return false;
  }
  return true;
}
