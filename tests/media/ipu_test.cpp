// The IPU: its FIFOs, registers and commands, the decoding tables, IDEC on
// hand-made macroblocks with the values the colour rule gives, and IDEC of
// whole I-frames encoded by the ffmpeg command against the command's own
// decode of them.

#include "ipu_fixture.h"
#include "ipu_support.h"
#include "media/ipu.h"
#include "../support/text_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using namespace velk::media;
using ipu_fixture::Bytes;
using ipu_support::BitWriter;
using ipu_support::drain;
using ipu_support::feed;
using ipu_support::resetIpu;

// A macroblock (type intra, no quantiser) whose six blocks carry only a DC
// differential of 0 (luma size code 100, chroma 00) and end of block (10).
void putFlatMacroblock(BitWriter& w) {
  w.put(1, 1);
  for (int i = 0; i < 4; ++i) {
    w.put(0b100, 3);
    w.put(0b10, 2);
  }
  for (int i = 0; i < 2; ++i) {
    w.put(0b00, 2);
    w.put(0b10, 2);
  }
}

TEST(IpuDevice, FifosRegistersAndCommands) {
  resetIpu();
  // BCLR with a bit offset while data remains: the next data skips 5 bits once.
  feed(Bytes(16, 0xAA));
  ipuExecuteCommand(0x0000'0005);
  EXPECT_EQ(ipuReadTop(), 0u) << "empty after BCLR";
  feed(Bytes{0xFF, 0x00, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(ipuReadBp() & 0x7F, 5u);
  EXPECT_EQ(ipuReadTop(), (0xFF00FF00u << 5) | (0x12u >> 3));
  feed(Bytes(16, 0));
  EXPECT_EQ(ipuReadBp() & 0x7F, 5u) << "data behind unread bits leaves the pointer alone";
  EXPECT_EQ(ipuReadCtrl() & 0xF, 2u);

  // FDEC with FB 3 advances 3 bits and answers the next 32 without taking them.
  resetIpu();
  feed(Bytes{0xE1, 0x23, 0x45, 0x67, 0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ipuExecuteCommand(0x4000'0003);
  EXPECT_EQ(ipuReadCmd(), ((0xE1234567u << 3) | (0x89u >> 5)) & 0x7FFF'FFFFu);
  EXPECT_EQ(ipuReadBp() & 0x7F, 3u);

  // TOP with 3 bytes left: those 24 bits and 8 zero bits.
  resetIpu();
  feed(Bytes{0xAB, 0xCD, 0xEF});
  EXPECT_EQ(ipuReadTop(), 0xABCDEF00u);
  // One unread bit still counts as a quadword.
  {
    std::lock_guard lock(ipuMutex());
    ipuState().bitPointer = 23;
  }
  EXPECT_EQ(ipuReadCtrl() & 0xF, 1u);

  // OFC counts whole quadwords, at most 8.
  for (auto [bytes, ofc] : {std::pair{17u, 1u}, {200u, 8u}, {15u, 0u}}) {
    resetIpu();
    {
      std::lock_guard lock(ipuMutex());
      ipuState().outFifo.assign(bytes, 0x11);
    }
    EXPECT_EQ((ipuReadCtrl() >> 4) & 0xF, ofc) << bytes;
  }

  // SETIQ with IQM fills only the non-intra matrix.
  resetIpu();
  Bytes matrix(64);
  for (int i = 0; i < 64; ++i) matrix[i] = static_cast<uint8_t>(i + 1);
  feed(matrix);
  ipuExecuteCommand(0x5800'0000);
  {
    std::lock_guard lock(ipuMutex());
    EXPECT_EQ(ipuState().nonIntraMatrix[63], 64);
    EXPECT_EQ(ipuState().intraMatrix[0], 8) << "default intra matrix kept";
    EXPECT_EQ(ipuState().intraMatrix[1], 16);
  }
  // SETVQ: pairs low byte first. SETTH: both thresholds.
  resetIpu();
  Bytes clut(32);
  for (int i = 0; i < 32; ++i) clut[i] = static_cast<uint8_t>(i);
  feed(clut);
  ipuExecuteCommand(0x6000'0000);
  ipuExecuteCommand(0x9000'0000u | (0x123u << 16) | 0x1FFu);
  {
    std::lock_guard lock(ipuMutex());
    EXPECT_EQ(ipuState().vqClut[1], 0x0302);
    EXPECT_EQ(ipuState().th0, 0x1FFu);
    EXPECT_EQ(ipuState().th1, 0x123u);
  }

  // IPU_CTRL: RST empties both FIFOs and clears ECD/SCD; bits 16-26 are stored.
  resetIpu();
  feed(Bytes(16, 0));
  ipuExecuteCommand(0x1000'0000);  // IDEC on zeros: macroblock_type 00, ECD
  EXPECT_NE(ipuReadCtrl() & kIpuCtrlEcd, 0u);
  ipuWriteCtrl(0x00F3'0000);
  EXPECT_EQ(ipuReadCtrl() & 0x07FF'C000u, 0x00F3'0000u | kIpuCtrlEcd);
  ipuWriteCtrl(kIpuCtrlRst);
  EXPECT_EQ(ipuReadCtrl(), 0u);
}

TEST(IpuDevice, LongStreamsAreCompactedOnceMostIsConsumed) {
  resetIpu();
  Bytes big(100'000, 0);
  big[70'000] = 0xC0;
  feed(big);
  {
    std::lock_guard lock(ipuMutex());
    ipuState().bitPointer = 70'000 * 8 + 1;
  }
  ipuExecuteCommand(0x9000'0000);  // any command compacts afterwards
  std::lock_guard lock(ipuMutex());
  EXPECT_EQ(ipuState().inFifo.size(), 30'000u);
  EXPECT_EQ(ipuState().bitPointer, 1u);
  EXPECT_EQ(ipuState().peekBits(1), 1u);
}

// Every command runs to its end inside its write, on what the input FIFO
// holds then: written on an empty FIFO each one has finished (BUSY 0, zeros
// read past the end), and data that comes after it runs nothing.
TEST(IpuDevice, EveryCommandEndsInsideItsWriteOnAnEmptyFifo) {
  struct Case {
    const char* what;
    uint32_t command;
    uint32_t status;      // ECD and SCD after it
    uint32_t result;      // IPU_CMD after it
    size_t outputBytes;   // in the output FIFO after it
    uint8_t intraMatrix;  // entry 1 after it
  };
  const Case cases[] = {
      // macroblock_type reads 00: a broken stream at once.
      {"IDEC", 0x1000'0005u, kIpuCtrlEcd, 0x1234'5678u, 0, 16},
      // cbp reads no code: broken; nothing delivered.
      {"BDEC", 0x2000'0000u | (8u << 16), kIpuCtrlEcd, 0x1234'5678u, 0, 16},
      // 23 zero bits: a start code.
      {"VDEC", 0x3000'0003u, kIpuCtrlScd, 0, 0, 16},
      {"FDEC", 0x4000'0003u, 0, 0, 0, 16},
      {"SETIQ", 0x5000'0008u, 0, 0x1234'5678u, 0, 0},
      {"SETVQ", 0x6000'0000u, 0, 0x1234'5678u, 0, 16},
      {"CSC of 2", 0x7000'0002u, 0, 0x1234'5678u, 2 * kIpuRgb32Bytes, 16},
      {"PACK of 1", 0x8800'0001u, 0, 0x1234'5678u, kIpuRgb16Bytes, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetIpu();
    {
      std::lock_guard lock(ipuMutex());
      ipuState().commandResult = 0x1234'5678;
      ipuState().vqClut[3] = 0x7777;
    }
    testing::internal::CaptureStderr();
    ipuExecuteCommand(c.command);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ipuReadCtrl() & kIpuBusy, 0u);
    EXPECT_EQ(ipuReadCtrl() & (kIpuCtrlEcd | kIpuCtrlScd), c.status);
    EXPECT_EQ(ipuReadCmd(), c.result);
    EXPECT_EQ(ipuOutFifoBytes(), c.outputBytes);
    if (c.command >> 28 == 1) {
      EXPECT_NE(text.find("flujo no valido tras 0 macrobloques (bit 7 de 0)"), std::string::npos) << text;
    }
    {
      std::lock_guard lock(ipuMutex());
      EXPECT_EQ(ipuState().intraMatrix[1], c.intraMatrix);
      if (c.command >> 28 == 6) {
        EXPECT_EQ(ipuState().vqClut[3], 0u) << "zeros past the end";
      }
    }
    // Data after the command: nothing runs on it.
    feed(Bytes(2048, 0xFF));
    EXPECT_EQ(ipuReadCmd(), c.result);
    EXPECT_EQ(ipuOutFifoBytes(), c.outputBytes);
    EXPECT_EQ(ipuReadCtrl() & (kIpuCtrlEcd | kIpuCtrlScd), c.status);
  }
}

// Data that ends within 11 bits of a slice's last macroblock, or that stops
// short of the 24 bits a further macroblock needs, ends the slice there.
TEST(IpuIdec, ASliceWhoseDataEndsAfterItsLastMacroblockEndsWithScd) {
  for (unsigned tail : {0u, 3u, 11u, 23u}) {
    SCOPED_TRACE(tail);
    resetIpu();
    BitWriter w;
    putFlatMacroblock(w);  // 29 bits
    w.put(0, tail);
    Bytes bytes = w.quadwords();
    bytes.resize((w.bits() + 7) / 8);  // the data ends with the tail's byte
    feed(bytes);
    testing::internal::CaptureStderr();
    ipuExecuteCommand(0x1000'0000);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ipuReadCtrl() & (kIpuCtrlEcd | kIpuCtrlScd | kIpuBusy), kIpuCtrlScd);
    EXPECT_EQ(drain().size(), kIpuRgb32Bytes);
  }
}

TEST(IpuDevice, UnsupportedCommandsReportSixteenTimesAtMost) {
  resetIpu();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 17; ++i) ipuExecuteCommand(0xA000'0000);  // an undefined code
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_support::occurrences(text, "orden no soportada"), 16u);
}

TEST(IpuDecodeTables, EveryCodeTableIsPrefixFreeAndComplete) {
  const IpuDecodeTables& t = ipuDecodeTables();
  struct Case {
    const std::vector<uint32_t>* table;
    unsigned bits;
    size_t codes;
  };
  for (const Case& c : {Case{&t.dctTableZero, 16, 113}, Case{&t.dctTableOne, 16, 113}, Case{&t.dcSizeLuma, 10, 12},
                        Case{&t.dcSizeChroma, 10, 12}, Case{&t.mbaIncrement, 11, 35}}) {
    // Walking the table by code: each code covers 2^(k - length) indices.
    size_t codes = 0;
    for (size_t i = 0; i < c.table->size();) {
      const uint32_t length = (*c.table)[i] & 0xFF;
      if (length == 0) {
        ++i;
        continue;
      }
      const size_t span = size_t{1} << (c.bits - length);
      ASSERT_EQ(i % span, 0u) << "code at " << i << " is not aligned to its length";
      for (size_t j = i; j < i + span; ++j) ASSERT_EQ((*c.table)[j], (*c.table)[i]);
      ++codes;
      i += span;
    }
    EXPECT_EQ(codes, c.codes);
  }
  // A few codes read straight from the standard's tables.
  EXPECT_EQ(t.dctTableZero[0b0100'0000'0000'0000], (2u << 16) | (0u << 8) | 4u) << "0100: run 0 level 2";
  EXPECT_EQ(t.dctTableOne[0b0110'0000'0000'0000], (kIpuRunEndOfBlock << 8) | 4u) << "0110: end of block";
  EXPECT_EQ(t.dctTableZero[0b0000'0100'0000'0000] & 0xFFFF, (kIpuRunEscape << 8) | 6u);
  EXPECT_EQ(t.mbaIncrement[0b0000'0001'000], (kIpuMbaEscape << 16) | 11u);
  EXPECT_EQ(t.dcSizeChroma[0b11'1111'1111], (11u << 16) | 10u);
}

TEST(IpuIdec, FlatMacroblocksColoursAlphaAndPacking) {
  struct Case {
    const char* what;
    uint32_t command;
    uint32_t thresholds;  // SETTH operand
    size_t outBytes;
    uint32_t firstPixel;  // RGB32 word or RGB16 halfword
  };
  // Y = Cb = Cr = 128: R = G = B = (149 * 112 + 64) >> 7 = 130.
  const Case cases[] = {
      {"rgb32", 0x1000'0000, 0, 1024, 0x8082'8282},
      {"rgb16", 0x1800'0000, 0, 512, 0x8000u | (16u << 10) | (16u << 5) | 16u},
      {"rgb16 dither: -4 at row 0 column 0", 0x1C00'0000, 0, 512, 0x8000u | (15u << 10) | (15u << 5) | 15u},
      {"below th1: alpha 0x40", 0x1000'0000, (0x100u << 16) | 0, 1024, 0x4082'8282},
      {"below th0: alpha 0", 0x1000'0000, (0x100u << 16) | 0x100, 1024, 0x0082'8282},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetIpu();
    ipuExecuteCommand(0x9000'0000u | c.thresholds);
    BitWriter w;
    putFlatMacroblock(w);
    feed(w.quadwords());
    ipuExecuteCommand(c.command);
    EXPECT_EQ(ipuReadCtrl() & (kIpuCtrlEcd | kIpuCtrlScd), kIpuCtrlScd);
    const Bytes out = drain();
    ASSERT_EQ(out.size(), c.outBytes);
    uint32_t first = 0;
    std::memcpy(&first, out.data(), c.outBytes == 1024 ? 4 : 2);
    EXPECT_EQ(first, c.firstPixel);
  }
}

TEST(IpuIdec, DitherAddsTheMatrixEntryOfEachPixel) {
  resetIpu();
  BitWriter w;
  putFlatMacroblock(w);
  feed(w.quadwords());
  ipuExecuteCommand(0x1C00'0000);
  const Bytes out = drain();
  ASSERT_EQ(out.size(), 512u);
  uint16_t pixel = 0;
  std::memcpy(&pixel, out.data() + (1 * 16 + 2) * 2, 2);  // row 1, column 2: +3
  EXPECT_EQ(pixel & 0x1F, (130u + 3) >> 3);
}

TEST(IpuIdec, BrokenStreamsAndSliceEnds) {
  // Zeros give macroblock_type 00.
  resetIpu();
  testing::internal::CaptureStderr();
  feed(Bytes(16, 0));
  ipuExecuteCommand(0x1000'0000);
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("flujo no valido tras 0 macrobloques (bit 2 de 128)"), std::string::npos) << text;
  EXPECT_EQ(ipuReadCtrl() & (kIpuCtrlEcd | kIpuCtrlScd | kIpuBusy), kIpuCtrlEcd);

  // Two macroblocks, the second after an increment of 2 (predictors reset),
  // then a start code: 2 macroblocks and SCD.
  resetIpu();
  BitWriter w;
  putFlatMacroblock(w);
  w.put(0b011, 3);  // increment 2
  putFlatMacroblock(w);
  w.put(0x000001, 24);
  w.put(0xB7, 8);
  feed(w.quadwords());
  ipuExecuteCommand(0x1000'0000);
  EXPECT_EQ(drain().size(), 2048u);
  EXPECT_EQ(ipuReadCtrl() & (kIpuCtrlEcd | kIpuCtrlScd), kIpuCtrlScd);

  // A run past position 63: escape with run 63 after one coefficient.
  resetIpu();
  BitWriter bad;
  bad.put(1, 1);
  bad.put(0b100, 3);
  bad.put(0b011, 3);  // run 1 level 1 ...
  bad.put(0, 1);      // ... positive
  bad.put(0b000001, 6);
  bad.put(63, 6);
  bad.put(1, 12);
  feed(bad.quadwords());
  ipuExecuteCommand(0x1000'0000);
  EXPECT_EQ(ipuReadCtrl() & (kIpuCtrlEcd | kIpuCtrlScd), kIpuCtrlEcd);
  EXPECT_EQ(drain().size(), 0u);
}

TEST(IpuIdec, InverseTransformOfDcOnlyAndOfOneCoefficient) {
  int32_t block[64] = {};
  uint8_t out[64];
  block[0] = 1024;
  ipuIdct8x8(block, true, out, 8);
  EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t v) { return v == 128; }));
  // One horizontal frequency: the samples follow the cosine of the basis.
  std::fill(std::begin(block), std::end(block), 0);
  block[0] = 1024;
  block[1] = 100;
  ipuIdct8x8(block, false, out, 8);
  const double c0 = 0.5 / std::sqrt(2.0);
  for (int x = 0; x < 8; ++x) {
    const double expected = 1024 * c0 * c0 + 100 * c0 * 0.5 * std::cos((2 * x + 1) * M_PI / 16);
    EXPECT_NEAR(out[x], std::floor(expected + 0.5), 1) << x;
    EXPECT_EQ(out[8 * 7 + x], out[x]) << "every row alike";
  }
}

// IDEC of every slice of an encoded I-frame, laid out by macroblock position,
// against the command's decode of the same frame in the IPU's colours. Each
// slice goes in whole before its command; the picture is returned.
Bytes checkIFrame(const char* stream, const char* yuv) {
  const Bytes bytes = ipu_fixture::readFile(stream);
  EXPECT_FALSE(bytes.empty()) << stream;
  const ipu_fixture::IFrame frame = ipu_fixture::parseIFrame(bytes);
  EXPECT_GT(frame.width, 0);
  EXPECT_FALSE(frame.slices.empty());
  const Bytes expected = ipu_fixture::ipuColours(ipu_fixture::readFile(yuv), frame.width, frame.height);
  const int columns = (frame.width + 15) / 16;
  Bytes picture(expected.size(), 0);
  resetIpu();
  if (frame.customIntraMatrix) {
    feed(Bytes(frame.intraMatrix, frame.intraMatrix + 64));
    ipuExecuteCommand(0x5000'0000);
  }
  ipuWriteCtrl(frame.ctrl);
  for (const ipu_fixture::Slice& slice : frame.slices) {
    SCOPED_TRACE(slice.row);
    ipuExecuteCommand(0);  // BCLR
    const Bytes data = ipu_fixture::sliceQuadwords(slice.bytes);
    const uint32_t command =
        0x1000'0000u | (slice.quantiserScaleCode << 16) | (frame.carriesDctType ? 1u << 24 : 0) | slice.skipBits;
    feed(data);
    ipuExecuteCommand(command);
    EXPECT_EQ(ipuReadCtrl() & (kIpuCtrlEcd | kIpuCtrlScd | kIpuBusy), kIpuCtrlScd);
    const Bytes out = drain();
    EXPECT_EQ(out.size(), static_cast<size_t>(columns) * 1024);
    if (out.size() != static_cast<size_t>(columns) * 1024) return {};
    for (int mb = 0; mb < columns; ++mb) {
      for (int v = 0; v < 16; ++v) {
        for (int u = 0; u < 16; ++u) {
          const int x = mb * 16 + u, y = static_cast<int>(slice.row) * 16 + v;
          if (x >= frame.width || y >= frame.height) continue;
          std::memcpy(&picture[(static_cast<size_t>(y) * frame.width + x) * 4], &out[(mb * 256 + v * 16 + u) * 4], 4);
        }
      }
    }
  }
  int worst = 0;
  for (size_t i = 0; i < picture.size(); ++i) worst = std::max(worst, std::abs(picture[i] - expected[i]));
  EXPECT_LE(worst, 2) << "largest difference per channel";
  return picture;
}

#ifdef VEXRA_TEST_IFRAME
TEST(IpuIdec, IFramesEqualTheDecodeOfTheCommandWithinTwo) {
  checkIFrame(VEXRA_TEST_IFRAME, VEXRA_TEST_IFRAME_YUV);
  checkIFrame(VEXRA_TEST_IFRAME_B15, VEXRA_TEST_IFRAME_B15_YUV);
}

#endif

}  // namespace
