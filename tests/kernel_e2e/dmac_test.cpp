// A DMAC handler in a translated program: a GIF DMA chain completes, the
// channel's interrupt reaches the kernel, and the handler runs with a0 = the
// channel and wakes the main thread.
#include "e2e_support.h"

namespace {

constexpr int32_t kGifChannel = 2;

TEST(KernelE2eDmac, GifChainEndRunsTheChannelsHandler) {
  // The GIF path hands its packets to the runtime's queue (no sink: they are
  // dropped), as in the program with its presenter.
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 64, [](PS2Runtime& runtime) {
    runtime.memory.setGifPacketQueue(&runtime.gifQueue);
  });
  const auto& r = run.results;
  EXPECT_GE(r[0], 1) << "AddDmacHandler answers the handler id";
  EXPECT_EQ(r[2], kGifChannel) << "a0 is the channel";
  EXPECT_EQ(r[3], 0xC1C2) << "a1 is the argument";
  EXPECT_EQ(r[4], 1) << "one completion, one call";
  EXPECT_EQ(r[5], r[6]) << "WaitSema woken by iSignalSema";
  EXPECT_EQ(r[7] & 0x100, 0) << "STR clear at the chain's end";
  EXPECT_EQ(r[8] & (1 << kGifChannel), 1 << kGifChannel) << "D_STAT: the channel's status bit";
}

}  // namespace
