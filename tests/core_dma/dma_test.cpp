// The DMA controller: chain walks of every tag ID, the call stack, TTE,
// IRQ/TIE, completion, the scratchpad and IPU channels, and the cut and
// failure rules for bad guest chains.

#include "hardware_test_support.h"
#include "../support/text_count.h"

#include <velkRuntime/core/dma.h>
#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/ps2_memory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using hwtest::dmaTag;
using hwtest::storeQuad;

constexpr uint32_t kVif1 = 0x1000'9000;
constexpr uint32_t kGif = 0x1000'A000;
constexpr uint32_t kIpuTo = 0x1000'B400;
constexpr uint32_t kSprFrom = 0x1000'D000;
constexpr uint32_t kSprTo = 0x1000'D400;
constexpr uint32_t kDCtrl = 0x1000'E000;
constexpr uint32_t kDStat = 0x1000'E010;
constexpr uint32_t kChainStart = 0x0010'0000;
using hwtest::kChainMode;

class DmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDmaOnceReports();  // each case expects its once-only messages
    ASSERT_TRUE(memory.initialize());
    queue.setSink(recorder.sink());
    memory.setGifPacketQueue(&queue);
  }
  void startGifChain(uint32_t tadr, uint32_t chcr = kChainMode) { hwtest::startGifChain(memory, tadr, chcr); }
  PS2Memory memory;
  GifPacketQueue queue;
  hwtest::RecordingSink recorder;
};

// cnt(2) -> end(1): one 48-byte PATH3 packet; TADR at the end tag; CHCR keeps
// the end tag's upper half; QWC 0, D_STAT bit 2, one DMAC interrupt 2.
TEST_F(DmaTest, GifChainCntThenEnd) {
  storeQuad(memory, kChainStart, dmaTag(1, 2));
  hwtest::fillPattern(memory, kChainStart + 0x10, 2, 0x10);
  storeQuad(memory, kChainStart + 0x30, dmaTag(7, 1, 0, false, 0xABC));
  hwtest::fillPattern(memory, kChainStart + 0x40, 1, 0x80);
  memory.write32(kGif + 0x20, 7);  // a stale QWC: chains leave it, completion zeroes it
  startGifChain(kChainStart);

  ASSERT_EQ(recorder.packets.size(), 1u) << "delivered before the CHCR store returns";
  EXPECT_EQ(recorder.packets[0], hwtest::concat(hwtest::guestBytes(memory, kChainStart + 0x10, 32),
                                                hwtest::guestBytes(memory, kChainStart + 0x40, 16)));
  EXPECT_EQ(memory.read32(kGif + 0x30), kChainStart + 0x30);
  EXPECT_EQ(memory.ioRegisterValue(kGif), 0x7ABC'0005u) << "STR clear, TAG = end tag bits 16-31";
  EXPECT_EQ(memory.read32(kGif + 0x20), 0u);
  EXPECT_EQ(memory.read32(kDStat), 0x4u);
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});
}

// Every tag ID once: next -> ref -> refs -> cnt -> refe.
TEST_F(DmaTest, GifChainEveryDataTag) {
  const uint32_t data = 0x0020'0000;
  hwtest::fillPattern(memory, data, 8, 0x40);
  storeQuad(memory, kChainStart, dmaTag(2, 1, kChainStart + 0x100));           // next
  hwtest::fillPattern(memory, kChainStart + 0x10, 1, 1);
  storeQuad(memory, kChainStart + 0x100, dmaTag(3, 2, data));                   // ref
  storeQuad(memory, kChainStart + 0x110, dmaTag(4, 1, data + 0x40));            // refs
  storeQuad(memory, kChainStart + 0x120, dmaTag(1, 1));                         // cnt
  hwtest::fillPattern(memory, kChainStart + 0x130, 1, 2);
  storeQuad(memory, kChainStart + 0x140, dmaTag(0, 1, data + 0x70));            // refe
  startGifChain(kChainStart);

  std::vector<uint8_t> expected = hwtest::guestBytes(memory, kChainStart + 0x10, 16);
  expected = hwtest::concat(expected, hwtest::guestBytes(memory, data, 32));
  expected = hwtest::concat(expected, hwtest::guestBytes(memory, data + 0x40, 16));
  expected = hwtest::concat(expected, hwtest::guestBytes(memory, kChainStart + 0x130, 16));
  expected = hwtest::concat(expected, hwtest::guestBytes(memory, data + 0x70, 16));
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], expected);
  EXPECT_EQ(memory.read32(kGif + 0x30), kChainStart + 0x150) << "refe: T + 16";
}

