// The IPU's registers, FIFOs and command interpreter.

#include "ipu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velk::media {
namespace {

constexpr uint32_t kMessageLimit = 16;
constexpr uint64_t kCompactAfterBytes = 65'536;

// Process-wide: the one IPU and its mutex, made at program start.
struct IpuDevice {
  IpuDevice() { ipuInitTables(state); }
  IpuState state;
  std::mutex mutex;
};
IpuDevice g_ipu;

uint32_t inputQuadwords(const IpuState& s) {
  return static_cast<uint32_t>(std::min<uint64_t>(8, (s.availableBits() + 127) / 128));
}

uint64_t availableOutput(const IpuState& s) { return s.outFifo.size() - s.outReadOffset; }

uint32_t outputQuadwords(const IpuState& s) {
  return static_cast<uint32_t>(std::min<uint64_t>(8, availableOutput(s) / 16));
}

// Reading costs no copying until 64 KB are spent and at least half the FIFO.
void compactInput(IpuState& s) {
  // A decode may have read past the end; only the bytes there are removed.
  const uint64_t consumed = std::min<uint64_t>(s.bitPointer / 8, s.inFifo.size());
  if (consumed < kCompactAfterBytes || 2 * consumed < s.inFifo.size()) return;
  s.inFifo.erase(s.inFifo.begin(), s.inFifo.begin() + static_cast<std::ptrdiff_t>(consumed));
  s.bitPointer -= 8 * consumed;
}

void readBytes(IpuState& s, uint8_t* destination, size_t count) {
  for (size_t i = 0; i < count; ++i) destination[i] = static_cast<uint8_t>(s.takeBits(8));
}

// The short commands that read the input.
void fdec(IpuState& s, uint32_t skip) {  // the next 32 bits, not consumed
  s.bitPointer += skip;
  s.commandResult = s.peekBits(32);
}

void setiq(IpuState& s, uint32_t command, uint32_t skip) {
  s.bitPointer += skip;
  readBytes(s, (command & (1u << 27)) ? s.nonIntraMatrix : s.intraMatrix, 64);
}

void setvq(IpuState& s) {  // 16 entries, low byte first; no FB
  for (uint16_t& entry : s.vqClut) {
    uint8_t pair[2];
    readBytes(s, pair, 2);
    entry = static_cast<uint16_t>(pair[0] | (pair[1] << 8));
  }
}

}  // namespace

uint32_t IpuState::peekBits(unsigned n) const {
  const uint64_t first = bitPointer / 8;
  uint64_t window = 0;
  for (uint64_t i = 0; i < 5; ++i) {
    const uint64_t at = first + i;
    window = (window << 8) | (at < inFifo.size() ? inFifo[at] : 0);
  }
  window <<= (bitPointer % 8);
  return static_cast<uint32_t>((window >> (40 - n)) & ((uint64_t{1} << n) - 1));
}

IpuState& ipuState() { return g_ipu.state; }
std::mutex& ipuMutex() { return g_ipu.mutex; }

bool ipuMayReport(IpuState& state) { return state.messageCount++ < kMessageLimit; }

void ipuInitTables(IpuState& state) {
  for (int i = 0; i < 64; ++i) state.intraMatrix[i] = kIpuDefaultIntraMatrix[kIpuZigzagScan[i]];
  std::fill(std::begin(state.nonIntraMatrix), std::end(state.nonIntraMatrix), 16);
  std::fill(std::begin(state.vqClut), std::end(state.vqClut), 0);
  state.th0 = state.th1 = 0;
}

void ipuReset() {
  std::lock_guard lock(g_ipu.mutex);
  ipuInitTables(g_ipu.state);
}

uint32_t ipuReadCmd() {
  std::lock_guard lock(g_ipu.mutex);
  // All 32 bits are data (FDEC's first bit is often a one-bit field such as
  // dct_type, read as bit 31); BUSY is bit 63, above this word, and reads 0.
  return g_ipu.state.commandResult;
}

