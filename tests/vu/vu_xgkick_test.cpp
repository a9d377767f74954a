// XGKICK: packets copied out of VU1 data memory one quadword every two
// cycles, byte-exact at a recording GIF sink, with the packet shapes, the
// wrap at the end of data memory, stores racing the copy, and a second kick
// waiting for the first.

#include "hardware_test_support.h"
#include "vu_program.h"

#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/core/gs_time_total.h>
#include <velkRuntime/vu/vu.h>
#include <velkRuntime/vu/vu_block_runner.h>
#include <velkRuntime/vu/vu_interpreter.h>
#include <velkRuntime/vu/vu_runner.h>

#include <gtest/gtest.h>

#include <velkRuntime/vu/vu_switches.h>

#include <cstring>
#include <filesystem>
#include <string>

using namespace vutest;

namespace {

uint64_t gifTag(uint32_t nloop, bool eop, uint32_t flg, uint32_t nreg) {
  return nloop | (eop ? 1ull << 15 : 0) | (static_cast<uint64_t>(flg) << 58) | (static_cast<uint64_t>(nreg) << 60);
}

class VuXgkickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory.initialize());
    queue.setSink(recorder.sink());
    memory.setGifPacketQueue(&queue);
    data = memory.vu1Data;
    micro = memory.vu1Micro;
  }
  void putQuad(uint32_t quadword, uint64_t low, uint64_t high) {
    std::memcpy(data + quadword * 16 % 0x4000, &low, 8);
    std::memcpy(data + (quadword * 16 + 8) % 0x4000, &high, 8);
  }
  std::vector<uint8_t> bytesAt(uint32_t quadword, uint32_t count) {
    std::vector<uint8_t> out;
    for (uint32_t q = 0; q < count; ++q)
      out.insert(out.end(), data + (quadword + q) % 1024 * 16, data + (quadword + q) % 1024 * 16 + 16);
    return out;
  }
  VuRunMemories memories() { return {micro, 0x4000, data, 0x4000, nullptr, &memory}; }
  // At quadword 0x40: TEX0_1 (A+D, address 6) with `base`, then three XYZ2
  // vertices at (0, y, z).
  void putTbpPacket(uint32_t base, uint32_t y, uint32_t z) {
    putQuad(0x40, gifTag(1, false, 0, 1), 0xE);
    putQuad(0x41, base, 6);
    putQuad(0x42, gifTag(3, true, 0, 1), 0x5);
    for (uint32_t v = 0; v < 3; ++v) putQuad(0x43 + v, static_cast<uint64_t>(y) << 32, z);
  }
  // A program that kicks an IMAGE packet of `loops` quadwords at 0x20, then
  // a one-quadword packet at `second` right after it.
  void writeTwoKicks(uint32_t loops, int second) {
    putQuad(0x20, gifTag(loops, true, 2, 0), 0);
    putQuad(static_cast<uint32_t>(second), gifTag(1, true, 2, 0), 0);
    VuProgram p;
    p.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 0x20}))
        .lower(lo("IADDIU", {.is = 0, .it = 2, .imm = second}))
        .lower(lo("XGKICK", {.is = 1}))
        .lower(lo("XGKICK", {.is = 2}))
        .end();
    p.writeTo(memory, 1);
  }
  // The test's working folder for its lifetime (the diagnostics write under
  // logs/ there); the switches go with it.
  struct InFolder {
    std::filesystem::path home = std::filesystem::current_path(), dir;
    explicit InFolder(const char* name) : dir(std::filesystem::path(::testing::TempDir()) / name) {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      std::filesystem::current_path(dir);
    }
    ~InFolder() {
      std::filesystem::current_path(home);
      std::filesystem::remove_all(dir);
      setVuSwitchesForTest(nullptr);
    }
  };
  // Kicks the packet at `quadword` outside a program and steps to its end.
  uint32_t kickAndStep(uint32_t quadword) {
    vu.data = data;
    vu.dataSize = 0x4000;
    vu.memory = &memory;
    startXgkick(vu, quadword);
    uint32_t cycles = 0;
    while (vu.kickActive && cycles < 100000) stepXgkick(vu), ++cycles;
    return cycles;
  }
  PS2Memory memory;
  GifPacketQueue queue;
  hwtest::RecordingSink recorder;
  VuState vu{1};
  uint8_t* data = nullptr;
  const uint8_t* micro = nullptr;
};

