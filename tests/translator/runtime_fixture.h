#pragma once
// A runtime with its guest memory set up, and a zeroed context to call
// handlers and dispatched functions with: the fixture of the tests that drive
// the runtime's entry points by hand, without a guest program.
#include "core/ps2_runtime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = std::make_unique<PS2Runtime>();
    ASSERT_TRUE(runtime->memory.initialize());
    rdram = runtime->memory.getRDRAM();
    std::memset(&ctx, 0, sizeof ctx);
  }
  std::unique_ptr<PS2Runtime> runtime;
  uint8_t* rdram = nullptr;
  R5900Context ctx{};
};
