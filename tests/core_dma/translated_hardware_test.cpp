// A translated kit program drives the hardware registers through guest
// stores and loads; the host checks what it read back and what reached the
// recording GIF sink.

#include "hardware_test_support.h"

#include <velkRuntime/core/ps2_runtime.h>

#include "kernel_run.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint32_t kResults = 0x00F0'0000;

struct ProgramRun {
  std::unique_ptr<PS2Runtime> runtime = std::make_unique<PS2Runtime>();
  hwtest::RecordingSink recorder;
  uint32_t result(uint32_t index) const {
    uint32_t value;
    std::memcpy(&value, runtime->memory.getRDRAM() + kResults + 4 * index, 4);
    return value;
  }
};

// The program runs on the EE kernel until its exit.
void runProgram(ProgramRun& run) {
  run.runtime = loadKernelRunElf(TRANSLATED_ELF);
  run.runtime->gifQueue.setSink(run.recorder.sink());
  run.runtime->memory.setGifPacketQueue(&run.runtime->gifQueue);
  const KernelRunResult result = runOnKernel(*run.runtime, 30.0);
  ASSERT_EQ(result.stop, KernelRunStop::GuestExit) << kernelRunStopName(result.stop) << " " << result.error;
  ASSERT_EQ(result.exitCode, 0);
  ASSERT_EQ(run.result(14), 0x600D'F00Du) << "the program ran to its end";
}

TEST(TranslatedHardware, GifChainReachesTheSink) {
  ProgramRun run;
  runProgram(run);
  const uint32_t chain = run.result(4);
  ASSERT_EQ(run.recorder.packets.size(), 1u);
  EXPECT_EQ(run.recorder.packets[0].size(), 48u);
  EXPECT_EQ(run.recorder.packets[0],
            hwtest::concat(hwtest::guestBytes(run.runtime->memory, chain + 0x10, 32),
                           hwtest::guestBytes(run.runtime->memory, chain + 0x40, 16)));
  EXPECT_EQ(run.result(0), 0x7ABC'0005u) << "CHCR: STR clear, TAG = end tag bits 16-31";
  EXPECT_EQ(run.result(1), 0u) << "QWC";
  EXPECT_EQ(run.result(2), chain + 0x30) << "TADR at the end tag";
  EXPECT_EQ(run.result(3), 0x4u) << "D_STAT channel 2";
  // The store that completed the channel queued DMAC interrupt 2 and the
  // store path handed it to the kernel at once, which delivered it at its
  // next check: nothing is left queued or pending.
  EXPECT_FALSE(isInterruptPending());
  EXPECT_TRUE(run.runtime->memory.takePendingInterrupts().empty());
}

TEST(TranslatedHardware, RegisterTables) {
  ProgramRun run;
  runProgram(run);
  EXPECT_EQ(run.result(5), 0x8004'0004u);
  EXPECT_EQ(run.result(6), 0x0004'0000u);
  EXPECT_EQ(run.result(7), 0x0000'0000u);
  EXPECT_EQ(run.result(8), 0x0300'000Du) << "GIF_STAT: FQC 3 from the chain, M3R IMT PSE";
  EXPECT_EQ(run.result(9), 0x0010u) << "SADR wrapped";
  EXPECT_EQ(run.result(10), 1u) << "first quadword at the scratchpad's end";
  EXPECT_EQ(run.result(11), 5u) << "second at its start";
  EXPECT_EQ(run.result(12), 0x200u) << "D_STAT channel 9";
  EXPECT_EQ(run.result(13), 0x1u) << "SIF0 CHCR reads done";
}

}  // namespace
