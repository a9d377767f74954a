// The SPU2 device's DMA (IOP channels 4 and 7) and its interrupt.
//
// The interrupt of a core fires when the chip touches the word at its IRQA
// while ATTR bit 6 is set. Three roads lead there:
// - a DMA or data-port transfer whose words cover IRQA (seen here, raised at
//   the next poll, which is made due at once);
// - a voice fetching the block at IRQA (seen by the engine, reported through
//   voiceIrqFlags; dropped when the engine saw it before it had applied the
//   latest ATTR or IRQA write);
// - IRQA inside the areas the chip reads or writes once per sample (the
//   output areas 0x400-0xFFF and the input areas 0x2000-0x27FF, 512 words
//   per channel): the sample at which the position reaches IRQA is
//   predicted, since those areas are not emulated word by word.
// The status bit stays set until ATTR is written with bit 6 clear.

#include "spu2.h"

#include "spu2_traces.h"

#include "core/neighbour_services.h"

#include <algorithm>

using namespace velk::media;

void Spu2::dmaTransfer(int core, uint8_t* iopRam, uint32_t iopRamSize, uint32_t madr, uint32_t bytes, bool toSpu) {
  core &= 1;
  statx[core] |= 0x80;
  madr &= 0x1F'FFFF;
  publishIopTime();
  if (!iopRam || madr >= iopRamSize) return;
  const uint32_t words = std::min(iopRamSize - madr, bytes) / 2;
  const uint32_t a = transferAddress(core);
  if (toSpu && ((a - 0x2000) & kSpu2AddressMask) < 0x800) streamInput(a, words);
  traceDma(*this, core, toSpu, a, words, madr, iopRam + madr);
  if (toSpu) {
    for (uint32_t i = 0; i < words; ++i) {
      const uint8_t* source = iopRam + madr + 2 * i;
      soundRam[(a + i) & kSpu2AddressMask] = static_cast<uint16_t>(source[0] | (source[1] << 8));
    }
    queueRamBlock(a, words);
  } else {
    for (uint32_t i = 0; i < words; ++i) {
      const uint16_t word = soundRam[(a + i) & kSpu2AddressMask];
      iopRam[madr + 2 * i] = static_cast<uint8_t>(word);
      iopRam[madr + 2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
  noteTransferIrq(a, words);
  if (((a - 0x2000) & kSpu2AddressMask) < 0x400) inputDmaCount[0].fetch_add(1, std::memory_order_relaxed);
  if (((a - 0x2400) & kSpu2AddressMask) < 0x400) inputDmaCount[1].fetch_add(1, std::memory_order_relaxed);
  setTransferAddress(core, a + words);
}

void Spu2::noteTransferIrq(uint32_t address, uint32_t words) {
  for (int c = 0; c < 2; ++c) {
    if (irqEnabled(c) && ((irqAddress(c) - address) & kSpu2AddressMask) < words) {
      transferIrqPending[c] = true;
      nextPollCycle = 0;
    }
  }
}

void Spu2::scheduleIrqChecks() {
  const uint64_t cycle = now();
  const uint64_t sample = cycle / kIopCyclesPerSample;
  nextPollCycle = cycle + 4 * kIopCyclesPerSample;
  const bool inputAreas = abExperimentMode.load(std::memory_order_relaxed) != 106;
  for (int c = 0; c < 2; ++c) {
    inputIrqSample[c] = kSpu2Never;
    if (!irqEnabled(c)) continue;
    const uint32_t irqa = irqAddress(c);
    const bool outputArea = irqa >= 0x400 && irqa < 0x1000;
    const bool inputArea = inputAreas && irqa >= 0x2000 && irqa < 0x2800;
    if (!outputArea && !inputArea) continue;
    uint64_t predicted = (sample & ~uint64_t{0x1FF}) | (irqa & 0x1FF);
    if (predicted <= sample) predicted += 512;
    inputIrqSample[c] = predicted;
    nextPollCycle = std::min(nextPollCycle, predicted * kIopCyclesPerSample);
  }
}

bool Spu2::pollInterrupts() {
  const uint64_t sample = now() / kIopCyclesPerSample;
  publishIopTime();
  const uint32_t voiceHits = voiceIrqFlags.exchange(0, std::memory_order_acq_rel);
  bool raised = false;
  for (int c = 0; c < 2; ++c) {
    bool hit = transferIrqPending[c];
    transferIrqPending[c] = false;
    hit = hit || inputIrqSample[c] <= sample;
    hit = hit || (((voiceHits >> c) & 1) &&
                  voiceIrqQueueIndex[c].load(std::memory_order_relaxed) >= irqArmedIndex[c]);
    const uint16_t bit = static_cast<uint16_t>(1u << (2 + c));
    if (hit && irqEnabled(c) && (irqStatus & bit) == 0) {
      irqStatus |= bit;
      raised = true;
    }
  }
  scheduleIrqChecks();
  return raised;
}