TEST_F(VuXgkickTest, PacketShapes) {
  struct Case {
    uint64_t tag;
    uint32_t quadwords;  // the whole packet, tag included
    const char* why;
  } cases[] = {
      {gifTag(1, true, 0, 0), 1 + 16, "PACKED with NREG 0 carries 16 registers"},
      {gifTag(3, true, 1, 1), 1 + 2, "REGLIST of 3 x 1 registers pads to 2 quadwords"},
      {gifTag(0, true, 2, 0), 1, "an EOP tag with NLOOP 0 ends the packet at once"},
      {gifTag(4, true, 2, 0), 1 + 4, "IMAGE"},
  };
  for (const Case& c : cases) {
    recorder.packets.clear();
    putQuad(0x40, c.tag, 0);
    for (uint32_t q = 1; q < 20; ++q) putQuad(0x40 + q, q * 0x1111, ~q);
    const uint32_t cycles = kickAndStep(0x40);
    ASSERT_EQ(recorder.packets.size(), 1u) << c.why;
    EXPECT_EQ(recorder.packets[0], bytesAt(0x40, c.quadwords)) << c.why;
    EXPECT_EQ(cycles, 2 * c.quadwords - 1) << "one quadword every second cycle, the first after one";
  }
}

// VEXRA_VU1_TBP: a packet that sets TEX0_1 to the wanted base and draws is
// reported and dumped under logs; another base, or a packet that does not
// draw, is not; -2 reports a third vertex above ZMIN and below YMAX.
TEST_F(VuXgkickTest, TheTbpDiagnosticsReportPacketsDrawingWithTheWantedTexture) {
  const InFolder folder("vu1_tbp");
  struct Case {
    int64_t tbp;
    uint32_t base, y, z;
    bool reported;
  };
  const Case cases[] = {{0x123, 0x123, 100, 5, true},  {0x124, 0x123, 100, 5, false},
                        {-1, 0x123, 100, 5, false},    {-2, 0x123, 100, 2000000, true},
                        {-2, 0x123, 30000, 2000000, false}, {-2, 0x123, 100, 5, false}};
  VuSwitches sw;
  setVuSwitchesForTest(&sw);
  for (const Case& k : cases) {
    resetVu1TbpForTest();
    sw.tbp = k.tbp;
    putTbpPacket(k.base, k.y, k.z);
    vu.regs.vi[1] = 7;
    ::testing::internal::CaptureStderr();
    kickAndStep(0x40);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = "[vu1:tbp] tbp=" + std::to_string(k.tbp) + " inicio=0x0000 pc=0x0000 bytes=96 vi=7,";
    EXPECT_EQ(err.find(line) != std::string::npos, k.reported) << k.tbp << ": " << err;
    EXPECT_EQ(std::filesystem::exists("logs/vu1-tbp-0-paquete.bin"), k.reported) << k.tbp;
    if (k.reported) {
      EXPECT_EQ(std::filesystem::file_size("logs/vu1-tbp-0-paquete.bin"), 96u);
    }
    std::filesystem::remove_all("logs");
  }
}

