// The VIF1 interpreter within one block: every command's data size (so the
// walk stays in step over UNPACK, MPG, STMASK, STROW, STCOL and DIRECT data),
// the register commands and TOP double buffering, MPG's compare-then-copy and
// its log, DIRECT/DIRECTHL as PATH2 with the IMAGE continuation, MSKPATH3 and
// the FIFO. Blocks that cut a command are in vif1_carry_test.cpp.

#include "vif_fixture.h"
#include "../support/text_count.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/core/r5900_context.h>
#include <velkRuntime/vu/vif_process_state.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using viftest::Stream;
using viftest::vifCode;

constexpr uint32_t kStatMrk = 0x40;
constexpr uint32_t kStatDbf = 0x80;
constexpr uint64_t kMarkerWord = 0x4D4D'4D4D'4D4D'4D4Dull;  // GIFtag FLG 0, NLOOP 0x4D4D: never an IMAGE

// The marker that ends every walk: DIRECT 1 with one quadword.
Stream& marker(Stream& stream) { return stream.words({vifCode(0x50, 1)}).quad(kMarkerWord, kMarkerWord); }

std::vector<uint8_t> markerPacket() { return Stream().quad(kMarkerWord, kMarkerWord).bytes; }

// GIFtag low word: NLOOP 0-14, EOP 15, FLG 58-59, NREG 60-63.
uint64_t gifTag(uint32_t nloop, uint32_t flg, uint32_t nreg, bool eop) { return hwtest::gifTag(nloop, flg, nreg, eop); }

class VifStreamTest : public VifFixture {
 protected:
  // Between the rows of a table: the VIFs as a start leaves them.
  void reset() {
    ASSERT_TRUE(viftest::resetVifs(memory));
    attachRecorder();
  }
};