uint32_t ipuReadCtrl() {
  std::lock_guard lock(g_ipu.mutex);
  const IpuState& s = g_ipu.state;
  // CBP, RST and BUSY read 0.
  return inputQuadwords(s) | (outputQuadwords(s) << 4) | (s.ctrl & 0x07FF'C000u);
}

uint32_t ipuReadBp() {
  std::lock_guard lock(g_ipu.mutex);
  const IpuState& s = g_ipu.state;
  return (inputQuadwords(s) << 8) | static_cast<uint32_t>(s.bitPointer & 0x7F);
}

uint32_t ipuReadTop() {
  std::lock_guard lock(g_ipu.mutex);
  const IpuState& s = g_ipu.state;
  return s.inFifo.empty() ? 0 : s.peekBits(32);
}

void ipuWriteCtrl(uint32_t value) {
  std::lock_guard lock(g_ipu.mutex);
  IpuState& s = g_ipu.state;
  if (value & kIpuCtrlRst) {
    s.inFifo.clear();
    s.outFifo.clear();
    s.bitPointer = s.outReadOffset = 0;
    s.pendingBitOffset = s.commandResult = s.ctrl = 0;
    std::fill(std::begin(s.dcPredictor), std::end(s.dcPredictor), 128);
  }
  // Bits 16-26 are the stream's parameters; ECD and SCD stay as IDEC left them.
  s.ctrl = (value & 0x07FF'0000u) | (s.ctrl & (kIpuCtrlEcd | kIpuCtrlScd));
}

void ipuWriteInFifo(const uint8_t* data, uint32_t size) {
  std::lock_guard lock(g_ipu.mutex);
  IpuState& s = g_ipu.state;
  const bool emptied = s.availableBits() == 0;
  if (emptied) {
    s.inFifo.clear();
    s.bitPointer = 0;
  }
  s.inFifo.insert(s.inFifo.end(), data, data + size);
  if (emptied && s.pendingBitOffset != 0) {
    s.bitPointer = s.pendingBitOffset;
    s.pendingBitOffset = 0;
  }
}

uint32_t ipuReadOutFifo(uint8_t* destination, uint32_t size) {
  std::lock_guard lock(g_ipu.mutex);
  IpuState& s = g_ipu.state;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, availableOutput(s)));
  if (n != 0) std::memcpy(destination, s.outFifo.data() + s.outReadOffset, n);
  s.outReadOffset += n;
  if (s.outReadOffset >= s.outFifo.size()) {
    s.outFifo.clear();
    s.outReadOffset = 0;
  }
  return n;
}

uint32_t ipuOutFifoBytes() {
  std::lock_guard lock(g_ipu.mutex);
  return static_cast<uint32_t>(availableOutput(g_ipu.state));
}

void ipuExecuteCommand(uint32_t command) {
  std::lock_guard lock(g_ipu.mutex);
  IpuState& s = g_ipu.state;
  switch (static_cast<IpuCommand>(command >> 28)) {
    case IpuCommand::Bclr:
      s.inFifo.clear();
      s.bitPointer = 0;
      s.pendingBitOffset = command & 0x7F;
      break;
    case IpuCommand::Setth:
      s.th0 = command & 0x1FF;
      s.th1 = (command >> 16) & 0x1FF;
      break;
    case IpuCommand::Idec:
      ipuIdec(s, command);
      break;
    case IpuCommand::Bdec:
      ipuBdec(s, command);
      break;
    case IpuCommand::Vdec:
      ipuVdec(s, command);
      break;
    case IpuCommand::Fdec:
      fdec(s, command & 0x3F);
      break;
    case IpuCommand::Setiq:
      setiq(s, command, command & 0x3F);
      break;
    case IpuCommand::Setvq:
      setvq(s);
      break;
    case IpuCommand::Csc:
    case IpuCommand::Pack:
      ipuCscOrPack(s, command);
      break;
    default:  // codes 10-15
      if (ipuMayReport(s)) std::fprintf(stderr, "[ipu] orden no soportada: IPU_CMD=0x%08x\n", command);
      break;
  }
  compactInput(s);
}

}  // namespace velk::media
