// UNPACK: the rules' own cases, an oracle written from the rules over
// randomised formats, modes, masks, write cycles, USN and FLG (in the
// ordinary run, with the routines never chosen and with their per-vector
// loops forced), and the hand-over from a per-format routine to the generic
// path.

#include "hardware_test_support.h"
#include "unpack_oracle.h"
#include "vif_test_support.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/vu/vif_unpack.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using viftest::Stream;
using viftest::vifCode;

// Feeds VIF1 short command streams and compares VU1 data memory, the row registers and MARK with
// expected values. Expected results are worked out by hand, computed by an oracle on its own
// memory image, or taken from a second run: the hand-over tests fill a job themselves and set a
// routine followed by the generic path against the generic path alone. STCYCL, STMOD, STMASK,
// STROW and STCOL set registers that later UNPACKs use, so a stream has to carry them ahead of the
// UNPACK that depends on them.
constexpr uint32_t kVif1Tops = 0x1000'3CC0;

using Quad = std::array<uint32_t, 4>;

Quad quadAt(const uint8_t* memory, uint32_t quadword) {
  Quad q;
  std::memcpy(q.data(), memory + 16 * quadword, 16);
  return q;
}

class UnpackTest : public ::testing::Test {
 protected:
  // The experiment mode is process-wide and UnpackOracle changes it, so it is 0 on both sides of a
  // test; a value left over would send later tests down another path.
  void SetUp() override {
    abExperimentMode.store(0);
    ASSERT_TRUE(viftest::resetVifs(memory));
  }
  void TearDown() override { abExperimentMode.store(0); }
  // Gives the four lanes of all 1,024 quadwords one known value, so a lane that was left alone can
  // be told from one written with zero.
  void fillVu1(uint32_t value) {
    for (uint32_t q = 0; q < 1024; ++q)
      for (uint32_t j = 0; j < 4; ++j) std::memcpy(memory.vu1Data + 16 * q + 4 * j, &value, 4);
  }
  Quad vu1(uint32_t quadword) const { return quadAt(memory.vu1Data, quadword); }
  uint32_t row(uint32_t j) { return viftest::vif1(memory, kVifR0 + j); }
  PS2Memory memory;
};

// STCYCL, then the UNPACK with its data, then MARK 0x77: the MARK carried
// out shows that exactly the data bytes were consumed.
Stream unpackThenMark(uint32_t cycle, uint32_t code, const std::vector<uint8_t>& data) {
  Stream s;
  s.words({vifCode(0x01, cycle), code}).append(data);
  // Reading too much swallows the MARK word; reading too little leaves data words to be taken for
  // commands before the MARK.
  s.words({vifCode(0x07, 0x77)});
  return s;
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> list) { return Stream().words(list).bytes; }

