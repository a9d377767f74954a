// The channels that complete inside their start: SPR_FROM and SPR_TO (copies
// between RAM and the 16 KB scratchpad, the scratchpad address wrapping), and
// IPU_TO (data to the IPU input FIFO); and IPU_FROM, armed by its start and
// completed once the IPU has produced its QWC quadwords.
//
// IPU_TO chain tags (ADDR = bits 32-63 & ~0xF; bit 31 of an address selects
// the scratchpad; a private two-entry return stack, ASR0/ASR1 unused):
//
// | ID | tag  | data from | then                                              |
// |----|------|-----------|---------------------------------------------------|
// | 0  | refe | ADDR      | MADR = ADDR + size, TADR += 16, ends              |
// | 1  | cnt  | TADR + 16 | MADR = TADR + 16 + size, TADR = MADR              |
// | 2  | next | TADR + 16 | MADR = TADR + 16 + size, TADR = ADDR              |
// | 3,4| ref, refs | ADDR | MADR = ADDR + size, TADR += 16                   |
// | 5  | call | TADR + 16 | MADR = TADR + 16 + size, pushed (2 at most), TADR = ADDR |
// | 6  | ret  | TADR + 16 | MADR = TADR + 16 + size; pop, or end with TADR kept |
// | 7  | end  | TADR + 16 | MADR = TADR + 16 + size, ends with TADR kept      |

#include "dma.h"

#include "neighbour_services.h"
#include "ps2_memory.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace {

// IPU_FROM waits for IPU output between its start and its completion.
// Process-wide: the IPU model is process-wide too.
std::atomic<bool> g_ipuFromArmed{false};

}  // namespace

bool PS2Memory::startScratchpadDma(uint32_t channelBase, uint32_t /*chcr*/) {
  const bool toScratchpad = channelBase == kDmaChannelBase[9];
  const uint32_t madr = ioRegisterValue(channelBase + kDmaMadr);
  const uint32_t sadr = ioRegisterValue(channelBase + kDmaSadr);
  const uint32_t bytes = (ioRegisterValue(channelBase + kDmaQwc) & 0xFFFF) * 16;
  uint32_t offset;
  try {
    offset = translateAddress(madr & 0x7FFF'FFF0u);
  } catch (const std::runtime_error&) {
    return false;
  }
  if (!rdram || !scratchpad || offset > kRdramSize || bytes > kRdramSize - offset) return false;

  uint32_t ram = offset;
  uint32_t spr = sadr & 0x3FF0;
  uint32_t remaining = bytes;
  while (remaining > 0) {
    const uint32_t piece = remaining < kScratchpadSize - spr ? remaining : kScratchpadSize - spr;
    if (toScratchpad) {
      std::memcpy(scratchpad + spr, rdram + ram, piece);
    } else {
      std::memcpy(rdram + ram, scratchpad + spr, piece);
      markModifiedCode(ram, piece);
    }
    ram += piece;
    remaining -= piece;
    spr = (spr + piece) & (kScratchpadSize - 1);
  }
  ioRegisters[channelBase + kDmaMadr] = (madr + bytes) & 0x7FFF'FFF0u;
  ioRegisters[channelBase + kDmaQwc] = 0;
  ioRegisters[channelBase + kDmaSadr] = (sadr + bytes) & 0x3FF0;
  completeDmaChannel(channelBase, toScratchpad ? 9 : 8);
  return true;
}

void PS2Memory::walkIpuChain(uint32_t chcr, uint32_t& madr) {
  const uint32_t base = kDmaChannelBase[4];
  uint32_t tadr = ioRegisterValue(base + kDmaTadr);
  uint32_t stack[2] = {};
  uint32_t depth = 0;
  const bool tie = chcr & 0x80;
  // Data that does not fit wholly in its memory is skipped.
  auto send = [this](uint32_t address, uint32_t size) {
    if (!size) return;
    if (const uint8_t* data = dmaMemoryPointer(address, size)) ipuWriteInFifo(data, size);
  };
  for (uint32_t tags = 0; tags < kIpuChainTagLimit; ++tags) {
    const uint8_t* tag = dmaMemoryPointer(tadr, 16);
    if (!tag) break;
    uint64_t word;
    std::memcpy(&word, tag, 8);
    const uint32_t size = static_cast<uint32_t>(word & 0xFFFF) * 16;
    const uint32_t address = static_cast<uint32_t>(word >> 32) & 0xFFFF'FFF0u;
    const uint32_t id = (word >> 28) & 7;
    const bool irq = (word >> 31) & 1;
    bool ends = false;
    if (id == 0 || id == 3 || id == 4) {
      send(address, size);
      madr = address + size;
      tadr += 16;
      ends = id == 0;
    } else {
      send(tadr + 16, size);
      madr = tadr + 16 + size;
      switch (id) {
        case 1: tadr = madr; break;
        case 2: tadr = address; break;
        case 5:
          if (depth < 2) stack[depth++] = madr;
          tadr = address;
          break;
        case 6:
          if (depth == 0) {
            ends = true;
          } else {
            tadr = stack[--depth];
          }
          break;
        default: ends = true; break;
      }
    }
    if (ends || (irq && tie)) break;
  }
  ioRegisters[base + kDmaTadr] = tadr;
}

void PS2Memory::startIpuDma(uint32_t channelBase, uint32_t chcr) {
  if (channelBase == kDmaChannelBase[3]) {
    g_ipuFromArmed.store(true);
    drainIpuFromDma();
    return;
  }
  uint32_t madr = ioRegisterValue(channelBase + kDmaMadr);
  const uint32_t size = (ioRegisterValue(channelBase + kDmaQwc) & 0xFFFF) * 16;
  if (size) {
    if (const uint8_t* data = dmaMemoryPointer(madr, size)) ipuWriteInFifo(data, size);
  }
  madr += size;
  if (((chcr >> 2) & 3) == 1) walkIpuChain(chcr, madr);
  ioRegisters[channelBase + kDmaMadr] = madr;
  ioRegisters[channelBase + kDmaQwc] = 0;
  completeDmaChannel(channelBase, 4);
  drainIpuFromDma();  // a CSC or PACK waiting for this input may have produced output
}

void PS2Memory::drainIpuFromDma() {
  if (!g_ipuFromArmed.load()) return;
  const uint32_t base = kDmaChannelBase[3];
  uint32_t madr = ioRegisterValue(base + kDmaMadr);
  uint32_t qwc = ioRegisterValue(base + kDmaQwc) & 0xFFFF;
  while (qwc > 0) {
    const uint32_t available = ipuOutFifoBytes() / 16;
    if (available == 0) break;
    const uint32_t count = available < qwc ? available : qwc;
    uint8_t* destination = dmaMemoryPointer(madr, count * 16);
    if (!destination) break;
    const uint32_t copied = ipuReadOutFifo(destination, count * 16) / 16;
    if (copied == 0) break;
    madr += copied * 16;
    qwc -= copied;
  }
  ioRegisters[base + kDmaMadr] = madr;
  ioRegisters[base + kDmaQwc] = qwc;
  if (qwc == 0) {
    g_ipuFromArmed.store(false);
    completeDmaChannel(base, 3);
  }
}
