// XGKICK: VU1 sends a GIF packet from its data memory (PATH1). The unit
// copies one quadword every second cycle while the program goes on, reading
// the GIFtags as they pass to find the packet's end; a store to a quadword
// not yet copied therefore lands in the packet.

#include "vu_float.h"
#include "vu_interpreter.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>

#include <algorithm>
#include <cstring>

void startXgkick(VuState& vu, uint32_t quadword) {
  if (vu.unit != 1 || !vu.data || vu.dataSize <= 15) return;
  vu.kickActive = 1;
  vu.kickEop = 0;
  vu.kickPacketEnd = vu.kickFilled = vu.kickTagEnd = 0;
  vu.kickStartCycle = vu.cycle;
  vu.kickAddress = (quadword * 16) % vu.dataSize;
  vu.kickCredit = 1;
}

void stepXgkick(VuState& vu) {
  if (!vu.kickActive || !vu.data || vu.dataSize == 0) return;
  ++vu.kickCredit;
  while (vu.kickCredit >= 2) {
    vu.kickCredit -= 2;
    const uint32_t p = vu.kickFilled;
    if (p > 65520) {
      vu.kickActive = 0;
      return reportVuFault(vu, 0, static_cast<uint32_t>(vufault::kKickTooLarge));
    }
    uint8_t* into = vu.kickBuffer.data() + p;
    const uint32_t from = (vu.kickAddress + p) % vu.dataSize;
    if (from + 16 <= vu.dataSize)
      std::memcpy(into, vu.data + from, 16);
    else
      for (uint32_t k = 0; k < 16; ++k) into[k] = vu.data[(vu.kickAddress + p + k) % vu.dataSize];
    vu.kickFilled += 16;
    if (vu.kickTagEnd == 0) {
      uint64_t tag;
      std::memcpy(&tag, into, 8);
      const uint32_t nloop = tag & 0x7FFF;
      const uint32_t flg = (tag >> 58) & 3;
      const uint32_t nreg = ((tag >> 60) & 0xF) ? static_cast<uint32_t>((tag >> 60) & 0xF) : 16u;
      uint32_t size;
      switch (flg) {
        case 0: size = nloop * nreg * 16; break;
        case 1: size = ((nloop * nreg + 1) & ~1u) * 8; break;
        case 2: size = nloop * 16; break;
        default:
          vu.kickActive = 0;
          return reportVuFault(vu, 0, static_cast<uint32_t>(vufault::kKickBadTag));
      }
      if (65536 - p < size + 16) {
        vu.kickActive = 0;
        return reportVuFault(vu, 0, static_cast<uint32_t>(vufault::kKickTooLarge));
      }
      vu.kickTagEnd = p + 16 + size;
      vu.kickEop = (tag >> 15) & 1;
      if (vu.kickEop) vu.kickPacketEnd = vu.kickTagEnd;
    }
    if (vu.kickFilled >= vu.kickTagEnd) {
      if (vu.kickEop)
        sendXgkickPacket(vu);
      else
        vu.kickTagEnd = 0;
    }
    if (!vu.kickActive) return;
  }
}

bool xgkickStepsOneCycleAtATime() {
  const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
  return mode == 72 || mode == 73 || mode == 76 || mode == 78;
}

namespace {

// Copies `count` quadwords from data memory at the transfer's position into
// the buffer; data memory is a power of two in size and the packet starts on
// a quadword, so a quadword never straddles its end, only the run does.
void copyKickQuadwords(VuState& vu, uint32_t count) {
  uint32_t bytes = count * 16;
  while (bytes) {
    const uint32_t from = (vu.kickAddress + vu.kickFilled) & (vu.dataSize - 1);
    const uint32_t piece = std::min(bytes, vu.dataSize - from);
    std::memcpy(vu.kickBuffer.data() + vu.kickFilled, vu.data + from, piece);
    vu.kickFilled += piece;
    bytes -= piece;
  }
}

}  // namespace

uint64_t stepXgkickCycles(VuState& vu, uint64_t cycles) {
  if (!vu.kickActive || !vu.data || vu.dataSize == 0) return 0;
  uint64_t used = 0;
  // One cycle at a time under the experiments that ask for it, and where the
  // data memory does not wrap at a power of two.
  if (xgkickStepsOneCycleAtATime() || (vu.dataSize & (vu.dataSize - 1)) != 0 || (vu.kickAddress & 15) != 0) {
    while (used < cycles && vu.kickActive) stepXgkick(vu), ++used;
    return used;
  }
  while (used < cycles && vu.kickActive) {
    if (vu.kickTagEnd == 0 || vu.kickFilled >= vu.kickTagEnd || vu.kickCredit >= 2) {
      stepXgkick(vu);  // a tag: its size decides what follows
      ++used;
      continue;
    }
    // Inside a tag's data: k quadwords take 2k cycles less the credit held.
    const uint64_t left = cycles - used;
    const uint64_t q = (vu.kickTagEnd - vu.kickFilled) / 16;
    const uint64_t k = std::min(q, (std::min(2 * q + 2, left) + vu.kickCredit) / 2);
    if (k == 0) {
      vu.kickCredit += static_cast<uint32_t>(left);
      return cycles;
    }
    copyKickQuadwords(vu, static_cast<uint32_t>(k));
    used += 2 * k - vu.kickCredit;
    vu.kickCredit = 0;
    if (vu.kickFilled >= vu.kickTagEnd) {
      if (vu.kickEop)
        sendXgkickPacket(vu);
      else
        vu.kickTagEnd = 0;
    }
  }
  return used;
}

void sendXgkickPacket(VuState& vu) {
  if (!vu.kickActive) return;
  // The diagnostics see every packet, also those a verification only captures.
  if (vu.unit == 1) dumpVu1Tbp(vu);
  if (vu.kickCapture) {
    vu.kickCapture->emplace_back(vu.kickBuffer.data(), vu.kickBuffer.data() + vu.kickPacketEnd);
    if (vu.kickCaptureOnly) {
      vu.kickActive = 0;
      return;
    }
  }
  // GS code runs in the host's float mode, not the unit's truncation.
  const uint32_t unitMode = vuEnterFloatMode();
  vuLeaveFloatMode(vu.hostMxcsr);
  if (vu.memory)
    vu.memory->sendGifPacket(1, vu.kickBuffer.data(), vu.kickPacketEnd, true, false);
  else if (vu.gs)
    gsSubmitGifPacket(*vu.gs, vu.kickBuffer.data(), vu.kickPacketEnd);
  vuLeaveFloatMode(unitMode);
  vu.kickActive = 0;
}
