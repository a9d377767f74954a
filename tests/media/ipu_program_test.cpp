// A translated kit program decodes an encoded I-frame on the IPU through its
// registers and DMA channels (sceIpuInit, BCLR, IPU_TO, IDEC, IPU_FROM); the
// picture it gets equals the ffmpeg command's decode of the frame within 2
// per channel, and every slice ends with SCD.

#include "e2e_support.h"
#include "ipu_fixture.h"

#include <velkRuntime/media/ipu.h>
#include <velkRuntime/media/video.h>

#include <cstring>

namespace {

using ipu_fixture::Bytes;

struct SliceRecord {
  uint32_t offset, quadwords, command, macroblocks;
};

TEST(IpuProgram, IdecThroughTheDmaChannelsEqualsTheCommandsDecode) {
  const Bytes bytes = ipu_fixture::readFile(VEXRA_TEST_IFRAME);
  const ipu_fixture::IFrame frame = ipu_fixture::parseIFrame(bytes);
  ASSERT_FALSE(frame.slices.empty());
  ASSERT_FALSE(frame.customIntraMatrix) << "the program loads no matrix";
  const int columns = (frame.width + 15) / 16;
  velk::media::installVideoHandlers();
  const auto symbols = readElfSymbols(TRANSLATED_ELF);
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 64, [&](PS2Runtime& runtime) {
    uint8_t* ram = runtime.memory.getRDRAM();
    auto at = [&](const char* name) { return ram + (symbols.at(name).address & 0x1FF'FFFF); };
    std::vector<SliceRecord> records;
    uint32_t offset = 0;
    for (const ipu_fixture::Slice& slice : frame.slices) {
      const uint32_t quadwords = static_cast<uint32_t>((slice.bytes.size() + 15) / 16);
      std::memcpy(at("stream") + offset, slice.bytes.data(), slice.bytes.size());
      std::memset(at("stream") + offset + slice.bytes.size(), 0, quadwords * 16 - slice.bytes.size());
      records.push_back({offset, quadwords,
                         0x1000'0000u | (slice.quantiserScaleCode << 16) | (frame.carriesDctType ? 1u << 24 : 0u) |
                             slice.skipBits,
                         static_cast<uint32_t>(columns)});
      offset += quadwords * 16;
    }
    const uint32_t count = static_cast<uint32_t>(records.size());
    std::memcpy(at("ctrl"), &frame.ctrl, 4);
    std::memcpy(at("slice_count"), &count, 4);
    std::memcpy(at("slices"), records.data(), records.size() * sizeof(SliceRecord));
  });
  const auto& r = run.results;
  EXPECT_EQ(r[0], 0) << "sceIpuInit";
  EXPECT_EQ(r[1], 0) << "IPU_CTRL after the reset";
  EXPECT_EQ(r[2], static_cast<int>(frame.slices.size()) * columns * 1024);
  for (size_t i = 0; i < frame.slices.size(); ++i) {
    EXPECT_EQ(static_cast<uint32_t>(r[8 + i]) & (velk::media::kIpuCtrlEcd | velk::media::kIpuCtrlScd),
              velk::media::kIpuCtrlScd)
        << "slice " << i;
    EXPECT_EQ(r[24 + i], 0) << "the IPU_FROM channel took every macroblock";
  }
  const Bytes expected = ipu_fixture::ipuColours(ipu_fixture::readFile(VEXRA_TEST_IFRAME_YUV), frame.width, frame.height);
  const uint8_t* out = run.runtime->memory.getRDRAM() + (symbols.at("output").address & 0x1FF'FFFF);
  int worst = 0;
  for (size_t s = 0; s < frame.slices.size(); ++s) {
    for (int mb = 0; mb < columns; ++mb) {
      for (int v = 0; v < 16; ++v) {
        for (int u = 0; u < 16; ++u) {
          const int x = mb * 16 + u, y = static_cast<int>(frame.slices[s].row) * 16 + v;
          if (x >= frame.width || y >= frame.height) continue;
          const uint8_t* got = out + ((s * columns + mb) * 256 + v * 16 + u) * 4;
          const uint8_t* want = &expected[(static_cast<size_t>(y) * frame.width + x) * 4];
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
          EXPECT_EQ(got[3], 0x80);
        }
      }
    }
  }
  EXPECT_LE(worst, 2);
}

}  // namespace
