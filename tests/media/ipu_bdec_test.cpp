// BDEC and VDEC: the macroblock header's symbols of each table, hand-made
// macroblocks whose RAW16 follows from the reconstruction rule computed
// here, broken streams, and whole movies with I, P and B pictures decoded
// through the IPU's commands by the test's own driver against the ffmpeg
// command's decode of them.

#include "ipu_mpeg_driver.h"
#include "ipu_support.h"
#include "media/ipu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace velk::media;
using ipu_support::BitWriter;
using ipu_support::Bytes;
using ipu_support::drain;
using ipu_support::feed;
using ipu_support::resetIpu;

uint32_t status() { return ipuReadCtrl() & (kIpuCtrlEcd | kIpuCtrlScd); }

uint64_t bitPointer() {
  std::lock_guard lock(ipuMutex());
  return ipuState().bitPointer;
}

int16_t raw16(const Bytes& out, size_t index) {
  int16_t v;
  std::memcpy(&v, out.data() + 2 * index, 2);
  return v;
}

TEST(IpuVdec, OneSymbolOfEachTable) {
  struct Case {
    uint32_t pictureType;
    IpuVdecTable table;
    const char* bits;  // the code and what follows it
    uint32_t value;    // bits 0-15 of IPU_CMD
    uint32_t length;
  };
  using T = IpuVdecTable;
  // The codes as the standard's tables B.1 to B.4, B.10 and B.11 give them.
  const Case cases[] = {
      {1, T::MacroblockAddressIncrement, "1", 1, 1},
      {1, T::MacroblockAddressIncrement, "0000 0101 11", 16, 10},
      {1, T::MacroblockAddressIncrement, "0000 0011 000", 33, 11},
      {1, T::MacroblockAddressIncrement, "0000 0001 000", kIpuMbaEscape, 11},
      {1, T::MacroblockAddressIncrement, "0000 0001 111", kIpuMbaStuffing, 11},
      {1, T::MacroblockType, "1", kIpuMbIntra, 1},
      {1, T::MacroblockType, "01", kIpuMbQuant | kIpuMbIntra, 2},
      {2, T::MacroblockType, "1", kIpuMbMotionForward | kIpuMbPattern, 1},
      {2, T::MacroblockType, "001", kIpuMbMotionForward, 3},
      {2, T::MacroblockType, "0000 1", kIpuMbQuant | kIpuMbPattern, 5},
      {2, T::MacroblockType, "0000 01", kIpuMbQuant | kIpuMbIntra, 6},
      {3, T::MacroblockType, "10", kIpuMbMotionForward | kIpuMbMotionBackward, 2},
      {3, T::MacroblockType, "011", kIpuMbMotionBackward | kIpuMbPattern, 3},
      {3, T::MacroblockType, "0001 0", kIpuMbQuant | kIpuMbMotionForward | kIpuMbMotionBackward | kIpuMbPattern, 5},
      {3, T::MacroblockType, "0000 10", kIpuMbQuant | kIpuMbMotionBackward | kIpuMbPattern, 6},
      {4, T::MacroblockType, "1", kIpuMbIntra, 1},
      {1, T::MotionCode, "1", 0, 1},
      {1, T::MotionCode, "011", 0xFFFF, 3},  // -1
      {1, T::MotionCode, "0000 110", 4, 7},
      {1, T::MotionCode, "0000 0100 011", static_cast<uint16_t>(-11), 11},
      {1, T::MotionCode, "0000 0011 000", 16, 11},
      {1, T::DmVector, "0", 0, 1},
      {1, T::DmVector, "10", 1, 2},
      {1, T::DmVector, "11", 0xFFFF, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    resetIpu();
    ipuWriteCtrl(c.pictureType << kIpuCtrlPctShift);
    BitWriter w;
    w.put(0b101, 3);  // skipped by FB
    w.put(c.bits);
    w.put(0xFFFF, 16);
    feed(w.quadwords());
    ipuExecuteCommand(0x3000'0000u | (static_cast<uint32_t>(c.table) << 26) | 3);
    EXPECT_EQ(ipuReadCmd(), (c.length << 16) | c.value);
    EXPECT_EQ(bitPointer(), 3 + c.length);
    EXPECT_EQ(status(), 0u);
  }
}

TEST(IpuVdec, ABrokenCodeSetsEcdAndAStartCodeScd) {
  struct Case {
    uint32_t pictureType;
    IpuVdecTable table;
    const char* bits;
    uint32_t status;
  };
  const Case cases[] = {
      {1, IpuVdecTable::MacroblockAddressIncrement, "0000 0000 0001 1111", kIpuCtrlEcd},
      {1, IpuVdecTable::MacroblockType, "0011 1111", kIpuCtrlEcd},  // I pictures have no 00 code
      {2, IpuVdecTable::MacroblockType, "0000 0011", kIpuCtrlEcd},
      {0, IpuVdecTable::MacroblockType, "1111", kIpuCtrlEcd},  // no picture type set
      {1, IpuVdecTable::MotionCode, "0000 0001 1111", kIpuCtrlEcd},
      {1, IpuVdecTable::MacroblockAddressIncrement, "0000 0000 0000 0000 0000 0001 1011 0111", kIpuCtrlScd},
      {1, IpuVdecTable::MotionCode, "", kIpuCtrlScd},  // the data's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    resetIpu();
    ipuWriteCtrl(c.pictureType << kIpuCtrlPctShift);
    BitWriter w;
    w.put(c.bits);
    feed(w.quadwords());
    testing::internal::CaptureStderr();
    ipuExecuteCommand(0x3000'0000u | (static_cast<uint32_t>(c.table) << 26));
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(ipuReadCmd(), 0u);
    EXPECT_EQ(bitPointer(), 0u) << "nothing consumed";
    EXPECT_EQ(text.find("VDEC: codigo no valido") != std::string::npos, c.status == kIpuCtrlEcd) << text;
  }
}

// One non-intra macroblock whose coded block pattern names only the first
// luma block, holding one DC coefficient.
Bytes nonIntraMacroblock(const char* coefficient) {
  BitWriter w;
  w.put("1010");  // coded_block_pattern 32: block 0
  w.put(coefficient);
  w.put("10");  // end of block
  return w.quadwords();
}

TEST(IpuBdec, NonIntraBlocksFollowTheReconstructionRule) {
  // F = (2 |level| + 1) * W * q / 32 with the flat matrix 16 and q = 2 * QSC;
  // the sum is even, so mismatch control makes F[63] odd, too small to move a
  // sample: every sample of block 0 is F / 8 rounded, the rest zero.
  struct Case {
    const char* what;
    const char* coefficient;
    uint32_t qsc;
    uint32_t ctrl;
    int expected;
  };
  const auto sample = [](int level, int q, int shift) {
    const int f = std::min(2047, std::max(-2048, (2 * std::abs(level) + 1) * 16 * q >> shift) * (level < 0 ? -1 : 1));
    return std::min(255, std::max(-256, static_cast<int>(std::floor(f / 8.0 + 0.5))));
  };
  const Case cases[] = {
      {"first coefficient code 1s: +1", "10", 8, 0, sample(1, 16, 5)},
      {"first coefficient code 1s: -1", "11", 8, 0, sample(-1, 16, 5)},
      {"run 0 level 2 (0100 s)", "0100 0", 8, 0, sample(2, 16, 5)},
      {"non-linear scale 12 -> 16", "10", 12, kIpuCtrlQst, sample(1, 16, 5)},
      {"escape 2047 saturates", "0000 01 000000 0111 1111 1111", 31, 0, 255},
      {"escape -2048 saturates", "0000 01 000000 1000 0000 0000", 31, 0, -256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetIpu();
    ipuWriteCtrl(c.ctrl);
    feed(nonIntraMacroblock(c.coefficient));
    ipuExecuteCommand(0x2000'0000u | (c.qsc << 16));
    EXPECT_EQ(ipuReadCtrl() & kIpuCtrlEcd, 0u);
    EXPECT_EQ(ipuReadCtrl() & 0x3F00u, 0u) << "CBP reads 0";
    const Bytes out = drain();
    ASSERT_EQ(out.size(), kIpuRaw16Bytes);
    for (int j = 0; j < 16; ++j) {
      for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(raw16(out, j * 16 + i), i < 8 && j < 8 ? c.expected : 0) << i << "," << j;
      }
    }
    for (size_t k = 256; k < 384; ++k) ASSERT_EQ(raw16(out, k), 0) << "chroma not coded";
  }
}

TEST(IpuBdec, MpegOneRoundsEvenValuesTowardsZeroWithoutMismatchControl) {
  // MPEG-1: F = (2 * 2 + 1) * 16 * 2 / 16 = 10, even, becomes 9; nothing
  // toggles F[63], so the block is flat at 9 / 8 rounded = 1.
  resetIpu();
  ipuWriteCtrl(kIpuCtrlMp1);
  feed(nonIntraMacroblock("0100 0"));
  ipuExecuteCommand(0x2000'0000u | (2u << 16));
  const Bytes out = drain();
  ASSERT_EQ(out.size(), kIpuRaw16Bytes);
  EXPECT_EQ(raw16(out, 0), 1);
  EXPECT_EQ(raw16(out, 7 * 16 + 7), 1);
}

// An intra macroblock of DC differentials only: luma code "100" is size 0,
// "00" (size 1) with bit 1 is +1; chroma "00" size 0.
Bytes intraMacroblock(const char* blockTwo) {
  BitWriter w;
  for (int i = 0; i < 4; ++i) {
    w.put(i == 2 ? blockTwo : "100");
    w.put("10");
  }
  for (int i = 0; i < 2; ++i) w.put("00 10");
  return w.quadwords();
}

TEST(IpuBdec, IntraPredictorsCarryOverUntilDcr) {
  resetIpu();
  // Block 2 adds 1 to the luma predictor: 128 * 8 / 8 = 128 in blocks 0-1,
  // 129 * 8 / 8 = 129 in blocks 2-3. The next macroblock without DCR starts
  // at 129; with DCR at 128 again.
  feed(intraMacroblock("00 1"));
  ipuExecuteCommand(0x2C00'0000u);  // MBI, DCR
  const Bytes a = drain();
  ASSERT_EQ(a.size(), kIpuRaw16Bytes);
  EXPECT_EQ(raw16(a, 0), 128);
  EXPECT_EQ(raw16(a, 8 * 16), 129);
  EXPECT_EQ(raw16(a, 256), 128) << "Cb";
  ipuExecuteCommand(0);
  feed(intraMacroblock("100"));
  ipuExecuteCommand(0x2800'0000u);  // MBI only: the predictors go on
  EXPECT_EQ(raw16(drain(), 0), 129);
  ipuExecuteCommand(0);
  feed(intraMacroblock("100"));
  ipuExecuteCommand(0x2C00'0000u);
  EXPECT_EQ(raw16(drain(), 0), 128);
  // Field DCT: block 2 fills the odd lines.
  ipuExecuteCommand(0);
  feed(intraMacroblock("00 1"));
  ipuExecuteCommand(0x2E00'0000u);  // MBI, DCR, DT
  const Bytes field = drain();
  EXPECT_EQ(raw16(field, 0 * 16), 128);
  EXPECT_EQ(raw16(field, 1 * 16), 129);
  EXPECT_EQ(raw16(field, 15 * 16 + 8), 129);
  EXPECT_EQ(raw16(field, 14 * 16 + 8), 128);
}

TEST(IpuBdec, BrokenMacroblocksSetEcdAndDeliverNothing) {
  struct Case {
    const char* what;
    uint32_t command;
    const char* bits;
  };
  const Case cases[] = {
      {"no coded block pattern code", 0x2000'0000u, "0000 0000 0111"},
      {"no coefficient code", 0x2800'0000u, "100 0000 0000 0000 0000 1"},
      {"run past position 63", 0x2000'0000u, "1010 10 0000 01 111111 0000 0000 0001"},
      {"zeros where the first luma block's coefficients are", 0x2800'0000u, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetIpu();
    BitWriter w;
    w.put(c.bits);
    feed(w.quadwords());
    testing::internal::CaptureStderr();
    ipuExecuteCommand(c.command);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(), kIpuCtrlEcd);
    EXPECT_EQ(ipuOutFifoBytes(), 0u);
    EXPECT_NE(text.find("[ipu] BDEC: flujo no valido"), std::string::npos);
  }
}

TEST(IpuBdec, AStartCodeAfterTheMacroblockSetsScd) {
  resetIpu();
  BitWriter w;
  w.put("1010 10 10");
  w.put(0, 6);  // stuffing to the byte
  w.put(0x0000'01B7, 32);
  feed(w.quadwords());
  ipuExecuteCommand(0x2000'0000u | (8u << 16));
  EXPECT_EQ(status(), kIpuCtrlScd);
  EXPECT_EQ(drain().size(), kIpuRaw16Bytes);
}

#ifdef VEXRA_TEST_MOVIE_IPB
// Each picture decoded through VDEC, FDEC and BDEC with the prediction added
// by the driver equals the command's decode with its floating-point inverse
// transform within 2 (the two transforms may round a sample apart, and a
// difference carries into the pictures predicted from it).
struct MovieCoverage {
  size_t skipped = 0;
  uint32_t types = 0;
  bool fieldDct = false;
};

MovieCoverage checkMovie(const char* stream, const char* yuv) {
  const Bytes bytes = ipu_fixture::readFile(stream);
  const Bytes expected = ipu_fixture::readFile(yuv);
  EXPECT_FALSE(bytes.empty());
  ipu_driver::Decoder decoder(bytes);
  std::vector<ipu_driver::Frame> frames;
  EXPECT_NO_THROW(frames = decoder.run());
  if (frames.empty()) return {};
  EXPECT_EQ(decoder.predictionsOutside(), 0u) << "a vector outside the picture: the stream does not conform";
  const size_t frameBytes = frames[0].planar().size();
  EXPECT_EQ(frames.size() * frameBytes, expected.size());
  for (size_t f = 0; f < frames.size() && (f + 1) * frameBytes <= expected.size(); ++f) {
    const Bytes got = frames[f].planar();
    int worst = 0;
    size_t differing = 0;
    for (size_t i = 0; i < frameBytes; ++i) {
      const int d = std::abs(got[i] - expected[f * frameBytes + i]);
      worst = std::max(worst, d);
      differing += d != 0;
    }
    EXPECT_LE(worst, 2) << stream << " picture " << f;
    EXPECT_LT(differing, frameBytes / 50) << stream << " picture " << f;
  }
  return {decoder.skipped(), decoder.typesSeen(), decoder.fieldDctSeen()};
}

TEST(IpuBdec, MoviesOfIPAndBPicturesEqualTheDecodeOfTheCommand) {
  const MovieCoverage progressive = checkMovie(VEXRA_TEST_MOVIE_IPB, VEXRA_TEST_MOVIE_IPB_YUV);
  const MovieCoverage interlaced = checkMovie(VEXRA_TEST_MOVIE_ILDCT, VEXRA_TEST_MOVIE_ILDCT_YUV);
  // What the movies hold, so that every path above was taken.
  EXPECT_EQ(progressive.types, 0x1Fu) << "intra, pattern, both directions and quantiser";
  EXPECT_GT(progressive.skipped, 0u);
  EXPECT_GT(interlaced.skipped, 0u);
  EXPECT_FALSE(progressive.fieldDct);
  EXPECT_TRUE(interlaced.fieldDct);
}
#endif

}  // namespace
