// The VIF1 interrupt stall: the stream stops behind a code with the interrupt
// bit, holds its rest (taking a DMA transfer's bytes over instead of copying
// them), defers the VIF1 DMA completion while bytes remain held, and resumes
// on VIF1_FBRST.STC; RST drops the stream and never leaves the channel busy.

#include "vif_fixture.h"
#include "../support/text_count.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/core/r5900_context.h>
#include <velkRuntime/vu/vu.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using viftest::Stream;
using viftest::vifCode;

constexpr uint32_t kVif1Stat = 0x1000'3C00;
constexpr uint32_t kVif1Fbrst = 0x1000'3C10;
constexpr uint32_t kD1Chcr = 0x1000'9000;
constexpr uint32_t kD1Madr = 0x1000'9010;
constexpr uint32_t kD1Qwc = 0x1000'9020;
constexpr uint32_t kD1Tadr = 0x1000'9030;
constexpr uint32_t kDStat = 0x1000'E010;
constexpr uint32_t kChainStart = 0x0010'0000;
constexpr uint32_t kQwcBefore = 7;  // a chain leaves QWC alone until the channel completes

constexpr uint32_t kStatVis = 0x400;
constexpr uint32_t kStatInt = 0x800;
constexpr uint32_t kIntcVif1 = 0x8000'0005;
constexpr uint32_t kFbrstRst = 0x1;
constexpr uint32_t kFbrstStc = 0x8;

const uint32_t kNop = vifCode(0x00);
const uint32_t kNopWithInterrupt = vifCode(0x00, 0, 0, true);
const uint32_t kDirect1 = vifCode(0x50, 1);

std::vector<uint8_t> quadBytes(char name) { return Stream().quad(static_cast<uint8_t>(name)).bytes; }

class Vif1StallTest : public VifFixture {
 protected:

  // A VIF1 chain of one end tag with TTE: the stream's first 8 bytes are the
  // tag's two VIF codes, the rest its data.
  void startChain(const Stream& stream) {
    ASSERT_EQ((stream.size() - 8) % 16, 0u);
    uint64_t codes;
    std::memcpy(&codes, stream.bytes.data(), 8);
    hwtest::storeQuad(memory, kChainStart, hwtest::dmaTag(7, (stream.size() - 8) / 16), codes);
    for (uint32_t i = 8; i < stream.size(); ++i) memory.write8(kChainStart + 8 + i, stream.bytes[i]);
    memory.write32(kD1Qwc, kQwcBefore);
    memory.write32(kD1Tadr, kChainStart);
    memory.write32(kD1Chcr, 0x145);  // STR, TTE, chain
  }
  // A normal-mode VIF1 transfer of the stream from RAM (no source to take over).
  void startNormal(const Stream& stream) {
    ASSERT_EQ(stream.size() % 16, 0u);
    const uint32_t address = 0x0020'0000;
    for (uint32_t i = 0; i < stream.size(); ++i) memory.write8(address + i, stream.bytes[i]);
    memory.write32(kD1Madr, address);
    memory.write32(kD1Qwc, stream.size() / 16);
    memory.write32(kD1Chcr, 0x101);
  }
  bool channelComplete() {
    const bool status = memory.ioRegisterValue(kDStat) & 0x2;
    const bool busy = memory.ioRegisterValue(kD1Chcr) & 0x100;
    if (memory.hasIoRegister(kD1Chcr)) {
      EXPECT_NE(status, busy) << "STR and the D_STAT bit change together";
    }
    return status && !busy;
  }
  std::vector<uint8_t> take() {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_TRUE(vif1StallTake(data, size));
    return std::vector<uint8_t>(data, data + size);
  }
};

