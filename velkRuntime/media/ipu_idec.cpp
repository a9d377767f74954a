// IDEC: the intra macroblocks of one MPEG-1 or MPEG-2 slice, from the input
// FIFO to RGB32 or RGB16 macroblocks in the output FIFO.

#include "ipu.h"

#include <algorithm>
#include <cstdio>

namespace velk::media {
namespace {

constexpr uint32_t kReportedIdecCommands = 8;
uint32_t g_idecCommands = 0;  // under the IPU mutex

}  // namespace

void ipuIdec(IpuState& s, uint32_t command) {
  IdecContext c = ipuDecodeContext(s, command);
  const bool carriesDctType = (command & (1u << 24)) != 0;
  const bool dither = (command & (1u << 26)) != 0;
  const bool rgb16 = (command & (1u << 27)) != 0;
  const int32_t predictorStart = ipuDcPredictorStart(c);
  s.bitPointer += command & 0x3F;
  const IpuDecodeTables& tables = ipuDecodeTables();

  uint32_t macroblocks = 0;
  uint8_t y[256], cb[64], cr[64];
  int32_t block[64];
  bool broken = false;
  for (;; ++macroblocks) {
    if (macroblocks != 0) {
      // The slice ends where no address increment follows (a start code, or
      // the end of the data).
      uint32_t escapes = 0;
      uint32_t increment = 0;
      for (;;) {
        const uint32_t entry = s.availableBits() < 24 ? 0 : tables.mbaIncrement[s.peekBits(11)];
        if ((entry & 0xFF) == 0) break;
        s.bitPointer += entry & 0xFF;
        const uint32_t value = entry >> 16;
        if (value == kIpuMbaEscape) {
          escapes += 33;
        } else if (value != kIpuMbaStuffing) {
          increment = value;
          break;
        }
      }
      if (increment == 0) {
        ipuSetStreamStatus(s, kIpuCtrlScd);
        break;
      }
      if (increment + escapes > 1) std::fill(std::begin(c.dcPredictor), std::end(c.dcPredictor), predictorStart);
    }
    bool withQuantiser = false;
    if (s.takeBits(1) == 0) {
      if (s.takeBits(1) == 0) {
        broken = true;
        break;
      }
      withQuantiser = true;
    }
    const bool fieldDct = carriesDctType && s.takeBits(1) != 0;
    if (withQuantiser) c.quantiserScaleCode = s.takeBits(5);
    bool dcOnly = false;
    for (int i = 0; i < 4 && !broken; ++i) {
      if (!ipuDecodeIntraBlock(s, c, 0, block, dcOnly)) {
        broken = true;
        break;
      }
      ipuIdct8x8(block, dcOnly, y + ipuLumaBlockOffset(i, fieldDct), ipuLumaBlockStride(fieldDct));
    }
    for (int component = 1; component <= 2 && !broken; ++component) {
      if (!ipuDecodeIntraBlock(s, c, component, block, dcOnly)) {
        broken = true;
        break;
      }
      ipuIdct8x8(block, dcOnly, component == 1 ? cb : cr, 8);
    }
    if (broken) break;
    ipuConvertMacroblock(s, y, cb, cr, rgb16, dither);
  }
  if (broken) {
    ipuSetStreamStatus(s, kIpuCtrlEcd);
    if (ipuMayReport(s)) {
      std::fprintf(stderr, "[ipu] IDEC: flujo no valido tras %u macrobloques (bit %zu de %zu)\n", macroblocks,
                   static_cast<size_t>(s.bitPointer), 8 * s.inFifo.size());
    }
  }
  if (g_idecCommands < kReportedIdecCommands) {
    ++g_idecCommands;
    std::fprintf(stderr, "[ipu] IDEC: %u macrobloques (ctrl=0x%08x cmd=0x%08x)\n", macroblocks, s.ctrl, command);
  }
}

}  // namespace velk::media
