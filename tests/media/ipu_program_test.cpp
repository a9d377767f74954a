// A translated kit program decodes an encoded I-frame on the IPU through its
// registers and DMA channels (sceIpuInit, BCLR, IPU_TO, IDEC, IPU_FROM); the
// picture it gets equals the ffmpeg command's decode of the frame within 2
// per channel, and every slice ends with SCD. Written before its slice, IDEC
// ends inside its write on the empty FIFO: the program never sees BUSY,
// sceIpuSync returns, and the slice sent afterwards decodes nothing.

#include "e2e_support.h"
#include "ipu_fixture.h"

#include <velkRuntime/media/ipu.h>
#include <velkRuntime/media/video.h>

#include <algorithm>
#include <cstring>

namespace {

using ipu_fixture::Bytes;

struct SliceRecord {
  uint32_t offset, quadwords, command, macroblocks;
};

struct ProgramRun {
  std::vector<int32_t> results;
  Bytes output;
};

// The frame's slices through the program, whole before the command or
// (chain > 0) by chains of two pieces of `chain` quadwords after it.
ProgramRun decodeByProgram(const ipu_fixture::IFrame& frame, uint32_t chain) {
  const int columns = (frame.width + 15) / 16;
  velk::media::installVideoHandlers();
  const auto symbols = readElfSymbols(TRANSLATED_ELF);
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 64, [&](PS2Runtime& runtime) {
    uint8_t* ram = runtime.memory.getRDRAM();
    auto at = [&](const char* name) { return ram + (symbols.at(name).address & 0x1FF'FFFF); };
    const std::vector<ipu_fixture::PlacedSlice> placed = ipu_fixture::placeSlices(at("stream"), frame);
    std::vector<SliceRecord> records;
    for (size_t i = 0; i < placed.size(); ++i) {
      const ipu_fixture::Slice& slice = frame.slices[i];
      records.push_back(
          {placed[i].offset, placed[i].quadwords,
           0x1000'0000u | (slice.quantiserScaleCode << 16) | (frame.carriesDctType ? 1u << 24 : 0u) | slice.skipBits,
           static_cast<uint32_t>(columns)});
    }
    const uint32_t count = static_cast<uint32_t>(records.size());
    std::memcpy(at("ctrl"), &frame.ctrl, 4);
    std::memcpy(at("slice_count"), &count, 4);
    std::memcpy(at("chain_quadwords"), &chain, 4);
    std::memcpy(at("slices"), records.data(), records.size() * sizeof(SliceRecord));
  });
  ProgramRun out;
  out.results = run.results;
  if (run.runtime) {
    const uint8_t* ram = run.runtime->memory.getRDRAM() + (symbols.at("output").address & 0x1FF'FFFF);
    out.output.assign(ram, ram + frame.slices.size() * columns * 1024);
  }
  return out;
}

// The program's picture against the command's decode: the largest
// difference per channel.
int worstAgainstTheCommand(const ipu_fixture::IFrame& frame, const Bytes& out) {
  const int columns = (frame.width + 15) / 16;
  const Bytes expected =
      ipu_fixture::ipuColours(ipu_fixture::readFile(VEXRA_TEST_IFRAME_YUV), frame.width, frame.height);
  int worst = 0;
  for (size_t s = 0; s < frame.slices.size(); ++s) {
    for (int mb = 0; mb < columns; ++mb) {
      for (int v = 0; v < 16; ++v) {
        for (int u = 0; u < 16; ++u) {
          const int x = mb * 16 + u, y = static_cast<int>(frame.slices[s].row) * 16 + v;
          if (x >= frame.width || y >= frame.height) continue;
          const uint8_t* got = &out[((s * columns + mb) * 256 + v * 16 + u) * 4];
          const uint8_t* want = &expected[(static_cast<size_t>(y) * frame.width + x) * 4];
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
          EXPECT_EQ(got[3], 0x80);
        }
      }
    }
  }
  return worst;
}

class IpuProgram : public testing::Test {
 protected:
  void SetUp() override {
    frame = ipu_fixture::parseIFrame(ipu_fixture::readFile(VEXRA_TEST_IFRAME));
    ASSERT_FALSE(frame.slices.empty());
    ASSERT_FALSE(frame.customIntraMatrix) << "the program loads no matrix";
  }
  void expectSlicesEnded(const std::vector<int32_t>& r) {
    const int columns = (frame.width + 15) / 16;
    EXPECT_EQ(r[0], 0) << "sceIpuInit";
    EXPECT_EQ(r[1], 0) << "IPU_CTRL after the reset";
    EXPECT_EQ(r[2], static_cast<int>(frame.slices.size()) * columns * 1024);
    for (size_t i = 0; i < frame.slices.size(); ++i) {
      const uint32_t bits = velk::media::kIpuCtrlEcd | velk::media::kIpuCtrlScd | velk::media::kIpuBusy;
      EXPECT_EQ(static_cast<uint32_t>(r[8 + i]) & bits, velk::media::kIpuCtrlScd) << "slice " << i;
      EXPECT_EQ(r[24 + i], 0) << "the IPU_FROM channel took every macroblock";
    }
  }
  ipu_fixture::IFrame frame;
};

TEST_F(IpuProgram, IdecThroughTheDmaChannelsEqualsTheCommandsDecode) {
  const ProgramRun run = decodeByProgram(frame, 0);
  expectSlicesEnded(run.results);
  ASSERT_FALSE(run.output.empty());
  EXPECT_LE(worstAgainstTheCommand(frame, run.output), 2);
}

TEST_F(IpuProgram, IdecWrittenBeforeItsSliceEndsAtOnceAndTheProgramNeverSeesBusy) {
  const ProgramRun run = decodeByProgram(frame, 3);
  const auto& r = run.results;
  ASSERT_GE(r.size(), 64u);
  EXPECT_EQ(r[0], 0) << "sceIpuInit";
  EXPECT_EQ(r[2], 0) << "nothing drained";
  for (size_t i = 0; i < frame.slices.size() && i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[40 + i], 0) << "polls that read BUSY";
    EXPECT_EQ(r[56 + (i & 7)], 0) << "sceIpuSync";
    const uint32_t bits = velk::media::kIpuCtrlEcd | velk::media::kIpuCtrlScd | velk::media::kIpuBusy;
    EXPECT_EQ(static_cast<uint32_t>(r[8 + i]) & bits, velk::media::kIpuCtrlEcd) << "an empty FIFO";
    EXPECT_EQ(r[24 + i], 0) << "OFC: the slice sent after the command decoded nothing";
  }
}

}  // namespace
