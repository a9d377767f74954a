// DMA tag chains of the VIF0, VIF1 and GIF channels. A start walks the whole
// chain at once and gathers its data (and, with TTE on a VIF channel, each
// tag's upper 8 bytes, the two VIF codes) into one buffer.
//
// | ID | tag  | data from | next TADR                                  | walk ends        |
// |----|------|-----------|--------------------------------------------|------------------|
// | 0  | refe | ADDR      | T + 16                                     | yes              |
// | 1  | cnt  | T + 16    | T + 16 + n                                 | no               |
// | 2  | next | T + 16    | ADDR                                       | no               |
// | 3  | ref  | ADDR      | T + 16                                     | no               |
// | 4  | refs | ADDR      | T + 16                                     | no               |
// | 5  | call | T + 16    | ADDR; T + 16 + n pushed to ASR0 / ASR1     | no               |
// | 6  | ret  | T + 16    | popped ASR1 / ASR0; empty stack: T         | when ASP was 0   |
// | 7  | end  | T + 16    | T                                          | yes              |
//
// Tag quadword: bits 0-15 QWC, 16-31 the upper half CHCR keeps, 28-30 ID,
// 31 IRQ (ends the walk when CHCR.TIE is set), 32-62 ADDR.

#include "dma.h"

#include "neighbour_services.h"
#include "ps2_memory.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Diagnostics, process-wide (chain walks run on the game thread).
uint32_t g_chainCutMessages = 0;
uint32_t g_longestChain[3] = {};
bool g_untranslatableReported = false;

void reportCut(uint32_t channelBase, uint32_t tags, uint32_t tadr) {
  if (g_chainCutMessages >= 10) return;
  ++g_chainCutMessages;
  std::fprintf(stderr, "[dma] chain cut after %u tags: channel=0x%x tadr=0x%x\n", tags, channelBase, tadr);
}

// One of the two memories a DMA address can reach, with the offset in it.
struct DmaPlace {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  uint32_t offset = 0;
};

void appendWrapped(std::vector<uint8_t>& out, const DmaPlace& place, uint32_t length) {
  uint32_t offset = place.offset < place.size ? place.offset : 0;
  while (length > 0) {
    const uint32_t piece = length < place.size - offset ? length : place.size - offset;
    out.insert(out.end(), place.base + offset, place.base + offset + piece);
    length -= piece;
    offset = 0;
  }
}

}  // namespace

uint32_t dmaChainCutMessages() { return g_chainCutMessages; }

void resetDmaChainOnceReports() { g_untranslatableReported = false; }

bool PS2Memory::walkDmaChain(uint32_t channelBase, uint32_t channel, uint32_t chcr, std::vector<uint8_t>& gathered) {
  // Scratchpad when the address is in a scratchpad window, else RAM; the
  // offset is the address's translation. False when it cannot be translated.
  auto locate = [this](uint32_t address, DmaPlace& place) {
    try {
      place.offset = translateAddress(address);
    } catch (const std::runtime_error&) {
      return false;
    }
    const bool inScratchpad = isScratchpadAddress(address);
    place.base = inScratchpad ? scratchpad : rdram;
    place.size = inScratchpad ? kScratchpadSize : kRdramSize;
    return place.base != nullptr;
  };

  uint32_t tadr = ioRegisterValue(channelBase + kDmaTadr);
  uint32_t asr0 = ioRegisterValue(channelBase + kDmaAsr0);
  uint32_t asr1 = ioRegisterValue(channelBase + kDmaAsr1);
  uint32_t asp = (chcr >> 4) & 3;
  if (asp > 2) asp = 2;  // a two-entry stack; 3 reads as full
  const bool tie = chcr & 0x80;
  const bool tte = channel <= 1 && (chcr & 0x40);
  uint32_t upper = chcr >> 16;
  uint32_t tags = 0;
  bool cut = false;
  // Experiment 174 appends tag and data apart (the same bytes).
  const bool joinTagAndData = abExperimentMode.load(std::memory_order_relaxed) != 174;

  while (tags < kDmaChainTagLimit) {
    DmaPlace tagPlace;
    if (!locate(tadr, tagPlace) || tagPlace.offset >= tagPlace.size || tagPlace.size - tagPlace.offset < 16) break;
    const uint8_t* tag = tagPlace.base + tagPlace.offset;
    uint64_t word;
    std::memcpy(&word, tag, 8);
    const bool irq = (word >> 31) & 1;
    const uint32_t qwc = word & 0xFFFF;
    const uint32_t id = (word >> 28) & 7;
    const uint32_t address = static_cast<uint32_t>(word >> 32) & 0x7FFF'FFFF;
    const uint32_t n = qwc * 16;

    const bool dataFollows = id != 0 && id != 3 && id != 4;
    DmaPlace dataPlace;
    if (n && !locate(dataFollows ? tadr + 16 : address, dataPlace)) {
      // Only data after a tag in a TLB page whose successor page is unmapped
      // gets here. The walk ends; what was gathered is still sent.
      if (!g_untranslatableReported) {
        g_untranslatableReported = true;
        std::fprintf(stderr, "[dma] chain data address cannot be translated: channel=0x%x tadr=0x%x\n",
                     channelBase, tadr);
      }
      break;
    }
    if (gathered.size() + (tte ? 8u : 0u) + n > kDmaChainByteLimit) {
      cut = true;
      break;
    }
    ++tags;
    upper = static_cast<uint32_t>(word >> 16) & 0xFFFF;

    const bool contiguous = joinTagAndData && tte && dataFollows && n && dataPlace.base == tagPlace.base &&
                            dataPlace.offset == tagPlace.offset + 16 && dataPlace.size - dataPlace.offset >= n;
    if (contiguous) {
      gathered.insert(gathered.end(), tag + 8, tag + 16 + n);
    } else {
      if (tte) gathered.insert(gathered.end(), tag + 8, tag + 16);
      if (n) appendWrapped(gathered, dataPlace, n);
    }

    bool ends = false;
    switch (id) {
      case 0: tadr += 16; ends = true; break;
      case 1: tadr += 16 + n; break;
      case 2: tadr = address; break;
      case 3:
      case 4: tadr += 16; break;
      case 5:
        if (asp == 0) {
          asr0 = tadr + 16 + n;
          asp = 1;
        } else if (asp == 1) {
          asr1 = tadr + 16 + n;
          asp = 2;
        }
        tadr = address;
        break;
      case 6:
        if (asp == 2) {
          tadr = asr1;
          asp = 1;
        } else if (asp == 1) {
          tadr = asr0;
          asp = 0;
        } else {
          ends = true;
        }
        break;
      default: ends = true; break;  // end
    }
    if (ends || (irq && tie)) break;
  }

  if (tags >= kDmaChainTagLimit || cut) reportCut(channelBase, tags, tadr);
  if (channel < 3 && tags > 1024 && tags > g_longestChain[channel]) {
    g_longestChain[channel] = tags;
    std::fprintf(stderr, "[dma] longest chain so far: channel=0x%x tags=%u bytes=%zu\n", channelBase, tags,
                 gathered.size());
  }

  ioRegisters[channelBase + kDmaTadr] = tadr;
  ioRegisters[channelBase + kDmaAsr0] = asr0;
  ioRegisters[channelBase + kDmaAsr1] = asr1;
  ioRegisters[channelBase + kDmaChcr] = (chcr & 0xFFCF) | (asp << 4) | (upper << 16);
  return tags > 0;
}
