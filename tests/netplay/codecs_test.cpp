// The stream codecs through FFmpeg: PCM bit for bit, Opus by the tone that
// comes back, Motion JPEG and libx264 pictures by their PSNR against the
// source, the size rule of the encoded picture, the refusals with their
// texts, VAAPI's fall-through on a machine without a usable GPU, and the
// colour conversion into the encoders' layouts against the BT.601 formula.

#include "netplay/codecs.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"
#include "test_bytes.h"

namespace velk::netplay {
namespace {

using test::psnr;

// Interleaved stereo at 48 kHz, the right channel at half the left's amplitude so that swapped or
// mixed channels show up in the RMS. `offset` counts frames already produced: block 3 of 480
// frames passes 1440 and its sine starts at 0.03 s. The amplitude must stay within int16_t, since
// nothing clips it.
std::vector<int16_t> tone(size_t frames, double hz, double amplitude, size_t offset = 0) {
  std::vector<int16_t> samples(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i + offset) / 48000.0;
    samples[2 * i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * t)));
    samples[2 * i + 1] = int16_t(std::lround(amplitude * 0.5 * std::sin(2 * M_PI * hz * t)));
  }
  return samples;
}

// Frequency from the rising zero crossings of one channel, and its RMS.
void measureTone(const std::vector<int16_t>& samples, size_t channel, double& hz, double& rms) {
  size_t crossings = 0, first = 0, last = 0;
  double energy = 0;
  const size_t frames = samples.size() / 2;
  for (size_t i = 1; i < frames; ++i) {
    const int a = samples[2 * (i - 1) + channel], b = samples[2 * i + channel];
    energy += double(b) * b;
    // A sample of exactly zero ends a rising crossing and cannot begin the next one, so a run such
    // as -5, 0, 5 counts once.
    if (a < 0 && b >= 0) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  }
  // n crossings enclose n - 1 periods. With crossings at frames 48, 96 and 144 the result is 2 *
  // 48000 / 96 = 1000 Hz. Fewer than two crossings span no period, so the answer is 0 instead of a
  // division by zero.
  hz = crossings > 1 ? double(crossings - 1) * 48000.0 / double(last - first) : 0;
  rms = std::sqrt(energy / double(frames));
}

TEST(NetplaySoundCoding, CandidatesAndOpenRules) {
  EXPECT_EQ(soundCodecCandidates("auto"), (std::vector<std::string>{"opus", "pcm"}));
  EXPECT_EQ(soundCodecCandidates("pcm"), (std::vector<std::string>{"pcm"}));
  // Codec names are matched with their case, and an unknown name yields an empty list, not a
  // default.
  EXPECT_TRUE(soundCodecCandidates("Opus").empty());
  SoundEncoder encoder;
  std::string error;
  EXPECT_FALSE(encoder.open("pcm", 128, 500, error));
  EXPECT_EQ(error, "tamano de trama de sonido no valido: 500");
  EXPECT_FALSE(encoder.open("vorbis", 128, 480, error));
  EXPECT_EQ(error, "codificador de sonido desconocido: vorbis");
  ASSERT_TRUE(encoder.open("pcm", 64, 480, error));
  // PCM ignores the 64 asked for, as its rate follows from the format: 48000 frames * 2 channels *
  // 16 bits = 1536 kbit/s.
  EXPECT_EQ(encoder.kbps(), 1536u);
  EXPECT_EQ(encoder.codec(), kAudioPcm);
  struct {
    uint32_t asked, announced;
  } const rates[] = {{8, 16}, {128, 128}, {600, 510}};
  // The same encoder is reopened without a close() in between, so open() has to replace the
  // previous state. Requests outside Opus's range are clamped, not refused: 8 becomes 16 and 600
  // becomes 510, and kbps() reports the clamped value.
  for (const auto& rate : rates) {
    ASSERT_TRUE(encoder.open("opus", rate.asked, 480, error)) << error;
    EXPECT_EQ(encoder.kbps(), rate.announced);
    EXPECT_EQ(encoder.name(), "libopus");
  }
  // Encoding after close() must be refused with a text; the last successful open() must not leave
  // a usable codec behind.
  encoder.close();
  std::vector<std::vector<uint8_t>> packets;
  EXPECT_FALSE(encoder.encode(tone(480, 1000, 1000).data(), packets, error));
  EXPECT_EQ(error, "codificador de sonido cerrado");
}

