// VU0 micro mode end to end: a kit program uploads a micro-program into VU0
// micro memory, runs it with VCALLMS and reads the registers back.

#include "translated_run.h"
#include "vu_program.h"

#include <gtest/gtest.h>

using namespace vutest;

namespace {

TEST(TranslatedVu0Call, TheMicroProgramRunsAndTheRegistersComeBack) {
  // The program's micro-code, as the test encoder makes it.
  EXPECT_EQ(lo("IADDIU", {.is = 2, .it = 1, .imm = 5}), 0x10011005u);
  EXPECT_EQ(up("ADD", {.dest = 0xF, .fd = 3, .fs = 1, .ft = 2}), 0x01E208E8u);
  EXPECT_EQ(up("MUL", {.dest = 8, .fd = 4, .fs = 1, .ft = 2}), 0x0102092Au);
  EXPECT_EQ(upperNop(kVuBitE), 0x400002FFu);

  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  ASSERT_TRUE(run.exited) << run.error;
  EXPECT_EQ(run.exitCode, 24);
  const std::vector<uint32_t> vf3 = run.words(kResultBlock, 4);
  EXPECT_EQ(asFloat(vf3[0]), 1.5f);
  EXPECT_EQ(asFloat(vf3[1]), 2.25f);
  EXPECT_EQ(asFloat(vf3[2]), 0.0f);
  EXPECT_EQ(asFloat(vf3[3]), 12.0f);
  EXPECT_EQ(asFloat(run.word(kResultBlock + 16)), 0.5f) << "the delay slot after the E bit ran";
  EXPECT_EQ(run.word(kResultBlock + 32), 0x7FF5u) << "vi1 = vi2 + 5";
  EXPECT_EQ(run.word(kResultBlock + 40), 3u) << "TPC: the pair after the delay slot";
  EXPECT_EQ(run.word(kResultBlock + 48), 0u);
  EXPECT_EQ(run.word(kResultBlock + 64 + 12), 0x3F800000u) << "vf0.w stays 1.0";
}

}  // namespace