// Each command, its data filled with bytes that read as DIRECT codes
// (0x50505050: a walk out of step sends them), then the marker: only the
// marker may reach the GIF.
TEST_F(VifStreamTest, Vif1CommandSizesKeepTheWalkInStep) {
  struct Row {
    const char* name;
    uint32_t cycle;  // STCYCL before the command, 0 for none
    uint32_t code;
    uint32_t dataBytes;
  };
  const Row rows[] = {
      {"NOP", 0, vifCode(0x00), 0},
      {"STCYCL", 0, vifCode(0x01, 0x0404), 0},
      {"OFFSET", 0, vifCode(0x02, 0x10), 0},
      {"BASE", 0, vifCode(0x03, 0x20), 0},
      {"ITOP", 0, vifCode(0x04, 0x30), 0},
      {"STMOD", 0, vifCode(0x05, 1), 0},
      {"MSKPATH3 off", 0, vifCode(0x06, 0), 0},
      {"MARK", 0, vifCode(0x07, 0x1234), 0},
      {"FLUSHE", 0, vifCode(0x10), 0},
      {"FLUSH", 0, vifCode(0x11), 0},
      {"FLUSHA", 0, vifCode(0x13), 0},
      {"MSCAL", 0, vifCode(0x14, 8), 0},
      {"MSCALF", 0, vifCode(0x15, 8), 0},
      {"MSCNT", 0, vifCode(0x17), 0},
      {"STMASK", 0, vifCode(0x20), 4},
      {"STROW", 0, vifCode(0x30), 16},
      {"STCOL", 0, vifCode(0x31), 16},
      {"MPG NUM 1", 0, vifCode(0x4A, 0, 1), 8},
      {"MPG NUM 0 (256)", 0, vifCode(0x4A, 0, 0), 2048},
      {"MPG past micro memory", 0, vifCode(0x4A, 0x800, 2), 16},
      {"UNPACK S-32 x3", 0, vifCode(0x60, 0, 3), 12},
      {"UNPACK V2-32 x2", 0, vifCode(0x64, 0, 2), 16},
      {"UNPACK V3-32 x2", 0, vifCode(0x68, 0, 2), 24},
      {"UNPACK V4-32 x2", 0, vifCode(0x6C, 0, 2), 32},
      {"UNPACK S-16 x3", 0, vifCode(0x61, 0, 3), 8},
      {"UNPACK V3-16 x3", 0, vifCode(0x69, 0, 3), 20},
      {"UNPACK V4-16 x1", 0, vifCode(0x6D, 0, 1), 8},
      {"UNPACK S-8 x3", 0, vifCode(0x62, 0, 3), 4},
      {"UNPACK V2-8 x1", 0, vifCode(0x66, 0, 1), 4},
      {"UNPACK V3-8 x3", 0, vifCode(0x6A, 0, 3), 12},
      {"UNPACK V4-8 x3", 0, vifCode(0x6E, 0, 3), 12},
      {"UNPACK V4-5 x3", 0, vifCode(0x6F, 0, 3), 8},
      {"UNPACK raw S x2", 0, vifCode(0x63, 0, 2), 4},
      {"UNPACK raw V3 x1", 0, vifCode(0x6B, 0, 1), 8},
      {"UNPACK masked V4-32 x1", 0, vifCode(0x7C, 0x8000, 1), 16},
      {"UNPACK V4-32 NUM 0 (256)", 0, vifCode(0x6C, 0, 0), 4096},
      // CL 2, WL 4 (filling): 2 x (6 / 4) + min(2, 6 mod 4) = 4 data vectors.
      {"UNPACK V4-32 x6, CL 2 WL 4", 0x0402, vifCode(0x6C, 0, 6), 64},
      // CL 4, WL 2 (skipping): every one of the 4 vectors from the stream.
      {"UNPACK V4-32 x4, CL 4 WL 2", 0x0204, vifCode(0x6C, 0, 4), 64},
      // CYCLE 0 counts as CL 1, WL 1.
      {"UNPACK S-32 x2, CYCLE 0", 0x0000, vifCode(0x60, 0, 2), 8},
      {"code 0x08", 0, vifCode(0x08), 0},
      {"code 0x12", 0, vifCode(0x12), 0},
      {"code 0x16", 0, vifCode(0x16), 0},
      {"code 0x21", 0, vifCode(0x21), 0},
      {"code 0x4B", 0, vifCode(0x4B, 0xFFFF, 0xFF), 0},
      {"code 0x52", 0, vifCode(0x52, 0xFFFF), 0},
  };
  for (const Row& row : rows) {
    reset();
    Stream stream;
    if (row.cycle) stream.words({vifCode(0x01, row.cycle)});
    stream.words({row.code}).fill(row.dataBytes, 0x50);
    marker(stream);
    viftest::runVif1(memory, stream);
    ASSERT_EQ(recorder.packets.size(), 1u) << row.name;
    EXPECT_EQ(recorder.packets[0], markerPacket()) << row.name;
    EXPECT_EQ(memory.vif1DirectOwed(), 0u) << row.name;
  }
}

TEST_F(VifStreamTest, DirectSendsItsQuadwordsAsPath2) {
  for (uint32_t cmd : {0x50u, 0x51u}) {
    reset();
    const uint64_t passedBefore = queue.passedThroughCount();
    Stream stream;
    stream.words({vifCode(cmd, 2)}).fill(32, 0x50);
    marker(stream);
    viftest::runVif1(memory, stream);
    ASSERT_EQ(recorder.packets.size(), 2u);
    EXPECT_EQ(recorder.packets[0], std::vector<uint8_t>(32, 0x50));
    EXPECT_EQ(recorder.packets[1], markerPacket());
    EXPECT_EQ(queue.passedThroughCount() - passedBefore, 2u) << "PATH2 asks for pass-through";
  }
}