// call from ASP 0 -> ASR0, a second -> ASR1, a third pushes nothing; two rets
// return to ASR1's and ASR0's addresses; a third ret ends the walk.
TEST_F(DmaTest, CallStack) {
  const uint32_t a = 0x0011'0000, b = 0x0012'0000, c = 0x0013'0000;
  storeQuad(memory, kChainStart, dmaTag(5, 0, a));        // call a   -> ASR0 = start + 16
  storeQuad(memory, a, dmaTag(5, 0, b));                  // call b   -> ASR1 = a + 16
  storeQuad(memory, b, dmaTag(5, 0, c));                  // call c   -> nothing pushed
  storeQuad(memory, c, dmaTag(6, 1));                     // ret      -> ASR1 (a + 16)
  hwtest::fillPattern(memory, c + 0x10, 1, 3);
  storeQuad(memory, a + 0x10, dmaTag(6, 0));              // ret      -> ASR0 (start + 16)
  storeQuad(memory, kChainStart + 0x10, dmaTag(6, 0));    // ret, ASP 0: ends, TADR kept
  startGifChain(kChainStart);

  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], hwtest::guestBytes(memory, c + 0x10, 16));
  EXPECT_EQ(memory.read32(kGif + 0x30), kChainStart + 0x10);
  EXPECT_EQ(memory.read32(kGif + 0x40), kChainStart + 0x10) << "ASR0";
  EXPECT_EQ(memory.read32(kGif + 0x50), a + 0x10) << "ASR1";
  EXPECT_EQ(memory.read32(kGif) & 0x30, 0u) << "ASP back to 0";
}

