// The GIF paths: path ordering of a batch, the mixed-flag batches whose order
// the insertion and merge steps define, PATH3 masking, the pass-through of
// PATH1/PATH2, and the two native GS shortcuts against the ordinary path.

#include "hardware_test_support.h"

#include <velkRuntime/core/gif_native.h>
#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/ps2_runtime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using hwtest::dmaTag;
using hwtest::gifTag;
using hwtest::namedPacket;
using hwtest::storeQuad;

// CHCR sits at the channel base; this test reads QWC at +0x20, TADR at +0x30 and the two ASR
// registers at +0x40 and +0x50 from it.
constexpr uint32_t kGif = 0x1000'A000;
constexpr uint32_t kChainStart = 0x0010'0000;
constexpr uint64_t kImageTagWord = 2ull << 58;  // first GIFtag FLG = IMAGE

class GifPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory.initialize());
    queue.setSink(recorder.sink());
    memory.setGifPacketQueue(&queue);
  }
  // Joins the first byte of each delivered packet, which namedPacket sets to the packet's name, so
  // "CAB" reads as the order of arrival at the sink.
  std::string order() const {
    std::string names;
    for (const auto& packet : recorder.packets) names += static_cast<char>(packet[0]);
    return names;
  }
  void send(uint32_t path, const std::vector<uint8_t>& packet, bool passThrough, bool directHl = false) {
    memory.sendGifPacket(path, packet.data(), static_cast<uint32_t>(packet.size()), passThrough, directHl);
  }
  PS2Memory memory;
  GifPacketQueue queue;
  hwtest::RecordingSink recorder;
};

// The image flag is given by hand because the one-byte payload has no GIFtag to derive it from.
GifPacketRecord record(char name, uint8_t path, bool directHl = false, bool image = false) {
  GifPacketRecord r;
  r.path = path;
  r.directHl = directHl;
  r.image = image;
  r.bytes = {static_cast<uint8_t>(name)};
  return r;
}

std::string names(const std::vector<GifPacketRecord>& records) {
  std::string text;
  for (const auto& r : records) text += static_cast<char>(r.bytes[0]);
  return text;
}

// GIF transfers A and B wait; a VIF1 DIRECT packet C arrives: C, A, B.
TEST_F(GifPathTest, OrderCAB) {
  send(3, namedPacket('A'), false);
  send(3, namedPacket('B'), false);
  EXPECT_TRUE(recorder.packets.empty()) << "PATH3 waits for the batch";
  // The pass-through packet closes the batch: it is ordered together with the two waiting PATH3
  // packets and all three go out at once, without a flush call.
  send(2, namedPacket('C'), true);
  EXPECT_EQ(order(), "CAB");
  EXPECT_TRUE(queue.empty());
}

// C sent by DIRECTHL and A an image transfer: A, C, B.
TEST_F(GifPathTest, OrderACB) {
  // namedPacket writes the tag word first and then puts the name in byte 0, so the FLG bits at
  // 58-59, up in byte 7, survive and A still counts as an image.
  send(3, namedPacket('A', 32, kImageTagWord), false);
  send(3, namedPacket('B'), false);
  // C may pass the plain B but not the image A, so it settles between them.
  send(2, namedPacket('C'), true, true);
  EXPECT_EQ(order(), "ACB");
}

TEST_F(GifPathTest, Path1AndPath2PassStraightThrough) {
  send(1, namedPacket('X'), true);
  EXPECT_EQ(order(), "X") << "before any DMA batch ends";
  send(2, namedPacket('Y'), true);
  EXPECT_EQ(order(), "XY");
  send(3, namedPacket('Z'), false);
  send(1, namedPacket('W'), true);
  EXPECT_EQ(order(), "XYWZ") << "PATH1 ordered ahead of the waiting PATH3 packet";
}

