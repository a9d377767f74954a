// The demo's VU1 micro-program (kept in the kit as plain words) is what the
// test encoder makes of its listing, and it transforms and draws: run on
// VU1 with a matrix and three vertices, its XGKICK packet carries the tag
// and the transformed, FTOI4-converted positions.

#include "hardware_test_support.h"
#include "vu_program.h"

#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/vu/vu_runner.h>

#include "../../guest/kit/include/kit/vu1_transform.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vutest;

namespace {

// Encodes a vertex transform program, compares it word for word with the kit's copy, then runs it
// on VU1. Both tests build on transformListing: the first ties the listing to the kit's words, so
// what the second shows by running the listing holds for those words as well. The output leaves
// through XGKICK into the packet queue, where a recording sink keeps it for the checks.
VuProgram transformListing() {
  VuProgram p;
  for (uint8_t row = 0; row < 4; ++row)
    p.lower(lo("LQ", {.dest = 0xF, .ft = static_cast<uint8_t>(1 + row), .is = 0, .imm = VU1_TRANSFORM_MATRIX + row}));
  // vi3 counts vertices, vi1 walks the input and vi2 the output, starting one quadword in to spare
  // the tag. The loop begins at the LQI of vf5, pair 7; IBNE is pair 14, so its target is 15 - 8 =
  // 7. Input holds position then colour, output colour then position. Changing the number of pairs
  // in the loop means changing the -8.
  p.lower(lo("ILW", {.dest = 8, .is = 0, .it = 3, .imm = VU1_TRANSFORM_COUNT}))
      .lower(lo("IADDIU", {.is = 0, .it = 1, .imm = VU1_TRANSFORM_INPUT}))
      .lower(lo("IADDIU", {.is = 0, .it = 2, .imm = VU1_TRANSFORM_OUTPUT + 1}))
      .lower(lo("LQI", {.dest = 0xF, .ft = 5, .is = 1}))
      .pair(lo("LQI", {.dest = 0xF, .ft = 6, .is = 1}), up("MULAx", {.dest = 0xF, .fs = 1, .ft = 5}))
      .upper(up("MADDAy", {.dest = 0xF, .fs = 2, .ft = 5}))
      .upper(up("MADDAz", {.dest = 0xF, .fs = 3, .ft = 5}))
      .pair(lo("ISUBIU", {.is = 3, .it = 3, .imm = 1}), up("MADDw", {.dest = 0xF, .fd = 7, .fs = 4, .ft = 5}))
      .pair(lo("SQI", {.dest = 0xF, .fs = 6, .it = 2}), up("FTOI4", {.dest = 0xF, .fs = 7, .ft = 8}))
      .lower(lo("SQI", {.dest = 0xF, .fs = 8, .it = 2}))
      .lower(lo("IBNE", {.is = 3, .it = 0, .imm = -8}))
      .lower(kLowerNop)
      .lower(lo("IADDIU", {.is = 0, .it = 4, .imm = VU1_TRANSFORM_OUTPUT}))
      .lower(lo("XGKICK", {.is = 4}))
      .end();
  return p;
}

TEST(Vu1TransformProgram, TheKitsWordsAreTheEncodersListing) {
  const VuProgram listing = transformListing();
  // Stops on a length mismatch, since the loop below indexes the kit's array by the listing's
  // length.
  ASSERT_EQ(listing.words.size(), sizeof vu1_transform_program / 4);
  for (size_t n = 0; n < listing.words.size(); ++n)
    EXPECT_EQ(vu1_transform_program[n], listing.words[n]) << "word " << n << std::hex << ": 0x" << listing.words[n];
}

TEST(Vu1TransformProgram, ItTransformsAndKicksTheTriangle) {
  PS2Memory memory;
  ASSERT_TRUE(memory.initialize());
  GifPacketQueue queue;
  hwtest::RecordingSink recorder;
  queue.setSink(recorder.sink());
  memory.setGifPacketQueue(&queue);
  transformListing().writeTo(memory, 1);
  // Scale by 2, then move by (100, 50): x' = 2x + 100, y' = 2y + 50.
  const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 100, 50, 0, 0};
  std::memcpy(memory.vu1Data + VU1_TRANSFORM_MATRIX * 16, matrix, 64);
  const uint32_t count[4] = {3, 0, 0, 0};
  std::memcpy(memory.vu1Data + VU1_TRANSFORM_COUNT * 16, count, 16);
  const float positions[3][4] = {{0, 0, 0, 1}, {10, 0, 0, 1}, {0, -5.5f, 0, 1}};
  for (int v = 0; v < 3; ++v) {
    uint8_t* at = memory.vu1Data + (VU1_TRANSFORM_INPUT + 2 * v) * 16;
    std::memcpy(at, positions[v], 16);
    // Red carries the vertex number, so vertices in the wrong order are noticed.
    const uint32_t colour[4] = {uint32_t(v), 0x20, 0x30, 0x80};
    std::memcpy(at + 16, colour, 16);
  }
  // The tag announces 3 loops of 2 registers, colour then position, and the end of the packet: 1 +
  // 3 * 2 = 7 quadwords.
  const uint64_t tag[2] = {3 | (1ull << 15) | (2ull << 60), 0x51};
  std::memcpy(memory.vu1Data + VU1_TRANSFORM_OUTPUT * 16, tag, 16);

  VuState vu(1);
  EXPECT_EQ(vuStartProgram(vu, {memory.vu1Micro, 0x4000, memory.vu1Data, 0x4000, nullptr, &memory}, 0, 0, 0, 65536),
            VuRunEnd::Ended);
  ASSERT_EQ(recorder.packets.size(), 1u);
  const std::vector<uint8_t>& packet = recorder.packets[0];
  ASSERT_EQ(packet.size(), 16u * 7);
  EXPECT_EQ(std::memcmp(packet.data(), tag, 16), 0);
  // FTOI4 keeps four fraction bits, hence the factor 16. For the third vertex y is 2 * -5.5 + 50 =
  // 39, stored as 624.
  const int32_t expected[3][2] = {{100 * 16, 50 * 16}, {120 * 16, 50 * 16}, {100 * 16, 39 * 16}};
  for (int v = 0; v < 3; ++v) {
    int32_t xyzw[4];
    uint32_t rgba[4];
    std::memcpy(rgba, packet.data() + 16 + 32 * v, 16);
    std::memcpy(xyzw, packet.data() + 32 + 32 * v, 16);
    EXPECT_EQ(rgba[0], uint32_t(v));
    EXPECT_EQ(rgba[3], 0x80u);
    EXPECT_EQ(xyzw[0], expected[v][0]) << v;
    EXPECT_EQ(xyzw[1], expected[v][1]) << v;
    EXPECT_EQ(xyzw[2], 0);
    EXPECT_EQ(xyzw[3], 0);
  }
}

}  // namespace