// The TBP diagnostics look at a packet before anything else happens to it:
// also at the packets a verification's block-engine run only captures.
TEST_F(VuXgkickTest, TheTbpDiagnosticsAlsoSeeCapturedPackets) {
  const InFolder folder("vu1_tbp_capture");
  putTbpPacket(0x123, 100, 5);
  VuSwitches sw;
  sw.tbp = 0x123;
  setVuSwitchesForTest(&sw);
  resetVu1TbpForTest();
  std::vector<std::vector<uint8_t>> captured;
  vu.kickCapture = &captured;
  vu.kickCaptureOnly = true;
  ::testing::internal::CaptureStderr();
  kickAndStep(0x40);
  const std::string err = ::testing::internal::GetCapturedStderr();
  vu.kickCapture = nullptr;
  vu.kickCaptureOnly = false;
  EXPECT_EQ(captured.size(), 1u);
  EXPECT_TRUE(recorder.packets.empty()) << "a captured packet is not sent";
  EXPECT_NE(err.find("[vu1:tbp] tbp=291 "), std::string::npos) << err;
}

TEST_F(VuXgkickTest, APacketWrapsAtTheEndOfDataMemory) {
  putQuad(1023, gifTag(1, false, 2, 0), 0);
  putQuad(0, 0xAAAA, 0xBBBB);
  putQuad(1, gifTag(1, true, 2, 0), 0);
  putQuad(2, 0xCCCC, 0xDDDD);
  kickAndStep(1023);
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], bytesAt(1023, 4));
}

TEST_F(VuXgkickTest, AFlg3TagAbandonsThePacketWithAFault) {
  putQuad(0x40, gifTag(1, true, 3, 0), 0);
  kickAndStep(0x40);
  EXPECT_TRUE(recorder.packets.empty());
  EXPECT_TRUE(vu.stopRequested);
}

TEST_F(VuXgkickTest, AStoreToAQuadwordNotYetCopiedLandsInThePacket) {
  putQuad(0x10, gifTag(3, true, 2, 0), 0x1234);
  putQuad(0x11, 0x11, 0x11);
  putQuad(0x12, 0x12, 0x12);
  putQuad(0x13, 0x13, 0x13);
  const std::vector<uint8_t> before = bytesAt(0x10, 4);
  vu.regs.vf[2].u[0] = vu.regs.vf[2].u[1] = vu.regs.vf[2].u[2] = vu.regs.vf[2].u[3] = 0xFEEDFACE;
  VuProgram p;
  p.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 0x10}))
      .lower(lo("XGKICK", {.is = 1}))
      .lower(lo("SQ", {.dest = 0xF, .fs = 2, .it = 0, .imm = 0x13}))  // copied 6 cycles later: seen
      .lower(lo("SQ", {.dest = 1, .fs = 2, .it = 0, .imm = 0x10}))    // the tag, already copied
      .end();
  p.writeTo(memory, 1);
  EXPECT_EQ(vuStartProgram(vu, memories(), 0, 0, 0, 65536), VuRunEnd::Ended);
  ASSERT_EQ(recorder.packets.size(), 1u);
  std::vector<uint8_t> expected = before;
  for (unsigned k = 0; k < 4; ++k) std::memcpy(expected.data() + 48 + 4 * k, &vu.regs.vf[2].u[k], 4);
  EXPECT_EQ(recorder.packets[0], expected);
}

TEST_F(VuXgkickTest, ASecondKickWaitsForTheFirstPacket) {
  writeTwoKicks(8, 0x40);
  vuStartProgram(vu, memories(), 0, 0, 0, 65536);
  ASSERT_EQ(recorder.packets.size(), 2u);
  EXPECT_EQ(recorder.packets[0].size(), 9u * 16);
  EXPECT_EQ(recorder.packets[1].size(), 2u * 16);
}

