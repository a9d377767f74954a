#pragma once
// Helpers shared by the GS device's files; not part of the GS interface.

#include "gs.h"

#include <cstdint>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace gs_detail {

// Bits lo..hi (inclusive) of a register value.
constexpr uint64_t bits(uint64_t value, unsigned lo, unsigned hi) {
  const unsigned width = hi - lo + 1;
  const uint64_t mask = width >= 64 ? ~0ull : ((1ull << width) - 1);
  return (value >> lo) & mask;
}

inline uint64_t loadU64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline void storeU64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

inline float floatFromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// How many GS locks the calling thread holds through EntryLock. A thread that
// already holds the GS lock never performs the EE wait: the worker could be
// blocked on that very lock.
int& gsLockDepth();

// Environment switch read once: on when set and its first character is not '0'.
bool environmentSwitchOn(const char* name, bool defaultValue);

}  // namespace gs_detail

// The EE wait followed by the GS lock, as every public entry takes them.
class GS::EntryLock {
public:
  EntryLock(GS& gs, const char* eeWaitName);
  ~EntryLock();
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;

private:
  GS& m_gs;
};

// State of the environment-driven packet dumps (gs_debug.cpp).
struct GS::PacketDumpState {
  // counter
  bool clockStarted = false;
  std::chrono::steady_clock::time_point first, lastReport;
  uint64_t packets = 0;
  std::map<uint8_t, uint64_t> alphas;
  // scissor dump
  int64_t remaining = -1;
  std::deque<std::vector<uint8_t>> kept;
};