TEST(NetplaySoundCoding, PcmTravelsBitForBit) {
  SoundEncoder encoder;
  SoundDecoder decoder;
  std::string error;
  ASSERT_TRUE(encoder.open("pcm", 0, 480, error));
  ASSERT_TRUE(decoder.open({kAudioPcm, 2, 480, 48000, 1536, 1}, error)) << error;
  const std::vector<int16_t> input = tone(480, 1000, 30000);
  std::vector<std::vector<uint8_t>> packets;
  ASSERT_TRUE(encoder.encode(input.data(), packets, error));
  ASSERT_EQ(packets.size(), 1u);
  // 480 frames * 2 channels * 2 bytes, with no header around the samples.
  ASSERT_EQ(packets[0].size(), 1920u);
  EXPECT_EQ(packets[0][2], uint8_t(uint16_t(input[1])));  // little-endian, left then right
  std::vector<int16_t> output;
  ASSERT_TRUE(decoder.decode(packets[0].data(), packets[0].size(), output, error));
  EXPECT_EQ(output, input);
  // One byte less and one byte more than the 1920 of a block: PCM accepts the exact length only,
  // so a cut packet cannot shift the channels.
  for (size_t length : {size_t(1919), size_t(1921)}) {
    EXPECT_FALSE(decoder.decode(packets[0].data(), length, output, error));
    EXPECT_EQ(error, "paquete PCM de longitud no valida: " + std::to_string(length));
  }
  // 3841 bytes meet the general packet limit before the exact PCM length is compared, hence a
  // different text from the one above.
  std::vector<uint8_t> big(3841);
  EXPECT_FALSE(decoder.decode(big.data(), big.size(), output, error));
  EXPECT_EQ(error, "paquete de sonido de tamano no valido");
  // The announced PCM rate has a single valid value for this format, so 1535 in place of 1536 is
  // refused when opening, before a packet arrives.
  EXPECT_FALSE(decoder.open({kAudioPcm, 2, 480, 48000, 1535, 1}, error));
  EXPECT_EQ(error, "tasa de bits de PCM no valida: 1535");
}

TEST(NetplaySoundCoding, OpusCarriesAToneInTenMillisecondPackets) {
  SoundEncoder encoder;
  SoundDecoder decoder;
  std::string error;
  ASSERT_TRUE(encoder.open("opus", 128, 480, error)) << error;
  ASSERT_TRUE(decoder.open({kAudioOpus, 2, 480, 48000, 128, 1}, error)) << error;
  std::vector<int16_t> output;
  size_t packetsSeen = 0;
  for (int block = 0; block < 50; ++block) {  // half a second
    // The offset carries the sine on from the previous block. At 1000 Hz a block holds exactly ten
    // periods, but another frequency would jump in phase at each boundary without it and blur the
    // measurement.
    const std::vector<int16_t> input = tone(480, 1000, 12000, size_t(block) * 480);
    std::vector<std::vector<uint8_t>> packets;
    ASSERT_TRUE(encoder.encode(input.data(), packets, error)) << error;
    // The encoder may hold input back, so a block can yield no packet; the loop takes whatever
    // came out and checks each packet by itself.
    for (const auto& packet : packets) {
      ASSERT_LE(packet.size(), kMaxOpusPacketBytes);
      ++packetsSeen;
      std::vector<int16_t> samples;
      ASSERT_TRUE(decoder.decode(packet.data(), packet.size(), samples, error)) << error;
      EXPECT_EQ(samples.size(), 960u);  // 480 stereo frames per packet
      output.insert(output.end(), samples.begin(), samples.end());
    }
  }
  // 50 blocks go in and nothing flushes the encoder at the end, so up to two packets may still be
  // inside it.
  EXPECT_GE(packetsSeen, 48u);
  // 4800 frames are 100 ms, doubled because the vector counts samples of both channels. With 48
  // packets, 18240 frames remain, or 380 periods of the tone.
  output.erase(output.begin(), output.begin() + 2 * 4800);  // the codec's start-up
  double hz, rms;
  measureTone(output, 0, hz, rms);
  EXPECT_NEAR(hz, 1000.0, 5.0);
  // A sine's RMS is its amplitude over the square root of two: about 8485 here, with 1200 allowed
  // either way.
  EXPECT_NEAR(rms, 12000 / std::sqrt(2.0), 12000 * 0.1);
  // The right channel went in at half the amplitude, so about 4243 is expected; a mono mix or a
  // channel swap would fall outside the margin.
  measureTone(output, 1, hz, rms);
  EXPECT_NEAR(rms, 6000 / std::sqrt(2.0), 6000 * 0.1);
}