// The process-wide VU1 totals: every pair of a run, the run's time, and what
// the GS time total grew by during the run (here the sink stands for the GS
// and charges 700 ns a packet); growth between runs is not the runs'.
TEST_F(VuXgkickTest, TheVu1TotalsCountPairsRunTimeAndTheGsTimeOfTheRuns) {
  queue.setSink([this](const uint8_t* bytes, uint32_t size) {
    gsTimeTotal.fetch_add(700);
    return recorder.sink()(bytes, size);
  });
  putQuad(0x20, gifTag(2, true, 2, 0), 0);
  VuProgram p;
  p.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 0x20}))
      .lower(lo("XGKICK", {.is = 1}))
      .lower(lo("IADDIU", {.is = 0, .it = 2, .imm = 3}))
      .end();
  p.writeTo(memory, 1);
  // Three lower words, the E-bit pair and its delay slot: five pairs a run.
  constexpr uint64_t kPairsPerRun = 5;
  for (bool blocks : {true, false}) {
    VuSwitches switches;
    switches.vu1Blocks = blocks;
    setVuSwitchesForTest(&switches);
    const Vu1Totals before = vu1Totals();
    for (int run = 0; run < 3; ++run) {
      ASSERT_EQ(vuStartProgram(vu, memories(), 0, 0, 0, 65536), VuRunEnd::Ended);
      gsTimeTotal.fetch_add(1'000'000);  // the GS working between runs
    }
    const Vu1Totals after = vu1Totals();
    EXPECT_EQ(after.instructionPairs - before.instructionPairs, 3 * kPairsPerRun) << "blocks " << blocks;
    EXPECT_EQ(after.gsWaitNanoseconds - before.gsWaitNanoseconds, 3 * 700u) << "blocks " << blocks;
    EXPECT_GT(after.runNanoseconds, before.runNanoseconds) << "blocks " << blocks;
    setVuSwitchesForTest(nullptr);
  }
  EXPECT_EQ(recorder.packets.size(), 6u);
  // The run clock keeps the steady clock's rate (it was calibrated against it).
  const uint64_t clockFrom = readRunClock();
  const auto steadyFrom = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - steadyFrom < std::chrono::milliseconds(50)) {
  }
  const uint64_t clockTo = readRunClock();
  const auto steadyTo = std::chrono::steady_clock::now();
  const double steady = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(steadyTo - steadyFrom).count());
  const double counted = static_cast<double>(clockTo - clockFrom);
  EXPECT_GT(counted, 0.5 * steady);
  EXPECT_LT(counted, 2.0 * steady);
}