// S-32 repeats its one word in all four lanes, so quadword q must hold q + 1 throughout. Quadword
// 3 shows that nothing is written past NUM.
TEST_F(UnpackTest, CycleZeroWritesConsecutiveQuadwords) {
  fillVu1(0xAAAA'AAAA);
  viftest::runVif1(memory, unpackThenMark(0x0000, vifCode(0x60, 0, 3), words({1, 2, 3})));
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0x77u);
  for (uint32_t q = 0; q < 3; ++q) EXPECT_EQ(vu1(q), (Quad{q + 1, q + 1, q + 1, q + 1}));
  EXPECT_EQ(vu1(3)[0], 0xAAAA'AAAAu);
}

// CL 4, WL 2 (skipping): quadwords 0, 1, 4, 5; four data vectors consumed.
TEST_F(UnpackTest, SkippingCycle) {
  fillVu1(0xAAAA'AAAA);
  std::vector<uint8_t> data;
  for (uint32_t v = 1; v <= 4; ++v) data = hwtest::concat(data, words({v, v, v, v}));
  viftest::runVif1(memory, unpackThenMark(0x0204, vifCode(0x6C, 0, 4), data));
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0x77u) << "64 data bytes consumed";
  // Vector v, counted from 0, goes to quadword 4 * (v / 2) + v % 2, so v = 3 lands in 5. Only
  // addresses are skipped; the data is read without gaps.
  const uint32_t written[] = {0, 1, 4, 5};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(vu1(written[i])[0], i + 1) << written[i];
  for (uint32_t q : {2u, 3u, 6u}) EXPECT_EQ(vu1(q)[0], 0xAAAA'AAAAu) << q;
}

// CL 2, WL 4, NUM 6 (filling): data to 0, 1, 4, 5; the row registers fill 2
// and 3; four data vectors consumed.
TEST_F(UnpackTest, FillingCycle) {
  fillVu1(0xAAAA'AAAA);
  Stream s;
  s.words({vifCode(0x30), 0x10, 0x20, 0x30, 0x40});
  std::vector<uint8_t> data;
  for (uint32_t v = 1; v <= 4; ++v) data = hwtest::concat(data, words({v, v, v, v}));
  // NUM counts quadwords written, not vectors read: two of the six come from the row registers, so
  // only 4 * 16 = 64 data bytes stand before the MARK.
  s.append(unpackThenMark(0x0402, vifCode(0x6C, 0, 6), data).bytes);
  viftest::runVif1(memory, s);
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0x77u);
  EXPECT_EQ(vu1(0)[0], 1u);
  EXPECT_EQ(vu1(1)[0], 2u);
  EXPECT_EQ(vu1(2), (Quad{0x10, 0x20, 0x30, 0x40}));
  EXPECT_EQ(vu1(3), (Quad{0x10, 0x20, 0x30, 0x40}));
  EXPECT_EQ(vu1(4)[0], 3u);
  EXPECT_EQ(vu1(5)[0], 4u);
  EXPECT_EQ(vu1(6)[0], 0xAAAA'AAAAu);
}

TEST_F(UnpackTest, AddressesWrapAndFlgAddsTops) {
  viftest::runVif1(memory, unpackThenMark(0x0101, vifCode(0x60, 0x3FF, 2), words({5, 6})));
  EXPECT_EQ(vu1(0x3FF)[0], 5u);
  EXPECT_EQ(vu1(0)[0], 6u) << "the second vector wraps to quadword 0";
  // 0x8020 is address 0x20 with bit 15, FLG, set. The sum 0x410 is past the last quadword, so the
  // wrap must come after TOPS is added.
  memory.write32(kVif1Tops, 0x3F0);
  viftest::runVif1(memory, unpackThenMark(0x0101, vifCode(0x60, 0x8020, 1), words({9})));
  EXPECT_EQ(vu1(0x010)[0], 9u) << "(0x20 + 0x3F0) & 0x3FF";
}

// Decoded values of single vectors, one case per row.
TEST_F(UnpackTest, DecodedVectors) {
  struct Row {
    const char* name;
    uint32_t mode;
    uint32_t code;
    std::vector<uint8_t> data;
    Quad expected;
  };
  // Lanes come from the low end of the little-endian words: 0x0001'8000 gives x = 0x8000 and y =
  // 1. Bit 14 of the immediate, USN, selects zero extension, so x stays 0x8000 instead of becoming
  // 0xFFFF'8000. V4-5 shifts each 5-bit field to the top of a byte, 0x1F << 3 = 0xF8, and bit 15
  // alone becomes w = 0x80. V2 formats repeat x and y in z and w.
  const Row rows[] = {
      {"V4-16 signed", 0, vifCode(0x6D, 0, 1), Stream().words({0x0001'8000, 0x7FFF'FFFF}).bytes,
       {0xFFFF'8000, 1, 0xFFFF'FFFF, 0x7FFF}},
      {"V4-16 USN", 0, vifCode(0x6D, 0x4000, 1), Stream().words({0x0001'8000, 0x7FFF'FFFF}).bytes,
       {0x8000, 1, 0xFFFF, 0x7FFF}},
      {"V4-8 signed", 0, vifCode(0x6E, 0, 1), words({0x7F80'01FF}), {0xFFFF'FFFF, 1, 0xFFFF'FF80, 0x7F}},
      {"V4-8 USN", 0, vifCode(0x6E, 0x4000, 1), words({0x7F80'01FF}), {0xFF, 1, 0x80, 0x7F}},
      {"V4-5 0x8000", 0, vifCode(0x6F, 0, 1), words({0x8000}), {0, 0, 0, 0x80}},
      {"V4-5 0x7FFF", 0, vifCode(0x6F, 0, 1), words({0x7FFF}), {0xF8, 0xF8, 0xF8, 0}},
      {"V4-5 in MODE 1 adds nothing", 1, vifCode(0x6F, 0, 1), words({0x7FFF}), {0xF8, 0xF8, 0xF8, 0}},
      {"V2-32", 0, vifCode(0x64, 0, 1), words({1, 2}), {1, 2, 1, 2}},
      {"S-16", 0, vifCode(0x61, 0, 1), words({0xFFFE}), {0xFFFF'FFFE, 0xFFFF'FFFE, 0xFFFF'FFFE, 0xFFFF'FFFE}},
      {"V2-8 USN", 0, vifCode(0x66, 0x4000, 1), words({0x80FF}), {0xFF, 0x80, 0xFF, 0x80}},
      {"V3-32 takes w from the next word", 0, vifCode(0x68, 0, 1), words({1, 2, 3}), {1, 2, 3, vifCode(0x07, 0x77)}},
      {"MODE 3 adds nothing", 3, vifCode(0x6C, 0, 1), words({1, 2, 3, 4}), {1, 2, 3, 4}},
      {"MODE 1 adds the row", 1, vifCode(0x6C, 0, 1), words({1, 2, 3, 4}), {11, 22, 33, 44}},
  };
  for (const Row& row : rows) {
    // Starts each row from reset memory, so neither a quadword nor a MARK of 0x77 left by the
    // previous row can make this one pass.
    SetUp();
    Stream s;
    // The row registers are non-zero in every case, so a mode that must add nothing would betray
    // an addition in the result.
    s.words({vifCode(0x30), 10, 20, 30, 40, vifCode(0x05, row.mode)});
    s.append(unpackThenMark(0x0101, row.code, row.data).bytes);
    viftest::runVif1(memory, s);
    EXPECT_EQ(vu1(0), row.expected) << row.name;
    EXPECT_EQ(viftest::vif1(memory, kVifMark), 0x77u) << row.name;
  }
}

// V3-32 takes w from the four bytes behind the vector. Here the block ends there, so no such bytes
// exist and w must be 0.
TEST_F(UnpackTest, V3AsTheLastCommandReadsZeroForW) {
  viftest::runVif1(memory, Stream().words({vifCode(0x68, 0, 1), 1, 2, 3}));
  EXPECT_EQ(vu1(0), (Quad{1, 2, 3, 0}));
}

// MODE 2 writes each sum back to the row before the next vector: 1 + 5 = 6, then 6 + 6 = 12. With
// a row that stayed at 1, quadword 1 would hold 7.
TEST_F(UnpackTest, DifferenceModeCarriesTheRow) {
  viftest::runVif1(memory, Stream().words({vifCode(0x30), 1, 1, 1, 1, vifCode(0x05, 2), vifCode(0x01, 0x0101),
                                           vifCode(0x60, 0, 2), 5, 6}));
  EXPECT_EQ(vu1(0), (Quad{6, 6, 6, 6}));
  EXPECT_EQ(vu1(1), (Quad{12, 12, 12, 12}));
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(row(j), 12u);
}

TEST_F(UnpackTest, MaskKeepsEverythingButConsumesTheData) {
  fillVu1(0xAAAA'AAAA);
  Stream s;
  // Field value 3 in all sixteen fields keeps every lane. 0x7C is V4-32 with the mask bit 0x10
  // set; without that bit the mask would not apply.
  s.words({vifCode(0x30), 1, 1, 1, 1, vifCode(0x05, 2), vifCode(0x20), 0xFFFF'FFFF});
  s.append(unpackThenMark(0x0101, vifCode(0x7C, 0, 2), words({5, 5, 5, 5, 6, 6, 6, 6})).bytes);
  viftest::runVif1(memory, s);
  EXPECT_EQ(vu1(0), (Quad{0xAAAA'AAAA, 0xAAAA'AAAA, 0xAAAA'AAAA, 0xAAAA'AAAA}));
  EXPECT_EQ(vu1(1)[3], 0xAAAA'AAAAu);
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0x77u);
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(row(j), 1u) << "MODE 2 changes no masked lane";
}

// Row 0: x data, y row, z column, w kept.
TEST_F(UnpackTest, MaskRowSelectsEachLane) {
  fillVu1(0xAAAA'AAAA);
  Stream s;
  // The mask has two bits per lane with x lowest, and 0xE4 is 11 10 01 00. With WL 1 both vectors
  // use mask row 0. The column register is chosen by the row of the cycle and not by the lane, so
  // z gets C0 = 7, not C2 = 9.
  s.words({vifCode(0x30), 1, 2, 3, 4, vifCode(0x31), 7, 8, 9, 10, vifCode(0x20), 0x0000'00E4});
  s.append(unpackThenMark(0x0101, vifCode(0x7C, 0, 2), words({50, 51, 52, 53, 60, 61, 62, 63})).bytes);
  viftest::runVif1(memory, s);
  EXPECT_EQ(vu1(0), (Quad{50, 2, 7, 0xAAAA'AAAA}));
  EXPECT_EQ(vu1(1), (Quad{60, 2, 7, 0xAAAA'AAAA}));
}

TEST_F(UnpackTest, NumZeroIs256Vectors) {
  std::vector<uint8_t> data(4096);
  // Every byte of quadword q holds q, so a vector stored at the wrong place is visible; quadword
  // 256 must stay untouched.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / 16);
  viftest::runVif1(memory, unpackThenMark(0x0101, vifCode(0x6C, 0, 0), data));
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0x77u) << "4,096 bytes consumed";
  EXPECT_EQ(vu1(255)[0], 0xFFFF'FFFFu);
  EXPECT_EQ(vu1(256)[0], 0u);
}

// Raw formats: without m and addition the stream bytes replace the first
// bytes of the quadword; masked, only row and column lanes change.
TEST_F(UnpackTest, RawFormats) {
  fillVu1(0xAAAA'AAAA);
  // One raw vector here is 6 bytes, padded to 8 to keep the MARK on a word boundary. They replace
  // x whole and the low half of y, 0x2222; the padding 0x1111 must not arrive.
  viftest::runVif1(memory, unpackThenMark(0x0101, vifCode(0x6B, 0, 1), words({0x4444'3333, 0x1111'2222})));
  EXPECT_EQ(vu1(0), (Quad{0x4444'3333, 0xAAAA'2222, 0xAAAA'AAAA, 0xAAAA'AAAA}));
  Stream s;
  s.words({vifCode(0x30), 1, 2, 3, 4, vifCode(0x31), 7, 8, 9, 10, vifCode(0x20), 0x0000'00E4});
  // Mask field 0 asks for data in x, yet x keeps 0xAAAA'AAAA: with m set a raw format stores no
  // stream bytes, only R1 in y and C0 in z.
  s.append(unpackThenMark(0x0101, vifCode(0x7B, 1, 1), words({0x5555'5555, 0x5555})).bytes);
  viftest::runVif1(memory, s);
  EXPECT_EQ(vu1(1), (Quad{0xAAAA'AAAA, 2, 7, 0xAAAA'AAAA}));
}

// --- the oracle over randomised commands ---------------------------------------

struct RandomCase {
  unpackoracle::Registers regs;
  uint32_t code = 0;
  std::vector<uint8_t> block;  // set-up, the UNPACK and its data, some bytes after
  // Byte offset of the UNPACK in block. The oracle starts there and takes its registers from regs,
  // while VIF1 reads the set-up commands in front, so both must describe the same values.
  size_t codeAt = 0;
};

RandomCase randomCase(std::mt19937& rng) {
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  RandomCase c;
  unpackoracle::Registers& r = c.regs;
  // CL and WL each run from 0 to 4, which brings up skipping, filling and zero cycles.
  const uint32_t cl = pick(5), wl = pick(5);
  r.cycle = cl | (wl << 8);
  r.mode = pick(4);
  // The four fixed masks make every lane data, kept, row or column; a random word would hardly
  // ever produce them.
  const uint32_t maskKinds[] = {0, 0xFFFF'FFFF, 0x5555'5555, 0xAAAA'AAAA, static_cast<uint32_t>(rng())};
  r.mask = maskKinds[pick(5)];
  for (uint32_t j = 0; j < 4; ++j) {
    r.row[j] = rng();
    r.column[j] = rng();
  }
  r.tops = pick(1024);
  const uint32_t cmd = 0x60 | pick(32);
  // A quarter of the cases draw NUM from 0 to 255, where 0 means 256 vectors; the others have 1 to
  // 24.
  const uint32_t num = pick(4) == 0 ? pick(256) : 1 + pick(24);
  const uint32_t immediate = pick(1024) | (pick(2) << 14) | (pick(2) << 15);
  c.code = vifCode(cmd, immediate, num);
  Stream s;
  s.words({vifCode(0x01, r.cycle), vifCode(0x05, r.mode), vifCode(0x20), r.mask, vifCode(0x30), r.row[0], r.row[1],
           r.row[2], r.row[3], vifCode(0x31), r.column[0], r.column[1], r.column[2], r.column[3]});
  c.codeAt = s.size();
  s.words({c.code});
  const VifUnpackShape shape = vifUnpackShape(c.code, r.cycle);
  std::vector<uint8_t> data(shape.dataBytes);
  for (auto& byte : data) byte = static_cast<uint8_t>(rng());
  s.append(data);
  // Sometimes the block ends with the data; otherwise NOP words with random
  // low bits follow (a V3 vector reads its w from them).
  for (uint32_t k = pick(2) * pick(6); k > 0; --k) s.words({static_cast<uint32_t>(rng()) & 0x00FF'FFFF});
  c.block = s.bytes;
  return c;
}

class UnpackOracle : public UnpackTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(UnpackOracle, AgreesOnRandomisedCommands) {
  abExperimentMode.store(GetParam());
  // The seed includes the mode, so each mode has its own cases and a failing index can be
  // repeated.
  std::mt19937 rng(1234 + GetParam());
  std::vector<uint8_t> expected(kVu1DataSize);
  for (int i = 0; i < 3000; ++i) {
    const RandomCase c = randomCase(rng);
    // Both sides start from the same random image, so a stray write outside the UNPACK's quadwords
    // fails the comparison too.
    for (uint32_t k = 0; k < kVu1DataSize; ++k) expected[k] = static_cast<uint8_t>(rng());
    std::memcpy(memory.vu1Data, expected.data(), kVu1DataSize);
    memory.write32(kVif1Tops, c.regs.tops);
    // The oracle gets a copy whose row is compared with VIF1's afterwards, which checks the MODE 2
    // carry; c.regs keeps the values from before the command.
    unpackoracle::Registers regs = c.regs;
    unpackoracle::unpack(c.block, c.codeAt, regs, expected, 1024);
    memory.processVif1(c.block.data(), static_cast<uint32_t>(c.block.size()));
    SCOPED_TRACE("case " + std::to_string(i) + " code 0x" + std::to_string(c.code) + " cycle " +
                 std::to_string(c.regs.cycle) + " mode " + std::to_string(c.regs.mode));
    ASSERT_EQ(std::memcmp(memory.vu1Data, expected.data(), kVu1DataSize), 0);
    for (uint32_t j = 0; j < 4; ++j) ASSERT_EQ(row(j), regs.row[j]);
  }
}

// 0: the ordinary run; 24: the routines never chosen, lanes one by one; 176:
// mask tables lane by lane, the routines' per-vector loops.
INSTANTIATE_TEST_SUITE_P(Modes, UnpackOracle, ::testing::Values(0, 24, 176));

// --- the routines' hand-over to the generic path -------------------------------

struct HandOver {
  std::vector<uint8_t> routineMemory, genericMemory;
  uint32_t routineRow[4], genericRow[4];
  // Vectors the routine finished itself; the generic path continues at this index.
  uint32_t routineVectors = 0;
};

// Runs one UNPACK on a block twice: routine then generic, and generic alone.
HandOver runHandOver(uint32_t code, uint32_t cycle, uint32_t mode, uint32_t mask, const std::vector<uint8_t>& block) {
  HandOver h;
  h.routineMemory.assign(kVu1DataSize, 0x5A);
  h.genericMemory = h.routineMemory;
  const uint32_t column[4] = {0xC0, 0xC1, 0xC2, 0xC3};
  // The row values differ from the column's 0xC0 to 0xC3 and from the 0x5A background, so a lane
  // filled from the wrong source stands out. Each run has its own row because MODE 2 changes it.
  for (uint32_t j = 0; j < 4; ++j) h.routineRow[j] = h.genericRow[j] = 0x100 + j;
  VifUnpackJob job;
  job.shape = vifUnpackShape(code, cycle);
  job.data = block.data();
  job.end = block.data() + block.size();
  job.base = job.shape.address;
  job.mode = mode;
  job.mask = mask;
  job.quadwords = 1024;
  job.column = column;
  VifMaskTables tables;
  // Built from the mask and the column without the row, so one set of tables serves both runs.
  buildVifMaskTables(mask, job.shape.masked, column, false, tables);

  job.memory = h.genericMemory.data();
  job.row = h.genericRow;
  vifUnpackGeneric(job, tables, 0, 0, VifCyclePosition{job.shape.wl - 1, -1}, nullptr);

  job.memory = h.routineMemory.data();
  job.row = h.routineRow;
  VifCyclePosition cyclePosition;
  // The routine returns how many vectors it did and leaves its place in the write cycle in
  // cyclePosition. The generic path needs both: with a fresh position it could resume at the wrong
  // quadword or mask row.
  h.routineVectors = runVif1UnpackRoutine(job, tables, job.memory, job.row, cyclePosition, false);
  vifUnpackGeneric(job, tables, h.routineVectors, h.routineVectors, cyclePosition, nullptr);
  return h;
}

std::vector<uint8_t> counting(size_t bytes) {
  std::vector<uint8_t> block(bytes);
  // As 13 is odd, the first 256 bytes all differ, so data read from a wrong offset within these
  // blocks cannot match by chance.
  for (size_t i = 0; i < bytes; ++i) block[i] = static_cast<uint8_t>(i * 13 + 1);
  return block;
}

TEST(UnpackHandOver, RoutinesStopSixteenBytesBeforeTheEnd) {
  struct Row {
    const char* name;
    uint32_t code, cycle, mode, mask;
    size_t blockBytes;
    uint32_t routineVectors;
  };
  // The expected counts follow from one rule: the routine takes vector v only while v * size + 16
  // bytes fit in the block. S-32 in 32 bytes: 4 * 4 + 16 = 32 fits and vector 5 does not, hence 5.
  // V3-16 in 60 bytes: 7 * 6 + 16 = 58 fits, hence 8.
  const Row rows[] = {
      {"V4-32 ending at the block end: all", vifCode(0x6C, 0, 8), 0x0101, 0, 0, 128, 8},
      {"S-32 x8 ending at the block end: the first 5", vifCode(0x60, 0, 8), 0x0101, 0, 0, 32, 5},
      {"V3-16 CL 4 WL 4: stops early", vifCode(0x69, 0, 10), 0x0404, 0, 0, 60, 8},
      {"V2-8 CL 3 WL 2, per vector", vifCode(0x66, 0, 20), 0x0203, 0, 0, 40, 13},
      {"masked V4-16 WL 2: rows 0 and 1 alternate", vifCode(0x7D, 0, 6), 0x0202, 0, 0x0000'4E1B, 48, 5},
      {"masked S-8 WL 1 bulk", vifCode(0x72, 0, 30), 0x0103, 0, 0x0000'00E4, 30, 15},
      {"difference mode V4-32", vifCode(0x6C, 0, 4), 0x0101, 2, 0, 64, 4},
  };
  for (const Row& row : rows) {
    const HandOver h = runHandOver(row.code, row.cycle, row.mode, row.mask, counting(row.blockBytes));
    EXPECT_EQ(h.routineVectors, row.routineVectors) << row.name;
    EXPECT_EQ(h.routineMemory, h.genericMemory) << row.name;
    EXPECT_EQ(std::memcmp(h.routineRow, h.genericRow, 16), 0) << row.name;
  }
}

// Rows 0 and 1 of a masked UNPACK with WL 2 alternate: field 0 (data) for
// x in row 0, field 1 (row) for x in row 1.
TEST(UnpackHandOver, MaskRowsFollowTheCycle) {
  // The mask sets only the x field of row 1. Vector 1 takes x from the row but still uses up its
  // 16 data bytes, so vector 2 reads from byte 32.
  const HandOver h = runHandOver(vifCode(0x7C, 0, 4), 0x0202, 0, 0x0000'0100, counting(80));
  uint32_t x[4];
  for (uint32_t q = 0; q < 4; ++q) std::memcpy(&x[q], h.routineMemory.data() + 16 * q, 4);
  const std::vector<uint8_t> data = counting(80);
  uint32_t first, third;
  std::memcpy(&first, data.data(), 4);
  std::memcpy(&third, data.data() + 32, 4);
  EXPECT_EQ(x[0], first);
  EXPECT_EQ(x[1], 0x100u) << "row 1: x from R0";
  EXPECT_EQ(x[2], third);
  EXPECT_EQ(x[3], 0x100u);
}

}  // namespace