TEST_F(GifPathTest, ShortPacketsIgnoredOnEveryPath) {
  // 15 bytes is one short of a quadword, the size of a single GIFtag. Both settings of passThrough
  // are tried on each path.
  for (uint32_t path = 1; path <= 3; ++path) {
    send(path, namedPacket('S', 15), true);
    send(path, namedPacket('S', 15), false);
  }
  memory.sendGifPacket(3, nullptr, 64, false, false);
  // Without the flush, a short PATH3 packet wrongly put in the batch would stay unseen and the
  // check below would still pass.
  queue.flush();
  EXPECT_TRUE(recorder.packets.empty());
  // Under the mask a PATH3 packet takes the hold route, so the size rule needs its own check
  // there.
  memory.setPath3Mask(true);
  send(3, namedPacket('S', 15), false);
  EXPECT_EQ(memory.heldPath3PacketCount(), 0u);
}

// Hand-derived from the insertion rule; the test is not transitive here
// (P2 before I3, I3 before H2, H2 not before P2).
TEST_F(GifPathTest, MixedBatchByInsertion) {
  const struct {
    std::vector<GifPacketRecord> arrival;
    std::string expected;
  } cases[] = {
      {{record('H', 2, true), record('P', 2), record('I', 3, false, true)}, "IHP"},
      {{record('P', 2), record('I', 3, false, true), record('H', 2, true)}, "PIH"},
      {{record('I', 3, false, true), record('P', 2), record('H', 2, true)}, "PIH"},
      {{record('H', 2, true), record('I', 3, false, true), record('P', 2)}, "PIH"},
      {{record('P', 2), record('H', 2, true), record('I', 3, false, true)}, "PIH"},
      {{record('A', 3), record('B', 1), record('C', 2), record('D', 1)}, "BDCA"},
  };
  // Each case is copied because orderRecords sorts in place and the table is const.
  for (auto test : cases) {
    GifPacketQueue::orderRecords(test.arrival);
    EXPECT_EQ(names(test.arrival), test.expected);
  }
}

// 35 records: a run of 32 plain PATH3 records, then H2, P2, I3 ordered to
// I3, H2, P2; the merge takes the right run's head only when it goes first,
// which I3 never does against a plain PATH3 record.
TEST_F(GifPathTest, MixedBatchByMerge) {
  std::vector<GifPacketRecord> records;
  // The names run a to z and then a to f again. Equal names do no harm, since the expected string
  // is built by the same formula.
  for (int i = 0; i < 32; ++i) records.push_back(record('a' + (i % 26), 3));
  records.push_back(record('H', 2, true));
  records.push_back(record('P', 2));
  records.push_back(record('I', 3, false, true));
  GifPacketQueue::orderRecords(records);
  std::string expected;
  for (int i = 0; i < 32; ++i) expected += static_cast<char>('a' + (i % 26));
  EXPECT_EQ(names(records), expected + "IHP");
}

// Without flags the test is a strict weak ordering: a stable sort by path.
TEST_F(GifPathTest, PlainBatchesAreStableByPath) {
  // The fixed seed gives the same paths on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // The sizes lie on and just past 32 and 64, where a run of 32 fills up and a merge begins. 5
  // stays within one run, and 200 makes six full runs plus one of 8.
  for (size_t count : {5u, 32u, 33u, 64u, 65u, 200u}) {
    std::vector<GifPacketRecord> records;
    for (size_t i = 0; i < count; ++i) {
      GifPacketRecord r = record(0, static_cast<uint8_t>(1 + random() % 3));
      // The arrival index replaces the name, so two records of the same path can be told apart and
      // a lost stable order shows.
      r.bytes = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
      records.push_back(r);
    }
    std::vector<std::pair<uint8_t, size_t>> expected;
    // The expected order has to be taken before orderRecords runs, because that call rearranges
    // records itself.
    for (size_t i = 0; i < count; ++i) expected.push_back({records[i].path, i});
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    GifPacketQueue::orderRecords(records);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(records[i].path, expected[i].first);
      EXPECT_EQ(records[i].bytes[0] | (records[i].bytes[1] << 8), static_cast<int>(expected[i].second));
    }
  }
}

TEST_F(GifPathTest, FlushRecyclesBuffers) {
  for (int i = 0; i < 20; ++i) send(3, namedPacket('A' + i), false);
  queue.flush();
  EXPECT_EQ(recorder.packets.size(), 20u);
  // 20 buffers come back but 16 are kept, so the pool is capped. The count is asked of the class
  // and not of this queue; buffers left by earlier tests cannot change the result, as 20 returns
  // fill the pool anyway.
  EXPECT_EQ(GifPacketQueue::spareBufferCount(), 16u);
  send(3, namedPacket('Z'), false);
  // The new packet takes its buffer from the pool, 16 - 1 = 15, and keeps it while it waits in the
  // batch.
  EXPECT_EQ(GifPacketQueue::spareBufferCount(), 15u);
}

