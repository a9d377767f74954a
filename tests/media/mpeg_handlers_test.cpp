// The MPEG library handlers called with a hand-set context over a plain RAM
// block and no runtime (no kernel: nothing waits): the records sceMpegCreate
// writes, the callback registrations, the small questions, the macroblock
// layout of a picture, the black fill and the cut at the game's buffer, and
// the order of the RAW8 pictures checked through the IPU.

#include "ipu_fixture.h"
#include "ipu_support.h"
#include "media/ipu.h"
#include "media/mpeg_library.h"
#include "media/mpeg_decoder.h"
#include "media/video.h"

#include "core/ps2_memory.h"
#include "core/r5900_context.h"
#include "kernel/ee_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace velk::media;
using ipu_fixture::Bytes;

constexpr uint32_t kHandle = 0x0010'0000;

class MpegHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    ram.assign(kRdramSize, 0);
    velk::media::mpegResetAll();
    setMpegGameVariables({});
  }
  uint8_t* rdram() { return ram.data(); }
  uint32_t word(uint32_t address) const {
    uint32_t value;
    std::memcpy(&value, ram.data() + address, 4);
    return value;
  }
  void putWord(uint32_t address, uint32_t value) { std::memcpy(ram.data() + address, &value, 4); }
  // Calls a handler with a0..t0 and answers v0.
  int64_t call(void (*handler)(uint8_t*, R5900Context*, PS2Runtime*), std::vector<uint32_t> args,
               uint32_t sp = 0x0080'0000) {
    R5900Context ctx{};
    for (size_t i = 0; i < args.size(); ++i) ctx.gpr[kRegA0 + i].s64[0] = static_cast<int32_t>(args[i]);
    ctx.gpr[kRegSp].u64[0] = sp;
    ctx.gpr[kRegV0].u64[0] = 0xDEAD;
    handler(rdram(), &ctx, nullptr);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
    return ctx.gpr[kRegV0].s64[0];
  }

  std::vector<uint8_t> ram;
};

