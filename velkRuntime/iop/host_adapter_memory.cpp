// PS2IopHostAdapter: EE memory as the IOP side sees it, EE address
// translation, IOP memory through the runtime, the SIF scratch rings, the
// guest heap and the sound player's view of libsd remote calls.
#include "host_adapter.h"

#include "core/ps2_runtime.h"
#include "stubs/ps2_stubs.h"

#include <cstring>
#include <string>

namespace {

// EE accesses by address pass through eePointer, which turns a guest range into a host pointer or
// null. Reads copy at once; writes and zero-fills do so too, except on the IOP thread, where they
// are checked and then queued for the owner. Scratch blocks are carved from guest heap and cleared
// by the same zero-fill path. IOP memory and heap calls are handed to the runtime and fail or do
// nothing without one.
constexpr uint32_t kScratchpadWindow = 0x7000'0000;
constexpr uint32_t kScratchpadAlias = 0xF000'0000;
constexpr uint32_t kScratchpadBytes = 0x4000;

struct RingShape {
  uint32_t blockBytes;
  uint32_t blocks;
};
// Indexed like m_scratchRings; both rings come to 65536 bytes.
constexpr RingShape kRingShapes[2] = {{64, 1024}, {128, 512}};

}  // namespace

// The RAM base of a call is always the runtime's own guest RAM (the guard
// records it so that the IOP side could tell), and the scratchpad is the one
// of the guest memory; the checked view of the library handlers serves both.
uint8_t* PS2IopHostAdapter::eePointer(uint32_t address, uint64_t length) {
  // With a runtime present, the IOP thread avoids m_currentEeRam, because guards change that field
  // under a call lock this thread does not take.
  uint8_t* ram = onIopThread() && m_runtime ? m_runtime->memory.getRDRAM() : eeRamBase();
  if (!ram) return nullptr;
  // Handled first because length - 1 below would wrap for 0.
  if (length == 0) return ps2_stubs::stubGuestPointer(ram, address);
  // The first test keeps the 64-bit sum from overflowing and the later cast lossless. From
  // 0xFFFF'FFF0 a length of 0x10 ends at 0xFFFF'FFFF and passes on, while 0x11 is refused.
  if (length > 0xFFFF'FFFFull || address + (length - 1) > 0xFFFF'FFFFull) return nullptr;
  return ps2_stubs::stubGuestSpan(ram, address, static_cast<uint32_t>(length)).data;
}

bool PS2IopHostAdapter::readEeMemory(uint32_t address, void* destination, uint64_t length) {
  uint8_t* source = eePointer(address, length);
  if (!source) return false;
  // A null destination turns the call into a pure range check.
  if (destination && length) std::memcpy(destination, source, length);
  return true;
}

bool PS2IopHostAdapter::writeEeMemory(uint32_t address, const void* source, uint64_t length) {
  if (!source && length) return false;
  uint8_t* destination = eePointer(address, length);
  if (!destination) return false;
  // The range is checked before queueing, so a bad address still returns false to the caller.
  // Until the owner applies the queue, readEeMemory returns the old bytes.
  if (onIopThread()) {
    queueDeferredOp(DeferredEeOpKind::Write, address, source, length);
    return true;
  }
  if (length) std::memcpy(destination, source, length);
  return true;
}

bool PS2IopHostAdapter::zeroEeMemory(uint32_t address, uint64_t length) {
  uint8_t* destination = eePointer(address, length);
  if (!destination) return false;
  if (onIopThread()) {
    queueDeferredOp(DeferredEeOpKind::Zero, address, nullptr, length);
    return true;
  }
  if (length) std::memset(destination, 0, length);
  return true;
}

