#pragma once
// Guest RAM alone, for hooks and algorithms that only read and write the
// game's records: the 64 MB window and its guard tail, taken from the system
// zeroed and untouched (calloc of this size maps fresh pages), so a case pays
// only for the pages it writes, however large the scans it makes. Slots of
// hooks under test point at recordingGameFunction, which notes the call and
// returns to ra as the game's function would.

#include <game/game_layer.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velk::game::testing {

inline std::vector<uint32_t> g_recordedCalls;  // the pc of each call of the game's function
inline void recordingGameFunction(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  g_recordedCalls.push_back(ctx->pc);
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

struct GuestRam {
  static constexpr size_t kBytes = kGuestWindowMask + 1 + 0x1'0000;
  std::unique_ptr<uint8_t, void (*)(void*)> buffer{static_cast<uint8_t*>(std::calloc(kBytes, 1)), std::free};
  uint8_t* rdram = buffer.get();

  void put(uint32_t address, uint32_t value) { guestWrite32(rdram, address, value); }
  void putFloat(uint32_t address, float value) { guestWriteFloat(rdram, address, value); }
  void put16(uint32_t address, uint16_t value) { std::memcpy(rdram + address, &value, 2); }
  void putByte(uint32_t address, uint8_t value) { rdram[address] = value; }
  uint32_t word(uint32_t address) const { return guestRead32(rdram, address); }
  float number(uint32_t address) const { return guestReadFloat(rdram, address); }
  uint16_t half(uint32_t address) const {
    uint16_t value;
    std::memcpy(&value, rdram + address, 2);
    return value;
  }
};

// A guest call of a hook at `pc` with these arguments, from ra 0x104000.
inline void callHook(GuestFunction hook, uint8_t* rdram, R5900Context& ctx, uint32_t pc,
                     std::initializer_list<uint32_t> args) {
  int slot = 0;
  for (uint32_t word : args) ctx.gpr[kRegA0 + slot++].u64[0] = word;
  ctx.gpr[kRegRa].u64[0] = 0x10'4000;
  ctx.pc = pc;
  hook(rdram, &ctx, nullptr);
}

// Standard output of one block, at most `limit` bytes kept (a runaway log
// fails the test instead of filling the disk). gtest reports a failure on
// standard output too: what was captured with one in it goes to stderr
// (its first 64 KB), so the report is not lost.
class CapturedOutput {
 public:
  CapturedOutput() { ::testing::internal::CaptureStdout(); }
  ~CapturedOutput() {
    if (!m_taken) release();
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  std::string text(size_t limit = 1 << 20) {
    std::string out = release();
    EXPECT_LE(out.size(), limit) << "log runs away";
    if (out.size() > limit) out.resize(limit);
    return out;
  }

 private:
  std::string release() {
    m_taken = true;
    std::string out = ::testing::internal::GetCapturedStdout();
    if (::testing::Test::HasFailure()) std::cerr << std::string_view(out).substr(0, 1 << 16);
    return out;
  }
  bool m_taken = false;
};

}  // namespace velk::game::testing
