// What the IPU tests share: a reset unit, feeding its input FIFO, draining
// its output FIFO, and a writer of bit streams.
#pragma once

#include "media/ipu.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace ipu_support {

using Bytes = std::vector<uint8_t>;

// Every case starts from a reset unit with an empty FIFO pair.
inline void resetIpu() {
  velk::media::ipuWriteCtrl(velk::media::kIpuCtrlRst);
  velk::media::ipuReset();
  std::lock_guard lock(velk::media::ipuMutex());
  velk::media::ipuState().messageCount = 0;
}

inline void feed(const Bytes& bytes) { velk::media::ipuWriteInFifo(bytes.data(), static_cast<uint32_t>(bytes.size())); }

inline Bytes drain() {
  Bytes out(velk::media::ipuOutFifoBytes());
  velk::media::ipuReadOutFifo(out.data(), static_cast<uint32_t>(out.size()));
  return out;
}

// Bits written most significant first, padded with zeros to whole quadwords.
class BitWriter {
 public:
  void put(uint32_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (m_bit % 8 == 0) m_bytes.push_back(0);
      if ((value >> i) & 1) m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_bit % 8));
      ++m_bit;
    }
  }
  // A code written as a string of '0' and '1' (blanks ignored).
  void put(const char* bits) {
    for (const char* c = bits; *c; ++c)
      if (*c == '0' || *c == '1') put(*c == '1' ? 1u : 0u, 1);
  }
  Bytes quadwords() const {
    Bytes out = m_bytes;
    out.resize((out.size() + 15) / 16 * 16 + 16, 0);
    return out;
  }
  size_t bits() const { return m_bit; }

 private:
  Bytes m_bytes;
  size_t m_bit = 0;
};

}  // namespace ipu_support