// The code with the interrupt bit is carried out; the stream stops in front
// of the next code, with STAT.INT and STAT.VIS set and INTC cause 5 queued.
TEST_F(Vif1StallTest, StopsBehindTheInterruptCode) {
  Stream stream;
  stream.words({vifCode(0x07, 0x55, 0, true), kDirect1}).quad('X');
  viftest::runVif1(memory, stream);
  EXPECT_TRUE(recorder.packets.empty());
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0x55u) << "MARK carried out";
  EXPECT_EQ(memory.read32(kVif1Stat) & (kStatVis | kStatInt), kStatVis | kStatInt);
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{kIntcVif1});
  EXPECT_TRUE(isVif1Stalled());
  EXPECT_TRUE(vif1StallPending());
  EXPECT_EQ(take(), std::vector<uint8_t>(stream.bytes.begin() + 4, stream.bytes.end()));
  EXPECT_FALSE(isVif1Stalled());
  EXPECT_FALSE(vif1StallPending());
  vif1StallClear();
  const uint8_t* data;
  uint32_t size;
  EXPECT_FALSE(vif1StallTake(data, size)) << "not stalled";

  // A DIRECT with the interrupt bit sends its data, then stops.
  vif1StallReset();
  viftest::runVif1(memory, Stream().words({vifCode(0x50, 1, 0, true)}).quad('Y').words({vifCode(0x07, 9)}));
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], quadBytes('Y'));
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0x55u) << "the MARK behind it waits";
  EXPECT_EQ(take(), Stream().words({vifCode(0x07, 9)}).bytes);
}

// While stalled, every VIF1 block is held whole and nothing of it is read.
TEST_F(Vif1StallTest, BlocksArrivingWhileStalledAreHeldWhole) {
  Stream first;
  first.words({kNopWithInterrupt, kNop});
  viftest::runVif1(memory, first);
  Stream second;
  second.words({vifCode(0x07, 3)});
  viftest::runVif1(memory, second);
  memory.processVif1(second.bytes.data(), 2);  // even a block too short to hold a code
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0u);
  Stream expected;
  expected.words({kNop}).append(second.bytes).append({second.bytes[0], second.bytes[1]});
  EXPECT_EQ(take(), expected.bytes);
}

// The stall takes a DMA transfer's bytes over when the block is exactly that
// transfer and nothing is held; experiment 6 always copies. Either way the
// held rest is the same.
TEST_F(Vif1StallTest, TakesTheSourceOverUnlessExperiment6) {
  for (int32_t mode : {0, 6}) {
    vif1StallReset();
    abExperimentMode.store(mode);
    Stream stream;
    stream.words({kNopWithInterrupt, kDirect1}).quad('Z');
    std::vector<uint8_t> source = stream.bytes;
    const uint8_t* original = source.data();
    vif1StallSetSource(&source);
    memory.processVif1(source.data(), static_cast<uint32_t>(source.size()));
    vif1StallSetSource(nullptr);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(vif1StallTake(data, size));
    EXPECT_EQ(std::vector<uint8_t>(data, data + size),
              std::vector<uint8_t>(stream.bytes.begin() + 4, stream.bytes.end()));
    if (mode == 0) {
      EXPECT_EQ(data, original + 4) << "the transfer's own storage";
      EXPECT_TRUE(source.empty());
    } else {
      EXPECT_NE(data, original + 4) << "a copy";
      EXPECT_EQ(source, stream.bytes);
    }
    vif1StallClear();
  }
  // A source that is not exactly the block is copied from.
  abExperimentMode.store(0);
  Stream stream;
  stream.words({kNopWithInterrupt, kNop, kNop, kNop});
  std::vector<uint8_t> source = stream.bytes;
  vif1StallSetSource(&source);
  memory.processVif1(source.data(), 12);
  vif1StallSetSource(nullptr);
  EXPECT_EQ(source, stream.bytes);
  EXPECT_EQ(take(), Stream().words({kNop, kNop}).bytes);
}

