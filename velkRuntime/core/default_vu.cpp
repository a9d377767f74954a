// Stand-in for the vector units and the VIF interpreters until the VU unit
// replaces this file. The units hold only the flags the runtime exchanges with
// them; micro-programs do not run.
//
// The VIF interpreters are the least the core relies on. VIF1 walks its code
// stream in step (it knows how many data bytes every command carries), keeps
// the VIF1 registers, sends DIRECT/DIRECTHL data to the GIF as PATH2 (with the
// IMAGE continuation into the next block), masks PATH3, starts and continues
// VU1 through the runtime's callbacks and stops at an interrupt bit (the
// stall below). UNPACK and MPG data are consumed but not written into VU
// memory. VIF0 keeps its registers, raises its interrupt and skips data the
// same way.
//
// VIF code word: bits 0-15 IMMEDIATE, 16-23 NUM, 24-30 CMD, 31 the interrupt
// bit. Data bytes after the word, by CMD:
//
// | CMD       | command          | data bytes                                  | VIF0          |
// |-----------|------------------|---------------------------------------------|---------------|
// | 0x00-0x07 | NOP ... MARK     | 0                                           | 0x02, 0x03, 0x06 end the block |
// | 0x10-0x17 | FLUSH*, MSCAL*, MSCNT | 0                                      | 0x12, 0x14-0x17 end the block |
// | 0x20      | STMASK           | 4                                           | 4             |
// | 0x30/0x31 | STROW / STCOL    | 16                                          | 16            |
// | 0x4A      | MPG              | NUM x 8 (NUM 0: 256)                        | same          |
// | 0x50/0x51 | DIRECT/DIRECTHL  | IMMEDIATE x 16 (IMMEDIATE 0: 65,536 qw)      | ends the block |
// | 0x60-0x7F | UNPACK           | vector size x vectors, rounded up to 4      | same          |
// | others    | none             | 0                                           | end the block |

#include "neighbour_services.h"
#include "ps2_memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

struct VuState {
  uint32_t unit = 0;
  bool dBitEnabled = false;
  bool tBitEnabled = false;
  bool stoppedByDBit = false;
  bool stoppedByTBit = false;
};

template <>
void NeighbourDelete<VuState>::operator()(VuState* object) const noexcept {
  delete object;
}

Owned<VuState> makeVuState(uint32_t unit) {
  Owned<VuState> vu(new VuState);
  vu->unit = unit;
  return vu;
}

void resetVuState(VuState& vu) {
  vu.stoppedByDBit = false;
  vu.stoppedByTBit = false;
}

void setVuBreakEnables(VuState& vu, bool dBitEnabled, bool tBitEnabled) {
  vu.dBitEnabled = dBitEnabled;
  vu.tBitEnabled = tBitEnabled;
}

bool vuStoppedByDBit(const VuState& vu) { return vu.stoppedByDBit; }
bool vuStoppedByTBit(const VuState& vu) { return vu.stoppedByTBit; }

void runVuProgram(VuState& vu, uint8_t*, uint32_t, uint8_t*, uint32_t, GS&, PS2Runtime*, uint32_t, uint32_t,
                  uint32_t, uint32_t) {
  resetVuState(vu);
}

void continueVuProgram(VuState& vu, uint8_t*, uint32_t, uint8_t*, uint32_t, GS&, PS2Runtime*, uint32_t, uint32_t,
                       uint32_t) {
  resetVuState(vu);
}