bool PS2IopHostAdapter::translateEeAddress(uint32_t address, uint32_t& offset) {
  offset = 0;
  // The unsigned subtraction tests both bounds at once: 0x7000'3FFF gives 0x3FFF and is
  // scratchpad, while 0x6FFF'FFFF wraps to 0xFFFF'FFFF and is not. Scratchpad has no RAM offset,
  // hence false.
  if (address - kScratchpadWindow < kScratchpadBytes || address - kScratchpadAlias < kScratchpadBytes) return false;
  uint32_t a = 0;
  // The mirrors drop their top three bits: 0x2010'0000 and 0x8010'0000 both become 0x0010'0000.
  if (address < 0x2000'0000u)
    a = address;
  else if (address < 0x4000'0000u || (address >= 0x8000'0000u && address < 0xC000'0000u))
    a = address & 0x1FFF'FFFFu;
  offset = a & kRdramMask;  // EE RAM is 64 MB and wraps there
  return true;
}

bool PS2IopHostAdapter::readIopMemory(uint32_t address, void* destination, uint64_t length) {
  return m_runtime && m_runtime->readIopMemory(address, destination, length);
}

// Not queued here, unlike EE writes: the call goes straight to the runtime on either thread.
bool PS2IopHostAdapter::writeIopMemory(uint32_t address, const void* source, uint64_t length) {
  return m_runtime && m_runtime->writeIopMemory(address, source, length);
}

bool PS2IopHostAdapter::zeroIopMemory(uint32_t address, uint64_t length) {
  return m_runtime && m_runtime->zeroIopMemory(address, length);
}

bool PS2IopHostAdapter::translateIopAddress(uint32_t address, uint32_t& physical) {
  // Length 0 asks about the address alone; a valid 0xA000'1000 would give physical 0x1000.
  if (m_runtime && m_runtime->isIopRangeValid(address, 0)) {
    physical = address & 0x1FFF'FFFFu;
    return true;
  }
  physical = 0;
  return false;
}

uint32_t PS2IopHostAdapter::allocEeScratch(int32_t kind) {
  if (!eeRamBase() || !m_runtime) return 0;
  const int ringIndex = kind == 1 ? 0 : 1;
  ScratchRing& ring = m_scratchRings[ringIndex];
  const RingShape shape = kRingShapes[ringIndex];
  // A failed reservation leaves base at 0, so the next call tries again.
  if (ring.base == 0) {
    ring.base = m_runtime->guestMalloc(shape.blockBytes * shape.blocks, 64);
    if (ring.base == 0) {
      log(velk::iop::IopLogLevel::Warning, "[SIF] no guest heap left for a scratch ring of " +
                                               std::to_string(shape.blocks) + " blocks of " +
                                               std::to_string(shape.blockBytes) + " bytes");
      return 0;
    }
  }
  // The cursor counts on past the ring's end and the modulo picks the block: in the 64-byte ring n
  // = 1023 gives offset 65472, n = 1024 warns and gives offset 0. Both block counts are powers of
  // two, so even a 32-bit overflow of the cursor keeps the order.
  const uint32_t n = ring.cursor++;
  if (n >= shape.blocks && !ring.wrapReported) {
    ring.wrapReported = true;
    log(velk::iop::IopLogLevel::Warning, "[SIF] the scratch ring of " + std::to_string(shape.blockBytes) +
                                             "-byte blocks starts over: its first blocks are handed out again");
  }
  const uint32_t address = ring.base + shape.blockBytes * (n % shape.blocks);
  // On the IOP thread this clear is queued too, ahead of whatever that thread then writes to the
  // block.
  zeroEeMemory(address, shape.blockBytes);
  return address;
}

void PS2IopHostAdapter::resetScratchRings() {
  for (ScratchRing& ring : m_scratchRings) {
    // The base stays, so the heap reservation is reused; blocks handed out earlier will be given
    // out and cleared again.
    ring.cursor = 0;
    ring.wrapReported = false;
  }
}

uint32_t PS2IopHostAdapter::allocEeHeap(uint32_t size, uint32_t alignment) {
  return m_runtime ? m_runtime->guestMalloc(size, alignment) : 0;
}

void PS2IopHostAdapter::freeEeHeap(uint32_t address) {
  if (m_runtime) m_runtime->guestFree(address);
}

void PS2IopHostAdapter::onSoundRemoteCall(uint32_t sid, uint32_t rpcNumber, velk::iop::EeBufferRange send,
                                          velk::iop::EeBufferRange receive) {
  if (!m_runtime || !m_runtime->soundPlayer) return;
  // Address 0 or a range that leaves its region becomes a null pointer, while the size is passed
  // on unchanged.
  uint8_t* sendBytes = send.address ? eePointer(send.address, send.size) : nullptr;
  uint8_t* receiveBytes = receive.address ? eePointer(receive.address, receive.size) : nullptr;
  hostSoundRemoteCall(*m_runtime->soundPlayer, sid, rpcNumber, sendBytes, send.size, receiveBytes, receive.size);
}