TEST_F(DmaTest, AspStoredWhenTheWalkEndsInsideACall) {
  storeQuad(memory, kChainStart, dmaTag(5, 0, 0x0011'0000));
  storeQuad(memory, 0x0011'0000, dmaTag(7, 1));
  startGifChain(kChainStart);
  EXPECT_EQ(memory.read32(kGif) & 0x30, 0x10u);
  EXPECT_EQ(memory.read32(kGif + 0x40), kChainStart + 0x10);
}

// IRQ ends the walk only with CHCR.TIE.
TEST_F(DmaTest, IrqEndsOnlyWithTie) {
  storeQuad(memory, kChainStart, dmaTag(1, 1, 0, true));
  storeQuad(memory, kChainStart + 0x20, dmaTag(7, 1));
  startGifChain(kChainStart);
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0].size(), 32u) << "without TIE both tags";
  startGifChain(kChainStart, kChainMode | 0x80);
  ASSERT_EQ(recorder.packets.size(), 2u);
  EXPECT_EQ(recorder.packets[1].size(), 16u) << "with TIE the walk stops after the IRQ tag";
  EXPECT_EQ(memory.read32(kGif + 0x30), kChainStart + 0x20);
}

// TTE: VIF channels get each tag's bytes 8-15 before its data; GIF never.
TEST_F(DmaTest, TteOnVifOnly) {
  std::vector<std::vector<uint8_t>> vif1Streams;
  storeQuad(memory, kChainStart, dmaTag(1, 1), 0x1111'2222'3333'4444ull);
  hwtest::fillPattern(memory, kChainStart + 0x10, 1, 9);
  storeQuad(memory, kChainStart + 0x20, dmaTag(3, 1, 0x0020'0000), 0x5555'6666'7777'8888ull);  // ref: data apart
  hwtest::fillPattern(memory, 0x0020'0000, 1, 0x30);
  storeQuad(memory, kChainStart + 0x30, dmaTag(7, 0), 0x9999'AAAA'BBBB'CCCCull);
  startGifChain(kChainStart, kChainMode | 0x40);
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], hwtest::concat(hwtest::guestBytes(memory, kChainStart + 0x10, 16),
                                                hwtest::guestBytes(memory, 0x0020'0000, 16)));
  // VIF1 gathers the tags' upper halves; the stand-in interpreter drops the
  // stream, so the walk is seen through the channel registers.
  memory.write32(kVif1 + 0x30, kChainStart);
  memory.write32(kVif1, kChainMode | 0x40);
  EXPECT_EQ(memory.read32(kVif1 + 0x30), kChainStart + 0x30);
  EXPECT_EQ(memory.read32(kDStat) & 0x2, 0x2u);
  EXPECT_EQ(memory.takePendingInterrupts(), (std::vector<uint32_t>{2, 1}));
}

TEST_F(DmaTest, NormalModeQwcZeroStillCompletes) {
  memory.write32(kGif + 0x10, 0x0010'0000);
  memory.write32(kGif + 0x20, 0);
  memory.write32(kGif, 0x101);
  EXPECT_TRUE(recorder.packets.empty());
  EXPECT_EQ(memory.read32(kDStat), 0x4u);
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});
}

TEST_F(DmaTest, NormalModeUsesSixteenBitQwc) {
  hwtest::fillPattern(memory, 0x0010'0000, 2, 5);
  memory.write32(kGif + 0x10, 0x0010'0000);
  memory.write32(kGif + 0x20, 0xFFFF'0002);  // only bits 0-15 are the count
  memory.write32(kGif, 0x101);
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], hwtest::guestBytes(memory, 0x0010'0000, 32));
  EXPECT_EQ(memory.read32(kGif + 0x20), 0u);
}

TEST_F(DmaTest, NormalModeWrapsAtTheEndOfRam) {
  memory.write32(kGif + 0x10, 0x03FF'FFF0);
  memory.write32(kGif + 0x20, 2);
  memory.write32(kGif, 0x101);
  ASSERT_EQ(recorder.packets.size(), 2u) << "one piece per memory stretch";
  EXPECT_EQ(recorder.packets[0].size(), 16u);
  EXPECT_EQ(recorder.packets[1], hwtest::guestBytes(memory, 0, 16));
}

TEST_F(DmaTest, DCtrlGate) {
  storeQuad(memory, kChainStart, dmaTag(7, 1));
  memory.write32(kDCtrl, 0);  // stored with DMAE clear
  startGifChain(kChainStart);
  EXPECT_TRUE(recorder.packets.empty());
  EXPECT_TRUE(memory.takePendingInterrupts().empty());
  memory.write32(kDCtrl, 1);
  startGifChain(kChainStart);
  EXPECT_EQ(recorder.packets.size(), 1u);
}

TEST_F(DmaTest, GifWaitsWithoutOutput) {
  memory.setGifPacketQueue(nullptr);
  storeQuad(memory, kChainStart, dmaTag(7, 1));
  startGifChain(kChainStart);
  EXPECT_EQ(memory.dmaTransferQueue(2).size(), 1u);
  EXPECT_TRUE(memory.takePendingInterrupts().empty());
  memory.setGifPacketQueue(&queue);
  memory.processDmaQueues();
  EXPECT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});
  EXPECT_TRUE(memory.dmaTransferQueue(2).empty());
}

TEST_F(DmaTest, FifoCountInGifStat) {
  memory.setGifPacketQueue(nullptr);
  storeQuad(memory, kChainStart, dmaTag(7, 20));
  startGifChain(kChainStart);
  memory.setGifPacketQueue(&queue);
  memory.processDmaQueues();
  EXPECT_EQ(memory.read32(0x1000'3020) >> 24, 16u) << "FQC capped at 16";
}

// The chain-cut messages are counted for the whole process (ten at most):
// a case that cuts a chain expects its message while the count allows one.
void expectCutReported(const std::string& errors, uint32_t printedBefore, const std::string& message) {
  if (printedBefore < 10)
    EXPECT_NE(errors.find(message), std::string::npos) << errors;
  else
    EXPECT_EQ(errors.find("[dma] chain cut"), std::string::npos) << errors;
}

TEST_F(DmaTest, SelfLoopIsCutAndCompletes) {
  storeQuad(memory, kChainStart, dmaTag(2, 0, kChainStart));  // next -> itself
  const uint32_t printed = dmaChainCutMessages();
  testing::internal::CaptureStderr();
  startGifChain(kChainStart);
  const std::string errors = testing::internal::GetCapturedStderr();
  expectCutReported(errors, printed, "[dma] chain cut after 1048576 tags: channel=0x1000a000 tadr=0x100000\n");
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});
}

TEST_F(DmaTest, CutMessagePrintedTenTimesAtMost) {
  storeQuad(memory, kChainStart, dmaTag(2, 0, kChainStart));
  const uint32_t printed = dmaChainCutMessages();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 12; ++i) startGifChain(kChainStart);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_support::occurrences(errors, "chain cut"), 10u - std::min(printed, 10u)) << "twelve cuts, after " << printed << " messages in this process";
  EXPECT_EQ(dmaChainCutMessages(), 10u);
}

// A runaway chain of large QWCs stops at the byte cap, reported as a cut.
TEST_F(DmaTest, GatheredBytesAreCapped) {
  storeQuad(memory, kChainStart, dmaTag(3, 0xFFFF, 0x0020'0000));     // ref of ~1 MB
  storeQuad(memory, kChainStart + 0x10, dmaTag(2, 0, kChainStart));  // and again
  const uint32_t printed = dmaChainCutMessages();
  testing::internal::CaptureStderr();
  startGifChain(kChainStart);
  const std::string errors = testing::internal::GetCapturedStderr();
  expectCutReported(errors, printed, "[dma] chain cut after ");
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_LE(recorder.packets[0].size(), 0x200'0000u);
  EXPECT_GT(recorder.packets[0].size(), 0x200'0000u - 0x10'0000u);
  EXPECT_EQ(recorder.packets[0].size() % (0xFFFF * 16), 0u) << "whole tags only";
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});
}

// Data after a tag at the end of a TLB page whose next page is unmapped: the
// walk ends there, the channel still completes, one message per process.
TEST_F(DmaTest, UntranslatableDataEndsTheWalk) {
  // Virtual 0xC000'0000 -> physical 0x0030'0000, one 4 KB page; the next
  // page is unmapped.
  ASSERT_TRUE(memory.setTlbEntry(0, 0xC000'0000, 0x300, 0, true));
  storeQuad(memory, 0x0030'0FF0, dmaTag(1, 1));  // cnt at the page end: its data at 0xC000'1000
  testing::internal::CaptureStderr();
  startGifChain(0xC000'0FF0);
  startGifChain(0xC000'0FF0);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_support::occurrences(errors, "cannot be translated"), 1u) << errors;
  EXPECT_NE(errors.find("[dma] chain data address cannot be translated: channel=0x1000a000 tadr=0xc0000ff0\n"),
            std::string::npos);
  EXPECT_TRUE(recorder.packets.empty());
  EXPECT_EQ(memory.read32(kGif + 0x30), 0xC000'0FF0u) << "TADR stays at the tag";
  EXPECT_EQ(memory.takePendingInterrupts(), (std::vector<uint32_t>{2, 2})) << "both starts complete";
}

TEST_F(DmaTest, TlbMappedChainWalks) {
  ASSERT_TRUE(memory.setTlbEntry(0, 0xC000'0000, 0x300, 0, true));
  storeQuad(memory, 0x0030'0000, dmaTag(7, 1));
  hwtest::fillPattern(memory, 0x0030'0010, 1, 4);
  startGifChain(0xC000'0000);
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], hwtest::guestBytes(memory, 0x0030'0010, 16));
}

TEST_F(DmaTest, UntranslatableTadrEndsTheWalkSilently) {
  testing::internal::CaptureStderr();
  startGifChain(0xD000'0000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{2});
}

// A normal-mode transfer from outside guest memory (a TLB miss, past the end
// of RAM, the IO window) moves nothing and raises a bus error: D_STAT.BEIS
// and the interrupt line set. The channel still completes as any transfer
// does (STR clear, QWC 0, its status bit, one DMAC interrupt of its number),
// so a guest waiting on its handler goes on; one message per channel, naming
// the channel by its number. Writing 1 to BEIS clears it and leaves the
// status bit.
TEST_F(DmaTest, NormalModeFromOutsideGuestMemoryIsABusErrorThatStillCompletes) {
  const struct {
    uint32_t channelBase, madr;
    const char* message;
  } rows[] = {
      {0x1000'8000, 0x1000'0000,
       "[dma] channel=0 madr=0x10000000: address outside guest memory, bus error (D_STAT.BEIS)\n"},
      {kVif1, 0x0500'0000, "[dma] channel=1 madr=0x5000000: address outside guest memory, bus error (D_STAT.BEIS)\n"},
      {kGif, 0xD000'0000, "[dma] channel=2 madr=0xd0000000: address outside guest memory, bus error (D_STAT.BEIS)\n"},
  };
  for (uint32_t channel = 0; channel < 3; ++channel) {
    const auto& row = rows[channel];
    SetUp();
    const bool reportedBefore = dmaBusErrorReported(channel);
    testing::internal::CaptureStderr();
    for (int start = 0; start < 2; ++start) {
      memory.write32(row.channelBase + 0x10, row.madr);
      memory.write32(row.channelBase + 0x20, 2);
      memory.write32(row.channelBase, 0x101);
      EXPECT_EQ(memory.ioRegisterValue(row.channelBase) & 0x100, 0u) << row.message;
      EXPECT_EQ(memory.read32(kDStat), 0x8000'8000u | (1u << channel)) << row.message;
      EXPECT_EQ(memory.read32(row.channelBase + 0x20), 0u) << "QWC 0 at completion";
      EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{channel}) << row.message;
      memory.write32(kDStat, 1u << channel);  // the handler's acknowledgement of the status bit
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, reportedBefore ? std::string() : std::string(row.message)) << "once per process";
    EXPECT_TRUE(dmaBusErrorReported(channel));
    EXPECT_TRUE(recorder.packets.empty());
    EXPECT_EQ(memory.read32(kDStat), 0x8000'8000u) << "BEIS stays after the status bit is cleared";
    memory.write32(kDStat, 0x8000);
    EXPECT_EQ(memory.read32(kDStat), 0u) << "BEIS cleared by writing 1";
  }
}

// SPR_TO with SADR 0x3FF0 and QWC 2 writes the scratchpad's last quadword,
// then its first, and leaves SADR 0x0010.
TEST_F(DmaTest, ScratchpadTransfersWrap) {
  hwtest::fillPattern(memory, 0x0010'0000, 2, 0x21);
  memory.write32(kSprTo + 0x10, 0x0010'0000);
  memory.write32(kSprTo + 0x20, 2);
  memory.write32(kSprTo + 0x80, 0x3FF0);
  memory.write32(kSprTo, 0x100);
  EXPECT_EQ(hwtest::guestBytes(memory, 0x7000'3FF0, 16), hwtest::guestBytes(memory, 0x0010'0000, 16));
  EXPECT_EQ(hwtest::guestBytes(memory, 0x7000'0000, 16), hwtest::guestBytes(memory, 0x0010'0010, 16));
  EXPECT_EQ(memory.read32(kSprTo + 0x80), 0x0010u);
  EXPECT_EQ(memory.read32(kSprTo + 0x10), 0x0010'0020u);
  EXPECT_EQ(memory.read32(kSprTo + 0x20), 0u);
  EXPECT_EQ(memory.read32(kDStat), 0x200u);
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{9});

  // And back: SPR_FROM reads across the same wrap.
  memory.write32(kSprFrom + 0x10, 0x0040'0000);
  memory.write32(kSprFrom + 0x20, 2);
  memory.write32(kSprFrom + 0x80, 0x3FF0);
  memory.write32(kSprFrom, 0x100);
  EXPECT_EQ(hwtest::guestBytes(memory, 0x0040'0000, 32), hwtest::guestBytes(memory, 0x0010'0000, 32));
  EXPECT_EQ(memory.read32(kSprFrom + 0x80), 0x0010u);
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{8});
}

TEST_F(DmaTest, ScratchpadTransferThatDoesNotFitIsRefused) {
  memory.write32(kSprTo + 0x10, 0x03FF'FFF0);
  memory.write32(kSprTo + 0x20, 2);
  memory.write32(kSprTo, 0x100);
  EXPECT_EQ(memory.read32(kSprTo + 0x20), 2u);
  EXPECT_TRUE(memory.takePendingInterrupts().empty());
}

// Channels the model does not move: no completion, one message per mode.
TEST_F(DmaTest, UnmovedChannelsLogOncePerMode) {
  testing::internal::CaptureStderr();
  memory.write32(0x1000'C000, 0x101);
  memory.write32(0x1000'C000, 0x101);
  memory.write32(0x1000'C000, 0x105);
  memory.write32(kSprTo, 0x104);
  memory.write32(kSprTo, 0x104);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("[dma] channel=0x1000c000 mod=0 not moved"), std::string::npos) << errors;
  EXPECT_NE(errors.find("[dma] channel=0x1000c000 mod=1 not moved"), std::string::npos);
  EXPECT_NE(errors.find("[dma] channel=0x1000d400 mod=1 not moved"), std::string::npos);
  size_t lines = 0;
  for (char ch : errors) lines += ch == '\n';
  EXPECT_EQ(lines, 3u);
  EXPECT_TRUE(memory.takePendingInterrupts().empty());
  EXPECT_EQ(memory.read32(0x1000'C000), 0x5u);
}

// IPU_TO in chain mode first sends MADR's data, then walks from TADR.
TEST_F(DmaTest, IpuToChain) {
  memory.write32(kIpuTo + 0x10, 0x0020'0000);
  memory.write32(kIpuTo + 0x20, 2);
  storeQuad(memory, kChainStart, dmaTag(1, 1));
  storeQuad(memory, kChainStart + 0x20, dmaTag(5, 0, 0x0011'0000));  // call
  storeQuad(memory, 0x0011'0000, dmaTag(6, 0));                      // ret -> start + 0x30
  storeQuad(memory, kChainStart + 0x30, dmaTag(7, 2));               // end
  memory.write32(kIpuTo + 0x30, kChainStart);
  memory.write32(kIpuTo, 0x105);
  EXPECT_EQ(memory.read32(kIpuTo + 0x30), kChainStart + 0x30) << "end keeps TADR";
  EXPECT_EQ(memory.read32(kIpuTo + 0x10), kChainStart + 0x60) << "MADR after the end tag's data";
  EXPECT_EQ(memory.read32(kIpuTo + 0x20), 0u);
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{4});
}

// Steady chain traffic reuses one gathering buffer. The pool is the
// process's: the buffers earlier chain walks gave back are taken out first.
TEST_F(DmaTest, GatheringBufferIsReused) {
  storeQuad(memory, kChainStart, dmaTag(7, 1));
  while (dmaBufferPoolSize() != 0) takeDmaBuffer();
  for (int i = 0; i < 8; ++i) startGifChain(kChainStart);
  EXPECT_EQ(dmaBufferPoolSize(), 1u);
  EXPECT_EQ(recorder.packets.size(), 8u);
}

}  // namespace
