// A translated kit program drives VIF1 through a DMA chain, a normal-mode
// transfer and the FIFO (guest/vif1_chain.c). The host records every packet
// that reaches the GS (and passes it on, so that the GS's memory shows the
// image upload), and the VU1 starts that MSCAL makes.

#include "hardware_test_support.h"

#include "e2e_support.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/gs/gs.h>
#include <velkRuntime/gs/gs_gif_worker.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using hwtest::gifTag;

std::vector<uint8_t> quadwords(std::initializer_list<uint64_t> halves) {
  std::vector<uint8_t> bytes;
  for (uint64_t half : halves)
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<uint8_t>(half >> (8 * k)));
  return bytes;
}

TEST(TranslatedVif1Chain, PacketsMemoriesAndRegisters) {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<std::array<uint32_t, 3>> starts;
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 64, [&](PS2Runtime& runtime) {
    ASSERT_TRUE(runtime.syncCoreSubsystems()) << "the GS bound to guest memory, the VU1 callbacks installed";
    PS2Runtime* owner = &runtime;
    runtime.gifQueue.setSink([&packets, owner](const uint8_t* data, uint32_t size) {
      packets.emplace_back(data, data + size);
      return owner->gifSink(data, size);
    });
    runtime.memory.setGifPacketQueue(&runtime.gifQueue);
    auto start = runtime.memory.vu1StartCallback;
    runtime.memory.vu1StartCallback = [&starts, start](uint32_t address, uint32_t top, uint32_t itop) {
      starts.push_back({address, top, itop});
      if (start) start(address, top, itop);
    };
  });
  const auto& r = run.results;
  ASSERT_EQ(r[30], 0x600D'F00D) << "the program ran to its end";

  // Chain A.
  EXPECT_EQ(r[0] & 0x2, 0x2) << "channel 1 completed";
  EXPECT_EQ(r[1] & 0x80, 0x80) << "STAT.DBF after one MSCAL";
  EXPECT_EQ(r[2], 0x20) << "TOP = BASE";
  EXPECT_EQ(r[3], 0x30) << "TOPS = BASE + OFST";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r[4 + i], i + 1) << "UNPACK V4-32 lane " << i;
  EXPECT_EQ(r[12], -2) << "S-16 sign-extended";
  EXPECT_EQ(r[13], 3);
  EXPECT_EQ(static_cast<uint32_t>(r[14]), 0x1111'1111u);
  EXPECT_EQ(static_cast<uint32_t>(r[17]), 0x4444'4444u);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], (std::array<uint32_t, 3>{0, 0x20, 0}));
  EXPECT_EQ(r[18] & 0x2, 0x2) << "GIF_STAT.M3P: PATH3 masked";
  EXPECT_EQ(r[19] & 0x2, 0) << "unmasked by transfer B";

  // The FIFO stream: the UNPACK cut across two stores, then MARK.
  EXPECT_EQ(r[20], 0x51);
  EXPECT_EQ(r[23], 0x54);
  EXPECT_EQ(r[24], 0x5A5A);
  EXPECT_EQ(r[25] & 0x6, 0x6) << "VIF1 and GIF channels completed";
  EXPECT_EQ(r[26] & 0x100, 0);

  // Stream order at the GS: A's DIRECT, B's DIRECT, the PATH3 packet the
  // unmask released, then the FIFO's IMAGE packet: its tag, and its four
  // quadwords, each behind a tag of its own, EOP on the last.
  ASSERT_EQ(packets.size(), 8u);
  EXPECT_EQ(packets[0].size(), 80u);
  EXPECT_EQ(packets[0][16 + 8], 0x50) << "BITBLTBUF first";
  EXPECT_EQ(packets[1], quadwords({gifTag(1, 0, 1), 0xE, 0x112233, 0x3D})) << "PATH2 DIRECT";
  EXPECT_EQ(packets[2], quadwords({gifTag(1, 0, 1), 0xE, 0x445566, 0x3D})) << "PATH3, released";
  EXPECT_EQ(packets[3], quadwords({gifTag(4, 2, 0), 0}));
  for (uint32_t k = 0; k < 4; ++k) {
    const uint64_t first = 0xA000'0000ull + 4 * k, second = first + 2;
    EXPECT_EQ(packets[4 + k], quadwords({gifTag(1, 2, 0, k == 3), 0, (first + 1) << 32 | first,
                                         (second + 1) << 32 | second}))
        << k;
  }
  // The upload landed: 4 x 4 PSMCT32 pixels at block 0x100, width 64, once
  // the "GS GIF" worker has done what the ended game thread queued.
  run.runtime->gs->gifWorker().stop();
  for (uint32_t i = 0; i < 16; ++i)
    EXPECT_EQ(run.runtime->gs->ReadVram(0, 0x100, 1, i % 4, i / 4), 0xA000'0000u + i) << "pixel " << i;
}

}  // namespace