TEST(NetplayPictureCoding, OutputSizeRule) {
  // `source` is the picture's own height, with 0 leaving the configured one in charge. A smaller
  // source lowers the height: 100 at 4:3 gives 133.3, which becomes the even width 134. Aspect 4
  // at 1080 would need 4320 columns, so the width stops at 1920 and the height follows to 480. Odd
  // heights drop by one, a height of 30 rises to 64, and aspect 0.25 gives the same size as 4:3.
  struct Case {
    uint32_t source;
    float aspect;
    uint32_t configured;
    uint16_t width, height;
  } const cases[] = {
      {0, 4.0f / 3.0f, 540, 720, 540}, {0, 16.0f / 9.0f, 1080, 1920, 1080}, {0, 4.0f, 1080, 1920, 480},
      {0, 0.25f, 540, 720, 540},       {100, 4.0f / 3.0f, 540, 134, 100},   {0, 4.0f / 3.0f, 1081, 1440, 1080},
      {0, 4.0f / 3.0f, 541, 720, 540}, {448, 4.0f / 3.0f, 540, 598, 448},   {30, 4.0f / 3.0f, 540, 86, 64},
  };
  for (const Case& c : cases) {
    const ImageSize size = imageOutputSize(c.source, c.aspect, c.configured);
    EXPECT_EQ(size.width, c.width) << c.source << " " << c.aspect << " " << c.configured;
    EXPECT_EQ(size.height, c.height) << c.source << " " << c.aspect << " " << c.configured;
  }
}

TEST(NetplayPictureCoding, CandidatesAndRefusals) {
  // The order is the order of trying: hardware encoders, then libx264, then Motion JPEG. The VAAPI
  // test below relies on libx264 coming straight after h264_vaapi.
  EXPECT_EQ(imageEncoderCandidates("auto"), (std::vector<std::string>{"h264_nvenc", "h264_amf", "h264_qsv", "h264_mf",
                                                                      "h264_vaapi", "libx264", "mjpeg"}));
  EXPECT_EQ(imageEncoderCandidates("mjpeg"), (std::vector<std::string>{"mjpeg"}));
  EXPECT_TRUE(imageEncoderCandidates("MJPEG").empty());
  ImageEncoder encoder;
  std::string error;
  ImageEncoderSettings settings;
  // Only the width is set; the 540 in the expected text is the default height of the settings. The
  // width is put back to 720 before the next step so that the codec name is the sole reason for
  // refusal.
  settings.width = 721;
  EXPECT_FALSE(encoder.open(settings, error));
  EXPECT_EQ(error, "tamano de imagen no valido: 721x540");
  settings.width = 720;
  settings.codec = "vp9";
  EXPECT_FALSE(encoder.open(settings, error));
  EXPECT_EQ(error, "codificador desconocido: vp9");
  settings.codec = "h264_amf";  // a Windows encoder: not in this FFmpeg
  std::vector<std::string> failures;
  // The optional list receives one entry per candidate that failed, in the same words that the
  // error puts in parentheses.
  EXPECT_FALSE(encoder.open(settings, error, &failures));
  EXPECT_EQ(error, "ningun codificador abre (h264_amf: no esta en esta version de FFmpeg)");
  EXPECT_EQ(failures, (std::vector<std::string>{"h264_amf: no esta en esta version de FFmpeg"}));
  settings.codec = "mjpeg";
  ASSERT_TRUE(encoder.open(settings, error)) << error;
  std::vector<uint8_t> pixels(4097 * 4 * 2);
  std::vector<EncodedPicture> out;
  // Stride and buffer agree with 4097x2, so the refusal comes from the dimensions and not from a
  // short buffer.
  EXPECT_FALSE(encoder.encode(pixels.data(), 4097, 2, 4097 * 4, true, out, error));
  EXPECT_EQ(error, "imagen de origen no valida");
  // 100 pixels of 4 bytes need a stride of at least 400; 399 would make rows overlap.
  EXPECT_FALSE(encoder.encode(pixels.data(), 100, 2, 399, true, out, error));
  EXPECT_EQ(error, "imagen de origen no valida");

  // The low five bits of the byte after the start code give the NAL unit type: 0x67 is type 7, a
  // sequence parameter set, and 0x65 is type 5, an IDR slice. A length of 3 ends inside the start
  // code, so nothing may be found.
  const uint8_t sps[] = {0, 0, 0, 1, 0x67, 0x42};
  const uint8_t idr[] = {0, 0, 0, 1, 0x65, 0x88};
  EXPECT_TRUE(findH264ParameterSet(sps, sizeof sps));
  EXPECT_FALSE(findH264ParameterSet(idr, sizeof idr));
  EXPECT_FALSE(findH264ParameterSet(sps, 3));
}