// Masked PATH3 packets are held; unmasking releases them in arrival order
// ahead of later PATH3 packets.
TEST_F(GifPathTest, Path3MaskHoldAndRelease) {
  memory.setPath3Mask(true);
  EXPECT_EQ(memory.read32(0x1000'3020) & 0x2, 0x2u) << "GIF_STAT.M3P";
  // Both chains run to their end even though the mask is on; it is their packets that are held
  // back, one for each chain.
  hwtest::startTwoGifChains(memory, kChainStart, 'A', 'B');
  EXPECT_TRUE(recorder.packets.empty());
  EXPECT_EQ(memory.heldPath3PacketCount(), 2u);
  send(1, namedPacket('1'), true);
  EXPECT_EQ(order(), "1") << "PATH1 is not masked";
  // Clearing the mask sends the held packets on at once, with no flush from the test. C, sent
  // unmasked below, is an ordinary batch packet again and does need one.
  memory.setPath3Mask(false);
  EXPECT_EQ(order(), "1AB");
  send(3, namedPacket('C'), false);
  queue.flush();
  EXPECT_EQ(order(), "1ABC");
}

TEST_F(GifPathTest, HeldPacketsGoOutAheadOfTheNextPath3Packet) {
  memory.setPath3Mask(true);
  send(3, namedPacket('A'), false);
  memory.setPath3Mask(false);  // released and flushed
  memory.setPath3Mask(true);
  send(3, namedPacket('B'), false);
  // The VIF unit clearing the mask flag without a release (as a reset of the
  // flag alone would) leaves B held until the next PATH3 packet.
  memory.write32(0x1000'3C10, 0);  // FBRST without RST: nothing
  EXPECT_EQ(memory.heldPath3PacketCount(), 1u);
  EXPECT_EQ(order(), "A");
}

TEST_F(GifPathTest, FallbackSinkWithoutQueue) {
  // With no queue there is no batch: the PATH3 packet G reaches the fallback as directly as the
  // pass-through F, and in call order.
  memory.setGifPacketQueue(nullptr);
  hwtest::RecordingSink fallback;
  auto sink = fallback.sink();
  memory.gifFallbackSink = [&](const uint8_t* data, uint32_t size) { sink(data, size); };
  send(2, namedPacket('F'), true);
  send(3, namedPacket('G'), false);
  ASSERT_EQ(fallback.packets.size(), 2u);
  EXPECT_EQ(fallback.packets[1][0], 'G');
}

// --- The native shortcuts --------------------------------------------------

constexpr uint64_t kBitbltbuf = 0x0001'0000'0000'0000ull | (2ull << 48) | 0x0000'0000'0000'0000ull;
// A nonzero position, so that a path which drops this register fails the comparison.
constexpr uint64_t kTrxpos = 0x0000'0004'0000'0000ull;
constexpr uint64_t kTrxreg = (2ull << 32) | 8;  // 8 x 2 pixels
// 8 x 2 pixels of 32 bits are 64 bytes, or 4 quadwords.
constexpr uint32_t kImageQuadwords = 4;

// The ways a chain can supply its image data and stop: the data right behind an end tag, or the
// data elsewhere through ref or refs, followed by a closing refe or end tag that carries none.
enum class ImageTail { End, RefThenRefe, RefsThenEnd };

// Lays out cnt(5) with the register writes, cnt(1) with the IMAGE tag, and the chosen tail at
// +0x80. Each cnt is followed by its data and then the next tag, so a changed QWC moves all later
// offsets: 0x10 + 5 * 0x10 = 0x60 for the second tag.
void buildImageChain(PS2Memory& memory, uint64_t trxdir, uint64_t trxreg, ImageTail tail) {
  storeQuad(memory, kChainStart, dmaTag(1, 5));
  // Four loops of one A+D register. EOP stays clear because the IMAGE tag below belongs to the
  // same GIF packet.
  storeQuad(memory, kChainStart + 0x10, gifTag(4, 0, 1, false), 0xE);
  storeQuad(memory, kChainStart + 0x20, kBitbltbuf, 0x50);
  storeQuad(memory, kChainStart + 0x30, kTrxpos, 0x51);
  storeQuad(memory, kChainStart + 0x40, trxreg, 0x52);
  storeQuad(memory, kChainStart + 0x50, trxdir, 0x53);
  storeQuad(memory, kChainStart + 0x60, dmaTag(1, 1));
  storeQuad(memory, kChainStart + 0x70, gifTag(kImageQuadwords, 2, 0, true));
  // Behind an end tag the data must start at +0x90. The other two tails need that place for their
  // closing tag, so their image lies in a separate area.
  const uint32_t image = tail == ImageTail::End ? kChainStart + 0x90 : 0x0020'0000;
  hwtest::fillPattern(memory, image, kImageQuadwords, 0x61);
  switch (tail) {
    // The last argument fills tag bits 16-27, which reach CHCR's upper half when the chain ends. A
    // different value for each tail shows that the final tag was the one latched.
    case ImageTail::End: storeQuad(memory, kChainStart + 0x80, dmaTag(7, kImageQuadwords, 0, false, 0x123)); break;
    case ImageTail::RefThenRefe:
      storeQuad(memory, kChainStart + 0x80, dmaTag(3, kImageQuadwords, image));
      storeQuad(memory, kChainStart + 0x90, dmaTag(0, 0, 0, false, 0x456));
      break;
    case ImageTail::RefsThenEnd:
      storeQuad(memory, kChainStart + 0x80, dmaTag(4, kImageQuadwords, image));
      storeQuad(memory, kChainStart + 0x90, dmaTag(7, 0, 0, false, 0x789));
      break;
  }
}

// What the GS takes from a GIF stream of A+D PACKED and IMAGE tags.
struct GsInput {
  // Keyed by GS register address. A repeated write keeps the last value, and the order of writes
  // is not compared.
  std::map<uint32_t, uint64_t> registers;
  std::vector<uint8_t> image;
  bool operator==(const GsInput&) const = default;
};

// Steps from tag to tag by NLOOP and ignores EOP. NREG is not read either: one quadword per PACKED
// loop is right here because the chains use NREG 1.
GsInput decodeGif(const std::vector<uint8_t>& bytes) {
  GsInput input;
  size_t at = 0;
  auto word = [&](size_t offset) {
    uint64_t value;
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
  };
  while (at + 16 <= bytes.size()) {
    const uint64_t tag = word(at);
    const uint32_t nloop = tag & 0x7FFF;
    const uint32_t flg = (tag >> 58) & 3;
    at += 16;
    if (flg == 0) {  // PACKED, A+D only in these chains
      // In an A+D quadword the low half is the value and the low byte of the high half is the
      // register address.
      for (uint32_t i = 0; i < nloop && at + 16 <= bytes.size(); ++i, at += 16)
        input.registers[word(at + 8) & 0xFF] = word(at);
    } else if (flg == 2) {
      input.image.insert(input.image.end(), bytes.begin() + at, bytes.begin() + at + nloop * 16);
      at += nloop * 16;
    } else {
      break;
    }
  }
  return input;
}

struct ChannelState {
  uint32_t tadr, chcr, qwc, asr0, asr1, dstat;
  std::vector<uint32_t> interrupts;
  bool operator==(const ChannelState&) const = default;
};

// CHCR is taken as stored, since a guest read clears STR and would hide a channel left running.
// Taking the interrupts empties the pending list, so a second call would not return them again.
ChannelState channelState(PS2Memory& memory) {
  return {memory.read32(kGif + 0x30), memory.ioRegisterValue(kGif), memory.read32(kGif + 0x20),
          memory.read32(kGif + 0x40), memory.read32(kGif + 0x50), memory.read32(0x1000'E010),
          memory.takePendingInterrupts()};
}

class NativeShortcutTest : public GifPathTest {
 protected:
  void SetUp() override {
    GifPathTest::SetUp();
    // Stores the call's arguments in the same form decodeGif returns, under the A+D addresses the
    // chain uses, so both routes can be compared with one ==.
    memory.gifNative.uploadImage = [this](uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir,
                                          const uint8_t* data, uint32_t size) {
      native.registers = {{0x50, bitbltbuf}, {0x51, trxpos}, {0x52, trxreg}, {0x53, trxdir}};
      native.image.assign(data, data + size);
      ++uploads;
    };
    memory.gifNative.processPackedPacket = [this](const uint8_t* data, uint32_t size) {
      // Copies the bytes, so the record does not depend on the caller's buffer after the call.
      packed.emplace_back(data, data + size);
      return acceptPacked;
    };
  }
  // The ordinary path: CHCR written, chain walked, packet replayed.
  void runOrdinary(uint32_t tadr) { hwtest::startGifChain(memory, tadr); }
  GsInput native;
  int uploads = 0;
  std::vector<std::vector<uint8_t>> packed;
  bool acceptPacked = true;
};

TEST_F(NativeShortcutTest, ImageUploadMatchesOrdinaryPath) {
  for (ImageTail tail : {ImageTail::End, ImageTail::RefThenRefe, ImageTail::RefsThenEnd}) {
    // Both runs start from fresh memory and channel state. The queue and callbacks installed in
    // SetUp have to survive this call, as the rest of the loop uses them.
    ASSERT_TRUE(memory.initialize());
    recorder.packets.clear();
    buildImageChain(memory, 0, kTrxreg, tail);
    runOrdinary(kChainStart);
    // The data of all the chain's tags arrives as one packet, and the end of the chain sends it
    // out without a flush.
    ASSERT_EQ(recorder.packets.size(), 1u);
    const GsInput ordinary = decodeGif(recorder.packets[0]);
    const ChannelState ordinaryState = channelState(memory);

    ASSERT_TRUE(memory.initialize());
    recorder.packets.clear();
    buildImageChain(memory, 0, kTrxreg, tail);
    // TADR is set as the ordinary run sets it, but CHCR is not written, because that would start
    // the channel and send the chain down the ordinary path.
    memory.write32(kGif + 0x30, kChainStart);
    ASSERT_TRUE(tryNativeGifImageUpload(memory, kChainStart, 0x105));
    EXPECT_TRUE(recorder.packets.empty());
    EXPECT_EQ(native, ordinary);
    EXPECT_EQ(native.image.size(), kImageQuadwords * 16u);
    EXPECT_EQ(channelState(memory), ordinaryState);
  }
  // One upload for each tail: the ordinary runs did not go through the callback.
  EXPECT_EQ(uploads, 3);
}

TEST_F(NativeShortcutTest, ImageUploadRefusals) {
  // Each row departs in one point from the chain and CHCR 0x105 that the test above accepts, so a
  // refusal can be laid to that point.
  const struct {
    uint64_t trxdir, trxreg;
    uint32_t chcr;
    bool masked;
    const char* why;
  } rows[] = {
      {1, kTrxreg, 0x105, false, "local to host"},
      {0, kTrxreg & ~0xFFFull, 0x105, false, "width 0"},
      {0, kTrxreg & ~(0xFFFull << 32), 0x105, false, "height 0"},
      {0, kTrxreg, 0x101, false, "normal mode"},
      {0, kTrxreg, 0x005, false, "STR clear"},
      {0, kTrxreg, 0x185, false, "TIE"},
      {0, kTrxreg, 0x115, false, "ASP"},
      {0, kTrxreg, 0x105, true, "PATH3 masked"},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(memory.initialize());
    buildImageChain(memory, row.trxdir, row.trxreg, ImageTail::End);
    memory.setPath3Mask(row.masked);
    EXPECT_FALSE(tryNativeGifImageUpload(memory, kChainStart, row.chcr)) << row.why;
    // A refusal must leave no trace, so that the caller can still run the same chain the ordinary
    // way.
    EXPECT_TRUE(memory.takePendingInterrupts().empty()) << row.why;
    EXPECT_EQ(memory.ioRegisterValue(kGif), 0u) << row.why;
  }
  ASSERT_TRUE(memory.initialize());
  buildImageChain(memory, 0, kTrxreg, ImageTail::End);
  memory.write32(0x1000'E000, 0);
  EXPECT_FALSE(tryNativeGifImageUpload(memory, kChainStart, 0x105)) << "D_CTRL.DMAE clear";
  ASSERT_TRUE(memory.initialize());
  buildImageChain(memory, 0, kTrxreg, ImageTail::End);
  // Q is still waiting in the batch, and a direct upload would reach the GS ahead of it.
  send(3, namedPacket('Q'), false);
  EXPECT_FALSE(tryNativeGifImageUpload(memory, kChainStart, 0x105)) << "queue not empty";
  EXPECT_EQ(uploads, 0);
}

TEST_F(NativeShortcutTest, PackedPacket) {
  storeQuad(memory, kChainStart, dmaTag(7, 2, 0, false, 0x321));
  storeQuad(memory, kChainStart + 0x10, gifTag(1, 0, 1, true), 0xE);
  storeQuad(memory, kChainStart + 0x20, 0x1234, 0x00);  // PRIM via A+D
  ASSERT_TRUE(tryNativePackedGifPacket(memory, kChainStart, 0x105));
  ASSERT_EQ(packed.size(), 1u);
  // The callback gets the GIFtag and its one data quadword, 32 bytes, without the DMA tag in
  // front.
  EXPECT_EQ(packed[0], hwtest::guestBytes(memory, kChainStart + 0x10, 32));
  const ChannelState state = channelState(memory);
  EXPECT_EQ(state.tadr, kChainStart) << "TADR unchanged";
  // The upper half comes from the end tag, ID 7 and 0x321; the lower half is 0x105 with STR
  // cleared.
  EXPECT_EQ(state.chcr, 0x7321'0005u);
  // Bit 2 is the GIF channel's status. Its mask bit is off, so bit 31 stays clear although the
  // completion is still queued as interrupt 2.
  EXPECT_EQ(state.dstat, 0x4u);
  EXPECT_EQ(state.interrupts, std::vector<uint32_t>{2});

  acceptPacked = false;  // the GS refuses: nothing changes
  ASSERT_TRUE(memory.initialize());
  storeQuad(memory, kChainStart, dmaTag(7, 2));
  EXPECT_FALSE(tryNativePackedGifPacket(memory, kChainStart, 0x105));
  EXPECT_EQ(memory.ioRegisterValue(kGif), 0u);
  EXPECT_TRUE(memory.takePendingInterrupts().empty());
}

// The one-call start: the shortcut takes a recognised chain, else the
// ordinary path runs; either way the GIF channel ends complete.
TEST(KickGifChainDma, ShortcutOrOrdinaryPath) {
  PS2Runtime runtime;
  ASSERT_TRUE(runtime.memory.initialize());
  hwtest::RecordingSink recorder;
  runtime.gifQueue.setSink(recorder.sink());
  runtime.memory.setGifPacketQueue(&runtime.gifQueue);
  int uploads = 0;
  // Counting is enough here; the uploaded content is checked in the shortcut tests above.
  runtime.memory.gifNative.uploadImage = [&](uint64_t, uint64_t, uint64_t, uint64_t, const uint8_t*, uint32_t) {
    ++uploads;
  };
  buildImageChain(runtime.memory, 0, kTrxreg, ImageTail::End);
  runtime.kickGifChainDma(runtime.memory.getRDRAM(), &runtime.mainContext, 0, 0, kChainStart, 0x105);
  EXPECT_EQ(uploads, 1);
  EXPECT_TRUE(recorder.packets.empty());
  // TADR stops on the end tag itself, at +0x80, not behind its data.
  EXPECT_EQ(runtime.memory.read32(kGif + 0x30), kChainStart + 0x80);

  // Memory is not reset, so this kick starts with the channel state and the D_STAT bit left by the
  // first one.
  buildImageChain(runtime.memory, 1, kTrxreg, ImageTail::End);  // local to host: refused
  runtime.kickGifChainDma(runtime.memory.getRDRAM(), &runtime.mainContext, 0, 0x4, kChainStart, 0x105);
  EXPECT_EQ(uploads, 1);
  // The refused chain came through the queue to the sink instead, while the upload count stayed at
  // 1.
  EXPECT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(runtime.memory.read32(0x1000'E010), 0x4u) << "cleared by the kick, set by the completion";
  EXPECT_TRUE(runtime.memory.takePendingInterrupts().empty()) << "delivered by the kick";
}

}  // namespace
