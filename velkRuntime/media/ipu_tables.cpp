// The standard tables of MPEG intra decoding (ISO/IEC 13818-2 Annex B and
// section 7), expanded once into direct lookups by the next 16, 10 or 11
// bits of the stream.

#include "ipu.h"

#include <cmath>

namespace velk::media {

// Maps stream position to raster position, row times 8 plus column: entry 2 is 8, the first column
// of row 1. ipuInitTables also uses it to put the default matrix into stream order, the order in
// which SETIQ loads its 64 bytes, so the order here affects dequantisation as well as coefficient
// placement.
const uint8_t kIpuZigzagScan[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Same meaning as the zigzag table, but it runs down the first columns early (0, 8, 16, 24), which
// suits interlaced material. The default matrix is not reordered with this scan.
const uint8_t kIpuAlternateScan[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

// Indexed by the five-bit quantiser scale code, so 32 entries cover every possible index. The
// steps widen from 1 (up to code 8) to 2 (up to code 16, scale 24), 4 (up to code 24, scale 56)
// and 8 (up to code 31, scale 112).
const uint8_t kIpuNonLinearQuantiserScale[32] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20, 22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};

// Held in raster order, unlike the matrices in IpuState. For stream position 3, ipuInitTables
// reads kIpuZigzagScan[3] = 16 and stores entry 16 here, 19, not the 22 at index 3.
const uint8_t kIpuDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

namespace {

// The length is part of the code's identity because leading zeros count: {0x1, 2} is 01 and {0x1,
// 3} is 001.
struct Code {
  uint16_t bits;  // the code, right-aligned
  uint8_t length;
};

// The 111 run/level pairs of both DCT coefficient tables, in the order
// run 0 levels 1-40, run 1 levels 1-18, run 2 levels 1-5, run 3 levels 1-4,
// runs 4-6 levels 1-3, runs 7-16 levels 1-2, runs 17-31 level 1.
constexpr uint8_t kLevelsOfRun[32] = {40, 18, 5, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                      2,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Table B.14 without the sign bit (run 0, level 1 in its "subsequent
// coefficient" form 11).
constexpr Code kDctTableZero[111] = {
    {0x3, 2},   {0x4, 4},   {0x5, 5},   {0x6, 7},   {0x26, 8},  {0x21, 8},  {0xa, 10},  {0x1d, 12}, {0x18, 12},
    {0x13, 12}, {0x10, 12}, {0x1a, 13}, {0x19, 13}, {0x18, 13}, {0x17, 13}, {0x1f, 14}, {0x1e, 14}, {0x1d, 14},
    {0x1c, 14}, {0x1b, 14}, {0x1a, 14}, {0x19, 14}, {0x18, 14}, {0x17, 14}, {0x16, 14}, {0x15, 14}, {0x14, 14},
    {0x13, 14}, {0x12, 14}, {0x11, 14}, {0x10, 14}, {0x18, 15}, {0x17, 15}, {0x16, 15}, {0x15, 15}, {0x14, 15},
    {0x13, 15}, {0x12, 15}, {0x11, 15}, {0x10, 15},  // run 0
    {0x3, 3},   {0x6, 6},   {0x25, 8},  {0xc, 10},  {0x1b, 12}, {0x16, 13}, {0x15, 13}, {0x1f, 15}, {0x1e, 15},
    {0x1d, 15}, {0x1c, 15}, {0x1b, 15}, {0x1a, 15}, {0x19, 15}, {0x13, 16}, {0x12, 16}, {0x11, 16},
    {0x10, 16},                                                        // run 1
    {0x5, 4},   {0x4, 7},   {0xb, 10},  {0x14, 12}, {0x14, 13},        // run 2
    {0x7, 5},   {0x24, 8},  {0x1c, 12}, {0x13, 13},                    // run 3
    {0x6, 5},   {0xf, 10},  {0x12, 12},                                // run 4
    {0x7, 6},   {0x9, 10},  {0x12, 13},                                // run 5
    {0x5, 6},   {0x1e, 12}, {0x14, 16},                                // run 6
    {0x4, 6},   {0x15, 12}, {0x7, 7},   {0x11, 12}, {0x5, 7},   {0x11, 13}, {0x27, 8},  {0x10, 13}, {0x23, 8},
    {0x1a, 16}, {0x22, 8},  {0x19, 16}, {0x20, 8},  {0x18, 16}, {0xe, 10},  {0x17, 16}, {0xd, 10},  {0x16, 16},
    {0x8, 10},  {0x15, 16},                                            // runs 7-16
    {0x1f, 12}, {0x1a, 12}, {0x19, 12}, {0x17, 12}, {0x16, 12}, {0x1f, 13}, {0x1e, 13}, {0x1d, 13}, {0x1c, 13},
    {0x1b, 13}, {0x1f, 16}, {0x1e, 16}, {0x1d, 16}, {0x1c, 16}, {0x1b, 16},  // runs 17-31
};
constexpr Code kEscapeZero{0x1, 6};
// This is why run 0, level 1 stands as 11 above: the short form a first coefficient may use, 1
// plus a sign bit, would read as 10 when positive and be taken for the end of the block.
constexpr Code kEndOfBlockZero{0x2, 2};

// Table B.15 (intra_vlc_format 1), same order.
constexpr Code kDctTableOne[111] = {
    {0x2, 2},   {0x6, 3},   {0x7, 4},   {0x1c, 5},  {0x1d, 5},  {0x5, 6},   {0x4, 6},   {0x7b, 7},  {0x7c, 7},
    {0x23, 8},  {0x22, 8},  {0xfa, 8},  {0xfb, 8},  {0xfe, 8},  {0xff, 8},  {0x1f, 14}, {0x1e, 14}, {0x1d, 14},
    {0x1c, 14}, {0x1b, 14}, {0x1a, 14}, {0x19, 14}, {0x18, 14}, {0x17, 14}, {0x16, 14}, {0x15, 14}, {0x14, 14},
    {0x13, 14}, {0x12, 14}, {0x11, 14}, {0x10, 14}, {0x18, 15}, {0x17, 15}, {0x16, 15}, {0x15, 15}, {0x14, 15},
    {0x13, 15}, {0x12, 15}, {0x11, 15}, {0x10, 15},  // run 0
    {0x2, 3},   {0x6, 5},   {0x79, 7},  {0x27, 8},  {0x20, 8},  {0x16, 13}, {0x15, 13}, {0x1f, 15}, {0x1e, 15},
    {0x1d, 15}, {0x1c, 15}, {0x1b, 15}, {0x1a, 15}, {0x19, 15}, {0x13, 16}, {0x12, 16}, {0x11, 16},
    {0x10, 16},                                                        // run 1
    {0x5, 5},   {0x7, 7},   {0xfc, 8},  {0xc, 10},  {0x14, 13},        // run 2
    {0x7, 5},   {0x26, 8},  {0x1c, 12}, {0x13, 13},                    // run 3
    {0x6, 6},   {0xfd, 8},  {0x12, 12},                                // run 4
    {0x7, 6},   {0x4, 9},   {0x12, 13},                                // run 5
    {0x6, 7},   {0x1e, 12}, {0x14, 16},                                // run 6
    {0x4, 7},   {0x15, 12}, {0x5, 7},   {0x11, 12}, {0x78, 7},  {0x11, 13}, {0x7a, 7},  {0x10, 13}, {0x21, 8},
    {0x1a, 16}, {0x25, 8},  {0x19, 16}, {0x24, 8},  {0x18, 16}, {0x5, 9},   {0x17, 16}, {0x7, 9},   {0x16, 16},
    {0xd, 10},  {0x15, 16},                                            // runs 7-16
    {0x1f, 12}, {0x1a, 12}, {0x19, 12}, {0x17, 12}, {0x16, 12}, {0x1f, 13}, {0x1e, 13}, {0x1d, 13}, {0x1c, 13},
    {0x1b, 13}, {0x1f, 16}, {0x1e, 16}, {0x1d, 16}, {0x1c, 16}, {0x1b, 16},  // runs 17-31
};
constexpr Code kEscapeOne{0x1, 6};
// Here 10 means run 0, level 1, so the end of block is 0110 instead. The two tables need their own
// end codes, while the escape is 000001 in both.
constexpr Code kEndOfBlockOne{0x6, 4};

// Tables B.12 and B.13: dct_dc_size 0-11.
constexpr Code kDcSizeLuma[12] = {{0x4, 3}, {0x0, 2}, {0x1, 2},  {0x5, 3},   {0x6, 3},   {0xe, 4},
                                  {0x1e, 5}, {0x3e, 6}, {0x7e, 7}, {0xfe, 8}, {0x1fe, 9}, {0x1ff, 9}};
// Size 0 is 00 here but 100 for luma, so the two lookups cannot be shared. The longest code, 10
// bits, sets the index width used for both.
constexpr Code kDcSizeChroma[12] = {{0x0, 2},  {0x1, 2},  {0x2, 2},   {0x6, 3},   {0xe, 4},    {0x1e, 5},
                                    {0x3e, 6}, {0x7e, 7}, {0xfe, 8}, {0x1fe, 9}, {0x3fe, 10}, {0x3ff, 10}};

// Table B.1: macroblock_address_increment 1-33, then escape and stuffing.
constexpr Code kMbaIncrement[35] = {
    {0x1, 1},  {0x3, 3},  {0x2, 3},  {0x3, 4},  {0x2, 4},  {0x3, 5},  {0x2, 5},  {0x7, 7},  {0x6, 7},
    {0xb, 8},  {0xa, 8},  {0x9, 8},  {0x8, 8},  {0x7, 8},  {0x6, 8},  {0x17, 10}, {0x16, 10}, {0x15, 10},
    {0x14, 10}, {0x13, 10}, {0x12, 10}, {0x23, 11}, {0x22, 11}, {0x21, 11}, {0x20, 11}, {0x1f, 11}, {0x1e, 11},
    {0x1d, 11}, {0x1c, 11}, {0x1b, 11}, {0x1a, 11}, {0x19, 11}, {0x18, 11},
    {0x8, 11},  // macroblock_escape
    {0xf, 11},  // macroblock_stuffing
};

// Tables B.2 to B.4 (and the D picture's single code): macroblock_type as
// its flags, quant, forward, backward, pattern, intra from bit 4 down.
struct TypeCode {
  Code code;
  // Moved to bit 16 and up in the lookup entry, so 0b10001, intra with a new quantiser, is read
  // back from the upper half.
  uint32_t flags;
};
// decodeMacroblock reads these same two codes by hand: 1 is plain intra, 01 also brings a
// quantiser code, and 00 is a broken stream.
constexpr TypeCode kMbTypeI[] = {{{0x1, 1}, 0b00001}, {{0x1, 2}, 0b10001}};
// With codes of up to six bits, these seven fill every slot of the 64-entry lookup except index 0.
constexpr TypeCode kMbTypeP[] = {
    {{0x1, 1}, 0b01010}, {{0x1, 2}, 0b00010}, {{0x1, 3}, 0b01000}, {{0x3, 5}, 0b00001},
    {{0x2, 5}, 0b11010}, {{0x1, 5}, 0b10010}, {{0x1, 6}, 0b10001},
};
constexpr TypeCode kMbTypeB[] = {
    {{0x2, 2}, 0b01100}, {{0x3, 2}, 0b01110}, {{0x2, 3}, 0b00100}, {{0x3, 3}, 0b00110},
    {{0x2, 4}, 0b01000}, {{0x3, 4}, 0b01010}, {{0x3, 5}, 0b00001}, {{0x2, 5}, 0b11110},
    {{0x3, 6}, 0b11010}, {{0x2, 6}, 0b10110}, {{0x1, 6}, 0b10001},
};
constexpr TypeCode kMbTypeD[] = {{{0x1, 1}, 0b00001}};

// Table B.9: coded_block_pattern (4:2:0), code of each pattern 0-63.
constexpr Code kCodedBlockPattern[64] = {
    {0x1, 9},  {0xb, 5},  {0x9, 5},  {0xd, 6},  {0xd, 4},  {0x17, 7}, {0x13, 7}, {0x1f, 8},  // 0-7
    {0xc, 4},  {0x16, 7}, {0x12, 7}, {0x1e, 8}, {0x13, 5}, {0x1b, 8}, {0x17, 8}, {0x13, 8},  // 8-15
    {0xb, 4},  {0x15, 7}, {0x11, 7}, {0x1d, 8}, {0x11, 5}, {0x19, 8}, {0x15, 8}, {0x11, 8},  // 16-23
    {0xf, 6},  {0xf, 8},  {0xd, 8},  {0x3, 9},  {0xf, 5},  {0xb, 8},  {0x7, 8},  {0x7, 9},   // 24-31
    {0xa, 4},  {0x14, 7}, {0x10, 7}, {0x1c, 8}, {0xe, 6},  {0xe, 8},  {0xc, 8},  {0x2, 9},   // 32-39
    {0x10, 5}, {0x18, 8}, {0x14, 8}, {0x10, 8}, {0xe, 5},  {0xa, 8},  {0x6, 8},  {0x6, 9},   // 40-47
    {0x12, 5}, {0x1a, 8}, {0x16, 8}, {0x12, 8}, {0xd, 5},  {0x9, 8},  {0x5, 8},  {0x5, 9},   // 48-55
    {0xc, 5},  {0x8, 8},  {0x4, 8},  {0x4, 9},  {0x7, 3},  {0xa, 5},  {0x8, 5},  {0xc, 6},   // 56-63
};

// Table B.10 without the sign bit: motion_code magnitude 0-16.
constexpr Code kMotionCode[17] = {
    {0x1, 1},  {0x1, 2},  {0x1, 3},  {0x1, 4},  {0x3, 6},  {0x5, 7},  {0x4, 7},  {0x3, 7},  {0xb, 9},
    {0xa, 9},  {0x9, 9},  {0x11, 10}, {0x10, 10}, {0xf, 10}, {0xe, 10}, {0xd, 10}, {0xc, 10},
};

// Table B.11: dmvector 0, +1, -1.
constexpr Code kDmVector[3] = {{0x0, 1}, {0x2, 2}, {0x3, 2}};

// Every index of a k-bit table that begins with the code gets the entry.
void enter(std::vector<uint32_t>& table, unsigned k, Code code, uint32_t entry) {
  // The code must not be longer than k, or this unsigned subtraction wraps.
  const unsigned spare = k - code.length;
  // For address increment 2, code 011 with k = 11, spare is 8 and first is 768, so slots 768 to
  // 1023 all receive 0x20003.
  const uint32_t first = static_cast<uint32_t>(code.bits) << spare;
  // The length goes into the low byte, which the caller's entry must leave zero. A reader peeks k
  // bits, then advances by that byte alone, so the bits after the code remain unread.
  for (uint32_t i = 0; i < (1u << spare); ++i) table[first + i] = entry | code.length;
}

// Builds one 16-bit lookup with the level from bit 16, the run in bits 8 to 15 and the code length
// below. The length excludes the sign bit, which the reader still has to take after the code.
std::vector<uint32_t> dctTable(const Code (&codes)[111], Code escape, Code endOfBlock) {
  // Slots that no code reaches keep the value 0. Since real codes have a length of at least 1, a
  // zero low byte marks an invalid code.
  std::vector<uint32_t> table(1u << 16, 0);
  size_t index = 0;
  for (uint32_t run = 0; run < 32; ++run) {
    for (uint32_t level = 1; level <= kLevelsOfRun[run]; ++level) {
      // The codes carry no run or level of their own; both come from the position, so the code
      // arrays must keep the exact order of kLevelsOfRun. In table zero, codes[40] is 011 and
      // becomes run 1, level 1: 0x10103 in slots 0x6000 to 0x7FFF.
      enter(table, 16, codes[index++], (level << 16) | (run << 8));
    }
  }
  // The two markers occupy the run byte with level 0, whereas real pairs have a level of at least
  // 1. They must therefore be recognised by run before the level is used.
  enter(table, 16, escape, kIpuRunEscape << 8);
  enter(table, 16, endOfBlock, kIpuRunEndOfBlock << 8);
  return table;
}

}  // namespace

// Sizes each lookup as two to the power of its longest code and fills it through enter, so
// decoding a symbol takes one peek and one index. In all the tables the low byte is the code
// length and the value starts at bit 16, except that DCT entries also hold the run between them.
IpuDecodeTables ipuBuildDecodeTables() {
  IpuDecodeTables tables;
  tables.dctTableZero = dctTable(kDctTableZero, kEscapeZero, kEndOfBlockZero);
  tables.dctTableOne = dctTable(kDctTableOne, kEscapeOne, kEndOfBlockOne);
  tables.dcSizeLuma.assign(1024, 0);
  tables.dcSizeChroma.assign(1024, 0);
  for (uint32_t size = 0; size < 12; ++size) {
    // Size 0 is a valid result with value 0: luma's 100 gives the entry 3 in slots 512 to 639.
    // Validity has to be judged by the length byte, not by the whole value.
    enter(tables.dcSizeLuma, 10, kDcSizeLuma[size], size << 16);
    enter(tables.dcSizeChroma, 10, kDcSizeChroma[size], size << 16);
  }
  tables.mbaIncrement.assign(2048, 0);
  // Values 34 and 35 are escape and stuffing, which decodeMacroblock compares with kIpuMbaEscape
  // and kIpuMbaStuffing, so array order and constants must agree. Indices 0 to 7 stay empty, so
  // the zeros that open a start code end the slice.
  for (uint32_t value = 1; value <= 35; ++value) enter(tables.mbaIncrement, 11, kMbaIncrement[value - 1], value << 16);
  const auto typeTable = [](const auto& codes) {
    std::vector<uint32_t> table(64, 0);
    for (const TypeCode& c : codes) enter(table, 6, c.code, c.flags << 16);
    return table;
  };
  // The slots follow MPEG's picture_coding_type minus one: I, P, B, D.
  tables.macroblockType[0] = typeTable(kMbTypeI);
  tables.macroblockType[1] = typeTable(kMbTypeP);
  tables.macroblockType[2] = typeTable(kMbTypeB);
  tables.macroblockType[3] = typeTable(kMbTypeD);
  tables.codedBlockPattern.assign(512, 0);
  // Pattern 0 has a nine-bit code of its own, so a zero value with length 9 is legitimate; only
  // index 0 of the 512 is left invalid.
  for (uint32_t cbp = 0; cbp < 64; ++cbp) enter(tables.codedBlockPattern, 9, kCodedBlockPattern[cbp], cbp << 16);
  tables.motionCode.assign(1024, 0);
  for (uint32_t magnitude = 0; magnitude <= 16; ++magnitude) {
    // Only the magnitude is stored. For a nonzero one, the sign is the next bit in the stream and
    // is not counted in the length.
    enter(tables.motionCode, 10, kMotionCode[magnitude], magnitude << 16);
  }
  tables.dmVector.assign(4, 0);
  enter(tables.dmVector, 2, kDmVector[0], 0);
  enter(tables.dmVector, 2, kDmVector[1], 1u << 16);
  // Minus one as 16-bit two's complement, so the upper half must be read as a signed 16-bit
  // number. The three codes fill all four slots, leaving no invalid index.
  enter(tables.dmVector, 2, kDmVector[2], 0xFFFFu << 16);
  for (int u = 0; u < 8; ++u) {
    const double scale = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
    for (int x = 0; x < 8; ++x) {
      // The first index is the frequency and the second the sample position. At u = 0 each value
      // is 0.5 / sqrt(2), about 0.354, so a DC coefficient taken through both dimensions is scaled
      // by 1/8.
      tables.idctBasis[u][x] = static_cast<float>(0.5 * scale * std::cos((2 * x + 1) * u * M_PI / 16.0));
    }
  }
  return tables;
}

// The first caller pays for the whole build; later calls return the same const object, so the
// reference can be kept and read without a lock.
const IpuDecodeTables& ipuDecodeTables() {
  static const IpuDecodeTables tables = ipuBuildDecodeTables();  // thread-safe one-time construction
  return tables;
}

}  // namespace velk::media
