// VAG decoding, from hand-made frames, and the WAV files: the writer's
// header and sizes, numbered names, and the in-memory images.

#include <velkRuntime/media/media.h>
#include <velkRuntime/media/wav_file.h>

#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace velk::media;

namespace {

// Builds the 48 header bytes with everything zero but the magic, the data size at offset 12 and
// the rate at 16, both big-endian: 22,050 (0x5622) is stored as 00 00 56 22. The magic must have
// at least four characters, since four are copied whatever its length.
std::vector<uint8_t> vagHeader(uint32_t dataSize, uint32_t rate, const char* magic = "VAGp") {
  std::vector<uint8_t> bytes(48, 0);
  std::memcpy(bytes.data(), magic, 4);
  for (int i = 0; i < 4; ++i) {
    bytes[12 + i] = static_cast<uint8_t>(dataSize >> (24 - 8 * i));
    bytes[16 + i] = static_cast<uint8_t>(rate >> (24 - 8 * i));
  }
  return bytes;
}

// Appends one 16-byte frame: the header byte (filter in the high nibble, shift in the low), a zero
// flag byte, then 14 data bytes of two nibbles each, hence 28 samples. The low nibble is decoded
// first, so 0x0F gives -1 and then 0.
void addFrame(std::vector<uint8_t>& bytes, uint8_t header, uint8_t nibbleByte) {
  bytes.push_back(header);
  bytes.push_back(0);
  for (int i = 0; i < 14; ++i) bytes.push_back(nibbleByte);
}

// A file that cannot be opened reads as an empty vector, so callers check the size before
// indexing.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The caller must ensure that at + 4 stays within the buffer. The top byte is widened before its
// shift because a value of 0x80 or more, moved up 24 bits, does not fit a signed int.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

}  // namespace

