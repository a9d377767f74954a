// The DMA controller: channel starts, the GIF/VIF0/VIF1 transfer queues and
// channel completion. The model is synchronous and timeless: a start gathers
// the whole transfer at once, processDmaQueues hands it to the GIF path and
// the VIF interpreters, then completes the channels (STR cleared, QWC 0, the
// D_STAT bit set, a DMAC interrupt queued). A normal-mode transfer from an
// address outside guest memory moves nothing and raises a bus error
// (D_STAT.BEIS), then completes like any other, so a guest waiting on the
// channel's handler goes on. No cycle stealing, priorities, stall control,
// MFIFO or SIF traffic: those registers are plain storage.

#include "dma.h"

#include "gif_packet_queue.h"
#include "neighbour_services.h"
#include "ps2_memory.h"

#include <cstdio>
#include <stdexcept>

namespace {

constexpr uint32_t kGifStatFqc = 0x1F00'0000;

// Channels the model does not move, reported once per channel and mode
// (process-wide, game thread only).
bool g_notMovedReported[10][4] = {};

void reportNotMoved(uint32_t channel, uint32_t mode) {
  if (g_notMovedReported[channel][mode]) return;
  g_notMovedReported[channel][mode] = true;
  std::fprintf(stderr, "[dma] channel=0x%x mod=%u not moved: transfer dropped, CHCR reads as done\n",
               kDmaChannelBase[channel], mode);
}

// Bus errors reported, once per channel (process-wide, game thread only).
bool g_busErrorReported[3] = {};

void reportBusError(uint32_t channel, uint32_t address) {
  if (g_busErrorReported[channel]) return;
  g_busErrorReported[channel] = true;
  std::fprintf(stderr, "[dma] channel=%u madr=0x%x: address outside guest memory, bus error (D_STAT.BEIS)\n", channel,
               address);
}

constexpr uint32_t kDStatBeis = 0x8000;

}  // namespace

bool dmaBusErrorReported(uint32_t channel) { return channel < 3 && g_busErrorReported[channel]; }

void resetDmaOnceReports() {
  for (auto& modes : g_notMovedReported)
    for (bool& reported : modes) reported = false;
  for (bool& reported : g_busErrorReported) reported = false;
  resetDmaChainOnceReports();
}

int dmaChannelNumber(uint32_t channelBase) {
  for (int channel = 0; channel < 10; ++channel)
    if (kDmaChannelBase[channel] == channelBase) return channel;
  return -1;
}

void PS2Memory::resetDmaQueues() {
  for (auto& queue : dmaQueues) queue.clear();
}

void PS2Memory::setDmaInterruptStatus(uint32_t channel) {
  uint32_t stat = ioRegisterValue(kDmaStatAddress) | (1u << channel);
  // Bit 31 is the model's DMAC interrupt line: a status bit whose mask is on,
  // or a bus error.
  if (((stat & 0x3FF) & ((stat >> 16) & 0x3FF)) || (stat & kDStatBeis)) {
    stat |= 0x8000'0000u;
  } else {
    stat &= ~0x8000'0000u;
  }
  ioRegisters[kDmaStatAddress] = stat;
}

void PS2Memory::completeDmaChannel(uint32_t channelBase, uint32_t channel) {
  ioRegisters[channelBase + kDmaChcr] &= ~kChcrStr;
  setDmaInterruptStatus(channel);
  queueInterrupt(channel);
}

void PS2Memory::completeQueuedChannel(uint32_t channel) {
  completeDmaChannel(kDmaChannelBase[channel], channel);
  ioRegisters[kDmaChannelBase[channel] + kDmaQwc] = 0;
}

