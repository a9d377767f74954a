// BDEC: the blocks of one macroblock into the output FIFO as RAW16. The EE
// has read the macroblock's header itself (VDEC for the address increment,
// the type and the motion codes, FDEC for the fixed-length fields) and gives
// what BDEC needs in the command: FB (bits 0-5), the quantiser scale code
// (16-20), the DCT type (25: field), DCR (26: reset the DC predictors before
// this macroblock) and MBI (27: intra). A non-intra macroblock starts with
// its coded_block_pattern; an intra one has all six blocks.
//
// RAW16 is Y as 16 rows of 16 signed halfwords, then Cb and Cr as 8 rows of
// 8: the inverse transform's output saturated to -256..255 as MPEG's
// reconstruction does, before any prediction is added (intra blocks come out
// as pixel values, the DC predictor carrying the offset of 128; blocks the
// pattern leaves out are zero).
//
// The command runs whole in its write on the data already in the input: bits
// past the end read as zeros (a macroblock cut short breaks; zeros after a
// whole one read as a start code, SCD).

#include "ipu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velk::media {

void ipuBdec(IpuState& s, uint32_t command) {
  const bool fieldDct = (command & (1u << 25)) != 0;
  const bool resetDc = (command & (1u << 26)) != 0;
  const bool intra = (command & (1u << 27)) != 0;
  IdecContext c = ipuDecodeContext(s, command);  // predictors at their start value
  if (!resetDc) std::copy(std::begin(s.dcPredictor), std::end(s.dcPredictor), std::begin(c.dcPredictor));
  s.bitPointer += command & 0x3F;

  bool broken = false;
  uint32_t pattern = 0x3F;
  if (!intra) {
    const uint32_t entry = ipuDecodeTables().codedBlockPattern[s.peekBits(9)];
    broken = (entry & 0xFF) == 0;
    s.bitPointer += entry & 0xFF;
    pattern = entry >> 16;
  }
  int16_t samples[kIpuRaw16Bytes / 2] = {};
  int32_t block[64];
  for (int i = 0; i < 6 && !broken; ++i) {
    if ((pattern & (0x20u >> i)) == 0) continue;
    bool dcOnly = false;
    if (intra) {
      broken = !ipuDecodeIntraBlock(s, c, i < 4 ? 0 : i - 3, block, dcOnly);
    } else {
      broken = !ipuDecodeNonIntraBlock(s, c, block);
    }
    if (broken) break;
    if (i < 4) {
      ipuIdct8x8Raw16(block, dcOnly, samples + ipuLumaBlockOffset(i, fieldDct), ipuLumaBlockStride(fieldDct));
    } else {
      ipuIdct8x8Raw16(block, dcOnly, samples + 256 + 64 * (i - 4), 8);
    }
  }
  if (resetDc) std::fill(std::begin(s.dcPredictor), std::end(s.dcPredictor), ipuDcPredictorStart(c));
  if (broken) {
    // The macroblock is not delivered; the pointer stays where the broken
    // code was found, for the EE to look at with FDEC.
    ipuSetStreamStatus(s, kIpuCtrlEcd);
    if (ipuMayReport(s)) {
      std::fprintf(stderr, "[ipu] BDEC: flujo no valido (bit %zu de %zu)\n", static_cast<size_t>(s.bitPointer),
                   8 * s.inFifo.size());
    }
    return;
  }
  if (intra) std::copy(std::begin(c.dcPredictor), std::end(c.dcPredictor), std::begin(s.dcPredictor));
  const size_t at = s.outFifo.size();
  s.outFifo.resize(at + kIpuRaw16Bytes);
  std::memcpy(s.outFifo.data() + at, samples, kIpuRaw16Bytes);  // little-endian halfwords, as the EE reads them
  ipuSetStreamStatus(s, ipuStartCodeFollows(s) ? kIpuCtrlScd : 0);
}

}  // namespace velk::media
