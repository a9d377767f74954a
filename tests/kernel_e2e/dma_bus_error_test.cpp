// A DMA bus error does not hang a guest that waits on the channel: a GIF
// transfer from outside guest memory raises D_STAT.BEIS and still completes
// the channel, whose handler wakes the waiting thread; a valid transfer on
// the same channel then completes as usual.
#include "e2e_support.h"

namespace {

constexpr int32_t kGifChannel = 2;
constexpr int32_t kBeis = 0x8000;

TEST(KernelE2eDmaBusError, TransferFromOutsideMemoryStillRunsTheChannelsHandler) {
  // A bus error that left the channel without its completion would leave
  // the main thread in its WaitSema: the run would not end in time.
  const E2eRun run = runE2eProgram(
      TRANSLATED_ELF, 64, [](PS2Runtime& runtime) { runtime.memory.setGifPacketQueue(&runtime.gifQueue); }, 20.0);
  const auto& r = run.results;
  EXPECT_GE(r[0], 1) << "AddDmacHandler answers the handler id";
  EXPECT_EQ(r[11], kGifChannel) << "a0 is the channel";
  EXPECT_EQ(r[1], r[12]) << "the first WaitSema ended, woken by the handler";
  EXPECT_EQ(r[2], 1) << "one handler call for the failed transfer";
  EXPECT_EQ(r[3] & (kBeis | 1 << kGifChannel), kBeis | 1 << kGifChannel) << "BEIS and the channel's bit";
  EXPECT_EQ(r[4] & 0x100, 0) << "STR clear";
  EXPECT_EQ(r[5], 0) << "QWC 0 at completion";
  EXPECT_EQ(r[6], r[12]) << "the second WaitSema ended";
  EXPECT_EQ(r[7], 2) << "one more call for the valid transfer";
  EXPECT_EQ(r[8] & (kBeis | 1 << kGifChannel), 1 << kGifChannel) << "the channel's bit, BEIS acknowledged";
  EXPECT_EQ(r[9] & 0x100, 0);
  EXPECT_EQ(r[10] & kBeis, 0);
}

}  // namespace
