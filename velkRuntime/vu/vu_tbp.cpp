// VEXRA_VU1_TBP: which VU1 packets draw with a given texture. Each packet
// about to go to the GIF is walked tag by tag; an A+D write of TEX0_1 or
// TEX0_2 says whether the texture base is the wanted one (and stays so for
// later packets until another TEX0), and a packet that then draws vertices is
// reported with the program's start, pc and VI1-VI8, the first few also
// dumped (packet, data memory, micro memory) under logs. With -2 the test is
// on the vertices instead: a third or later vertex of a tag above ZMIN and
// below YMAX that is not an ADC vertex.

#include "vu_interpreter.h"
#include "vu_switches.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The diagnostics' state, process-wide (VU1 runs on the game thread only).
struct TbpDiagnostics {
  bool started = false;
  std::chrono::steady_clock::time_point firstPacket{};
  bool match = false;
  uint32_t reports = 0, dumps = 0;
};

TbpDiagnostics& tbpState() {
  static TbpDiagnostics d;
  return d;
}

uint64_t word64(const uint8_t* at) {
  uint64_t v;
  std::memcpy(&v, at, 8);
  return v;
}

void writeDump(const char* kind, uint32_t number, const uint8_t* bytes, size_t size) {
  char name[64];
  std::snprintf(name, sizeof name, "logs/vu1-tbp-%u-%s.bin", number, kind);
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(bytes, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace

void resetVu1TbpForTest() { tbpState() = {}; }

void dumpVu1Tbp(VuState& vu) {
  if (!vu.kickActive) return;
  const VuSwitches& sw = vuSwitches();
  TbpDiagnostics& d = tbpState();
  const auto now = std::chrono::steady_clock::now();
  if (!d.started) d.started = true, d.firstPacket = now;
  if (sw.tbp == -2) d.match = false;
  if (sw.tbp != -2 && sw.tbp < 0) return;
  if (std::chrono::duration<double>(now - d.firstPacket).count() < sw.tbpFrom) return;
  const uint8_t* packet = vu.kickBuffer.data();
  const uint32_t end = vu.kickPacketEnd;
  bool draws = false;
  for (uint32_t p = 0; p + 16 <= end;) {
    const uint64_t tag = word64(packet + p), regs = word64(packet + p + 8);
    p += 16;
    const uint32_t nloop = tag & 0x7FFF, flg = (tag >> 58) & 3;
    const uint32_t nreg = ((tag >> 60) & 0xF) ? static_cast<uint32_t>((tag >> 60) & 0xF) : 16u;
    if (flg == 1) {
      p += ((nloop * nreg + 1) & ~1u) * 8;
    } else if (flg >= 2) {
      p += nloop * 16;
    } else {
      for (uint32_t loop = 0; loop < nloop && p + 16 <= end; ++loop)
        for (uint32_t r = 0; r < nreg && p + 16 <= end; ++r, p += 16) {
          const uint32_t descriptor = (regs >> (4 * r)) & 0xF;
          const uint64_t low = word64(packet + p), high = word64(packet + p + 8);
          if (descriptor == 14) {
            const uint32_t address = high & 0xFF;
            if (address == 6 || address == 7) d.match = static_cast<int64_t>(low & 0x3FFF) == sw.tbp;
          } else if (descriptor == 4 || descriptor == 5 || descriptor == 12 || descriptor == 13) {
            draws = true;
            if (sw.tbp != -2) continue;
            const uint32_t y = (low >> 32) & 0xFFFF;
            const bool xyzf = descriptor == 4 || descriptor == 12;
            const uint32_t z = xyzf ? static_cast<uint32_t>((high >> 4) & 0xFFFFFF) : static_cast<uint32_t>(high);
            const bool adc = (high >> 47) & 1;
            if (y < sw.yMax && z > sw.zMin && !adc && loop >= 2) d.match = true;
          }
        }
    }
    if ((tag >> 15) & 1) break;
  }
  if (!d.match || !draws || d.reports >= 40) return;
  ++d.reports;
  const VuRegisterBlock& r = vu.regs;
  std::fprintf(stderr, "[vu1:tbp] tbp=%lld inicio=0x%04x pc=0x%04x bytes=%u vi=%d,%d,%d,%d,%d,%d,%d,%d\n",
               static_cast<long long>(sw.tbp), vu.programStart, r.tpc, end, r.vi[1], r.vi[2], r.vi[3], r.vi[4],
               r.vi[5], r.vi[6], r.vi[7], r.vi[8]);
  if (d.dumps >= 4 || !vu.data) return;
  std::error_code ignored;
  std::filesystem::create_directories("logs", ignored);
  writeDump("paquete", d.dumps, packet, end);
  writeDump("datos", d.dumps, vu.data, vu.dataSize);
  if (vu.micro) writeDump("codigo", d.dumps, vu.micro, vu.microSize);
  ++d.dumps;
}
