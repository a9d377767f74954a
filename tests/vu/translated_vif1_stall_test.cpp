// A translated kit program meets a VIF1 interrupt stall on the real EE kernel:
// its VIF1 handler sees the stall and restarts VIF1 with FBRST.STC, and the
// DMAC handler of channel 1 runs after that. The host records what reached
// the GIF sink, and at each packet how far the guest's handlers had got.

#include "hardware_test_support.h"

#include "e2e_support.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_runtime.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t kIntcVif1 = 5;
constexpr int32_t kVif1Channel = 1;
constexpr int32_t kStatVis = 1 << 10;
constexpr int32_t kStatInt = 1 << 11;
constexpr int32_t kDStatVif1 = 1 << kVif1Channel;

struct Arrival {
  std::vector<uint8_t> bytes;
  int32_t handlerOrder;  // results[3] when the packet arrived: 1 once the VIF1 handler ran
};

TEST(TranslatedVif1Stall, HandlerResumesTheStreamAndTheChannelCompletesAfter) {
  const auto symbols = readElfSymbols(TRANSLATED_ELF);
  const auto found = symbols.find("results");
  ASSERT_NE(found, symbols.end());
  const uint32_t results = found->second.address;

  std::vector<Arrival> arrivals;
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 64, [&](PS2Runtime& runtime) {
    PS2Runtime* owner = &runtime;
    runtime.gifQueue.setSink([&arrivals, owner, results](const uint8_t* data, uint32_t size) {
      arrivals.push_back(
          {std::vector<uint8_t>(data, data + size), static_cast<int32_t>(guestWord(*owner, results + 3 * 4))});
      return true;
    });
    runtime.memory.setGifPacketQueue(&runtime.gifQueue);
  });
  const auto& r = run.results;
  ASSERT_EQ(r[21], 0x600D'F00D) << "the program ran to its end";

  EXPECT_GE(r[0], 1) << "AddIntcHandler answers the handler id";
  EXPECT_GE(r[1], 1) << "AddDmacHandler answers the handler id";

  // The VIF1 handler: the stall is visible and the channel not complete.
  EXPECT_EQ(r[2], kIntcVif1) << "a0 is the VIF1 cause";
  EXPECT_EQ(r[11], 0xA1A2) << "a1 is the argument";
  EXPECT_EQ(r[3], 1) << "the VIF1 handler runs first";
  EXPECT_EQ(r[4] & (kStatVis | kStatInt), kStatVis | kStatInt) << "VIF1_STAT: VIS and INT";
  EXPECT_EQ(r[5], 5) << "D1_QWC untouched: the channel has not completed";
  EXPECT_EQ(r[6] & kDStatVif1, 0) << "D_STAT: no VIF1 completion yet";

  // After FBRST.STC inside the handler: stall bits cleared, channel complete,
  // its DMAC handler not yet run (handlers do not nest).
  EXPECT_EQ(r[7] & 0x3F00, 0) << "VIF1_STAT bits 8-13 cleared";
  EXPECT_EQ(r[8], 0) << "D1_QWC 0 at the completion";
  EXPECT_EQ(r[9] & kDStatVif1, kDStatVif1) << "D_STAT bit 1 set by the resume";
  EXPECT_EQ(r[10], 0) << "the DMAC handler waits for the VIF1 handler to return";

  // The DMAC handler of channel 1 after the resume.
  EXPECT_EQ(r[12], kVif1Channel) << "a0 is the channel";
  EXPECT_EQ(r[13], 2) << "the DMAC handler runs second";
  EXPECT_EQ(r[14], 0xD1D2) << "a1 is the argument";
  EXPECT_EQ(r[15] & kDStatVif1, kDStatVif1);
  EXPECT_EQ(r[16], r[17]) << "WaitSema woken by iSignalSema";
  EXPECT_EQ(r[18], 2) << "one call of each handler";
  EXPECT_EQ(r[19] & 0x100, 0) << "D1_CHCR.STR clear";

  // The DIRECT packet reached the GIF once, whole, and only after the VIF1
  // handler had started: the data bytes of the chain's end tag.
  ASSERT_EQ(arrivals.size(), 1u);
  const uint32_t chain = static_cast<uint32_t>(r[20]);
  EXPECT_EQ(arrivals[0].bytes, hwtest::guestBytes(run.runtime->memory, chain + 0x10, 32));
  EXPECT_EQ(arrivals[0].handlerOrder, 1) << "held until the handler's FBRST.STC";
  EXPECT_FALSE(isVif1Stalled());
  EXPECT_FALSE(vif1StallPending());
}

}  // namespace