// A folder standing for /dev/dri, removed also when the test fails.
struct NodeFolder {
  test_support::TempFolder folder{"vexra-dri-"};
  // Must stay declared after `folder`: members are initialised in declaration order, and this
  // reference points into that member.
  const std::filesystem::path& path = folder.path();
  explicit NodeFolder(std::initializer_list<const char*> files) {
    // The temporary stream creates, fills and closes the file within the statement, so the files
    // are complete before an encoder looks at them.
    for (const char* file : files) std::ofstream(path / file) << "not a GPU";
  }
};

TEST(NetplayPictureCoding, VaapiWithoutAGpuFallsThroughToTheNextEncoder) {
  ImageEncoder encoder;
  std::string error;
  std::vector<std::string> failures;
  ImageEncoderSettings settings;
  settings.width = 320;
  settings.height = 240;

  // Asked for by name: a clear reason, whatever is missing.
  settings.codec = "h264_vaapi";
  const NodeFolder empty({"card0"});  // a display node alone does not encode
  ASSERT_FALSE(empty.path.empty());
  settings.vaapiNodes = empty.path.string();
  EXPECT_FALSE(encoder.open(settings, error));
  EXPECT_EQ(error, "ningun codificador abre (h264_vaapi: sin dispositivo VAAPI (ningun nodo de render en " +
                       empty.path.string() + "))");
  const NodeFolder fake({"renderD129", "renderD128"});  // files, not GPUs: every open fails, in name order
  settings.vaapiNodes = fake.path.string();
  EXPECT_FALSE(encoder.open(settings, error));
  // What follows the node's path comes from the failed open and can differ between machines, so
  // only the beginning is fixed. The files were created in reverse order, which makes the test
  // notice a listing that is not sorted.
  const std::string first = "(h264_vaapi: ningun dispositivo VAAPI abre (" + (fake.path / "renderD128").string() + ": ";
  // rfind with position 0 is a "starts with" test: it can match at the beginning or not at all.
  EXPECT_EQ(error.rfind("ningun codificador abre " + first, 0), 0u) << error;
  EXPECT_NE(error.find("; " + (fake.path / "renderD129").string() + ": "), std::string::npos) << error;
  EXPECT_FALSE(encoder.isOpen());
  EXPECT_TRUE(encoder.device().empty());
  settings.codec = "h264_vaapi ";
  EXPECT_FALSE(encoder.open(settings, error));
  EXPECT_EQ(error, "codificador desconocido: h264_vaapi ");

  // "auto": VAAPI's failure is listed and the next candidate, libx264, opens.
  settings.codec = "auto";
  // `vaapiNodes` still points at the fake files, so a real render node cannot make VAAPI succeed.
  // The expected name needs the four candidates ahead of it to fail on this machine too.
  ASSERT_TRUE(encoder.open(settings, error, &failures)) << error;
  EXPECT_EQ(encoder.name(), "libx264");
  EXPECT_TRUE(encoder.device().empty());
  ASSERT_FALSE(failures.empty());
  // libx264 opens and ends the search, so the last failure recorded is the one of the candidate
  // just before it.
  EXPECT_EQ(failures.back().rfind("h264_vaapi: ningun dispositivo VAAPI abre (", 0), 0u) << failures.back();
  std::vector<uint8_t> pixels(320 * 240 * 4, 128);
  std::vector<EncodedPicture> out;
  EXPECT_TRUE(encoder.encode(pixels.data(), 320, 240, 320 * 4, true, out, error)) << error;
}

TEST(NetplayPictureCoding, ThisMachinesOwnRenderNodesAreTriedByDefault) {
  // The expected text names /dev/dri as having no render node, which a machine with that folder
  // might contradict. A missing folder reads the same as one without render nodes.
  if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "this machine has a GPU folder";
  ImageEncoder encoder;
  std::string error;
  ImageEncoderSettings settings;
  settings.codec = "h264_vaapi";
  EXPECT_FALSE(encoder.open(settings, error));
  EXPECT_EQ(error, "ningun codificador abre (h264_vaapi: sin dispositivo VAAPI (ningun nodo de render en /dev/dri))");
}