// Resumed, the held rest runs until the next interrupt code, which stops it
// again in place (the held bytes are not copied once more).
TEST_F(Vif1StallTest, ResumedStreamStopsAgain) {
  Stream stream;
  stream.words({kNopWithInterrupt, kDirect1}).quad('A').words({kNopWithInterrupt, kDirect1}).quad('B');
  viftest::runVif1(memory, stream);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(vif1StallTake(data, size));
  const uint8_t* held = data;
  memory.processVif1(data, size);
  vif1StallClear();
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_TRUE(vif1StallPending());
  ASSERT_TRUE(vif1StallTake(data, size));
  EXPECT_EQ(data, held + 24) << "the same held bytes, further on";
  EXPECT_EQ(std::vector<uint8_t>(data, data + size), Stream().words({kDirect1}).quad('B').bytes);
  memory.processVif1(data, size);
  vif1StallClear();
  ASSERT_EQ(recorder.packets.size(), 2u);
  EXPECT_EQ(recorder.packets[1], quadBytes('B'));
  EXPECT_FALSE(vif1StallPending());
  EXPECT_FALSE(vif1StallTake(data, size));
}

TEST_F(Vif1StallTest, DeferredCompletionFlagAndReset) {
  EXPECT_FALSE(vif1StallTakeDmaPending());
  vif1StallSetDmaPending();
  EXPECT_TRUE(vif1StallTakeDmaPending());
  EXPECT_FALSE(vif1StallTakeDmaPending()) << "taking clears it";

  viftest::runVif1(memory, Stream().words({kNopWithInterrupt, kNop}));
  vif1StallSetDmaPending();
  vif1StallClear();
  EXPECT_TRUE(vif1StallPending()) << "clear keeps the bytes of a stalled VIF1";
  vif1StallReset();
  EXPECT_FALSE(isVif1Stalled());
  EXPECT_FALSE(vif1StallPending());
  EXPECT_FALSE(vif1StallTakeDmaPending());
  const uint8_t* data;
  uint32_t size;
  EXPECT_FALSE(vif1StallTake(data, size));
}

// A VIF1 FIFO store that stops at an interrupt bit keeps the rest of its 16 bytes.
TEST_F(Vif1StallTest, FifoStoreKeepsTheRestOfItsQuadword) {
  const Stream stream = Stream().words({kNopWithInterrupt, vifCode(0x07, 1), vifCode(0x07, 2), vifCode(0x07, 3)});
  GuestQuad quad;
  std::memcpy(quad.u8, stream.bytes.data(), 16);
  memory.write128(0x1000'5000, quad);
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0u);
  EXPECT_EQ(take(), std::vector<uint8_t>(stream.bytes.begin() + 4, stream.bytes.end()));
}

// While the completion is held back, a guest read of D1_CHCR shows the
// channel still running (and does not end it).
TEST_F(Vif1StallTest, ChannelReadsBusyWhileTheCompletionIsHeldBack) {
  startChain(Stream().words({kNopWithInterrupt, kDirect1}).quad('A'));
  EXPECT_EQ(memory.read32(kD1Chcr) & 0x100, 0x100u);
  EXPECT_EQ(memory.read32(kD1Chcr) & 0x100, 0x100u) << "reading twice changes nothing";
  memory.write32(kVif1Fbrst, kFbrstStc);
  EXPECT_EQ(memory.read32(kD1Chcr) & 0x100, 0u);
  EXPECT_TRUE(channelComplete());
}

// A guest reset sequence that stops the channel first (D1_CHCR = 0, then
// FBRST.RST): the channel stays stopped without a completion, and a later
// STC completes nothing either.
TEST_F(Vif1StallTest, ResetAfterTheGuestStoppedTheChannel) {
  startChain(Stream().words({kNopWithInterrupt, kDirect1}).quad('A'));
  memory.takePendingInterrupts();
  memory.write32(kD1Chcr, 0);
  memory.write32(kVif1Fbrst, kFbrstRst);
  EXPECT_TRUE(memory.takePendingInterrupts().empty());
  EXPECT_EQ(memory.ioRegisterValue(kDStat) & 0x2, 0u);
  EXPECT_EQ(memory.read32(kD1Chcr) & 0x100, 0u);
  EXPECT_FALSE(vif1StallDmaDeferred());
  // The same stop before an STC resume: the stream goes on, the stopped
  // channel does not complete.
  startChain(Stream().words({kNopWithInterrupt, kDirect1}).quad('B'));
  memory.takePendingInterrupts();
  memory.write32(kD1Chcr, 0);
  memory.write32(kVif1Fbrst, kFbrstStc);
  EXPECT_TRUE(memory.takePendingInterrupts().empty());
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], quadBytes('B'));
}

