// MPEG-2 decoding: frame durations from the frame-rate rules, the
// sequence-header wait, and pictures compared with the ffmpeg command's own
// RGBA decode of the same stream (made by it at build time).

#include "media/mpeg_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace velk::media;
using Bytes = std::vector<uint8_t>;

TEST(MpegFrameDuration, FollowsTheFrameRateTableInVblankPeriods) {
  struct Case {
    int code, n, d;
    uint32_t vblankUs;
    int64_t expected;
  };
  const Case cases[] = {
      {3, 0, 0, 20000, 0x2'0000'0000},    // 25 fps on PAL: exactly two vblanks
      {8, 0, 0, 20000, 0x1'0000'0000},    // 60 fps on PAL: raised to one vblank
      {3, 1, 0, 20000, 0x1'0000'0000},    // extension n = 1 doubles the rate
      {1, 0, 0, 16667, 0x2'80a0'8f5b},    // 23.976 fps on NTSC
      {4, 0, 0, 16667, 0x2'0080'72b0},    // 29.97 fps on NTSC
      {7, 0, 31, 16667, 0x20'0807'2af9},  // A x 2^32 x 32 needs more than 64 bits
      {1, 3, 31, 20000, 0x10'aeee'eeef},
      {2, 0, 31, 20000, 0x42'aaaa'aaab},
      {0, 0, 0, 20000, 0},
      {9, 0, 0, 20000, 0},
      {15, 0, 0, 20000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " n " << c.n << " d " << c.d);
    EXPECT_EQ(mpegFrameDuration(c.code, c.n, c.d, c.vblankUs), c.expected);
  }
}

// A sequence header of `width` x `height` with `code`, optionally followed by
// a sequence extension carrying frame_rate_extension_n and _d.
Bytes sequenceHeader(unsigned width, unsigned height, unsigned code, int extN = -1, int extD = 0) {
  const uint8_t header[12] = {0, 0, 1, 0xB3, static_cast<uint8_t>(width >> 4),
                              static_cast<uint8_t>(((width & 15) << 4) | (height >> 8)), static_cast<uint8_t>(height),
                              static_cast<uint8_t>(0x10 | code), 0xFF, 0xFF, 0xE0, 0x18};
  const uint8_t extension[12] = {0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00,
                                 static_cast<uint8_t>((extN << 5) | extD), 0x00, 0x00};
  Bytes out(extN >= 0 ? 24 : 12);
  std::copy(header, header + 12, out.begin());
  if (extN >= 0) std::copy(extension, extension + 12, out.begin() + 12);
  return out;
}

