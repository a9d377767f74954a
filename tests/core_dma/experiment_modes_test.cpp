// The game layer's experiment modes that the core honours: 6 (no DMA buffer
// pool), 28 (timers advanced at every tick), 78 and 79 (no GIF pass-through,
// no direct PATH1), 174 (no pass-through, no contiguous tag-and-data copy).
// Each mode must deliver the same GS bytes, interrupts and timer results as
// the ordinary run, by its own road.

#include "hardware_test_support.h"
#include "vif_test_support.h"

#include <velkRuntime/core/dma.h>
#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using hwtest::dmaTag;
using hwtest::gifTag;
using hwtest::storeQuad;
using viftest::vifCode;

constexpr uint32_t kVif1 = 0x1000'9000;
constexpr uint32_t kGif = 0x1000'A000;
constexpr uint32_t kChains = 0x0010'0000;

struct GifOutcome {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint32_t> interrupts;
  uint64_t passedThrough = 0;
  uint64_t directPath1 = 0;
};

// A VIF1 code pair for a tag's upper half (TTE).
uint64_t codes(uint32_t first, uint32_t second) { return first | static_cast<uint64_t>(second) << 32; }

// GIF packet quadwords: a PACKED GIFtag of one A+D register and its data.
// The name shares the GIFtag's low byte (NLOOP 1), so names are odd letters.
void storePacket(PS2Memory& memory, uint32_t address, uint8_t name) {
  storeQuad(memory, address, gifTag(1, 0, 1) | name, 0xE);
  storeQuad(memory, address + 16, 0x0102'0304'0506'0700ull | name, 0x61);
}

// A frame's worth of GIF traffic on every path: GIF chains, VIF1 chains with
// TTE carrying DIRECT and DIRECTHL packets (their tags directly before their
// data, and apart), a PATH1 packet, a GIF image transfer waiting for its
// output behind DIRECTHL, and a VIF1 interrupt stall resumed by FBRST.STC.
GifOutcome runGifWorkload(int32_t mode) {
  abExperimentMode.store(mode);
  vif1StallReset();
  PS2Memory memory;
  EXPECT_TRUE(memory.initialize());
  GifPacketQueue queue;
  hwtest::RecordingSink recorder;
  queue.setSink(recorder.sink());
  memory.setGifPacketQueue(&queue);

  // GIF: cnt(2) -> end(2), then the same chain three more times.
  storeQuad(memory, kChains, dmaTag(1, 2));
  storePacket(memory, kChains + 0x10, 'a');
  storeQuad(memory, kChains + 0x30, dmaTag(7, 2));
  storePacket(memory, kChains + 0x40, 'b');
  for (int i = 0; i < 4; ++i) {
    memory.write32(kGif + 0x30, kChains);
    memory.write32(kGif, 0x105);
  }

  // VIF1 with TTE: cnt [NOP, DIRECT 2] + packet c; ref [NOP, DIRECTHL 2] with
  // packet e elsewhere; end [NOP, NOP].
  const uint32_t vifChain = kChains + 0x1000;
  storeQuad(memory, vifChain, dmaTag(1, 2), codes(vifCode(0x00), vifCode(0x50, 2)));
  storePacket(memory, vifChain + 0x10, 'c');
  storeQuad(memory, vifChain + 0x30, dmaTag(3, 2, kChains + 0x2000), codes(vifCode(0x00), vifCode(0x51, 2)));
  storePacket(memory, kChains + 0x2000, 'e');
  storeQuad(memory, vifChain + 0x40, dmaTag(7, 0), codes(vifCode(0x00), vifCode(0x00)));
  memory.write32(kVif1 + 0x30, vifChain);
  memory.write32(kVif1, 0x145);

  // PATH1, as the VU1's XGKICK sends it.
  std::vector<uint8_t> path1(32, 0);
  std::memcpy(path1.data(), "p", 1);
  memory.sendGifPacket(1, path1.data(), 32, true, false);

  // A GIF image transfer waits without a GIF output; a VIF1 DIRECTHL runs the
  // batch, and the image goes first.
  memory.setGifPacketQueue(nullptr);
  storeQuad(memory, kChains + 0x3000, dmaTag(7, 2));
  storeQuad(memory, kChains + 0x3010, gifTag(1, 2, 0) | 'g');
  storeQuad(memory, kChains + 0x3020, 0x1111, 0x2222);
  memory.write32(kGif + 0x30, kChains + 0x3000);
  memory.write32(kGif, 0x105);
  memory.setGifPacketQueue(&queue);
  storeQuad(memory, kChains + 0x4000, codes(vifCode(0x00), vifCode(0x00)), codes(vifCode(0x00), vifCode(0x51, 2)));
  storePacket(memory, kChains + 0x4010, 'i');
  memory.write32(kVif1 + 0x10, kChains + 0x4000);
  memory.write32(kVif1 + 0x20, 3);
  memory.write32(kVif1, 0x101);

  // A VIF1 stall resumed by the guest.
  storeQuad(memory, kChains + 0x5000, dmaTag(7, 2), codes(vifCode(0x00, 0, 0, true), vifCode(0x50, 2)));
  storePacket(memory, kChains + 0x5010, 'k');
  memory.write32(kVif1 + 0x30, kChains + 0x5000);
  memory.write32(kVif1, 0x145);
  memory.write32(0x1000'3C10, 0x8);

  GifOutcome outcome;
  outcome.packets = recorder.packets;
  outcome.interrupts = memory.takePendingInterrupts();
  outcome.passedThrough = queue.passedThroughCount();
  outcome.directPath1 = queue.directPath1Count();
  abExperimentMode.store(0);
  return outcome;
}

// Timers T0 (compare), T1 (compare with ZRET, bus / 256) and T2 (overflow)
// over a run of uneven ticks, with register reads and re-arming writes.
std::vector<uint32_t> runTimerWorkload(int32_t mode) {
  abExperimentMode.store(mode);
  PS2Memory memory;
  EXPECT_TRUE(memory.initialize());
  memory.write32(0x1000'0020, 1000);
  memory.write32(0x1000'0010, 0x180);
  memory.write32(0x1000'0820, 100);
  memory.write32(0x1000'0810, 0x1C2);
  memory.write32(0x1000'1000, 0xFFFF);
  memory.write32(0x1000'1010, 0x280);
  std::mt19937 random(7);
  std::vector<uint32_t> seen;
  for (int step = 0; step < 5000; ++step) {
    seen.push_back(memory.tickEETimers(1 + random() % 3000));
    if (step % 97 == 0)
      for (uint32_t timer = 0; timer < 4; ++timer) seen.push_back(memory.read32(0x1000'0000 + timer * 0x800));
    if (step % 500 == 499) {
      memory.write32(0x1000'0010, 0x580);  // EQUF written with 1: compare armed again
      memory.write32(0x1000'1010, 0xA80);  // OVFF likewise
    }
  }
  for (uint32_t timer = 0; timer < 4; ++timer) seen.push_back(memory.read32(0x1000'0010 + timer * 0x800));
  abExperimentMode.store(0);
  return seen;
}

class ExperimentModeTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(ExperimentModeTest, SameGsBytesInterruptsAndTimersAsTheOrdinaryRun) {
  const GifOutcome ordinary = runGifWorkload(0);
  const GifOutcome variant = runGifWorkload(GetParam());
  std::string order;
  for (const auto& packet : ordinary.packets) order += static_cast<char>(packet[0]);
  ASSERT_EQ(order, "aaaacepgik") << "the ordinary run itself";
  EXPECT_EQ(variant.packets, ordinary.packets);
  EXPECT_EQ(variant.interrupts, ordinary.interrupts);
  EXPECT_EQ(runTimerWorkload(GetParam()), runTimerWorkload(0));
}

TEST_P(ExperimentModeTest, TakesItsOwnRoad) {
  const int32_t mode = GetParam();
  const GifOutcome ordinary = runGifWorkload(0);
  EXPECT_GT(ordinary.passedThrough, 0u);
  EXPECT_EQ(ordinary.directPath1, 0u) << "the PATH1 packet passes through before the queue";
  const GifOutcome variant = runGifWorkload(mode);
  switch (mode) {
    case 78:
    case 79:
      EXPECT_EQ(variant.passedThrough, 0u);
      EXPECT_EQ(variant.directPath1, 0u) << "PATH1 joins the queue";
      break;
    case 174:
      EXPECT_EQ(variant.passedThrough, 0u);
      EXPECT_EQ(variant.directPath1, 1u) << "PATH1 into an empty queue still goes straight on";
      break;
    default:
      EXPECT_EQ(variant.passedThrough, ordinary.passedThrough);
      break;
  }

  if (mode == 6) {
    // The pool keeps what chain walks return, but a take never reuses it.
    ASSERT_GT(dmaBufferPoolSize(), 0u);
    const size_t pooled = dmaBufferPoolSize();
    abExperimentMode.store(6);
    std::vector<uint8_t> fresh = takeDmaBuffer();
    abExperimentMode.store(0);
    EXPECT_EQ(fresh.capacity(), 0u);
    EXPECT_EQ(dmaBufferPoolSize(), pooled);
    std::vector<uint8_t> reused = takeDmaBuffer();
    EXPECT_GT(reused.capacity(), 0u);
    EXPECT_EQ(dmaBufferPoolSize(), pooled - 1);
  }

  if (mode == 28) {
    // T0 compare 1000 on the bus clock: 1000 cycles later it has counted 500.
    // Lazily nothing is applied before the compare is due; eagerly at once.
    for (int32_t run : {0, 28}) {
      abExperimentMode.store(run);
      PS2Memory memory;
      ASSERT_TRUE(memory.initialize());
      memory.write32(0x1000'0020, 1000);
      memory.write32(0x1000'0010, 0x180);
      EXPECT_EQ(memory.tickEETimers(1), 0u);
      EXPECT_EQ(memory.tickEETimers(1000), 0u);
      EXPECT_EQ(memory.eeTimers[0].count, run == 28 ? 500u : 0u) << "mode " << run;
      EXPECT_EQ(memory.read32(0x1000'0000), 500u) << "a read catches up either way";
      abExperimentMode.store(0);
    }
  }
}

std::string modeName(const ::testing::TestParamInfo<int32_t>& info) { return "Mode" + std::to_string(info.param); }

INSTANTIATE_TEST_SUITE_P(Experiments, ExperimentModeTest, ::testing::Values(6, 28, 78, 79, 174), modeName);

}  // namespace