// The history: after 65 interrupt-bit codes it prints total=65 and records
// n=1 to n=64.
TEST_F(Vif1StallTest, InterruptHistoryKeepsTheLast64) {
  testing::internal::CaptureStderr();
  for (uint32_t i = 0; i < 65; ++i) {
    vif1StallReset();
    viftest::runVif1(memory, Stream().words({vifCode(0x07, i, 0, true)}));
  }
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  printVif1IrqHistory();
  const std::string history = testing::internal::GetCapturedStderr();
  EXPECT_EQ(history.rfind("[vif1:irqs] total=65\n", 0), 0u) << history;
  EXPECT_EQ(history.find("n=0 "), std::string::npos);
  EXPECT_NE(history.find("[vif1:irqs]   n=1 cmd=0x87000001 mark=0x1\n"), std::string::npos) << history;
  EXPECT_NE(history.find("[vif1:irqs]   n=64 cmd=0x87000040 mark=0x40\n"), std::string::npos) << history;
}

// Only the first 32 interrupt-bit codes of the process are logged.
TEST_F(Vif1StallTest, InterruptLinesStopAt32) {
  testing::internal::CaptureStderr();
  for (uint32_t i = 0; i < 40; ++i) {
    vif1StallReset();
    viftest::runVif1(memory, Stream().words({kNopWithInterrupt}));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_support::occurrences(log, "[vif1:irq] "), 32u);
}

// VIF1_FBRST.STC with nothing held clears STAT bits 8-13 and changes nothing
// else: no other register, no interrupt, no completion, no GIF packet.
TEST_F(Vif1StallTest, StcWithNothingHeldChangesOnlyStatBits8To13) {
  for (uint32_t stat : {0xFFFF'FFFFu, 0x0000'3F00u, 0x0000'0C00u, 0x0000'00C0u, 0u}) {
    VifRegisterBlock& block = memory.vifRegisterBlock(1);
    for (uint32_t i = 0; i < kVifRegisterCount; ++i) block.words[i] = 0x1111'1111u * (i % 15 + 1);
    block.words[kVifStat] = stat;
    const VifRegisterBlock before = block;
    memory.write32(kD1Chcr + 0x20, 3);  // D1_QWC
    const uint32_t dStat = memory.ioRegisterValue(kDStat);
    memory.write32(kVif1Fbrst, kFbrstStc);
    for (uint32_t i = 0; i < kVifRegisterCount; ++i)
      EXPECT_EQ(block.words[i], i == kVifStat ? stat & ~0x3F00u : before.words[i]) << std::hex << stat << " " << i;
    EXPECT_TRUE(memory.takePendingInterrupts().empty());
    EXPECT_EQ(memory.ioRegisterValue(kDStat), dStat);
    EXPECT_EQ(memory.read32(kD1Chcr + 0x20), 3u);
    EXPECT_TRUE(recorder.packets.empty());
    EXPECT_FALSE(isVif1Stalled());
  }
}

