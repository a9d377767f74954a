// A translated kit program decodes an encoded I-frame through the IPU's
// registers and DMA channels with VDEC, FDEC and BDEC, converts it with CSC
// and packs it with PACK: its RAW16 equals the ffmpeg command's decode of
// the frame within 2, its RGB32 the same decode in the IPU's colours within
// 2, and its RGB16 the dithered packing of its RGB32 written out here.

#include "e2e_support.h"
#include "ipu_fixture.h"

#include <velkRuntime/media/ipu.h>
#include <velkRuntime/media/video.h>

#include <algorithm>
#include <cstring>

namespace {

using ipu_fixture::Bytes;
namespace media = velk::media;

// The guest's struct slice, word for word: four 32-bit fields in the same order. The records are
// copied into its `slices` table as raw bytes, so a change to one struct needs the same change in
// the other. That table has 32 entries.
struct SliceRecord {
  uint32_t offset, quadwords, skip, qsc;
};

// Indexed by row % 4, then column % 4, and added to each colour channel before its low three bits
// are dropped. The offsets stay below one five-bit step of 8: 101 becomes 104 >> 3 = 13 with +3,
// but 97 >> 3 = 12 with -4.
constexpr int kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

// The frame through the program, each slice sent whole before its commands.
E2eRun decodeByProgram(const ipu_fixture::IFrame& frame) {
  media::installVideoHandlers();
  const auto symbols = readElfSymbols(TRANSLATED_ELF);
  return runE2eProgram(TRANSLATED_ELF, 64, [&](PS2Runtime& runtime) {
    uint8_t* ram = runtime.memory.getRDRAM();
    // The mask keeps the offset within 32 MB of RAM and drops the upper address bits.
    auto at = [&](const char* name) { return ram + (symbols.at(name).address & 0x1FF'FFFF); };
    const std::vector<ipu_fixture::PlacedSlice> placed = ipu_fixture::placeSlices(at("stream"), frame);
    std::vector<SliceRecord> records;
    for (size_t i = 0; i < placed.size(); ++i) {
      const ipu_fixture::Slice& slice = frame.slices[i];
      records.push_back({placed[i].offset, placed[i].quadwords, slice.skipBits, slice.quantiserScaleCode});
    }
    const uint32_t ctrl = frame.ctrl | (1u << media::kIpuCtrlPctShift);
    const uint32_t count = static_cast<uint32_t>(records.size());
    const uint32_t dctTypeCoded = frame.carriesDctType ? 1 : 0;
    const uint32_t loadMatrix = frame.customIntraMatrix ? 1 : 0;
    // These globals have non-zero initialisers in the guest, so its start-up code does not clear
    // what is written here before the run.
    std::memcpy(at("ctrl"), &ctrl, 4);
    std::memcpy(at("dct_type_coded"), &dctTypeCoded, 4);
    std::memcpy(at("load_matrix"), &loadMatrix, 4);
    // Copied in every case, but the guest sends it to the IPU only when load_matrix is set.
    std::memcpy(at("matrix"), frame.intraMatrix, 64);
    std::memcpy(at("slice_count"), &count, 4);
    std::memcpy(at("slices"), records.data(), records.size() * sizeof(SliceRecord));
  });
}

TEST(IpuBdecProgram, BdecCscAndPackThroughTheDmaChannelsEqualTheCommandsDecode) {
  const Bytes bytes = ipu_fixture::readFile(VEXRA_TEST_IFRAME_B15);
  const ipu_fixture::IFrame frame = ipu_fixture::parseIFrame(bytes);
  ASSERT_FALSE(frame.slices.empty());
  const int columns = (frame.width + 15) / 16;
  // Counts one full row of macroblocks per slice; a width of 100 gives 7 columns.
  const int macroblocks = columns * static_cast<int>(frame.slices.size());
  const auto symbols = readElfSymbols(TRANSLATED_ELF);
  const E2eRun run = decodeByProgram(frame);
  const auto& r = run.results;
  EXPECT_EQ(r[0], 0) << "sceIpuInit";
  EXPECT_EQ(r[1], 0) << "broken symbols or blocks";
  ASSERT_EQ(r[2], macroblocks);
  // A slice has to end on the start code that the next address increment meets (SCD), not on a
  // broken code (ECD).
  for (size_t i = 0; i < frame.slices.size(); ++i)
    EXPECT_EQ(static_cast<uint32_t>(r[8 + i]) & (media::kIpuCtrlEcd | media::kIpuCtrlScd), media::kIpuCtrlScd) << i;
  EXPECT_EQ(static_cast<uint32_t>(r[3]) & media::kIpuBusy, 0u) << "CSC has ended when its write returns";
  EXPECT_EQ(static_cast<uint32_t>(r[6]), 0u) << "IPU_CMD's bit 63";
  EXPECT_EQ((static_cast<uint32_t>(r[5]) >> 4) & 0xF, 0u) << "the IPU_FROM channel took every macroblock";

  const Bytes yuv = ipu_fixture::readFile(VEXRA_TEST_IFRAME_B15_YUV);
  const Bytes colours = ipu_fixture::ipuColours(yuv, frame.width, frame.height);
  const uint8_t* ram = run.runtime->memory.getRDRAM();
  const auto buffer = [&](const char* name) { return ram + (symbols.at(name).address & 0x1FF'FFFF); };
  const uint8_t* raw16 = buffer("raw16");
  const uint8_t* rgb32 = buffer("rgb32");
  const uint8_t* rgb16 = buffer("rgb16");
  const int w = frame.width, h = frame.height;
  int worstRaw = 0, worstRgb = 0;
  for (int mb = 0; mb < macroblocks; ++mb) {
    // Macroblocks are stored in decoding order, so mb / columns picks the slice, and the slice
    // gives the row. With 7 columns, macroblock 9 is column 2 of slice 1.
    const int x0 = (mb % columns) * 16, y0 = static_cast<int>(frame.slices[mb / columns].row) * 16;
    for (int j = 0; j < 16; ++j) {
      for (int i = 0; i < 16; ++i) {
        const int x = x0 + i, y = y0 + j;
        // Padding beyond the picture's edge has no counterpart in the reference decode.
        if (x >= w || y >= h) continue;
        int16_t luma;
        std::memcpy(&luma, raw16 + (mb * 384 + j * 16 + i) * 2, 2);
        worstRaw = std::max(worstRaw, std::abs(luma - yuv[static_cast<size_t>(y) * w + x]));
        // Chroma has one sample per 2x2 pixels. Each macroblock holds 256 luma samples, then 64
        // Cb, then 64 Cr: pixel (4, 6) reads Cb at 256 + 3 * 8 + 2 = 282.
        if (i % 2 == 0 && j % 2 == 0) {
          int16_t cb, cr;
          std::memcpy(&cb, raw16 + (mb * 384 + 256 + (j / 2) * 8 + i / 2) * 2, 2);
          std::memcpy(&cr, raw16 + (mb * 384 + 320 + (j / 2) * 8 + i / 2) * 2, 2);
          const size_t chroma = static_cast<size_t>(y / 2) * (w / 2) + x / 2;
          worstRaw = std::max(worstRaw, std::abs(cb - yuv[static_cast<size_t>(w) * h + chroma]));
          worstRaw = std::max(worstRaw, std::abs(cr - yuv[static_cast<size_t>(w) * h * 5 / 4 + chroma]));
        }
        const uint8_t* got = rgb32 + (mb * 256 + j * 16 + i) * 4;
        const uint8_t* want = &colours[(static_cast<size_t>(y) * w + x) * 4];
        for (int c = 0; c < 3; ++c) worstRgb = std::max(worstRgb, std::abs(got[c] - want[c]));
        EXPECT_EQ(got[3], 0x80);
        // Macroblock sides are multiples of 4, so the position inside the block gives the same
        // offset as the position in the picture.
        const int d = kDither[j % 4][i % 4];
        // Without the clamp, 255 + 3 would shift to 32 and spill into the next channel's bits.
        const auto five = [&](int v) { return std::min(255, std::max(0, v + d)) >> 3; };
        // Built from the program's own RGB32, not the reference colours, so PACK can be held to
        // exact equality.
        const uint16_t packed =
            static_cast<uint16_t>(five(got[0]) | (five(got[1]) << 5) | (five(got[2]) << 10) | 0x8000);
        uint16_t gotPacked;
        std::memcpy(&gotPacked, rgb16 + (mb * 256 + j * 16 + i) * 2, 2);
        ASSERT_EQ(gotPacked, packed) << "macroblock " << mb << " pixel " << i << "," << j;
      }
    }
  }
  EXPECT_LE(worstRaw, 2) << "RAW16 against the decode";
  EXPECT_LE(worstRgb, 2) << "RGB32 against the decode in the IPU's colours";
}

}  // namespace
