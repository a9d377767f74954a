// The IPU, the EE's image decoding unit: a bit stream goes into its input
// FIFO (128-bit stores to IPU_IN_FIFO or the IPU_TO DMA channel), commands
// are written to IPU_CMD, and decoded macroblocks come out of its output FIFO
// (IPU_OUT_FIFO or the IPU_FROM DMA channel). Every command runs to its end
// inside the write of IPU_CMD, so the unit is never busy.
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
constexpr uint32_t kIpuCtrlRst = 1u << 30;

struct IpuState {
  std::vector<uint8_t> inFifo;    // the bit stream from its current start (no fixed size)
  uint64_t bitPointer = 0;        // bits of inFifo consumed, most significant bit of a byte first
  uint32_t pendingBitOffset = 0;  // left by BCLR for the next data into an empty FIFO
  std::vector<uint8_t> outFifo;
  uint64_t outReadOffset = 0;
  uint32_t commandResult = 0;  // the data word of the last FDEC
  uint32_t ctrl = 0;           // stored IPU_CTRL bits 14-26
  uint8_t intraMatrix[64] = {};     // in the order SETIQ received them (scan order)
  uint8_t nonIntraMatrix[64] = {};
  uint16_t vqClut[16] = {};
  uint32_t th0 = 0;  // alpha thresholds of the colour conversion
  uint32_t th1 = 0;
  uint32_t messageCount = 0;  // diagnostics so far; printed while below 16

  uint64_t availableBits() const {
    const uint64_t total = 8 * uint64_t{inFifo.size()};
    return bitPointer < total ? total - bitPointer : 0;
  }
  // The n bits (1..32) after the bit pointer, not consumed; zeros past the end.
  uint32_t peekBits(unsigned n) const;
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
  float idctBasis[8][8] = {};          // c[u][x]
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

// --- ipu_idec.cpp --------------------------------------------------------------

// Decodes the intra macroblocks of one slice into RGB32 or RGB16 macroblocks
// in the output FIFO (state held).
void ipuIdec(IpuState& state, uint32_t command);
// Inverse DCT of one block into 8x8 samples clamped to 0..255.
void ipuIdct8x8(const int32_t coefficients[64], bool dcOnly, uint8_t* destination, size_t stride);

}  // namespace velk::media