TEST_F(MpegHandlers, CreateWritesTheRecordsAndAnswersTheDataStart) {
  EXPECT_EQ(call(ps2_stubs::sceMpegCreate, {kHandle, 0x1001, 283}), 0x111C) << "start 0x1004, usable 280";
  EXPECT_EQ(word(kHandle + 64), 0x1004u);
  EXPECT_EQ(word(0x1004 + 0x108), 0x111Cu);
  EXPECT_EQ(word(0x1004 + 0x10C), 0u) << "usable - 0x118";
  EXPECT_EQ(word(0x1004 + 0x44), 0x1004u + 0x200) << "no runtime heap";
  EXPECT_EQ(word(0x1004 + 0x80), 0xFFFF'FFFFu);
  EXPECT_EQ(word(0x1004 + 0xB0), 1u);
  EXPECT_EQ(word(kHandle + 16), 0xFFFF'FFFFu);
  EXPECT_EQ(word(kHandle + 32), 0u);
  EXPECT_EQ(word(0x171800), 0u) << "no game variables named: nothing at the game's addresses";

  // 279 usable bytes: nothing at all.
  std::vector<uint8_t> before = ram;
  EXPECT_EQ(call(ps2_stubs::sceMpegCreate, {0x0020'0000, 0x2000, 279}), 0);
  EXPECT_EQ(ram, before);

  // With the game's variables named, they are written as its library does.
  setMpegGameVariables({0x1717BC, 0x171800, 0x171904});
  call(ps2_stubs::sceMpegCreate, {kHandle, 0x1000, 0x1000});
  EXPECT_EQ(word(0x1717BC), kHandle);
  EXPECT_EQ(word(0x171800), 0x171A50u);
  EXPECT_EQ(word(0x171820), 0x171BF0u);
}

TEST_F(MpegHandlers, CallbacksShareOneIdSequenceAndTheFifthArgumentMayComeFromTheStack) {
  EXPECT_EQ(call(ps2_stubs::sceMpegAddCallback, {kHandle, 1, 0x10'0200, 7}), 1);
  putWord(0x0080'0000 + 16, 0x1234);
  EXPECT_EQ(call(ps2_stubs::sceMpegAddStrCallback, {kHandle, 2, 0, 0x10'0300, 0}), 0);
  EXPECT_EQ(call(ps2_stubs::sceMpegAddCallback, {kHandle, 4, 0x10'0400, 9}), 3);
  std::lock_guard lock(mpegMutex());
  const auto& registered = mpegLibrary().callbacks.at(kHandle);
  ASSERT_EQ(registered.size(), 3u);
  EXPECT_EQ(registered[1].data, 0x1234u);
  EXPECT_TRUE(registered[1].stream);
  EXPECT_EQ(registered[1].id, 2);
}

TEST_F(MpegHandlers, SmallQuestionsOfAFreshHandle) {
  EXPECT_EQ(call(ps2_stubs::sceMpegDispWidth, {0x30'0000}), 320);
  EXPECT_EQ(call(ps2_stubs::sceMpegDispHeight, {0x30'0000}), 240);
  EXPECT_EQ(call(ps2_stubs::sceMpegSetDecodeMode, {0x30'0000, 5}), 0);
  EXPECT_EQ(call(ps2_stubs::sceMpegGetDecodeMode, {0x30'0000}), 5);
  call(ps2_stubs::sceMpegReset, {0x30'0000});
  EXPECT_EQ(call(ps2_stubs::sceMpegGetDecodeMode, {0x30'0000}), 5) << "kept by the reset";
  EXPECT_EQ(call(ps2_stubs::sceMpegIsRefBuffEmpty, {0x30'0000}), 1);
  EXPECT_EQ(call(ps2_stubs::sceMpegIsEnd, {0x30'0000}), 0);
  EXPECT_EQ(call(ps2_stubs::sceMpegClearRefBuff, {0x30'0000}), 1);
  EXPECT_EQ(call(ps2_stubs::sceMpegDispCenterOffX, {0}), 0);
}

TEST_F(MpegHandlers, IsEndWaitsForTheFinishedStreamOfTheSameGeneration) {
  velk::media::mpegResetForStream(nullptr);
  {
    std::lock_guard lock(mpegMutex());
    MpegHandleState& state = mpegFindOrCreateHandle(mpegLibrary(), kHandle);
    state.hasData = true;
    state.pss.ended = true;
  }
  EXPECT_EQ(call(ps2_stubs::sceMpegIsEnd, {kHandle}), 0) << "the stream is not finished";
  velk::media::mpegFinishStream(nullptr);
  EXPECT_EQ(call(ps2_stubs::sceMpegIsEnd, {kHandle}), 1);
  velk::media::mpegResetForStream(nullptr);
  {
    std::lock_guard lock(mpegMutex());
    MpegHandleState& state = mpegFindOrCreateHandle(mpegLibrary(), kHandle);
    state.pss.ended = true;
    state.generation = 0;
  }
  velk::media::mpegFinishStream(nullptr);
  EXPECT_EQ(call(ps2_stubs::sceMpegIsEnd, {kHandle}), 0) << "ended in an older stream";
}

TEST_F(MpegHandlers, AddBsCrossingA64MegabyteBoundaryIsFedInTwoChunks) {
  EXPECT_EQ(call(ps2_stubs::sceMpegAddBs, {kHandle, 0x03FF'FF00, 0x200}), 0x200) << "the wrap lands at RAM 0";
}

MpegPicture gradient(int width, int height) {
  MpegPicture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &picture.pixels[(size_t(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x + y);
      p[3] = 0xFF;
    }
  return picture;
}

TEST_F(MpegHandlers, MacroblocksGoColumnByColumnWithBlackPadding) {
  constexpr uint32_t kOut = 0x0040'0000;
  const MpegPicture picture = gradient(712, 476);
  mpegWriteMacroblocks(rdram(), kOut, picture, 0);
  // 45 columns of 480 rows: column i row j at out + (i * 480 + j) * 64.
  auto pixel = [&](int x, int y) { return word(kOut + ((x / 16) * 480 + y) * 64 + (x % 16) * 4); };
  EXPECT_EQ(pixel(0, 0), 0x8000'0000u);
  EXPECT_EQ(pixel(17, 3), 0x8000'0000u | (20u << 16) | (3u << 8) | 17u);
  EXPECT_EQ(pixel(711, 475), 0x8000'0000u | (((711 + 475) & 0xFFu) << 16) | ((475 & 0xFFu) << 8) | (711 & 0xFFu));
  EXPECT_EQ(pixel(712, 0), 0x8000'0000u) << "right of the picture";
  EXPECT_EQ(pixel(5, 476), 0x8000'0000u) << "below the picture";
  EXPECT_EQ(pixel(719, 479), 0x8000'0000u);
  EXPECT_EQ(word(kOut + 45 * 480 * 64), 0u) << "nothing past the last column";
}

TEST_F(MpegHandlers, APictureLargerThanTheGameBufferIsCutAtItsEnd) {
  constexpr uint32_t kOut = 0x0040'0000;
  const MpegPicture picture = gradient(64, 48);  // 4 columns of 3 macroblocks
  putWord(kOut + 5 * 1024, 0x5555'5555);
  testing::internal::CaptureStderr();
  mpegWriteMacroblocks(rdram(), kOut, picture, 5);
  mpegWriteMacroblocks(rdram(), kOut, picture, 5);
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(word(kOut + 5 * 1024 - 4), 0x8000'0000u | (62u << 16) | (31u << 8) | 31u)
      << "last pixel of the 5th: x 31, y 31";
  EXPECT_EQ(word(kOut + 5 * 1024), 0x5555'5555u) << "the 6th macroblock is the game's memory";
  EXPECT_NE(text.find("the rest is not written"), std::string::npos);
  EXPECT_EQ(text.find("the rest is not written"), text.rfind("the rest is not written")) << "reported once";
}

TEST_F(MpegHandlers, BlackFillOfAnUnknownSizeIsTwentyColumnsOf240Rows) {
  constexpr uint32_t kOut = 0x0040'0000;
  mpegFillBlack(rdram(), kOut, 0, 0, 0);
  EXPECT_EQ(word(kOut), 0x8000'0000u);
  EXPECT_EQ(word(kOut + 20 * 240 * 64 - 4), 0x8000'0000u);
  EXPECT_EQ(word(kOut + 20 * 240 * 64), 0u);
}

// A 40x20 picture whose planes hold Y = x + y, Cb = 100 + x, Cr = 200 - y.
MpegPicture planarPicture() {
  MpegPicture picture = gradient(40, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) picture.yuv.push_back(static_cast<uint8_t>(x + y));
  for (int plane = 0; plane < 2; ++plane)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) picture.yuv.push_back(static_cast<uint8_t>(plane == 0 ? 100 + x : 200 - y));
  return picture;
}

// Planes missing, or shorter than the picture's size says: every macroblock
// is black (Y 16, Cb and Cr 128), and nothing is read beyond the planes.
TEST_F(MpegHandlers, Raw8MacroblocksWithoutWholePlanesAreBlack) {
  constexpr uint32_t kOut = 0x0040'0000;
  MpegPicture none = planarPicture();
  none.yuv.clear();
  MpegPicture shortPlanes = planarPicture();
  shortPlanes.yuv.resize(40 * 20 + 10);  // the luma plane and a little chroma
  for (const MpegPicture* picture : {&none, &shortPlanes}) {
    std::fill(ram.begin() + kOut, ram.begin() + kOut + 7 * 384, 0xEE);
    mpegWriteRaw8Macroblocks(rdram(), kOut, *picture, 0, MpegRaw8Order::ColumnByColumn);
    for (int n = 0; n < 6; ++n) {
      const uint8_t* mb = rdram() + kOut + n * 384;
      for (int k = 0; k < 384; ++k) ASSERT_EQ(mb[k], k < 256 ? 16 : 128) << "macroblock " << n << " byte " << k;
    }
    EXPECT_EQ(ram[kOut + 6 * 384], 0xEE) << "six macroblocks only";
  }
}

TEST_F(MpegHandlers, Raw8MacroblocksInBothOrdersWithBlackOutsideThePicture) {
  constexpr uint32_t kOut = 0x0040'0000;
  const MpegPicture picture = planarPicture();  // 3 columns of 2 macroblocks
  struct Case {
    MpegRaw8Order order;
    int index;  // of the macroblock at column 2, row 1
  };
  for (const Case& c : {Case{MpegRaw8Order::ColumnByColumn, 2 * 2 + 1}, Case{MpegRaw8Order::RowByRow, 1 * 3 + 2}}) {
    std::fill(ram.begin() + kOut, ram.begin() + kOut + 7 * 384, 0xEE);
    mpegWriteRaw8Macroblocks(rdram(), kOut, picture, 0, c.order);
    const uint8_t* mb = rdram() + kOut + c.index * 384;
    EXPECT_EQ(mb[0], 32 + 16) << "Y at x 32, y 16";
    EXPECT_EQ(mb[3 * 16 + 7], 39 + 19) << "Y at x 39, y 19";
    EXPECT_EQ(mb[3 * 16 + 8], 16) << "right of the picture";
    EXPECT_EQ(mb[4 * 16], 16) << "below the picture";
    EXPECT_EQ(mb[256 + 1 * 8 + 3], 100 + 19) << "Cb at x 19, y 9";
    EXPECT_EQ(mb[320 + 1 * 8 + 3], 200 - 9) << "Cr at x 19, y 9";
    EXPECT_EQ(mb[256 + 2 * 8], 128) << "chroma below the picture";
    EXPECT_EQ(rdram()[kOut + 6 * 384], 0xEE) << "nothing past the sixth macroblock";
    // The second macroblock: column 0 row 1 (Y from 16, Cb from 100), or
    // column 1 row 0 (Y from 16 as well, Cb from 108).
    const uint8_t* second = rdram() + kOut + 384;
    EXPECT_EQ(second[1], 17);
    EXPECT_EQ(second[256], c.order == MpegRaw8Order::ColumnByColumn ? 100 : 108);
  }
  // The game's room is 4 macroblocks: the fifth stays its own.
  std::fill(ram.begin() + kOut, ram.begin() + kOut + 7 * 384, 0xEE);
  testing::internal::CaptureStderr();
  mpegWriteRaw8Macroblocks(rdram(), kOut, picture, 4, MpegRaw8Order::RowByRow);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(rdram()[kOut + 4 * 384 - 1], 0xEE);
  EXPECT_EQ(rdram()[kOut + 4 * 384], 0xEE);
  // No planes: black macroblocks of the picture's size.
  MpegPicture flat = gradient(16, 16);
  mpegWriteRaw8Macroblocks(rdram(), kOut, flat, 0, MpegRaw8Order::RowByRow);
  EXPECT_EQ(rdram()[kOut], 16);
  EXPECT_EQ(rdram()[kOut + 383], 128);
}

#ifdef VEXRA_TEST_IFRAME
// A RAW8 picture is the IPU's RAW8 macroblocks (Y 16x16, then Cb and Cr 8x8,
// as CSC takes them in), so CSC turns it into RGB32 macroblocks in the same
// order. sceMpegGetPictureRAW8 keeps the order of sceMpegGetPicture's buffer
// (column by column): CSC of it is that buffer, to the byte, for a picture
// whose RGBA is its planes in the IPU's colours. sceMpegGetPictureRAW8xy
// takes the order in which the IPU decodes a picture (across each row of
// macroblocks, then down): CSC of it is IDEC's output of the picture's
// slices in stream order, within IDEC's rounding of the command's decode.
TEST_F(MpegHandlers, Raw8PicturesConvertIntoTheRgb32PictureAndTheIpusOwnOrder) {
  const ipu_fixture::IFrame frame = ipu_fixture::parseIFrame(ipu_fixture::readFile(VEXRA_TEST_IFRAME));
  ASSERT_FALSE(frame.slices.empty());
  MpegPicture picture;
  picture.width = frame.width;
  picture.height = frame.height;
  picture.yuv = ipu_fixture::readFile(VEXRA_TEST_IFRAME_YUV);
  picture.pixels = ipu_fixture::ipuColours(picture.yuv, frame.width, frame.height);
  const int columns = (frame.width + 15) / 16, rows = (frame.height + 15) / 16;
  ASSERT_GT(columns, 1);
  ASSERT_GT(rows, 1) << "the two orders differ";
  const uint32_t macroblocks = static_cast<uint32_t>(columns * rows);
  constexpr uint32_t kRaw8 = 0x0040'0000, kRgb32 = 0x0080'0000;
  const auto csc = [&](MpegRaw8Order order) {
    mpegWriteRaw8Macroblocks(rdram(), kRaw8, picture, 0, order);
    ipu_support::resetIpu();
    ipu_support::feed(Bytes(rdram() + kRaw8, rdram() + kRaw8 + macroblocks * kIpuRaw8Bytes));
    velk::media::ipuExecuteCommand(0x7000'0000u | macroblocks);  // CSC to RGB32
    return ipu_support::drain();
  };

  mpegWriteMacroblocks(rdram(), kRgb32, picture, 0);
  EXPECT_TRUE(csc(MpegRaw8Order::ColumnByColumn) == Bytes(rdram() + kRgb32, rdram() + kRgb32 + macroblocks * 1024));

  ipu_support::resetIpu();
  velk::media::ipuWriteCtrl(frame.ctrl);
  Bytes decoded;
  for (const ipu_fixture::Slice& slice : frame.slices) {
    velk::media::ipuExecuteCommand(0);  // BCLR
    ipu_support::feed(ipu_fixture::sliceQuadwords(slice.bytes));
    testing::internal::CaptureStderr();
    velk::media::ipuExecuteCommand(0x1000'0000u | (slice.quantiserScaleCode << 16) |
                                   (frame.carriesDctType ? 1u << 24 : 0) | slice.skipBits);
    testing::internal::GetCapturedStderr();
    const Bytes out = ipu_support::drain();
    decoded.insert(decoded.end(), out.begin(), out.end());
  }
  const Bytes xy = csc(MpegRaw8Order::RowByRow);
  ASSERT_EQ(xy.size(), decoded.size());
  int worst = 0;
  for (size_t i = 0; i < xy.size(); ++i) worst = std::max(worst, std::abs(xy[i] - decoded[i]));
  EXPECT_LE(worst, 2);
}
#endif

TEST_F(MpegHandlers, PtsTicksBecomeVblankPeriods) {
  // 3600 ticks at 25 fps on a 20000 us PAL vblank: exactly 2.0.
  eeSetVideoTiming(true);
  EXPECT_EQ(mpegPtsToVBlanks(3600), int64_t{2} << 32);
  EXPECT_EQ(mpegPtsToVBlanks(0), 0);
}

}  // namespace
