// The VIF channels seen from the VIF interpreters' side: this program stands
// in for the interpreters (it defines the stream entry points and the VIF1
// stall calls the core makes), so the bytes the DMA controller hands them can
// be checked, and a VIF1 stream can answer with a DIRECT packet as the real
// VIF1 does. This VIF1 never stalls; it records which byte vector the DMA
// controller names as the stall's source while a stream is interpreted.

#include "hardware_test_support.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::vector<uint8_t>> g_streams[2];
// When set, every VIF1 stream is passed on as one PATH2 packet (DIRECT, or
// DIRECTHL with the flag), standing for a stream holding that command.
bool g_vif1SendsDirect = false;
bool g_vif1DirectHl = false;

}  // namespace

void vif0ProcessStream(PS2Memory&, const uint8_t* data, uint32_t size) { g_streams[0].emplace_back(data, data + size); }

namespace {
std::vector<uint8_t>* g_source = nullptr;
// Per VIF1 stream: whether the named source was exactly the stream's bytes.
std::vector<bool> g_streamWasSource;
uint32_t g_sourceCalls = 0;
}  // namespace

void vif1ProcessStream(PS2Memory& memory, const uint8_t* data, uint32_t size) {
  g_streams[1].emplace_back(data, data + size);
  g_streamWasSource.push_back(g_source && g_source->data() == data && g_source->size() == size);
  if (g_vif1SendsDirect) memory.sendGifPacket(2, data, size, true, g_vif1DirectHl);
}

void vif1StallKeep(PS2Memory&, const uint8_t*, uint32_t, uint32_t) {}
bool isVif1Stalled() { return false; }
bool vif1StallTake(const uint8_t*&, uint32_t&) { return false; }
void vif1StallClear() {}
void vif1StallReset() {}
bool vif1StallPending() { return false; }
void vif1StallSetDmaPending() {}
bool vif1StallTakeDmaPending() { return false; }
bool vif1StallDmaDeferred() { return false; }
void vif1StallSetSource(std::vector<uint8_t>* source) {
  g_source = source;
  ++g_sourceCalls;
}

namespace {

using hwtest::dmaTag;
using hwtest::storeQuad;

constexpr uint32_t kVif0 = 0x1000'8000;
constexpr uint32_t kVif1 = 0x1000'9000;
constexpr uint32_t kChainStart = 0x0010'0000;

class DmaVifTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory.initialize());
    g_streams[0].clear();
    g_streams[1].clear();
    g_streamWasSource.clear();
    g_sourceCalls = 0;
    queue.setSink(recorder.sink());
  }
  std::string order() const {
    std::string names;
    for (const auto& packet : recorder.packets) names += static_cast<char>(packet[0]);
    return names;
  }
  PS2Memory memory;
  GifPacketQueue queue;
  hwtest::RecordingSink recorder;
};