void PS2Memory::startDmaChannel(uint32_t channelBase, uint32_t chcr) {
  // D_CTRL.DMAE: a stored D_CTRL with bit 0 clear holds every channel; a
  // D_CTRL never written counts as enabled.
  auto control = ioRegisters.find(kDmaCtrlAddress);
  if (control != ioRegisters.end() && !(control->second & 1)) return;
  const int number = dmaChannelNumber(channelBase);
  if (number < 0) return;
  const uint32_t channel = static_cast<uint32_t>(number);
  const uint32_t mode = (chcr >> 2) & 3;

  switch (channel) {
    case 3:
    case 4:
      startIpuDma(channelBase, chcr);
      return;
    case 5:
    case 6:
    case 7:
      reportNotMoved(channel, mode);
      return;
    case 8:
    case 9:
      if (mode == 0) {
        startScratchpadDma(channelBase, chcr);
      } else {
        reportNotMoved(channel, mode);
      }
      return;
    default:
      break;
  }
  if (!vram && channel != 0) return;  // memory not initialised yet

  std::vector<DmaQueueEntry>& queue = dmaQueues[channel];
  const size_t before = queue.size();
  if (mode != 1) {
    // Normal mode: QWC is a 16-bit field; the stored word may hold more.
    const uint32_t madr = ioRegisterValue(channelBase + kDmaMadr);
    const uint32_t qwc = ioRegisterValue(channelBase + kDmaQwc) & 0xFFFF;
    if (qwc) queue.push_back({isScratchpadAddress(madr), madr, qwc, {}});
  } else {
    std::vector<uint8_t> gathered = takeDmaBuffer();
    walkDmaChain(channelBase, channel, chcr, gathered);
    if (!gathered.empty()) {
      queue.push_back({false, 0, 0, std::move(gathered)});
    } else {
      returnDmaBuffer(std::move(gathered));
    }
  }
  if (queue.size() == before) queue.push_back({});  // nothing to move, still completes

  // GIF transfers wait while no GIF output exists yet.
  if (channel != 2 || attachedGifQueue || gifFallbackSink) processDmaQueues();
}

bool PS2Memory::dmaEntryOffset(const DmaQueueEntry& entry, uint32_t& offset) const {
  try {
    offset = translateAddress(entry.address);
  } catch (const std::runtime_error&) {
    return false;
  }
  return offset < (entry.scratchpad ? kScratchpadSize : kRdramSize);
}

void PS2Memory::raiseDmaBusError() {
  ioRegisters[kDmaStatAddress] |= kDStatBeis | 0x8000'0000u;  // BEIS has no mask bit: the line is raised
}