// BT.601 from full-range RGB, the textbook formula: limited range puts luma
// in 16..235 and chroma in 16..240, full range uses 0..255 for both.
struct Yuv {
  double y, u, v;
};
// For pure red the luma is 76.2. Limited range turns that into y = 81.5, u = 90.2 and v = 240. The
// values stay unrounded, so the tolerance of 1.0 only has to absorb the converter's own rounding.
Yuv bt601(int r, int g, int b, bool full) {
  const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
  const double u = (b - luma) / 1.772, v = (r - luma) / 1.402;
  if (full) return {luma, 128 + u, 128 + v};
  return {16 + luma * 219 / 255, 128 + u * 224 / 255, 128 + v * 224 / 255};
}

TEST(NetplayPictureCoding, Nv12AndPlanarPicturesFollowBt601) {
  // Eight flat 8x8 boxes; chroma is checked inside each box, where the 2x2
  // sub-sampling and the chroma filter see one colour only.
  const int colours[8][3] = {{255, 0, 0}, {0, 255, 0},     {0, 0, 255},   {255, 255, 255},
                             {0, 0, 0},   {128, 128, 128}, {255, 255, 0}, {30, 200, 220}};
  constexpr int kWidth = 32, kHeight = 16;
  std::vector<uint8_t> rgba(kWidth * kHeight * 4);
  // Four boxes per row, two rows: pixel (20, 9) lies in box 1 * 4 + 2 = 6, yellow.
  const auto box = [](int x, int y) { return (y / 8) * 4 + x / 8; };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgba[(y * kWidth + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(colours[box(x, y)][c]);
      p[3] = 255;
    }
  struct Case {
    int format;
    bool full;
    const char* what;
  };
  for (const Case c : {Case{AV_PIX_FMT_NV12, false, "NV12 (VAAPI's surfaces), limited"},
                       Case{AV_PIX_FMT_YUV420P, false, "4:2:0 planar, limited"},
                       Case{AV_PIX_FMT_YUVJ420P, true, "4:2:0 planar, full (Motion JPEG)"}}) {
    // NV12 keeps both chroma components interleaved in `first`, hence half the luma size. The
    // planar layouts put U in `first`, using half of it, and V in `second`.
    std::vector<uint8_t> luma(kWidth * kHeight), first(kWidth * kHeight / 2), second(kWidth * kHeight / 4);
    const bool nv12 = c.format == AV_PIX_FMT_NV12;
    uint8_t* planes[4] = {luma.data(), first.data(), nv12 ? nullptr : second.data(), nullptr};
    const int strides[4] = {kWidth, nv12 ? kWidth : kWidth / 2, nv12 ? 0 : kWidth / 2, 0};
    PictureScaler scaler;
    // Source and target have the same size, so no resizing blends the boxes and only the colour
    // conversion is measured.
    ASSERT_TRUE(
        scaler.scale(rgba.data(), kWidth, kHeight, kWidth * 4, kWidth, kHeight, c.format, c.full, planes, strides));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int* rgb = colours[box(x, y)];
        EXPECT_NEAR(luma[y * kWidth + x], bt601(rgb[0], rgb[1], rgb[2], c.full).y, 1.0)
            << c.what << " " << x << "," << y;
      }
    for (int y = 0; y < kHeight / 2; ++y)
      for (int x = 0; x < kWidth / 2; ++x) {
        // A box covers 4x4 chroma samples; only columns and rows 1 and 2 of each are compared.
        if (x % 4 == 0 || x % 4 == 3 || y % 4 == 0 || y % 4 == 3) continue;  // a box's edge
        const int* rgb = colours[box(2 * x, 2 * y)];
        const Yuv expected = bt601(rgb[0], rgb[1], rgb[2], c.full);
        // For x = 5, y = 1, NV12 has U at 32 + 10 = 42 and V at 43, while the planar formats have
        // both at 16 + 5 = 21 of their own plane.
        const int u = nv12 ? first[y * kWidth + 2 * x] : first[y * kWidth / 2 + x];
        const int v = nv12 ? first[y * kWidth + 2 * x + 1] : second[y * kWidth / 2 + x];
        EXPECT_NEAR(u, expected.u, 1.0) << c.what << " " << x << "," << y;
        EXPECT_NEAR(v, expected.v, 1.0) << c.what << " " << x << "," << y;
      }
  }
}

