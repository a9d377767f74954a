#pragma once
// A guest machine for the input unit's handlers: a runtime with its 64 MB of
// RAM, one register context, fake devices, a clock the test moves, and a
// temporary folder for controles.ini. Every switch the unit reads is unset
// and the unit's state starts afresh for each test.

#include "fake_devices.h"
#include "../support/temp_folder.h"

#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/input/input.h>
#include <velkRuntime/stubs/ps2_stubs.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace velk::input::testing {

inline double g_testNow = 1000.0;
inline double testClock() { return g_testNow; }

inline void clearInputSwitches() {
  for (const char* name : {"VELK_CONTROLES", "VELK_SIN_MANDOS", "VELK_MANDO2", "VELK_VIBRACION", "VELK_PAD_DEPURAR",
                           "VEXRA_VOLANTE_STICK", "VEXRA_VOLANTE_FALSO", "VEXRA_VOLANTE_DIAG",
                           "VEXRA_VOLANTE_INVERTIR_FUERZA"})
    ::unsetenv(name);
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temporary.path();
    ASSERT_FALSE(root.empty());
    clearInputSwitches();
    resetInputState();
    devices = std::make_shared<FakeInputDevices>();
    setInputDevices(devices);
    g_testNow = 1000.0;
    setInputClock(testClock);
    setControlsFolder(root);
    ASSERT_TRUE(runtime.memory.initialize());
    rdram = runtime.memory.getRDRAM();
    resetR5900Context(ctx);
  }
  void TearDown() override {
    resetInputState();
    setInputClock(nullptr);
    setInputDevices(nullptr);
    clearInputSwitches();
  }

  // A new start: the input state as the program starts it, then its one
  // load of the controls file. What the load printed.
  std::string loadControlsAgain() {
    resetInputState();
    setInputDevices(devices);
    setControlsFolder(root);
    ::testing::internal::CaptureStderr();
    controlsConfig();
    return ::testing::internal::GetCapturedStderr();
  }

  void writeControls(const std::string& text) {
    std::ofstream(root / "controles.ini", std::ios::binary) << text;
  }

  void args(std::initializer_list<uint32_t> words) {
    for (int slot = 0; slot < 8; ++slot) ctx.gpr[kRegA0 + slot] = GuestQuad{};
    int slot = 0;
    for (uint32_t word : words) ctx.gpr[kRegA0 + slot++].u64[0] = word;
  }
  int64_t call(GuestFunction handler, std::initializer_list<uint32_t> words) {
    args(words);
    handler(rdram, &ctx, &runtime);
    return ctx.gpr[kRegV0].s64[0];
  }

  uint8_t* host(uint32_t address) { return ps2_stubs::stubGuestPointer(rdram, address); }
  void putBytes(uint32_t address, std::initializer_list<uint8_t> bytes) {
    std::memcpy(host(address), bytes.begin(), bytes.size());
  }
  void putWord(uint32_t address, uint32_t value) { std::memcpy(host(address), &value, 4); }
  uint32_t word(uint32_t address) {
    uint32_t value;
    std::memcpy(&value, host(address), 4);
    return value;
  }
  std::vector<uint8_t> bytes(uint32_t address, size_t count) {
    return std::vector<uint8_t>(host(address), host(address) + count);
  }

  // Opens port 0 (and the DMA buffer at 0x100000) in analogue mode with
  // pressures, as a game does before it reads.
  void openAnalogPort(uint32_t port = 0) {
    ASSERT_EQ(call(scePadPortOpen, {port, 0, 0x10'0000 + port * 0x100}), 1);
    ASSERT_EQ(call(scePadSetMainMode, {port, 0, 1, 3}), 1);
    ASSERT_EQ(call(scePadEnterPressMode, {port, 0}), 1);
  }
  // One scePadRead into 0x200000; the 32 bytes written.
  std::vector<uint8_t> readPad(uint32_t port = 0) {
    EXPECT_EQ(call(scePadRead, {port, 0, 0x20'0000}), 1);
    return bytes(0x20'0000, 32);
  }

  test_support::TempFolder temporary{"vexra-input-"};
  std::filesystem::path root;
  std::shared_ptr<FakeInputDevices> devices;
  PS2Runtime runtime;
  uint8_t* rdram = nullptr;
  R5900Context ctx{};
};

}  // namespace velk::input::testing