namespace {

// VIF STAT bits the interpreters set.
constexpr uint32_t kStatMrk = 0x40;   // MARK seen
constexpr uint32_t kStatDbf = 0x80;   // TOPS double buffer
constexpr uint32_t kStatVis = 0x400;  // VIF1 stalled by an interrupt bit
constexpr uint32_t kStatInt = 0x800;  // an interrupt-bit code was seen

constexpr uint32_t kInterruptBit = 0x8000'0000;
constexpr uint32_t kIntcVif0 = 0x8000'0004;
constexpr uint32_t kIntcVif1 = 0x8000'0005;

// The VIF1 stall, process-wide (one VIF1; game thread only, so no lock).
// Dropped bytes keep their storage: after a stall took a chain's gathering
// buffer over, the next take-over hands that storage to the DMA transfer in
// exchange, so the buffers keep circulating instead of being reallocated.
struct Vif1StallBuffer {
  std::vector<uint8_t> held;
  uint64_t consumed = 0;  // held bytes already interpreted
  bool stalled = false;
  bool dmaEndDeferred = false;
  std::vector<uint8_t>* source = nullptr;  // the DMA transfer being interpreted
};
Vif1StallBuffer g_stall;

// Assembly space for IMAGE continuation packets (game thread only).
std::vector<uint8_t> g_continuation;

uint32_t loadWord(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// UNPACK's stream bytes: NUM vectors written, of which the data vectors come
// from the stream (a filling write cycle, CL < WL, writes some from the row
// registers); each vector is vn + 1 elements of 32, 16 or 8 bits, or one
// 16-bit colour (V4-5); the total is padded to a word.
uint32_t unpackDataBytes(uint32_t code, uint32_t cycle) {
  const uint32_t cmd = (code >> 24) & 0x7F;
  const uint32_t vl = cmd & 3;
  const uint32_t vn = (cmd >> 2) & 3;
  uint32_t num = (code >> 16) & 0xFF;
  if (num == 0) num = 256;
  uint32_t cl = cycle & 0xFF;
  uint32_t wl = (cycle >> 8) & 0xFF;
  if (cl == 0) cl = 1;
  if (wl == 0) wl = 1;
  const uint32_t vectors = cl >= wl ? num : cl * (num / wl) + std::min(cl, num % wl);
  uint32_t vectorBytes;
  switch (vl) {
    case 0: vectorBytes = 4 * (vn + 1); break;
    case 1: vectorBytes = 2 * (vn + 1); break;
    case 2: vectorBytes = vn + 1; break;
    default: vectorBytes = vn == 3 ? 2 : 2 * (vn + 1); break;  // V4-5, or raw 16-bit elements
  }
  return (vectorBytes * vectors + 3) & ~3u;
}

uint32_t mpgDataBytes(uint32_t code) {
  const uint32_t num = (code >> 16) & 0xFF;
  return (num == 0 ? 256 : num) * 8;
}

// Walks the GIFtags of the bytes one DIRECT sent. An IMAGE packet running past
// them leaves its missing quadwords owed: the next block starts with them.
// A cut PACKED or REGLIST packet is not carried on.
void noteCutImagePacket(PS2Memory& memory, const uint8_t* data, uint32_t size, bool directHl) {
  uint64_t offset = 0;
  while (offset + 16 <= size) {
    uint64_t tag;
    std::memcpy(&tag, data + offset, 8);
    offset += 16;
    const uint64_t nloop = tag & 0x7FFF;
    const uint32_t flg = static_cast<uint32_t>(tag >> 58) & 3;
    uint64_t nreg = tag >> 60;
    if (nreg == 0) nreg = 16;
    uint64_t bytes;
    switch (flg) {
      case 0: bytes = nreg * nloop * 16; break;                // PACKED
      case 1: bytes = (nreg * nloop * 8 + 15) & ~15ull; break;  // REGLIST
      case 2: bytes = nloop * 16; break;                       // IMAGE
      default: return;
    }
    const uint64_t left = size - offset;
    if (bytes > left) {
      const uint64_t missing = (bytes - left) / 16;
      if (flg == 2 && missing) memory.setVif1DirectOwed(static_cast<uint32_t>(missing), directHl);
      return;
    }
    offset += bytes;
  }
}

// Sends the next quadwords of the block as the rest of a cut IMAGE packet,
// behind a GIFtag of its own (EOP on the last piece). False when the block
// has no whole quadword left.
bool sendImageContinuation(PS2Memory& memory, const uint8_t* block, uint32_t length, uint64_t& position) {
  const uint32_t owed = memory.vif1DirectOwed();
  const bool directHl = memory.vif1DirectOwedHl();
  const uint32_t quadwords = static_cast<uint32_t>(std::min<uint64_t>((length - position) / 16, owed));
  if (quadwords == 0) return false;
  const uint64_t tag = quadwords | (quadwords == owed ? 0x8000ull : 0) | (2ull << 58);
  g_continuation.assign(16 + 16 * static_cast<size_t>(quadwords), 0);
  std::memcpy(g_continuation.data(), &tag, 8);
  std::memcpy(g_continuation.data() + 16, block + position, 16 * static_cast<size_t>(quadwords));
  memory.sendGifPacket(2, g_continuation.data(), static_cast<uint32_t>(g_continuation.size()), true, directHl);
  position += 16ull * quadwords;
  const uint32_t left = owed - quadwords;
  memory.setVif1DirectOwed(left, left != 0 && directHl);
  return true;
}

// MSCAL, MSCALF and MSCNT hand VU1 TOPS as TOP and flip the double buffer.
void flipVif1Tops(VifRegisterBlock& vif) {
  uint32_t* r = vif.words;
  r[kVifTop] = r[kVifTops] & 0x3FF;
  r[kVifItop] = r[kVifItops] & 0x3FF;
  r[kVifTops] = ((r[kVifStat] & kStatDbf) ? r[kVifBase] : r[kVifBase] + r[kVifOfst]) & 0x3FF;
  r[kVifStat] ^= kStatDbf;
}

// Carries out one VIF1 command whose word ended at `position`; moves
// `position` past its data. False ends the block (the data runs past it).
bool runVif1Command(PS2Memory& memory, uint32_t code, const uint8_t* block, uint32_t length, uint64_t& position) {
  uint32_t* r = memory.vifRegisterBlock(1).words;
  const uint32_t immediate = code & 0xFFFF;
  const uint32_t cmd = (code >> 24) & 0x7F;
  switch (cmd) {
    case 0x01: r[kVifCycle] = immediate; return true;
    case 0x02:
      r[kVifOfst] = immediate & 0x3FF;
      r[kVifTops] = r[kVifBase];
      r[kVifStat] &= ~kStatDbf;
      return true;
    case 0x03: r[kVifBase] = immediate & 0x3FF; return true;
    case 0x04: r[kVifItops] = immediate & 0x3FF; return true;
    case 0x05: r[kVifMode] = immediate & 3; return true;
    case 0x06: memory.setPath3Mask(immediate & 0x8000); return true;  // unmasking releases held PATH3 packets
    case 0x07:
      r[kVifMark] = immediate;
      r[kVifStat] |= kStatMrk;
      return true;
    case 0x14:
    case 0x15:  // MSCAL, MSCALF (no GIF wait to model)
      flipVif1Tops(memory.vifRegisterBlock(1));
      if (memory.vu1StartCallback) memory.vu1StartCallback(immediate * 8, r[kVifTop], r[kVifItop]);
      return true;
    case 0x17:  // MSCNT
      flipVif1Tops(memory.vifRegisterBlock(1));
      if (memory.vu1ContinueCallback) memory.vu1ContinueCallback(r[kVifTop], r[kVifItop]);
      return true;
    case 0x20:
      if (position + 4 > length) return false;
      r[kVifMask] = loadWord(block + position);
      position += 4;
      return true;
    case 0x30:
    case 0x31: {
      if (position + 16 > length) return false;
      const uint32_t first = cmd == 0x30 ? kVifR0 : kVifC0;
      for (uint32_t i = 0; i < 4; ++i) r[first + i] = loadWord(block + position + 4 * i);
      position += 16;
      return true;
    }
    case 0x4A:
      position += mpgDataBytes(code);
      return position <= length;
    case 0x50:
    case 0x51: {
      const uint64_t owed = immediate == 0 ? 0x1'0000 : immediate;
      const uint64_t inBlock = (length - position) / 16;
      const uint32_t quadwords = static_cast<uint32_t>(std::min(owed, inBlock));
      if (quadwords) {
        const uint8_t* data = block + position;
        memory.sendGifPacket(2, data, quadwords * 16, true, cmd == 0x51);
        noteCutImagePacket(memory, data, quadwords * 16, cmd == 0x51);
      }
      position += 16ull * quadwords;
      return owed <= inBlock;  // the rest of a longer DIRECT lies beyond the block
    }
    default:
      if (cmd >= 0x60) {
        position += unpackDataBytes(code, r[kVifCycle]);
        return position <= length;
      }
      return true;  // NOP, FLUSH*, and codes without a meaning: the word only
  }
}

}  // namespace

void vif1ProcessStream(PS2Memory& memory, const uint8_t* block, uint32_t length) {
  if (length == 0) return;
  if (g_stall.stalled) {
    g_stall.held.insert(g_stall.held.end(), block, block + length);
    return;
  }
  if (length < 4) return;
  uint32_t* r = memory.vifRegisterBlock(1).words;
  uint64_t position = 0;
  bool sawInterrupt = false;
  for (;;) {
    if (memory.vif1DirectOwed()) {
      if (!sendImageContinuation(memory, block, length, position)) break;
    } else {
      // The code with the interrupt bit is carried out in full; the stream
      // stops in front of the next one.
      if (sawInterrupt) {
        vif1StallKeep(memory, block, length, static_cast<uint32_t>(position));
        return;
      }
      const uint32_t code = loadWord(block + position);
      position += 4;
      r[kVifCode] = code;
      r[kVifNum] = (code >> 16) & 0xFF;
      if (code & kInterruptBit) {
        r[kVifStat] |= kStatInt;
        sawInterrupt = true;
      }
      if (!runVif1Command(memory, code, block, length, position)) break;
    }
    if (position + 4 > length) break;
  }
  if (sawInterrupt) vif1StallKeep(memory, block, length, static_cast<uint32_t>(std::min<uint64_t>(position, length)));
}

void vif0ProcessStream(PS2Memory& memory, const uint8_t* block, uint32_t length) {
  uint32_t* r = memory.vifRegisterBlock(0).words;
  uint64_t position = 0;
  while (position + 4 <= length) {
    const uint32_t code = loadWord(block + position);
    position += 4;
    r[kVifCode] = code;
    r[kVifNum] = (code >> 16) & 0xFF;
    // VIF0 has no stall: the interrupt is raised and the stream goes on.
    if (code & kInterruptBit) {
      r[kVifStat] |= kStatInt;
      memory.queueInterrupt(kIntcVif0);
    }
    const uint32_t immediate = code & 0xFFFF;
    const uint32_t cmd = (code >> 24) & 0x7F;
    switch (cmd) {
      case 0x00:
      case 0x10:
      case 0x11:
      case 0x13: break;
      case 0x01: r[kVifCycle] = immediate; break;
      case 0x04: r[kVifItops] = immediate & 0x3FF; break;
      case 0x05: r[kVifMode] = immediate & 3; break;
      case 0x07:
        r[kVifMark] = immediate;
        r[kVifStat] |= kStatMrk;
        break;
      case 0x20:
        if (position + 4 > length) return;
        r[kVifMask] = loadWord(block + position);
        position += 4;
        break;
      case 0x30:
      case 0x31: {
        if (position + 16 > length) return;
        const uint32_t first = cmd == 0x30 ? kVifR0 : kVifC0;
        for (uint32_t i = 0; i < 4; ++i) r[first + i] = loadWord(block + position + 4 * i);
        position += 16;
        break;
      }
      case 0x4A:
        position += mpgDataBytes(code);
        if (position > length) return;
        break;
      default:
        if (cmd < 0x60) return;  // VIF1-only commands and codes without a meaning end the block
        position += unpackDataBytes(code, r[kVifCycle]);
        if (position > length) return;
        break;
    }
  }
}

void vif1StallKeep(PS2Memory& memory, const uint8_t* block, uint32_t length, uint32_t position) {
  const uint32_t kept = std::min(position, length);
  std::vector<uint8_t>& held = g_stall.held;
  const auto start = reinterpret_cast<uintptr_t>(block);
  const auto heldStart = reinterpret_cast<uintptr_t>(held.data());
  if (!held.empty() && start >= heldStart && start + length <= heldStart + held.size()) {
    // A resumed stream stopping again: the rest is already held.
    g_stall.consumed = (start - heldStart) + kept;
  } else if (g_stall.source && g_stall.source->data() == block && g_stall.source->size() == length && held.empty() &&
             abExperimentMode.load(std::memory_order_relaxed) != 6) {
    // Take the transfer's bytes over instead of copying the rest of a chain.
    held.swap(*g_stall.source);
    g_stall.consumed = kept;
  } else {
    held.insert(held.end(), block + kept, block + length);
    g_stall.consumed = 0;
  }
  g_stall.stalled = true;
  memory.vifRegisterBlock(1).words[kVifStat] |= kStatVis;
  memory.queueInterrupt(kIntcVif1);
}

bool isVif1Stalled() { return g_stall.stalled; }

bool vif1StallTake(const uint8_t*& data, uint32_t& size) {
  if (!g_stall.stalled) return false;
  g_stall.stalled = false;
  const uint64_t consumed = std::min<uint64_t>(g_stall.consumed, g_stall.held.size());
  data = g_stall.held.data() + consumed;
  size = static_cast<uint32_t>(g_stall.held.size() - consumed);
  return true;
}

namespace {

void dropHeldBytes() {
  g_stall.consumed = 0;
  g_stall.held.clear();
}

}  // namespace

void vif1StallClear() {
  if (!g_stall.stalled) dropHeldBytes();
}

void vif1StallReset() {
  g_stall.stalled = false;
  g_stall.dmaEndDeferred = false;
  dropHeldBytes();
}

bool vif1StallPending() { return g_stall.stalled && g_stall.consumed < g_stall.held.size(); }

void vif1StallSetDmaPending() { g_stall.dmaEndDeferred = true; }

bool vif1StallTakeDmaPending() {
  const bool deferred = g_stall.dmaEndDeferred;
  g_stall.dmaEndDeferred = false;
  return deferred;
}

void vif1StallSetSource(std::vector<uint8_t>* source) { g_stall.source = source; }
