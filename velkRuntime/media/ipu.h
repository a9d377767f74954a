// The IPU, the EE's image decoding unit: a bit stream goes into its input
// FIFO (128-bit stores to IPU_IN_FIFO or the IPU_TO DMA channel), commands
// are written to IPU_CMD, and decoded macroblocks come out of its output FIFO
// (IPU_OUT_FIFO or the IPU_FROM DMA channel).
//
// Every command runs to its end inside the write of IPU_CMD, on whatever the
// input FIFO holds at that moment: the unit is never busy, so BUSY (IPU_CTRL
// bit 31, bit 63 of IPU_CMD and IPU_TOP) always reads 0 and a program that
// polls it or calls sceIpuSync goes on at once. Bits past the end of the
// data read as zeros; a decode that runs into them meets a code it cannot
// read (ECD) or, between IDEC's macroblocks, the end of its slice (SCD).
// A program therefore sends a command's input before the command.
//
// One process-wide state, guarded by one mutex that every operation below
// takes for its whole duration. The game's movies do not pass through here:
// the MPEG library decodes them on the host.

#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velk::media {

// IPU_CTRL fields.
constexpr uint32_t kIpuCtrlEcd = 1u << 14;  // error code detected
constexpr uint32_t kIpuCtrlScd = 1u << 15;  // start code detected
constexpr uint32_t kIpuCtrlAs = 1u << 20;   // alternate scan
constexpr uint32_t kIpuCtrlIvf = 1u << 21;  // intra VLC format
constexpr uint32_t kIpuCtrlQst = 1u << 22;  // non-linear quantiser scale
constexpr uint32_t kIpuCtrlMp1 = 1u << 23;  // MPEG-1 stream
constexpr uint32_t kIpuCtrlPctShift = 24;   // picture type (bits 24-26): 1 I, 2 P, 3 B, 4 D
constexpr uint32_t kIpuCtrlRst = 1u << 30;
constexpr uint32_t kIpuBusy = 1u << 31;  // IPU_CTRL's BUSY: never set, since no command is ever pending

// The command codes (IPU_CMD bits 28-31).
enum class IpuCommand : uint32_t {
  Bclr = 0,   // empty the input FIFO
  Idec = 1,   // intra slice to RGB
  Bdec = 2,   // one macroblock's blocks to RAW16
  Vdec = 3,   // one variable-length header symbol
  Fdec = 4,   // the next 32 bits
  Setiq = 5,  // a quantiser matrix
  Setvq = 6,  // the CLUT of PACK's indices
  Csc = 7,    // RAW8 to RGB
  Pack = 8,   // RGB32 to RGB16 or indices
  Setth = 9,  // the alpha thresholds
};

// Sizes of one macroblock in the IPU's data formats.
constexpr uint32_t kIpuRaw8Bytes = 384;    // Y 16x16, Cb 8x8, Cr 8x8
constexpr uint32_t kIpuRaw16Bytes = 768;   // the same as signed little-endian halfwords
constexpr uint32_t kIpuRgb32Bytes = 1024;  // 16 rows of 16 pixels R, G, B, A
constexpr uint32_t kIpuRgb16Bytes = 512;   // 16 rows of 16 pixels A1 B5 G5 R5
constexpr uint32_t kIpuIndx4Bytes = 128;   // 256 four-bit CLUT indices, first pixel in the low nibble

// The decoding parameters of one command: IPU_CTRL's stream bits and the
// command's quantiser scale code (a macroblock may carry its own).
struct IdecContext {
  bool mpeg1 = false;
  bool alternateScan = false;
  bool intraVlcFormat = false;
  bool qScaleType = false;
  uint32_t intraDcPrecision = 0;
  uint32_t quantiserScaleCode = 0;
  int32_t dcPredictor[3] = {};
};

