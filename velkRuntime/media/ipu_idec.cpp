// IDEC: the intra macroblocks of one MPEG-1 or MPEG-2 slice, from the input
// FIFO to RGB32 or RGB16 macroblocks in the output FIFO, all within the
// command's write: the slice ends (SCD) where fewer than 24 bits are left or
// no address increment follows; a code that cannot be read, zeros past the
// end of the data included, is a broken stream (ECD).

#include "ipu.h"

#include <algorithm>
#include <cstdio>

namespace velk::media {
namespace {

constexpr uint32_t kReportedIdecCommands = 8;
uint32_t g_idecCommands = 0;  // under the IPU mutex
// Fewer bits than a start code's 24 left where a macroblock could start: the
// slice is over.
constexpr uint64_t kSliceEndBits = 24;

enum class Macroblock { Decoded, SliceEnd, Broken };

// One macroblock from its address increment (none before the first, which
// comes after FB) into Y, Cb and Cr; the context moves on with it.
Macroblock decodeMacroblock(IpuState& s, uint32_t command, IdecContext& c, bool first, uint8_t y[256],
                            uint8_t cb[64], uint8_t cr[64]) {
  if (first) {
    s.bitPointer += command & 0x3F;
  } else {
    // The slice ends where no address increment follows (a start code).
    const IpuDecodeTables& tables = ipuDecodeTables();
    uint32_t escapes = 0;
    uint32_t increment = 0;
    for (;;) {
      if (s.availableBits() < kSliceEndBits) return Macroblock::SliceEnd;
      const uint32_t entry = tables.mbaIncrement[s.peekBits(11)];
      if ((entry & 0xFF) == 0) return Macroblock::SliceEnd;
      s.bitPointer += entry & 0xFF;
      const uint32_t value = entry >> 16;
      if (value == kIpuMbaEscape) {
        escapes += 33;
      } else if (value != kIpuMbaStuffing) {
        increment = value;
        break;
      }
    }
    if (increment + escapes > 1) std::fill(std::begin(c.dcPredictor), std::end(c.dcPredictor), ipuDcPredictorStart(c));
  }
  bool withQuantiser = false;
  if (s.takeBits(1) == 0) {
    if (s.takeBits(1) == 0) return Macroblock::Broken;
    withQuantiser = true;
  }
  const bool carriesDctType = (command & (1u << 24)) != 0;
  const bool fieldDct = carriesDctType && s.takeBits(1) != 0;
  if (withQuantiser) c.quantiserScaleCode = s.takeBits(5);
  int32_t block[64];
  bool dcOnly = false;
  for (int i = 0; i < 4; ++i) {
    if (!ipuDecodeIntraBlock(s, c, 0, block, dcOnly)) return Macroblock::Broken;
    ipuIdct8x8(block, dcOnly, y + ipuLumaBlockOffset(i, fieldDct), ipuLumaBlockStride(fieldDct));
  }
  for (int component = 1; component <= 2; ++component) {
    if (!ipuDecodeIntraBlock(s, c, component, block, dcOnly)) return Macroblock::Broken;
    ipuIdct8x8(block, dcOnly, component == 1 ? cb : cr, 8);
  }
  return Macroblock::Decoded;
}

}  // namespace

void ipuIdec(IpuState& s, uint32_t command) {
  const bool dither = (command & (1u << 26)) != 0;
  const bool rgb16 = (command & (1u << 27)) != 0;
  uint8_t y[256], cb[64], cr[64];
  IdecContext c = ipuDecodeContext(s, command);
  uint32_t macroblocks = 0;
  Macroblock outcome;
  for (;;) {
    outcome = decodeMacroblock(s, command, c, macroblocks == 0, y, cb, cr);
    if (outcome != Macroblock::Decoded) break;
    ipuConvertMacroblock(s, y, cb, cr, rgb16, dither);
    ++macroblocks;
  }
  if (outcome == Macroblock::SliceEnd) {
    ipuSetStreamStatus(s, kIpuCtrlScd);
  } else {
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