TEST(Vag, RejectsShortOrForeignBuffers) {
  // Both outputs start with values the header does not hold, so a write made before the refusal
  // would show.
  std::vector<int16_t> samples = {5};
  uint32_t rate = 44'100;
  auto bytes = vagHeader(16, 22'050);
  EXPECT_FALSE(decodeVag(bytes.data(), 47, samples, rate));
  EXPECT_FALSE(decodeVag(nullptr, 48, samples, rate));
  auto wrong = vagHeader(16, 22'050, "VAGx");
  EXPECT_FALSE(decodeVag(wrong.data(), wrong.size(), samples, rate));
  EXPECT_EQ(samples, std::vector<int16_t>{5}) << "outputs untouched";
  EXPECT_EQ(rate, 44'100u);
}

TEST(Vag, HeaderRateAndFrameCount) {
  struct Case {
    const char* magic;
    // The frames field counts what is really put in the buffer, apart from the size the header
    // claims; the smaller of the two decides how much is decoded.
    uint32_t dataSize, rate, frames;
    uint32_t expectedRate;
    size_t expectedSamples;
  } cases[] = {
      {"VAGp", 100, 22'050, 7, 22'050, 7 * 28},  // (100 + 15) / 16 = 7 frames
      {"pGAV", 100, 0, 2, 44'100, 2 * 28},       // only two whole frames in the buffer
      {"VAGp", 0, 8'000, 3, 8'000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    auto bytes = vagHeader(c.dataSize, c.rate, c.magic);
    for (uint32_t i = 0; i < c.frames; ++i) addFrame(bytes, 0x00, 0x11);
    bytes.push_back(0);  // a partial frame never decodes
    std::vector<int16_t> samples;
    uint32_t rate = 44'100;
    ASSERT_TRUE(decodeVag(bytes.data(), bytes.size(), samples, rate));
    EXPECT_EQ(rate, c.expectedRate);
    EXPECT_EQ(samples.size(), c.expectedSamples);
  }
}

// The first sample is the signed nibble << 12, shifted right by the header's shift: 7 gives
// 28,672, which is 7 at shift 12 and 56 at shift 9. With filter 1 the second sample would be
// 28,672 + 26,880 = 55,552, so it is clamped to 32,767.
TEST(Vag, NibblesShiftsAndFilters) {
  struct Case {
    const char* what;
    uint8_t header, nibbles;
    int16_t first, second;
  } cases[] = {
      {"filter field 5 decodes as filter 0", 0x5C, 0x77, 7, 7},
      {"shift 15 is shift 9", 0x0F, 0x77, 56, 56},
      {"nibble 8 at shift 0", 0x00, 0x88, -32'768, -32'768},
      // Filter 1: x + (60 s1 + 32) / 64; s1 = 7 << 12 = 28,672 after the first.
      {"filter 1 predicts from the last sample", 0x10, 0x77, 28'672, 32'767},
      // (60 x -4,096 + 32) / 64 = -3,839.5: truncated toward zero, not floored.
      {"filter 1 truncates toward zero", 0x10, 0x0F, -4'096, -3'839},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = vagHeader(16, 44'100);
    addFrame(bytes, c.header, c.nibbles);
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    ASSERT_TRUE(decodeVag(bytes.data(), bytes.size(), samples, rate));
    ASSERT_EQ(samples.size(), 28u);
    EXPECT_EQ(samples[0], c.first);
    EXPECT_EQ(samples[1], c.second);
  }
}

TEST(WavWriter, HeaderIsCompleteFromTheStartAndPatchedAtClose) {
  const test_support::TempFolder dir("vexra-media-wav-");
  ASSERT_FALSE(dir.path().empty());
  const auto path = dir.path() / "capture.wav";
  auto writer = WavFileWriter::open(path.string(), 2, 48'000);
  ASSERT_TRUE(writer);
  auto bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(le32(bytes, 4), 36u) << "no frame yet";
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(bytes, 24), 48'000u);
  EXPECT_EQ(le32(bytes, 28), 192'000u);
  EXPECT_EQ(le32(bytes, 40), 0u);

  // 50,000 frames pass the 48,000 of one second in a single append, which makes the sizes current
  // before closing.
  std::vector<int16_t> frames(2 * 50'000);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i);
  writer->append(frames.data(), 50'000);
  // Patched after each second of frames, while still open.
  bytes = readFile(path);
  EXPECT_EQ(le32(bytes, 40), 50'000u * 4);
  // Ten more frames do not complete another second, so their 40 bytes reach the header only
  // through the close.
  writer->append(frames.data(), 10);
  closeAllWavFiles();
  EXPECT_FALSE(writer->isOpen());
  writer->append(frames.data(), 10);  // dropped once closed
  bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 44u + 50'010u * 4);
  EXPECT_EQ(le32(bytes, 4), 36u + 50'010u * 4);
  EXPECT_EQ(le32(bytes, 40), 50'010u * 4);
  WavSound sound;
  ASSERT_TRUE(readWavFile(bytes.data(), bytes.size(), sound));
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.frames(), 50'010u);
  EXPECT_EQ(sound.samples[12'345], 12'345);
}

TEST(WavWriter, UnwritablePathGivesNoWriter) {
  EXPECT_EQ(WavFileWriter::open("/nonexistent-dir/x.wav", 2, 48'000), nullptr);
}

// The number goes before the extension, or at the end without one, and the first file keeps its
// plain name.
TEST(WavWriter, NumberedPaths) {
  EXPECT_EQ(numberedPath("/tmp/dump.wav", 1), "/tmp/dump.wav");
  EXPECT_EQ(numberedPath("/tmp/dump.wav", 2), "/tmp/dump-2.wav");
  EXPECT_EQ(numberedPath("dump", 3), "dump-3");
}

TEST(WavImage, MonoImageReadsBackAndBrokenOnesAreRefused) {
  const int16_t samples[] = {1, -2, 300, -32'768};
  auto image = buildWavFile(samples, 4, 22'050);
  ASSERT_EQ(image.size(), 44u + 8u);
  EXPECT_EQ(le32(image, 28), 44'100u);
  WavSound sound;
  ASSERT_TRUE(readWavFile(image.data(), image.size(), sound));
  EXPECT_EQ(sound.channels, 1);
  EXPECT_EQ(sound.sampleRate, 22'050u);
  EXPECT_EQ(sound.samples, std::vector<int16_t>(std::begin(samples), std::end(samples)));
  // A data chunk before its format, a format chunk longer than the file, 8-bit samples.
  auto noFormat = image;
  // Offset 12 holds the format chunk's id; renamed, it leaves the data chunk with no format before
  // it.
  std::memcpy(noFormat.data() + 12, "junk", 4);
  EXPECT_FALSE(readWavFile(noFormat.data(), noFormat.size(), sound));
  auto longFormat = image;
  // The low byte of the format chunk's length goes from 16 to 255, past the end of the 52-byte
  // image.
  longFormat[16] = 0xFF;
  EXPECT_FALSE(readWavFile(longFormat.data(), longFormat.size(), sound));
  auto eightBit = image;
  eightBit[34] = 8;
  EXPECT_FALSE(readWavFile(eightBit.data(), eightBit.size(), sound));
  EXPECT_FALSE(readWavFile(image.data(), 11, sound));
}