// BASE 0x20, OFFSET 0x10, then MSCAL, MSCAL, MSCNT: VU1 gets TOP 0x20, 0x30,
// 0x20 and STAT.DBF reads set, clear, set.
TEST_F(VifStreamTest, TopDoubleBufferingAndVu1Callbacks) {
  struct Call {
    bool start;
    uint32_t address, top, itop;
  };
  std::vector<Call> calls;
  memory.vu1StartCallback = [&](uint32_t start, uint32_t top, uint32_t itop) {
    calls.push_back({true, start, top, itop});
  };
  memory.vu1ContinueCallback = [&](uint32_t top, uint32_t itop) { calls.push_back({false, 0, top, itop}); };
  viftest::runVif1(memory, Stream().words({vifCode(0x03, 0x20), vifCode(0x02, 0x10), vifCode(0x04, 0x155)}));
  EXPECT_EQ(viftest::vif1(memory, kVifTops), 0x20u) << "OFFSET: TOPS = BASE";
  const uint32_t expectedTop[] = {0x20, 0x30, 0x20};
  const uint32_t expectedTops[] = {0x30, 0x20, 0x30};
  const uint32_t codes[] = {vifCode(0x14, 0x10), vifCode(0x15, 0x20), vifCode(0x17)};
  for (int i = 0; i < 3; ++i) {
    viftest::runVif1(memory, Stream().words({codes[i]}));
    ASSERT_EQ(calls.size(), static_cast<size_t>(i + 1));
    EXPECT_EQ(calls[i].start, i < 2);
    EXPECT_EQ(calls[i].top, expectedTop[i]);
    EXPECT_EQ(calls[i].itop, 0x155u);
    EXPECT_EQ(viftest::vif1(memory, kVifTop), expectedTop[i]);
    EXPECT_EQ(viftest::vif1(memory, kVifTops), expectedTops[i]);
    EXPECT_EQ(memory.read32(0x1000'3C00) & kStatDbf, i == 1 ? 0u : kStatDbf) << i;
  }
  EXPECT_EQ(calls[0].address, 0x80u) << "start address in 64-bit units";
  EXPECT_EQ(calls[1].address, 0x100u);
  // Without callbacks the commands still flip the buffer.
  memory.vu1StartCallback = nullptr;
  viftest::runVif1(memory, Stream().words({vifCode(0x14, 0)}));
  EXPECT_EQ(viftest::vif1(memory, kVifTop), 0x30u);
}

TEST_F(VifStreamTest, RegisterCommands) {
  Stream stream;
  stream.words({vifCode(0x01, 0x0402), vifCode(0x05, 0xFE), vifCode(0x07, 0xBEEF), vifCode(0x20), 0xDEAD'BEEF,
                vifCode(0x30), 1, 2, 3, 4, vifCode(0x31), 5, 6, 7, 8, vifCode(0x03, 0x7FF), vifCode(0x04, 0xFFFF),
                vifCode(0x00, 0x1111, 0x22)});
  viftest::runVif1(memory, stream);
  EXPECT_EQ(viftest::vif1(memory, kVifCycle), 0x0402u);
  EXPECT_EQ(viftest::vif1(memory, kVifMode), 2u);
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0xBEEFu);
  EXPECT_EQ(viftest::vif1(memory, kVifStat) & kStatMrk, kStatMrk);
  EXPECT_EQ(viftest::vif1(memory, kVifMask), 0xDEAD'BEEFu);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(viftest::vif1(memory, kVifR0 + i), i + 1);
    EXPECT_EQ(viftest::vif1(memory, kVifC0 + i), i + 5);
  }
  EXPECT_EQ(viftest::vif1(memory, kVifBase), 0x3FFu);
  EXPECT_EQ(viftest::vif1(memory, kVifItops), 0x3FFu);
  EXPECT_EQ(viftest::vif1(memory, kVifCode), vifCode(0x00, 0x1111, 0x22)) << "the last code";
  EXPECT_EQ(viftest::vif1(memory, kVifNum), 0x22u);
  // The guest's MARK write clears STAT.MRK.
  memory.write32(0x1000'3C30, 0x1'0007);
  EXPECT_EQ(memory.read32(0x1000'3C30), 0x0007u);
  EXPECT_EQ(memory.read32(0x1000'3C00) & kStatMrk, 0u);
}

// Blocks of 0 to 3 bytes change nothing; 1 to 3 bytes after the last whole
// code are ignored.
TEST_F(VifStreamTest, ShortBlocksAndTrailingBytes) {
  const Stream direct = Stream().words({vifCode(0x07, 0x77)});
  for (uint32_t length = 0; length < 4; ++length) memory.processVif1(direct.bytes.data(), length);
  EXPECT_EQ(viftest::vif1(memory, kVifCode), 0u);
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0u);
  viftest::runVif1(memory, Stream().words({vifCode(0x07, 0x77)}).fill(3, 0x07));
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0x77u);
  EXPECT_EQ(viftest::vif1(memory, kVifCode), vifCode(0x07, 0x77));
}

// DIRECT/DIRECTHL behind a waiting PATH3 IMAGE packet: the flag decides the
// order (an image transfer goes ahead of DIRECTHL, behind DIRECT).
TEST_F(VifStreamTest, DirectHlCarriesItsFlag) {
  for (uint32_t cmd : {0x50u, 0x51u}) {
    reset();
    const std::vector<uint8_t> image = hwtest::namedPacket('A', 32, 2ull << 58);
    memory.sendGifPacket(3, image.data(), 32, false, false);
    Stream stream;
    stream.words({vifCode(cmd, 1)}).quad('C');
    viftest::runVif1(memory, stream);
    ASSERT_EQ(recorder.packets.size(), 2u);
    std::string order;
    for (const auto& packet : recorder.packets) order += static_cast<char>(packet[0]);
    EXPECT_EQ(order, cmd == 0x51 ? "AC" : "CA");
  }
}

// A DIRECT of 10 quadwords in a block holding 4, whose GIFtag announces an
// IMAGE of 9: the 4 go out, 6 are owed, and the next block's first 6
// quadwords reach the GIF as IMAGE NLOOP 6 with EOP before any of its codes.
TEST_F(VifStreamTest, CutImageContinuesInTheNextBlock) {
  Stream first;
  first.words({vifCode(0x51, 10)}).quad(gifTag(9, 2, 0, true)).fill(48, 0x11);
  viftest::runVif1(memory, first);
  EXPECT_EQ(memory.vif1DirectOwed(), 6u);
  EXPECT_TRUE(memory.vif1DirectOwedHl());
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], std::vector<uint8_t>(first.bytes.begin() + 4, first.bytes.end()));

  // The rest arrives in two blocks: NLOOP 2 without EOP, then NLOOP 4 with it.
  viftest::runVif1(memory, Stream().fill(32, 0x22));
  EXPECT_EQ(memory.vif1DirectOwed(), 4u);
  Stream last;
  last.fill(64, 0x33);
  marker(last);
  viftest::runVif1(memory, last);
  EXPECT_EQ(memory.vif1DirectOwed(), 0u);
  EXPECT_FALSE(memory.vif1DirectOwedHl());
  ASSERT_EQ(recorder.packets.size(), 4u);
  EXPECT_EQ(recorder.packets[1], Stream().quad(gifTag(2, 2, 0, false)).fill(32, 0x22).bytes);
  EXPECT_EQ(recorder.packets[2], Stream().quad(gifTag(4, 2, 0, true)).fill(64, 0x33).bytes);
  EXPECT_EQ(recorder.packets[3], markerPacket());
}

// A DIRECT of 2 quadwords whose GIFtag announces an IMAGE of 5, with codes
// after it in the block: the 4 quadwords after the DIRECT are the IMAGE's
// rest, sent as a continuation, and only then are codes read again.
TEST_F(VifStreamTest, ImageRestInsideTheSameBlock) {
  Stream stream;
  stream.words({vifCode(0x50, 2)}).quad(gifTag(5, 2, 0, true)).fill(16, 0x44).fill(64, 0x55);
  marker(stream);
  viftest::runVif1(memory, stream);
  ASSERT_EQ(recorder.packets.size(), 3u);
  EXPECT_EQ(recorder.packets[0], Stream().quad(gifTag(5, 2, 0, true)).fill(16, 0x44).bytes);
  EXPECT_EQ(recorder.packets[1], Stream().quad(gifTag(4, 2, 0, true)).fill(64, 0x55).bytes);
  EXPECT_EQ(recorder.packets[2], markerPacket());
}

// DIRECT with IMMEDIATE 0 moves 65,536 quadwords.
TEST_F(VifStreamTest, DirectImmediateZeroIs65536Quadwords) {
  Stream stream;
  stream.words({vifCode(0x50, 0)}).fill(65536 * 16, 0);
  marker(stream);
  viftest::runVif1(memory, stream);
  ASSERT_EQ(recorder.packets.size(), 2u);
  EXPECT_EQ(recorder.packets[0].size(), 65536u * 16);
  EXPECT_EQ(recorder.packets[1], markerPacket());
}

// MSKPATH3 set, a GIF DMA packet held, MSKPATH3 clear releases it.
TEST_F(VifStreamTest, MskPath3HoldsAndReleasesPath3) {
  viftest::runVif1(memory, Stream().words({vifCode(0x06, 0x8000)}));
  EXPECT_TRUE(memory.isPath3Masked());
  EXPECT_EQ(memory.read32(0x1000'3020) & 0x2, 0x2u) << "GIF_STAT.M3P";
  const std::vector<uint8_t> packet = hwtest::namedPacket('P');
  memory.sendGifPacket(3, packet.data(), 32, false, false);
  EXPECT_EQ(memory.heldPath3PacketCount(), 1u);
  viftest::runVif1(memory, Stream().words({vifCode(0x06, 0x0000)}));
  EXPECT_FALSE(memory.isPath3Masked());
  ASSERT_EQ(recorder.packets.size(), 1u) << "released and flushed by the command";
  EXPECT_EQ(recorder.packets[0], packet);
}

// The VIF1 FIFO: a 128-bit store at 0x1000'5000 is a 16-byte block.
TEST_F(VifStreamTest, FifoStoreIsABlock) {
  GuestQuad quad;
  const Stream stream = Stream().words({vifCode(0x07, 0x4321), vifCode(0x01, 0x0101), vifCode(0x00), vifCode(0x00)});
  std::memcpy(quad.u8, stream.bytes.data(), 16);
  memory.write128(0x1000'5000, quad);
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0x4321u);
  EXPECT_EQ(viftest::vif1(memory, kVifCycle), 0x0101u);
}


// MPG: NUM 0 is 256 instructions; a load reaching past micro memory is cut
// there but consumes all its data; a load address at or above 0x800 is
// skipped. The marker after the data shows what was consumed.
TEST_F(VifStreamTest, MpgUploadsMicroCode) {
  struct Row {
    const char* name;
    uint32_t immediate, num;
    uint32_t dest, copied;  // bytes that must land at dest
  };
  const Row rows[] = {
      {"NUM 0 at 0", 0, 0, 0, 2048},
      {"0x80 instructions at 0x7C0", 0x7C0, 0x80, 0x3E00, 512},
      {"at 0x800", 0x800, 2, 0, 0},
      {"two at 0x10", 0x10, 2, 0x80, 16},
  };
  for (const Row& row : rows) {
    reset();
    const uint32_t num = row.num == 0 ? 256 : row.num;
    Stream stream;
    stream.words({vifCode(0x4A, row.immediate, row.num)});
    for (uint32_t i = 0; i < num * 8; ++i) stream.bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
    marker(stream);
    viftest::runVif1(memory, stream);
    ASSERT_EQ(recorder.packets.size(), 1u) << row.name;
    EXPECT_EQ(recorder.packets[0], markerPacket()) << row.name;
    for (uint32_t i = 0; i < row.copied; ++i)
      ASSERT_EQ(memory.vu1Micro[row.dest + i], static_cast<uint8_t>(i * 7 + 3)) << row.name << " byte " << i;
    if (row.copied == 0) {
      EXPECT_EQ(memory.vu1Micro[0], 0u) << row.name;
    }
  }
}

// The same code sent twice counts one new code generation (decoded VU blocks
// stay valid), a change counts another; every MPG logs " copied".
TEST_F(VifStreamTest, MpgComparesBeforeCopying) {
  const Stream first = Stream().words({vifCode(0x4A, 4, 2), 0x11, 0x22, 0x33, 0x44});
  const Stream changed = Stream().words({vifCode(0x4A, 4, 2), 0x11, 0x22, 0x33, 0x45});
  const uint64_t before = memory.vu1CodeGeneration.load();
  testing::internal::CaptureStderr();
  viftest::runVif1(memory, first);
  viftest::runVif1(memory, first);
  EXPECT_EQ(memory.vu1CodeGeneration.load(), before + 1);
  viftest::runVif1(memory, changed);
  EXPECT_EQ(memory.vu1CodeGeneration.load(), before + 2);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[vif1:mpg] dest=0x20 bytes=0x10 left=0x10 copied\n"), std::string::npos) << log;
  EXPECT_EQ(test_support::occurrences(log, " copied\n"), 3u);
  // Without micro memory the command is skipped.
  const uint8_t* micro = memory.vu1Micro;
  memory.vu1Micro = nullptr;
  testing::internal::CaptureStderr();
  viftest::runVif1(memory, first);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(" SKIPPED\n"), std::string::npos);
  memory.vu1Micro = micro;
}

// MSCAL logs its start and the instruction there (upper word first), for
// the first 40 of the process; a start past micro memory prints zeros.
TEST_F(VifStreamTest, MscalLogsTheFirst40) {
  viftest::runVif1(memory, Stream().words({vifCode(0x4A, 2, 1), 0xAAAA'0001, 0xBBBB'0002}));
  testing::internal::CaptureStderr();
  viftest::runVif1(memory, Stream().words({vifCode(0x14, 2), vifCode(0x15, 0x7FF)}));
  for (int i = 0; i < 45; ++i) viftest::runVif1(memory, Stream().words({vifCode(0x14, 0)}));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("[vif1:mscal] start=0x10 code=0xbbbb0002:0xaaaa0001\n"), 0u) << log;
  EXPECT_NE(log.find("[vif1:mscal] start=0x3ff8 code=0x0:0x0\n"), std::string::npos) << log;
  EXPECT_EQ(test_support::occurrences(log, "[vif1:mscal]"), 40u);
}

// An interrupt-bit code: STAT.INT, the history record (a MARK's new mark) and
// the log line (the mark as it was before).
TEST_F(VifStreamTest, InterruptCodeIsRecordedAndLogged) {
  const uint64_t before = vifProcessState().irqRing.total;
  viftest::runVif1(memory, Stream().words({vifCode(0x07, 0x11)}));
  testing::internal::CaptureStderr();
  viftest::runVif1(memory, Stream().words({vifCode(0x07, 0x22, 0, true)}));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[vif1:irq] cmd=0x87000022 mark=0x11\n");
  const Vif1IrqRing& ring = vifProcessState().irqRing;
  ASSERT_EQ(ring.total, before + 1);
  EXPECT_EQ(ring.records[before & 63].mark, 0x22u);
  EXPECT_EQ(ring.records[before & 63].sequence, before);
  EXPECT_EQ(viftest::vif1(memory, kVifStat) & 0x800, 0x800u);
}

}  // namespace
