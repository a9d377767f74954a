// The native GIF shortcuts and PS2Runtime::kickGifChainDma, the one-call GIF
// chain start of the DMA library replacement.

#include "gif_native.h"

#include "dma.h"
#include "gif_packet_queue.h"
#include "ps2_runtime.h"

#include <cstring>
#include <stdexcept>

namespace {

// kickGifChainDma stores the DMA registers, offers the chain to the image-upload matcher, then to
// the packed-packet matcher, and starts the ordinary DMA only when both decline. The matchers read
// guest memory through readQuad and chainBytes, which turn a bad address into a plain mismatch,
// and write no register before the GS service has been called. completeShortcut then leaves the
// channel registers and interrupt as for a finished transfer, and kickGifChainDma delivers pending
// interrupts on either route.
constexpr uint32_t kGifBase = 0x1000'A000;

// Guest bytes [address, address + length) wholly inside RAM or the scratchpad
// (the chain walk's rule: a scratchpad window, else RAM at the translation).
const uint8_t* chainBytes(PS2Memory& memory, uint32_t address, uint32_t length) {
  uint32_t offset;
  try {
    offset = memory.translateAddress(address);
  } catch (const std::runtime_error&) {
    return nullptr;
  }
  const bool inScratchpad = PS2Memory::isScratchpadAddress(address);
  const uint8_t* base = inScratchpad ? memory.getScratchpad() : memory.getRDRAM();
  const uint32_t size = inScratchpad ? kScratchpadSize : kRdramSize;
  // Testing offset first keeps size - offset from wrapping, and the subtraction avoids overflow in
  // offset + length. With offset = size - 16, a length of 32 exceeds the 16 bytes left and gives
  // null.
  if (!base || offset >= size || length > size - offset) return nullptr;
  return base + offset;
}

bool readQuad(PS2Memory& memory, uint32_t address, uint64_t& low, uint64_t& high) {
  const uint8_t* bytes = chainBytes(memory, address, 16);
  if (!bytes) return false;
  std::memcpy(&low, bytes, 8);
  std::memcpy(&high, bytes + 8, 8);
  return true;
}

// Fields of the low half of a DMA tag: 0x10000005 gives QWC 5, id 1 (cnt) and no IRQ.
uint32_t tagQwc(uint64_t tag) { return tag & 0xFFFF; }
uint32_t tagId(uint64_t tag) { return (tag >> 28) & 7; }
bool tagIrq(uint64_t tag) { return (tag >> 31) & 1; }
uint32_t tagAddress(uint64_t tag) { return static_cast<uint32_t>(tag >> 32) & 0x7FFF'FFFF; }

// Conditions shared by both shortcuts.
bool shortcutAllowed(PS2Memory& memory, uint32_t chcr) {
  if (!memory.getRDRAM() || !memory.getVRAM() || memory.isPath3Masked()) return false;
  // Queued packets came first; handing this one straight to the GS would overtake them.
  if (GifPacketQueue* queue = memory.gifPacketQueue(); queue && !queue->empty()) return false;
  if (!(chcr & kChcrStr) || ((chcr >> 2) & 3) != 1 || (chcr & 0xB0)) return false;  // STR, chain, no ASP/TIE
  // D_CTRL never written counts as enabled.
  if (memory.hasIoRegister(kDmaCtrlAddress) && !(memory.ioRegisterValue(kDmaCtrlAddress) & 1)) return false;
  return true;
}

// The bookkeeping of a chain the GS took: the channel completes.
void completeShortcut(PS2Memory& memory, uint32_t nextTadr, uint32_t chcr, uint64_t lastTag) {
  memory.writeIoRegister(kGifBase + kDmaTadr, nextTadr);
  memory.writeIoRegister(kGifBase + kDmaAsr0, 0);
  memory.writeIoRegister(kGifBase + kDmaAsr1, 0);
  // Bit 8 (STR) is cleared and the upper half takes bits 16 to 31 of the last tag: chcr 0x105 with
  // tag 0x70000005 becomes 0x70000005.
  memory.writeIoRegister(kGifBase + kDmaChcr, (chcr & 0xFEFF) | (static_cast<uint32_t>(lastTag >> 16) & 0xFFFF) << 16);
  memory.writeIoRegister(kGifBase + kDmaQwc, 0);
  memory.setDmaInterruptStatus(2);
  memory.queueInterrupt(2);
}

}  // namespace

bool tryNativeGifImageUpload(PS2Memory& memory, uint32_t tadr, uint32_t chcr) {
  if (!memory.gifNative.uploadImage || !shortcutAllowed(memory, chcr)) return false;
  uint64_t low, high;
  // The five quadwords follow their tag: GIFtag at +0x10, registers at +0x20 to +0x50, so the next
  // DMA tag is at 0x10 + 5 * 0x10 = +0x60.
  if (!readQuad(memory, tadr, low, high) || tagId(low) != 1 || tagQwc(low) != 5 || tagIrq(low)) return false;
  // GIFtag: NLOOP 4, FLG 0 (PACKED), NREG 1, first descriptor A+D.
  if (!readQuad(memory, tadr + 0x10, low, high)) return false;
  if ((low & 0x7FFF) != 4 || ((low >> 58) & 3) != 0 || (low >> 60) != 1 || (high & 0xF) != 0xE) return false;
  uint64_t registers[4];
  for (uint32_t i = 0; i < 4; ++i) {
    if (!readQuad(memory, tadr + 0x20 + 0x10 * i, low, high) || (high & 0xFF) != 0x50 + i) return false;
    registers[i] = low;
  }
  const uint64_t trxreg = registers[2], trxdir = registers[3];
  if ((trxdir & 3) != 0 || (trxreg & 0xFFF) == 0 || ((trxreg >> 32) & 0xFFF) == 0) return false;

  if (!readQuad(memory, tadr + 0x60, low, high) || tagId(low) != 1 || tagQwc(low) != 1 || tagIrq(low)) return false;
  if (!readQuad(memory, tadr + 0x70, low, high) || ((low >> 58) & 3) != 2) return false;
  const uint32_t quadwords = low & 0x7FFF;
  if (quadwords == 0) return false;

  uint64_t lastTag;
  if (!readQuad(memory, tadr + 0x80, lastTag, high) || tagQwc(lastTag) != quadwords || tagIrq(lastTag)) return false;
  uint32_t imageAddress, nextTadr;
  if (tagId(lastTag) == 7) {
    imageAddress = tadr + 0x90;
    // An end tag leaves TADR on itself, while a closing refe below moves it past the tag, to
    // +0xA0.
    nextTadr = tadr + 0x80;
  } else if (tagId(lastTag) == 3 || tagId(lastTag) == 4) {
    imageAddress = tagAddress(lastTag);
    uint64_t closing;
    if (!readQuad(memory, tadr + 0x90, closing, high) || tagQwc(closing) != 0 || tagIrq(closing)) return false;
    if (tagId(closing) == 0) {
      nextTadr = tadr + 0xA0;
    } else if (tagId(closing) == 7) {
      nextTadr = tadr + 0x90;
    } else {
      return false;
    }
    // CHCR receives the tag that closed the chain, not the ref that pointed at the image.
    lastTag = closing;
  } else {
    return false;
  }
  // NLOOP has 15 bits, so the size is at most 0x7FFF * 16 = 524,272 bytes and cannot overflow.
  const uint32_t size = quadwords * 16;
  const uint8_t* image = chainBytes(memory, imageAddress, size);
  if (!image) return false;

  memory.gifNative.uploadImage(registers[0], registers[1], registers[2], registers[3], image, size);
  completeShortcut(memory, nextTadr, chcr, lastTag);
  return true;
}

bool tryNativePackedGifPacket(PS2Memory& memory, uint32_t tadr, uint32_t chcr) {
  if (!memory.gifNative.processPackedPacket || !shortcutAllowed(memory, chcr)) return false;
  uint64_t tag, high;
  if (!readQuad(memory, tadr, tag, high) || tagId(tag) != 7 || tagQwc(tag) == 0 || tagIrq(tag)) return false;
  const uint32_t size = tagQwc(tag) * 16;
  const uint8_t* packet = chainBytes(memory, tadr + 16, size);
  if (!packet || !memory.gifNative.processPackedPacket(packet, size)) return false;
  completeShortcut(memory, tadr, chcr, tag);
  return true;
}

void PS2Runtime::kickGifChainDma(uint8_t* rdram, R5900Context* /*ctx*/, uint32_t dpcr, uint32_t dstat, uint32_t tadr,
                                 uint32_t chcr) {
  memory.writeIoRegister(kDmaPcrAddress, dpcr);
  memory.writeIoRegister(kDmaStatAddress, dstat);  // clears status bits, toggles mask bits
  memory.writeIoRegister(kGifBase + kDmaTadr, tadr);
  // TADR is already set for the ordinary route. CHCR is written here only after both shortcuts
  // decline, because a taken one has stored its finished value with STR clear.
  if (!tryNativeGifImageUpload(memory, tadr, chcr) && !tryNativePackedGifPacket(memory, tadr, chcr)) {
    memory.writeIoRegister(kGifBase + kDmaChcr, chcr);
    memory.processDmaQueues();
  }
  deliverPendingInterrupts(rdram);
}