struct IpuState {
  std::vector<uint8_t> inFifo;    // the bit stream from its current start (no fixed size)
  uint64_t bitPointer = 0;        // bits of inFifo consumed, most significant bit of a byte first
  uint32_t pendingBitOffset = 0;  // left by BCLR for the next data into an empty FIFO
  std::vector<uint8_t> outFifo;
  uint64_t outReadOffset = 0;
  uint32_t commandResult = 0;    // the data word of the last FDEC or VDEC
  uint32_t ctrl = 0;             // stored IPU_CTRL bits 14-26
  uint8_t intraMatrix[64] = {};  // in the order SETIQ received them (scan order)
  uint8_t nonIntraMatrix[64] = {};
  uint16_t vqClut[16] = {};
  uint32_t th0 = 0;  // alpha thresholds of the colour conversion
  uint32_t th1 = 0;
  uint32_t messageCount = 0;  // diagnostics so far; printed while below 16
  // BDEC decodes one macroblock per command, so its DC predictors (Y, Cb,
  // Cr) live here from one command to the next; the command's DCR bit
  // resets them.
  int32_t dcPredictor[3] = {128, 128, 128};

  uint64_t availableBits() const {
    const uint64_t total = 8 * uint64_t{inFifo.size()};
    return bitPointer < total ? total - bitPointer : 0;
  }
  // The n bits (1..32) after the bit pointer, not consumed; zeros past the
  // end.
  uint32_t peekBits(unsigned n) const;
  // The same, consumed.
  uint32_t takeBits(unsigned n) {
    const uint32_t value = peekBits(n);
    bitPointer += n;
    return value;
  }
};

// --- ipu_device.cpp ------------------------------------------------------------

// The state and its mutex (made at program start with the reset tables).
IpuState& ipuState();
std::mutex& ipuMutex();

uint32_t ipuReadCmd();
uint32_t ipuReadCtrl();
uint32_t ipuReadBp();
uint32_t ipuReadTop();
void ipuWriteCtrl(uint32_t value);
void ipuExecuteCommand(uint32_t command);
void ipuWriteInFifo(const uint8_t* data, uint32_t size);
uint32_t ipuReadOutFifo(uint8_t* destination, uint32_t size);
uint32_t ipuOutFifoBytes();
// The decoding parameters' reset: default intra matrix, flat non-intra
// matrix, thresholds and CLUT cleared.
void ipuReset();
// (state held) The same without the lock.
void ipuInitTables(IpuState& state);
// (state held) Counts a diagnostic; true while it may still be printed.
bool ipuMayReport(IpuState& state);

// --- ipu_tables.cpp ------------------------------------------------------------

// The fully expanded variable-length code tables of intra decoding, built
// once: an entry is found by the next 16, 10 or 11 bits of the stream.
struct IpuDecodeTables {
  // bits 0-7 length, 8-15 run (64 end of block, 65 escape), 16-31 level.
  std::vector<uint32_t> dctTableZero;  // 65,536 entries
  std::vector<uint32_t> dctTableOne;
  // bits 0-7 length, 16-31 dct_dc_size.
  std::vector<uint32_t> dcSizeLuma;  // 1,024 entries
  std::vector<uint32_t> dcSizeChroma;
  // bits 0-7 length, 16-31 increment 1-33, 34 escape, 35 stuffing.
  std::vector<uint32_t> mbaIncrement;  // 2,048 entries
  // The macroblock header's codes, bits 0-7 length and 16-31 the value:
  // macroblock_type per picture type (index PCT - 1: I, P, B, D; the flags
  // kIpuMb*), 64 entries each; coded_block_pattern (0-63), 512 entries;
  // motion_code's magnitude (0-16, a sign bit follows the others), 1,024
  // entries; dmvector (0, 1 or -1 as 16 bits), 4 entries.
  std::vector<uint32_t> macroblockType[4];
  std::vector<uint32_t> codedBlockPattern;
  std::vector<uint32_t> motionCode;
  std::vector<uint32_t> dmVector;
  float idctBasis[8][8] = {};  // c[u][x]
};
constexpr uint32_t kIpuRunEndOfBlock = 64;
constexpr uint32_t kIpuRunEscape = 65;
constexpr uint32_t kIpuMbaEscape = 34;
constexpr uint32_t kIpuMbaStuffing = 35;

const IpuDecodeTables& ipuDecodeTables();
IpuDecodeTables ipuBuildDecodeTables();
// Scan position to natural (row-major) index.
extern const uint8_t kIpuZigzagScan[64];
extern const uint8_t kIpuAlternateScan[64];
extern const uint8_t kIpuNonLinearQuantiserScale[32];
// The MPEG-2 default intra matrix in natural order.
extern const uint8_t kIpuDefaultIntraMatrix[64];