TEST(MpegFrameDuration, TakesTheLastSequenceHeaderAndItsExtension) {
  struct Case {
    const char* name;
    Bytes window;
    int64_t expected;
  };
  Bytes twoHeaders = sequenceHeader(720, 480, 3);
  const Bytes second = sequenceHeader(720, 480, 5, 0, 1);
  twoHeaders.insert(twoHeaders.end(), second.begin(), second.end());
  const Case cases[] = {
      {"25 fps", sequenceHeader(720, 576, 3), 2 * kMpegOneVblank},
      {"25 fps doubled by the extension", sequenceHeader(720, 576, 3, 1, 0), kMpegOneVblank},
      {"last header wins, its d halves the rate", twoHeaders, mpegFrameDuration(5, 0, 1, 20000)},
      {"no usable header", sequenceHeader(720, 576, 0), 0},
      {"too short", {0, 0, 1, 0xB3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mpegScanFrameDuration(c.window, 20000), c.expected);
  }
  EXPECT_EQ(mpegFindUsableSequenceHeader(twoHeaders.data(), twoHeaders.size()), 0);
  const Bytes zeroWidth = sequenceHeader(0, 480, 3);
  EXPECT_EQ(mpegFindUsableSequenceHeader(zeroWidth.data(), zeroWidth.size()), -1);
}

#if defined(VEXRA_TEST_MOVIE) && defined(VEXRA_TEST_MOVIE_RGBA)
Bytes readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

constexpr int kWidth = 64, kHeight = 48, kFrames = 4;

// Feeds `movie` to a handle in pieces of `piece` bytes, each carrying a PTS,
// then ends the stream.
MpegHandleState decode(const Bytes& movie, size_t piece) {
  MpegHandleState state(7);
  const MpegVideoClock clock{7, 20000};
  for (size_t at = 0; at < movie.size(); at += piece) {
    const size_t count = std::min(piece, movie.size() - at);
    mpegSubmitVideo(state, movie.data() + at, static_cast<uint32_t>(count), at == 0 ? 900 : -1, -1, clock);
  }
  state.pss.ended = true;
  if (state.decoder) mpegFlushDecoder(*state.decoder, state.pictures);
  return state;
}

void expectPicturesMatchReference(const MpegPictureQueue& pictures, const Bytes& reference) {
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
  const size_t frameBytes = kWidth * kHeight * 4;
  ASSERT_EQ(reference.size(), frameBytes * kFrames);
  for (int f = 0; f < kFrames; ++f) {
    const MpegPicture& picture = pictures[static_cast<size_t>(f)];
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    ASSERT_EQ(picture.pixels.size(), frameBytes);
    int worst = 0;
    for (size_t i = 0; i < frameBytes; ++i) {
      worst = std::max(worst, std::abs(int{picture.pixels[i]} - int{reference[frameBytes * static_cast<size_t>(f) + i]}));
    }
    EXPECT_LE(worst, 2) << "frame " << f;
  }
}

TEST(MpegDecoding, PicturesEqualTheFfmpegCommandsDecode) {
  const Bytes movie = readFile(VEXRA_TEST_MOVIE);
  const Bytes reference = readFile(VEXRA_TEST_MOVIE_RGBA);
  ASSERT_FALSE(movie.empty());
  for (size_t piece : {movie.size(), size_t{2048}, size_t{7}}) {
    SCOPED_TRACE(piece);
    const MpegHandleState state = decode(movie, piece);
    EXPECT_FALSE(state.waitingForSequenceHeader);
    EXPECT_EQ(state.frameDuration, 2 * kMpegOneVblank);  // a 25 fps movie on PAL
    expectPicturesMatchReference(state.pictures, reference);
    // The first payload's timestamp reaches the picture that starts in it (a
    // 7-byte first piece is held for the sequence header and has none).
    if (piece >= 2048) {
      EXPECT_EQ(state.pictures.front().pts, 900);
    }
  }
}

TEST(MpegDecoding, VideoBeforeTheFirstSequenceHeaderIsHeldThenDropped) {
  const Bytes movie = readFile(VEXRA_TEST_MOVIE);
  ASSERT_GT(movie.size(), 64u);
  // The stream's second half starts inside its GOP: no sequence header.
  const Bytes middle(movie.begin() + static_cast<std::ptrdiff_t>(movie.size() / 2), movie.end());
  ASSERT_EQ(mpegFindUsableSequenceHeader(middle.data(), middle.size()), -1);
  MpegHandleState state(1);
  const MpegVideoClock clock{1, 20000};
  mpegSubmitVideo(state, middle.data(), static_cast<uint32_t>(middle.size()), -1, -1, clock);
  EXPECT_TRUE(state.waitingForSequenceHeader);
  EXPECT_TRUE(state.hasData);
  EXPECT_EQ(state.decoder, nullptr);
  EXPECT_EQ(state.sequenceHeaderBuffer.size(), middle.size());

  mpegSubmitVideo(state, movie.data(), static_cast<uint32_t>(movie.size()), -1, -1, clock);
  EXPECT_TRUE(state.sequenceHeaderBuffer.empty());
  state.pss.ended = true;
  mpegFlushDecoder(*state.decoder, state.pictures);
  expectPicturesMatchReference(state.pictures, readFile(VEXRA_TEST_MOVIE_RGBA));
}
#endif

}  // namespace