// A test card: colour ramps, a few flat boxes and a sharp edge.
std::vector<uint8_t> testCard(uint32_t width, uint32_t height, int frame) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      p[0] = uint8_t((x * 255) / width);
      p[1] = uint8_t((y * 255) / height);
      // Each frame raises blue by one step, so successive pictures differ. The wrap from 255 to 0,
      // where x + y + 4 * frame reaches 1024, draws a sharp diagonal.
      p[2] = uint8_t(((x + y + uint32_t(frame) * 4) / 4) % 256);
      p[3] = 255;
      // 90-pixel boxes on the diagonals where column plus row is a multiple of 5 overwrite the
      // ramps and stay still between frames.
      if ((x / 90 + y / 90) % 5 == 0) p[0] = p[1] = p[2] = 230;
    }
  }
  return pixels;
}

struct PictureCodecCase {
  const char* encoder;
  uint8_t codec;
  double minimumPsnr;
};

class NetplayPictureRoundTrip : public ::testing::TestWithParam<PictureCodecCase> {};

TEST_P(NetplayPictureRoundTrip, DecodedPicturesStayCloseToTheSource) {
  const PictureCodecCase& c = GetParam();
  ImageEncoder encoder;
  ImageDecoder decoder;
  std::string error;
  ImageEncoderSettings settings;
  settings.width = 720;
  settings.height = 540;
  settings.codec = c.encoder;
  ASSERT_TRUE(encoder.open(settings, error)) << error;
  EXPECT_EQ(encoder.name(), c.encoder);
  EXPECT_EQ(encoder.codecKind(), c.codec);
  ASSERT_TRUE(decoder.open({c.codec, 0, 720, 540, 50, 8000, 1}, error)) << error;
  int decoded = 0;
  for (int frame = 0; frame < 10; ++frame) {
    const std::vector<uint8_t> source = testCard(720, 540, frame);
    std::vector<EncodedPicture> pictures;
    // Only the first picture is forced to be a key frame; for H.264 it must also carry the
    // parameter set, without which a decoder cannot start.
    ASSERT_TRUE(encoder.encode(source.data(), 720, 540, 720 * 4, frame == 0, pictures, error)) << error;
    ASSERT_EQ(pictures.size(), 1u);  // no delay: one picture in, one out
    if (frame == 0) {
      EXPECT_TRUE(pictures[0].keyFrame);
      if (c.codec == kVideoH264) {
        EXPECT_TRUE(findH264ParameterSet(pictures[0].bytes.data(), pictures[0].bytes.size()));
      }
    }
    std::vector<uint8_t> pixels;
    bool got = false;
    ASSERT_TRUE(decoder.decode(pictures[0].bytes.data(), pictures[0].bytes.size(), pixels, got, error)) << error;
    // A successful return does not by itself mean that a picture came out, so `got` is checked
    // separately.
    ASSERT_TRUE(got);
    ++decoded;
    // The bound covers the whole path: conversion to the encoder's layout, compression, and
    // conversion back.
    EXPECT_GT(psnr(source, pixels), c.minimumPsnr) << "picture " << frame;
  }
  EXPECT_EQ(decoded, 10);
  // A forced key frame in the middle of the stream.
  const std::vector<uint8_t> source = testCard(720, 540, 11);
  std::vector<EncodedPicture> pictures;
  ASSERT_TRUE(encoder.encode(source.data(), 720, 540, 720 * 4, true, pictures, error));
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_TRUE(pictures[0].keyFrame);

  // A decoder set up for another size refuses the picture and keeps its
  // pixels.
  ImageDecoder other;
  ASSERT_TRUE(other.open({c.codec, 0, 640, 480, 50, 8000, 1}, error));
  // Both outputs start with values that a refusal must treat differently: `got` has to turn false,
  // and the sixteen sevens have to survive.
  std::vector<uint8_t> kept(16, 7);
  bool got = true;
  EXPECT_FALSE(other.decode(pictures[0].bytes.data(), pictures[0].bytes.size(), kept, got, error));
  EXPECT_EQ(error, "imagen de 720x540 en una secuencia de 640x480");
  EXPECT_FALSE(got);
  EXPECT_EQ(kept, std::vector<uint8_t>(16, 7));
}

// Bounds: what these encoders reach on the test card at 8 Mbit/s, with room.
INSTANTIATE_TEST_SUITE_P(Encoders, NetplayPictureRoundTrip,
                         ::testing::Values(PictureCodecCase{"mjpeg", kVideoMjpeg, 30.0},
                                           PictureCodecCase{"libx264", kVideoH264, 30.0}),
                         [](const auto& info) { return std::string(info.param.encoder); });

}  // namespace
}  // namespace velk::netplay
