#pragma once
// A guest machine for handler tests: a runtime with its 64 MB of RAM and the
// scratchpad, one register context with sp in the stack area, and helpers to
// place arguments and read results. Each case starts with every limited
// warning's and size clamp's count at none, so its messages come in full
// however many cases ran before it in this process.

#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/core/repeated_warning.h>
#include <velkRuntime/stubs/ps2_stubs.h>

#include "../support/card_folders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

class StubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRepeatedWarnings();
    ps2_stubs::resetGuestSizeClamps();
    ASSERT_TRUE(runtime.memory.initialize());
    rdram = runtime.memory.getRDRAM();
    resetR5900Context(ctx);
    ctx.gpr[kRegSp].u64[0] = 0x1F0'0000;
  }

  // Slots 0-7: a0-a3, t0-t3.
  void args(std::initializer_list<uint32_t> words) {
    int slot = 0;
    for (uint32_t word : words) {
      ctx.gpr[kRegA0 + slot].u64[0] = word;
      ctx.gpr[kRegA0 + slot].u64[1] = 0;
      ++slot;
    }
  }
  void call(GuestFunction handler) { handler(rdram, &ctx, &runtime); }

  uint8_t* host(uint32_t address) { return ps2_stubs::stubGuestPointer(rdram, address); }
  void putBytes(uint32_t address, const void* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) *host(address + static_cast<uint32_t>(i)) = static_cast<const uint8_t*>(bytes)[i];
  }
  void putString(uint32_t address, const std::string& text) { putBytes(address, text.c_str(), text.size() + 1); }
  std::string getString(uint32_t address) { return ps2_stubs::readGuestCString(rdram, &runtime, address, 1 << 20); }
  void putWord(uint32_t address, uint32_t value) { putBytes(address, &value, 4); }
  uint32_t word(uint32_t address) {
    uint32_t value = 0;
    ps2_stubs::readGuestWord(rdram, &runtime, address, value);
    return value;
  }
  void setFloat(int reg, float value) { std::memcpy(&ctx.fpr[reg], &value, 4); }
  float getFloat(int reg) {
    float value;
    std::memcpy(&value, &ctx.fpr[reg], 4);
    return value;
  }

  int64_t v0() const { return ctx.gpr[kRegV0].s64[0]; }
  uint64_t v0High() const { return ctx.gpr[kRegV0].u64[1]; }
  void setV0(uint64_t low, uint64_t high) {
    ctx.gpr[kRegV0].u64[0] = low;
    ctx.gpr[kRegV0].u64[1] = high;
  }

  // A case that syncs the runtime's units resets the IOP, whose card server
  // makes the card folders.
  test_support::TempCardFolders cards{"vexra-stubs-cards-"};
  PS2Runtime runtime;
  R5900Context ctx{};
  uint8_t* rdram = nullptr;
};
