#pragma once
// Shared pieces of the hardware-register tests: DMA tag and GIFtag builders
// following the hardware's bit layout, and a recording GIF sink.

#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/ps2_memory.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace hwtest {

// DMA tag: QWC 0-15, ID 28-30, IRQ 31, ADDR 32-62. `pce` fills bits 16-27
// (the part of the upper half that is neither ID nor IRQ).
inline uint64_t dmaTag(uint32_t id, uint32_t qwc, uint32_t address = 0, bool irq = false, uint32_t extra = 0) {
  return (qwc & 0xFFFF) | (static_cast<uint64_t>(extra & 0xFFF) << 16) | (static_cast<uint64_t>(id & 7) << 28) |
         (irq ? 0x8000'0000ull : 0) | (static_cast<uint64_t>(address) << 32);
}

// GIFtag low word: NLOOP 0-14, EOP 15, FLG 58-59, NREG 60-63.
inline uint64_t gifTag(uint32_t nloop, uint32_t flg, uint32_t nreg, bool eop = true) {
  return (nloop & 0x7FFF) | (eop ? 0x8000ull : 0) | (static_cast<uint64_t>(flg & 3) << 58) |
         (static_cast<uint64_t>(nreg & 0xF) << 60);
}

inline void storeQuad(PS2Memory& memory, uint32_t address, uint64_t low, uint64_t high = 0) {
  memory.write64(address, low);
  memory.write64(address + 8, high);
}

// The GIF channel's CHCR (its TADR at +0x30), and CHCR for a chain from
// memory: STR, MOD 1 (chain), DIR.
inline constexpr uint32_t kGifChannel = 0x1000'A000;
inline constexpr uint32_t kChainMode = 0x105;

// Starts the GIF channel in chain mode at `tadr`.
inline void startGifChain(PS2Memory& memory, uint32_t tadr, uint32_t chcr = kChainMode) {
  memory.write32(kGifChannel + 0x30, tadr);
  memory.write32(kGifChannel, chcr);
}

// Two GIF transfers started one after the other: end(1) chains at `start`
// and `start + 0x20`, each carrying one quadword whose low word is given
// (a packet name, or a GIFtag's).
inline void startTwoGifChains(PS2Memory& memory, uint32_t start, uint64_t first, uint64_t second) {
  storeQuad(memory, start, dmaTag(7, 1));
  storeQuad(memory, start + 0x10, first);
  storeQuad(memory, start + 0x20, dmaTag(7, 1));
  storeQuad(memory, start + 0x30, second);
  startGifChain(memory, start);
  startGifChain(memory, start + 0x20);
}

// Fills `quadwords` quadwords at `address` with a recognisable pattern.
inline void fillPattern(PS2Memory& memory, uint32_t address, uint32_t quadwords, uint8_t seed) {
  for (uint32_t i = 0; i < quadwords * 16; ++i) memory.write8(address + i, static_cast<uint8_t>(seed + i * 7));
}

inline std::vector<uint8_t> guestBytes(PS2Memory& memory, uint32_t address, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = memory.read8(address + i);
  return bytes;
}

inline std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Stands where the GS device will: records every packet it receives.
struct RecordingSink {
  std::vector<std::vector<uint8_t>> packets;
  GifPacketQueue::Sink sink() {
    return [this](const uint8_t* data, uint32_t size) {
      packets.emplace_back(data, data + size);
      return true;
    };
  }
};

// A packet whose first byte names it, so orders read easily.
inline std::vector<uint8_t> namedPacket(uint8_t name, uint32_t size = 32, uint64_t firstWord = 0) {
  std::vector<uint8_t> bytes(size, 0);
  std::memcpy(bytes.data(), &firstWord, 8);
  bytes[0] = name;
  return bytes;
}

}  // namespace hwtest