bool PS2Memory::sendGifDmaEntry(const DmaQueueEntry& entry) {
  if (!entry.bytes.empty()) {
    sendGifPacket(3, entry.bytes.data(), static_cast<uint32_t>(entry.bytes.size()), false, false);
    return true;
  }
  uint32_t offset;
  if (!dmaEntryOffset(entry, offset)) {
    reportBusError(2, entry.address);
    return false;
  }
  uint8_t* base = entry.scratchpad ? scratchpad : rdram;
  const uint32_t size = entry.scratchpad ? kScratchpadSize : kRdramSize;
  if (!base) return true;
  uint64_t remaining = static_cast<uint64_t>(entry.quadwords) * 16;
  if (remaining > 0xFFFF'FFFFull) remaining = 0xFFFF'FFFFull;
  // Pieces end at the end of their memory; the next one starts at offset 0.
  while (remaining >= 16) {
    const uint32_t piece = static_cast<uint32_t>(remaining < size - offset ? remaining : size - offset);
    sendGifPacket(3, base + offset, piece, false, false);
    remaining -= piece;
    offset = 0;
  }
  return true;
}

void PS2Memory::vif0Transfer(uint32_t offset, uint32_t length) {
  if (!rdram || offset >= kRdramSize) return;
  if (length > kRdramSize - offset) length = kRdramSize - offset;
  processVif0(rdram + offset, length);
}

void PS2Memory::vif1Transfer(uint32_t offset, uint32_t length) {
  if (!rdram || offset >= kRdramSize) return;
  if (length > kRdramSize - offset) length = kRdramSize - offset;
  processVif1(rdram + offset, length);
}

bool PS2Memory::sendVifDmaEntry(uint32_t unit, DmaQueueEntry& entry) {
  if (!entry.bytes.empty()) {
    const uint32_t size = static_cast<uint32_t>(entry.bytes.size());
    if (unit == 0) {
      processVif0(entry.bytes.data(), size);
    } else {
      // A stall inside may take this vector's storage over.
      vif1StallSetSource(&entry.bytes);
      processVif1(entry.bytes.data(), size);
      vif1StallSetSource(nullptr);
    }
    return true;
  }
  if (entry.quadwords == 0) return true;
  uint32_t offset;
  if (!dmaEntryOffset(entry, offset)) {
    reportBusError(unit, entry.address);
    return false;
  }
  const uint32_t size = entry.scratchpad ? kScratchpadSize : kRdramSize;
  uint64_t remaining = static_cast<uint64_t>(entry.quadwords) * 16;
  while (remaining > 0) {
    const uint32_t piece = static_cast<uint32_t>(remaining < size - offset ? remaining : size - offset);
    if (!entry.scratchpad) {
      if (unit == 0) {
        vif0Transfer(offset, piece);
      } else {
        vif1Transfer(offset, piece);
      }
    } else if (scratchpad) {
      if (unit == 0) {
        processVif0(scratchpad + offset, piece);
      } else {
        processVif1(scratchpad + offset, piece);
      }
    }
    remaining -= piece;
    offset = 0;
  }
  return true;
}

void PS2Memory::processDmaQueues() {
  // The GIF FIFO count the guest may poll in GIF_STAT; the timer tick drains it.
  uint32_t fifo = 0;
  for (const DmaQueueEntry& entry : dmaQueues[2]) {
    fifo += entry.bytes.empty() ? entry.quadwords : static_cast<uint32_t>(entry.bytes.size() / 16);
    if (fifo >= 16) {
      fifo = 16;
      break;
    }
  }
  if (fifo) {
    uint32_t& stat = ioRegisters[kGifStatRegister];
    stat = (stat & ~kGifStatFqc) | (fifo << 24);
  }

  // Taken out first: a transfer that leads to another start queues afresh.
  std::vector<DmaQueueEntry> gif, vif0, vif1;
  gif.swap(dmaQueues[2]);
  vif0.swap(dmaQueues[0]);
  vif1.swap(dmaQueues[1]);

  // A transfer from an address outside guest memory is a bus error: its data
  // is not moved and D_STAT.BEIS is raised. The channel still completes (its
  // status bit, STR clear, its DMAC interrupt): a guest that waits on the
  // channel's handler, or on a semaphore the handler signals, must not wait
  // for ever, and can read BEIS there.
  bool busError = false;
  for (const DmaQueueEntry& entry : gif) busError |= !sendGifDmaEntry(entry);
  for (DmaQueueEntry& entry : gif) returnDmaBuffer(std::move(entry.bytes));
  for (DmaQueueEntry& entry : vif0) busError |= !sendVifDmaEntry(0, entry);
  for (DmaQueueEntry& entry : vif0) returnDmaBuffer(std::move(entry.bytes));
  for (DmaQueueEntry& entry : vif1) busError |= !sendVifDmaEntry(1, entry);
  for (DmaQueueEntry& entry : vif1) returnDmaBuffer(std::move(entry.bytes));

  // This batch's packets reach the GS in the queue's path order.
  if (attachedGifQueue) attachedGifQueue->flush();

  if (busError) raiseDmaBusError();
  if (!gif.empty()) completeQueuedChannel(2);
  if (!vif0.empty()) completeQueuedChannel(0);
  // A VIF1 stream stopped by an interrupt bit keeps its channel busy until
  // the guest's VIF1_FBRST.STC has let the held rest through.
  if (!vif1.empty()) {
    if (vif1StallPending()) {
      vif1StallSetDmaPending();
    } else {
      completeQueuedChannel(1);
    }
  }
}
