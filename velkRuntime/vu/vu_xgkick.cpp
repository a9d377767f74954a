// XGKICK: VU1 sends a GIF packet from its data memory (PATH1). The unit
// copies one quadword every second cycle while the program goes on, reading
// the GIFtags as they pass to find the packet's end; a store to a quadword
// not yet copied therefore lands in the packet.

#include "vu_float.h"
#include "vu_interpreter.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>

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

void sendXgkickPacket(VuState& vu) {
  if (!vu.kickActive) return;
  if (vu.kickCapture) {
    vu.kickCapture->emplace_back(vu.kickBuffer.data(), vu.kickBuffer.data() + vu.kickPacketEnd);
    if (vu.kickCaptureOnly) {
      vu.kickActive = 0;
      return;
    }
  }
  if (vu.unit == 1) dumpVu1Tbp(vu);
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