// The stall through the VIF1 DMA channel and the guest's FBRST writes: after
// the start and after each write, what reached the GIF, whether channel 1 has
// completed (D_STAT bit 1, STR clear, QWC 0), the interrupts queued since the
// last look, and the stall state.
TEST_F(Vif1StallTest, DmaAndFbrstTable) {
  struct Look {
    uint32_t fbrst;  // the write before this look (0: the channel start)
    std::string packets;
    bool complete;
    std::vector<uint32_t> interrupts;
    bool stalled;
  };
  enum class Start { Chain, Normal, None };
  struct Scenario {
    const char* name;
    Start start;
    Stream stream;
    std::vector<Look> looks;
  };
  const Stream one = Stream().words({kNopWithInterrupt, kDirect1}).quad('A');
  const Stream twice = Stream()
                           .words({kNopWithInterrupt, kDirect1})
                           .quad('A')
                           .words({kNop, kNop, kNopWithInterrupt, kDirect1})
                           .quad('B');
  const Stream last = Stream().words({kNop, kNopWithInterrupt});
  const Stream normal = Stream().words({kNop, kNop, kNopWithInterrupt, kDirect1}).quad('A');
  const Scenario scenarios[] = {
      {"resume completes the deferred channel once",
       Start::Chain,
       one,
       {{0, "", false, {kIntcVif1}, true}, {kFbrstStc, "A", true, {1}, false}, {kFbrstStc, "A", true, {}, false}}},
      {"stall again during the resume keeps the channel busy",
       Start::Chain,
       twice,
       {{0, "", false, {kIntcVif1}, true},
        {kFbrstStc, "A", false, {kIntcVif1}, true},
        {kFbrstStc, "AB", true, {1}, false}}},
      {"RST drops the held bytes and completes the deferred channel",
       Start::Chain,
       one,
       {{0, "", false, {kIntcVif1}, true}, {kFbrstRst, "", true, {1}, false}, {kFbrstStc, "", true, {}, false}}},
      {"RST with STC: reset first, nothing left to resume",
       Start::Chain,
       one,
       {{0, "", false, {kIntcVif1}, true}, {kFbrstRst | kFbrstStc, "", true, {1}, false}}},
      {"interrupt on the last code: nothing held, the channel completes at once",
       Start::Chain,
       last,
       {{0, "", true, {kIntcVif1, 1}, true}, {kFbrstStc, "", true, {}, false}}},
      {"a normal-mode transfer from RAM is copied and resumed alike",
       Start::Normal,
       normal,
       {{0, "", false, {kIntcVif1}, true}, {kFbrstStc, "A", true, {1}, false}}},
      {"STC with nothing held and no transfer", Start::None, Stream(), {{kFbrstStc, "", false, {}, false}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    SetUp();
    recorder.packets.clear();
    for (const Look& look : scenario.looks) {
      if (look.fbrst == 0) {
        if (scenario.start == Start::Chain) startChain(scenario.stream);
        if (scenario.start == Start::Normal) startNormal(scenario.stream);
      } else {
        memory.write32(kVif1Fbrst, look.fbrst);
      }
      SCOPED_TRACE("after FBRST 0x" + std::to_string(look.fbrst));
      std::string packets;
      for (const auto& packet : recorder.packets) packets += static_cast<char>(packet[0]);
      EXPECT_EQ(packets, look.packets);
      EXPECT_EQ(channelComplete(), look.complete);
      if (scenario.start != Start::None) {
        const uint32_t busyQwc = scenario.start == Start::Chain ? kQwcBefore : 2u;
        EXPECT_EQ(memory.ioRegisterValue(kD1Qwc), look.complete ? 0u : busyQwc);
      }
      EXPECT_EQ(memory.takePendingInterrupts(), look.interrupts);
      EXPECT_EQ(isVif1Stalled(), look.stalled);
      if (look.stalled || (look.fbrst & kFbrstStc)) {
        EXPECT_EQ(memory.read32(kVif1Stat) & kStatVis, look.stalled ? kStatVis : 0u);
      }
    }
  }
}

// An interrupt on the last code completes its transfer at once; the next
// VIF1 transfer is then held whole, its completion deferred, until STC.
TEST_F(Vif1StallTest, TransferAfterAStallWithNothingHeldWaitsForStc) {
  startChain(Stream().words({kNop, kNopWithInterrupt}));
  EXPECT_TRUE(channelComplete());
  EXPECT_EQ(memory.takePendingInterrupts(), (std::vector<uint32_t>{kIntcVif1, 1}));
  memory.write32(kDStat, 0x2);  // the guest acknowledges the completion
  startChain(Stream().words({kNop, kDirect1}).quad('N'));
  EXPECT_TRUE(recorder.packets.empty());
  EXPECT_FALSE(channelComplete());
  EXPECT_TRUE(memory.takePendingInterrupts().empty());
  memory.write32(kVif1Fbrst, kFbrstStc);
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], quadBytes('N'));
  EXPECT_TRUE(channelComplete());
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{1});
}

}  // namespace