// stepXgkickCycles is stepXgkick called that many times: the same buffer,
// credit, tag position and packets after every piece, for packets of several
// tags, wrapping at the end of data memory, in pieces of many sizes; and on a
// data memory whose size is not a power of two.
TEST_F(VuXgkickTest, BulkStepsMatchSingleCycleSteps) {
  struct Shape {
    const char* what;
    uint32_t start;  // quadword
    std::vector<uint64_t> tags;  // each followed by its data
  } shapes[] = {
      {"one PACKED tag", 0x40, {gifTag(5, true, 0, 3)}},
      {"three tags, the last with EOP", 0x80, {gifTag(2, false, 2, 0), gifTag(3, false, 1, 3), gifTag(4, true, 0, 1)}},
      {"an empty tag before the data", 0x100, {gifTag(0, false, 2, 0), gifTag(9, true, 2, 0)}},
      {"wrapping at the end of data memory", 1020, {gifTag(3, false, 2, 0), gifTag(6, true, 2, 0)}},
  };
  auto dataQuadwords = [](uint64_t tag) -> uint32_t {
    const uint32_t nloop = tag & 0x7FFF, flg = (tag >> 58) & 3, nreg = (tag >> 60) ? (tag >> 60) & 15 : 16;
    return flg == 0 ? nloop * nreg : flg == 1 ? (nloop * nreg + 1) / 2 : nloop;
  };
  for (const Shape& shape : shapes) {
    uint32_t at = shape.start;
    for (uint64_t tag : shape.tags) {
      putQuad(at++, tag, 0);
      for (uint32_t k = dataQuadwords(tag); k; --k, ++at) putQuad(at, at * 0x01010101ull, ~static_cast<uint64_t>(at));
    }
    for (uint64_t piece : {1ull, 2ull, 3ull, 5ull, 8ull, 1000ull}) {
      const std::string what = std::string(shape.what) + ", pieces of " + std::to_string(piece);
      VuState one{1}, bulk{1};
      std::vector<std::vector<uint8_t>> packets[2];
      for (VuState* v : {&one, &bulk}) {
        v->data = data, v->dataSize = 0x4000, v->memory = &memory;
        startXgkick(*v, shape.start);
      }
      uint64_t cycles[2] = {0, 0};
      for (int guard = 0; guard < 10000 && (one.kickActive || bulk.kickActive); ++guard) {
        recorder.packets.clear();
        uint64_t n = 0;
        while (n < piece && one.kickActive) stepXgkick(one), ++n;
        cycles[0] += n;
        packets[0].insert(packets[0].end(), recorder.packets.begin(), recorder.packets.end());
        recorder.packets.clear();
        cycles[1] += stepXgkickCycles(bulk, piece);
        packets[1].insert(packets[1].end(), recorder.packets.begin(), recorder.packets.end());
        ASSERT_EQ(one.kickActive, bulk.kickActive) << what;
        ASSERT_EQ(one.kickFilled, bulk.kickFilled) << what;
        ASSERT_EQ(one.kickCredit, bulk.kickCredit) << what;
        ASSERT_EQ(one.kickTagEnd, bulk.kickTagEnd) << what;
        ASSERT_EQ(cycles[0], cycles[1]) << what;
      }
      EXPECT_EQ(packets[0].size(), 1u) << what;
      EXPECT_EQ(packets[0], packets[1]) << what;
      EXPECT_EQ(std::memcmp(one.kickBuffer.data(), bulk.kickBuffer.data(), one.kickFilled), 0) << what;
    }
  }
  // 12 KiB of data memory: the bulk form steps cycle by cycle.
  std::vector<uint8_t> odd(0x3000);
  uint64_t tag = gifTag(7, true, 2, 0);
  std::memcpy(odd.data() + 0x2FF0, &tag, 8);
  VuState one{1}, bulk{1};
  for (VuState* v : {&one, &bulk}) {
    v->data = odd.data(), v->dataSize = 0x3000;
    startXgkick(*v, 0x2FF);
  }
  uint64_t n = 0;
  while (one.kickActive) stepXgkick(one), ++n;
  EXPECT_EQ(stepXgkickCycles(bulk, 100000), n);
  EXPECT_EQ(n, 2u * 8 - 1);
  EXPECT_EQ(std::memcmp(one.kickBuffer.data(), bulk.kickBuffer.data(), 8 * 16), 0);
}

// A block that starts with XGKICK waits for the transfer before it; when the
// wait outlives the budget the engine reports the budget reached (not a
// return to the reference path) and the next run finishes the program.
TEST_F(VuXgkickTest, AKickWaitThatOutlivesTheBudgetReachesTheBudget) {
  writeTwoKicks(100, 0x200);
  VuSwitches switches;
  switches.jit = false;
  setVuSwitchesForTest(&switches);
  EXPECT_EQ(vuStartProgram(vu, memories(), 0, 0, 0, 60), VuRunEnd::Budget);
  ASSERT_TRUE(vu.blocks);
  EXPECT_EQ(vu.blocks->counters.kickWaits, 1u);
  EXPECT_EQ(vu.blocks->counters.leaves, 0u) << "the wait ended on the budget";
  EXPECT_TRUE(recorder.packets.empty());
  EXPECT_EQ(vuContinueProgram(vu, memories(), 0, 0, 65536), VuRunEnd::Ended);
  setVuSwitchesForTest(nullptr);
  ASSERT_EQ(recorder.packets.size(), 2u);
  EXPECT_EQ(recorder.packets[0].size(), 101u * 16);
}

}  // namespace