// --- ipu_blocks.cpp ------------------------------------------------------------

IdecContext ipuDecodeContext(const IpuState& state, uint32_t command);
// 2^(7 + intra DC precision): the predictors' value at a slice start.
int32_t ipuDcPredictorStart(const IdecContext& context);
// One 8x8 block into 64 coefficients in natural order (state held); false
// on a broken stream. Intra blocks take their DC from the predictor of the
// component (0 Y, 1 Cb, 2 Cr) and the intra matrix; non-intra blocks use
// table zero's first-coefficient code and the non-intra matrix.
bool ipuDecodeIntraBlock(IpuState& state, IdecContext& context, int component, int32_t block[64], bool& dcOnly);
bool ipuDecodeNonIntraBlock(IpuState& state, const IdecContext& context, int32_t block[64]);
// Inverse DCT of one block: into 8x8 samples clamped to 0..255 (stride in
// bytes), or into the signed samples of RAW16 clamped to -256..255 (stride
// in halfwords).
void ipuIdct8x8(const int32_t coefficients[64], bool dcOnly, uint8_t* destination, size_t stride);
void ipuIdct8x8Raw16(const int32_t coefficients[64], bool dcOnly, int16_t* destination, size_t stride);
// Where luma block i (0-3) starts in a 16x16 macroblock, and its row stride
// (16 with frame DCT; 32 with field DCT, whose blocks 0-1 fill the even
// lines and 2-3 the odd ones).
size_t ipuLumaBlockOffset(int block, bool fieldDct);
size_t ipuLumaBlockStride(bool fieldDct);
// (state held) ECD and SCD after a command: SCD when the stream goes on
// with a start code (23 zero bits).
constexpr unsigned kIpuStartCodeBits = 23;
bool ipuStartCodeFollows(const IpuState& state);
void ipuSetStreamStatus(IpuState& state, uint32_t bits);
// The commands that read the input, each run whole on the command word
// (state held).

// --- ipu_idec.cpp --------------------------------------------------------------

// Decodes the intra macroblocks of one slice into RGB32 or RGB16 macroblocks
// in the output FIFO.
void ipuIdec(IpuState& state, uint32_t command);

// --- ipu_bdec.cpp --------------------------------------------------------------

// One macroblock's blocks (after its header, which the EE reads with VDEC
// and FDEC) into RAW16 in the output FIFO.
void ipuBdec(IpuState& state, uint32_t command);

// --- ipu_vdec.cpp --------------------------------------------------------------

// One variable-length symbol of the macroblock header: the value in IPU_CMD
// and the bit pointer past the code.
enum class IpuVdecTable : uint32_t { MacroblockAddressIncrement = 0, MacroblockType = 1, MotionCode = 2, DmVector = 3 };
void ipuVdec(IpuState& state, uint32_t command);
// Bits of a macroblock_type value (as VDEC answers it).
constexpr uint32_t kIpuMbIntra = 1u << 0;
constexpr uint32_t kIpuMbPattern = 1u << 1;
constexpr uint32_t kIpuMbMotionBackward = 1u << 2;
constexpr uint32_t kIpuMbMotionForward = 1u << 3;
constexpr uint32_t kIpuMbQuant = 1u << 4;

// --- ipu_colour.cpp ------------------------------------------------------------

// YCbCr 4:2:0 macroblock to RGB32 or (dithered) RGB16 in the output FIFO,
// alpha from the thresholds (state held).
void ipuConvertMacroblock(IpuState& state, const uint8_t y[256], const uint8_t cb[64], const uint8_t cr[64], bool rgb16,
                          bool dither);
// One RGB16 pixel at row u, column w of its macroblock.
uint16_t ipuPackRgb16(int32_t r, int32_t g, int32_t b, uint8_t alpha, int u, int w, bool dither);
// CSC (RAW8 to RGB32/RGB16) and PACK (RGB32 to RGB16/INDX4) of the command's
// macroblock count (bits 0-10).
void ipuCscOrPack(IpuState& state, uint32_t command);

}  // namespace velk::media