// TTE: for each tag its bytes 8-15 (the two VIF codes), then its data.
TEST_F(DmaVifTest, Vif1ChainWithTte) {
  const uint32_t data = 0x0020'0000;
  storeQuad(memory, kChainStart, dmaTag(1, 1), 0x1111'2222'3333'4444ull);        // cnt: data follows
  hwtest::fillPattern(memory, kChainStart + 0x10, 1, 9);
  storeQuad(memory, kChainStart + 0x20, dmaTag(3, 2, data), 0x5555'6666'7777'8888ull);  // ref: data apart
  hwtest::fillPattern(memory, data, 2, 0x30);
  storeQuad(memory, kChainStart + 0x30, dmaTag(7, 0), 0x9999'AAAA'BBBB'CCCCull);  // end, no data
  memory.write32(kVif1 + 0x30, kChainStart);
  memory.write32(kVif1, 0x145);  // STR, TTE, chain
  ASSERT_EQ(g_streams[1].size(), 1u);
  std::vector<uint8_t> expected = hwtest::guestBytes(memory, kChainStart + 8, 8);
  expected = hwtest::concat(expected, hwtest::guestBytes(memory, kChainStart + 0x10, 16));
  expected = hwtest::concat(expected, hwtest::guestBytes(memory, kChainStart + 0x28, 8));
  expected = hwtest::concat(expected, hwtest::guestBytes(memory, data, 32));
  expected = hwtest::concat(expected, hwtest::guestBytes(memory, kChainStart + 0x38, 8));
  EXPECT_EQ(g_streams[1][0], expected);
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{1});
  EXPECT_EQ(memory.read32(0x1000'E010), 0x2u);
  // A gathered chain is announced to the stall as its source, and withdrawn.
  EXPECT_EQ(g_streamWasSource, std::vector<bool>{true});
  EXPECT_EQ(g_sourceCalls, 2u);
  EXPECT_EQ(g_source, nullptr);
}

TEST_F(DmaVifTest, Vif0ChainWithoutTteSendsNoTagBytes) {
  storeQuad(memory, kChainStart, dmaTag(7, 1), 0x1111'2222'3333'4444ull);
  hwtest::fillPattern(memory, kChainStart + 0x10, 1, 9);
  memory.write32(kVif0 + 0x30, kChainStart);
  memory.write32(kVif0, 0x105);
  ASSERT_EQ(g_streams[0].size(), 1u);
  EXPECT_EQ(g_streams[0][0], hwtest::guestBytes(memory, kChainStart + 0x10, 16));
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{0});
}

// Normal mode from the scratchpad wraps at its 16 KB end.
TEST_F(DmaVifTest, Vif0NormalModeFromScratchpadWraps) {
  hwtest::fillPattern(memory, 0x7000'3FF0, 1, 1);
  hwtest::fillPattern(memory, 0x7000'0000, 1, 2);
  memory.write32(kVif0 + 0x10, 0x7000'3FF0);
  memory.write32(kVif0 + 0x20, 2);
  memory.write32(kVif0, 0x101);
  ASSERT_EQ(g_streams[0].size(), 2u);
  EXPECT_EQ(g_streams[0][0], hwtest::guestBytes(memory, 0x7000'3FF0, 16));
  EXPECT_EQ(g_streams[0][1], hwtest::guestBytes(memory, 0x7000'0000, 16));
  EXPECT_EQ(memory.read32(kVif0 + 0x20), 0u);
}

TEST_F(DmaVifTest, Vif1NormalModeFromRam) {
  hwtest::fillPattern(memory, 0x0030'0000, 3, 4);
  memory.write32(kVif1 + 0x10, 0x8030'0000);  // KSEG0 view of RAM
  memory.write32(kVif1 + 0x20, 3);
  memory.write32(kVif1, 0x101);
  ASSERT_EQ(g_streams[1].size(), 1u);
  EXPECT_EQ(g_streams[1][0], hwtest::guestBytes(memory, 0x0030'0000, 48));
  // Read straight from guest RAM: no source for the stall to take over.
  EXPECT_EQ(g_streamWasSource, std::vector<bool>{false});
  EXPECT_EQ(g_sourceCalls, 0u);
}

// GIF transfers A and B wait in their queue; a VIF1 transfer carrying a
// DIRECT packet C runs the batch: the GS receives C, A, B.
TEST_F(DmaVifTest, DirectPacketOrdersAheadOfWaitingGifTransfers) {
  for (bool directHl : {false, true}) {
    ASSERT_TRUE(memory.initialize());
    recorder.packets.clear();
    memory.setGifPacketQueue(nullptr);  // no GIF output yet: GIF starts wait
    // A: an end(1) tag with a packet named A (an IMAGE GIFtag in the second round).
    const uint64_t aTag = directHl ? (2ull << 58) | 'A' : 'A';
    hwtest::startTwoGifChains(memory, kChainStart, aTag, 'B');
    EXPECT_EQ(memory.dmaTransferQueue(2).size(), 2u);

    memory.setGifPacketQueue(&queue);
    storeQuad(memory, 0x0030'0000, 'C');
    g_vif1SendsDirect = true;
    g_vif1DirectHl = directHl;
    memory.write32(kVif1 + 0x10, 0x0030'0000);
    memory.write32(kVif1 + 0x20, 1);
    memory.write32(kVif1, 0x101);
    g_vif1SendsDirect = false;
    EXPECT_EQ(order(), directHl ? "ACB" : "CAB");
    EXPECT_EQ(memory.takePendingInterrupts(), (std::vector<uint32_t>{2, 1})) << "GIF completes first";
  }
}

}  // namespace
