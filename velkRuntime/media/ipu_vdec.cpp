// VDEC: one variable-length symbol of a macroblock header, chosen by TBL
// (command bits 26-27): the macroblock address increment (1-33, 34 for
// macroblock_escape, 35 for macroblock_stuffing), the macroblock type of the
// picture type in IPU_CTRL's PCT (its flags kIpuMb*), a motion code (-16 to
// 16) or a dual-prime vector (-1 to 1). After FB bits are skipped the code
// is consumed; IPU_CMD then reads the value in bits 0-15 (signed values as
// 16 bits) and the code's length in bits 16-21.
//
// Where no code of the table begins, the symbol is not consumed and IPU_CMD
// reads 0: a start code (23 zero bits) sets SCD, as
// at the end of a slice; anything else is a broken stream and sets ECD.
// Bits past the end of the data read as zeros, so a stream that ends there
// reads as a start code.

#include "ipu.h"

#include <cstdio>

namespace velk::media {

void ipuVdec(IpuState& s, uint32_t command) {
  const IpuDecodeTables& tables = ipuDecodeTables();
  const auto table = static_cast<IpuVdecTable>((command >> 26) & 3);
  s.bitPointer += command & 0x3F;
  uint32_t entry = 0;
  switch (table) {
    case IpuVdecTable::MacroblockAddressIncrement:
      entry = tables.mbaIncrement[s.peekBits(11)];
      break;
    case IpuVdecTable::MacroblockType: {
      const uint32_t pictureType = (s.ctrl >> kIpuCtrlPctShift) & 7;
      if (pictureType >= 1 && pictureType <= 4) entry = tables.macroblockType[pictureType - 1][s.peekBits(6)];
      break;
    }
    case IpuVdecTable::MotionCode:
      entry = tables.motionCode[s.peekBits(10)];
      break;
    case IpuVdecTable::DmVector:
      entry = tables.dmVector[s.peekBits(2)];
      break;
  }
  uint32_t length = entry & 0xFF;
  if (length == 0) {
    s.commandResult = 0;
    const bool startCode = ipuStartCodeFollows(s);
    ipuSetStreamStatus(s, startCode ? kIpuCtrlScd : kIpuCtrlEcd);
    if (!startCode && ipuMayReport(s)) {
      std::fprintf(stderr, "[ipu] VDEC: codigo no valido en la tabla %u (ctrl=0x%08x, bit %zu de %zu)\n",
                   static_cast<uint32_t>(table), s.ctrl, static_cast<size_t>(s.bitPointer), 8 * s.inFifo.size());
    }
    return;
  }
  s.bitPointer += length;
  uint32_t value = entry >> 16;
  if (table == IpuVdecTable::MotionCode && value != 0) {
    ++length;
    if (s.takeBits(1)) value = (0u - value) & 0xFFFF;
  }
  s.commandResult = (length << 16) | value;
  ipuSetStreamStatus(s, 0);
}

}  // namespace velk::media
