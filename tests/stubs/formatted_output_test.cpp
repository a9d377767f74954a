// printf, puts, sprintf, snprintf, vsprintf and scePrintf: texts stored whole
// (bounded only by the destination's region), true lengths returned.

#include "stub_fixture.h"

#include <cstdio>
#include <vector>

namespace {

// The cases run guest C output handlers against emulated memory: a format and its arguments go
// into guest RAM, args loads the call's argument words, call runs the handler, and the checks read
// v0, the destination bytes or the captured host streams. A capture has to start before the call
// whose output it checks. Low guest addresses hold the inputs, while destinations are chosen to
// hit or miss the edge of a memory region.
class FormattedOutputTest : public StubTest {};

TEST_F(FormattedOutputTest, SprintfStoresTheWholeText) {
  putString(0x1000, "%s-%d");
  // 300 characters from %s plus the three of "-42" make 303, long enough to expose a short
  // fixed-size buffer on the way.
  const std::string longText(300, 'x');
  putString(0x2000, longText);
  args({0x10'0000, 0x1000, 0x2000, 42});
  call(ps2_stubs::sprintf);
  EXPECT_EQ(v0(), 303);
  EXPECT_EQ(getString(0x10'0000), longText + "-42");
}

TEST_F(FormattedOutputTest, SprintfIsBoundedByTheDestinationsRegion) {
  putString(0x1000, "0123456789abcdefghij");
  // Marker at guest address 0: a store that wrapped around at the end of RAM would overwrite it.
  rdram[0] = 0x55;
  // Eight bytes remain below 0x0400'0000, so seven characters and the terminator fit, while v0
  // still reports all 20.
  args({0x03FF'FFF8, 0x1000});
  call(ps2_stubs::sprintf);
  EXPECT_EQ(v0(), 20);  // the true length
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rdram + 0x3FF'FFF8)), "0123456");
  EXPECT_EQ(rdram[0], 0x55);
  // The same rule at the end of the 16 KB scratchpad: four bytes remain, so "012" and the
  // terminator are kept.
  args({0x7000'3FFC, 0x1000});
  call(ps2_stubs::sprintf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(runtime.memory.getScratchpad() + 0x3FFC)), "012");
}

TEST_F(FormattedOutputTest, DestinationsOutsideGuestMemoryFail) {
  putString(0x1000, "text");
  rdram[0] = 0x44;
  struct Case {
    GuestFunction handler;
    std::initializer_list<uint32_t> words;
    const char* message;
  };
  // 0x7000'4000 is the first address past the scratchpad. The snprintf size is nonzero so that the
  // call really attempts a store; size 0 would store nothing.
  const Case cases[] = {
      {ps2_stubs::sprintf, {0x4000'0000, 0x1000}, "sprintf error: Failed to write destination buffer at 0x40000000\n"},
      {ps2_stubs::snprintf, {0xC000'0000, 16, 0x1000}, "snprintf error: Failed to write destination buffer at 0xc0000000\n"},
      {ps2_stubs::vsprintf, {0x7000'4000, 0x1000, 0x2000}, "vsprintf error: Failed to write destination buffer at 0x70004000\n"},
  };
  for (const Case& c : cases) {
    args(c.words);
    testing::internal::CaptureStderr();
    call(c.handler);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(v0(), -1);
  }
  EXPECT_EQ(rdram[0], 0x44);
}

TEST_F(FormattedOutputTest, SnprintfTable) {
  putString(0x1000, "%s");
  putString(0x1100, "abcdefghijklmnopqrst");
  struct Case {
    uint32_t size;
    std::string stored;
  };
  // The size counts the terminator: 10 keeps nine characters, 1 keeps only the terminator, and 64
  // keeps all 20.
  for (const Case& c : {Case{10, "abcdefghi"}, Case{1, ""}, Case{64, "abcdefghijklmnopqrst"}}) {
    // The nonzero fill means a terminator found afterwards must have come from the handler.
    std::memset(rdram + 0x20'0000, 0x7F, 64);
    args({0x20'0000, c.size, 0x1000, 0x1100});
    call(ps2_stubs::snprintf);
    EXPECT_EQ(v0(), 20);
    EXPECT_EQ(getString(0x20'0000), c.stored);
  }
  std::memset(rdram + 0x20'0000, 0x7F, 4);
  // With a valid format, size 0 is a pure length query and succeeds; the null format below is what
  // turns it into an error.
  args({0x20'0000, 0, 0x1000, 0x1100});
  call(ps2_stubs::snprintf);
  EXPECT_EQ(v0(), 20);
  EXPECT_EQ(rdram[0x20'0000], 0x7F);  // size 0 stores nothing
  testing::internal::CaptureStderr();
  args({0x20'0000, 0, 0});
  call(ps2_stubs::snprintf);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "snprintf error: Invalid address provided or size is zero. Dest: 0x200000, Format: 0x0, Size: 0\n");
  EXPECT_EQ(v0(), -1);
}

TEST_F(FormattedOutputTest, VsprintfReadsAPs2VaList) {
  putString(0x1000, "%d:%x:%s");
  // The list is consecutive 32-bit words, one per conversion; the third holds the guest address of
  // the %s text, not the text itself.
  putWord(0x3000, static_cast<uint32_t>(-7));
  putWord(0x3004, 0xBEEF);
  putWord(0x3008, 0x3100);
  putString(0x3100, "end");
  args({0x20'0000, 0x1000, 0x3000});
  call(ps2_stubs::vsprintf);
  EXPECT_EQ(getString(0x20'0000), "-7:beef:end");
  EXPECT_EQ(v0(), 11);
  testing::internal::CaptureStderr();
  args({0x20'0000, 0, 0x3000});
  call(ps2_stubs::vsprintf);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vsprintf error: Invalid address provided. Dest: 0x200000, Format: 0x0\n");
  EXPECT_EQ(v0(), -1);
}

TEST_F(FormattedOutputTest, PrintfCountsAndWritesNothing) {
  // The field width asks for 3000 characters, but the count printf returns stops at 2048.
  putString(0x1000, "%3000d");
  args({0x1000, 5});
  testing::internal::CaptureStdout();
  call(ps2_stubs::printf);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(v0(), 2048);
  putString(0x1000, "n=%d");
  args({0x1000, 12345});
  call(ps2_stubs::printf);
  EXPECT_EQ(v0(), 7);
  testing::internal::CaptureStderr();
  args({0});
  call(ps2_stubs::printf);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "printf error: Invalid format string address provided: 0x0\n");
  EXPECT_EQ(v0(), -1);
}

TEST_F(FormattedOutputTest, PutsReachesStandardOutput) {
  putString(0x1000, "hello guest");
  // An empty string still produces its newline, hence the second "\n" in the expected output.
  putString(0x1100, "");
  testing::internal::CaptureStdout();
  args({0x1000});
  call(ps2_stubs::puts);
  EXPECT_EQ(v0(), 0);
  args({0x1100});
  call(ps2_stubs::puts);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello guest\n\n");
  testing::internal::CaptureStderr();
  args({0x4000'0000});
  call(ps2_stubs::puts);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "puts error: Invalid address provided: 0x40000000\n");
  EXPECT_EQ(v0(), -1);
}

// The window's trace is limited per process: a case that runs again in the
// same process (--gtest_repeat) finds the lines written before it, and the
// lines left are all it may add.
TEST_F(FormattedOutputTest, SprintfWatchTracesTheWindow) {
  constexpr uint32_t kWatchLimit = 64;
  const uint32_t before = ps2_stubs::sprintfWatchLinesWritten();
  ASSERT_LE(before, kWatchLimit);
  putString(0x1000, "w%d");
  testing::internal::CaptureStdout();
  // One call more than the limit, so even a run starting from zero lines reaches it and makes an
  // untraced call.
  for (uint32_t i = 0; i < kWatchLimit + 1; ++i) {
    args({0x81F0'0000, 0x1000, 0, 0});
    call(ps2_stubs::sprintf);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string line = "[watch:sprintf] dest=0x81f00000 fmt@0x1000 arg0=0x0 arg1=0x0 fmt=\"w%d\" s0=\"\" s1=\"\"\n";
  std::string expected;
  // With 10 lines already written, 54 are expected here; with 64, none.
  for (uint32_t i = before; i < kWatchLimit; ++i) expected += line;
  EXPECT_EQ(out, expected);
  EXPECT_EQ(ps2_stubs::sprintfWatchLinesWritten(), kWatchLimit);
  // Destination 0x81F0'0000 names the same RAM bytes as 0x01F0'0000, so the text is read back
  // there.
  EXPECT_EQ(getString(0x1F0'0000), "w0");
}

TEST_F(FormattedOutputTest, ScePrintfDropsTheText) {
  putString(0x1000, "%s %d");
  putString(0x1100, "abc");
  // Copied after the inputs are stored, so the final comparison shows any byte the handler changed
  // in this range.
  std::vector<uint8_t> before(rdram, rdram + 0x2000);
  // Sentinels in both halves of v0: they survive only if the handler leaves the return register
  // alone, even for the null format, which printf answers with -1.
  setV0(0x77, 0x88);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  args({0x1000, 0x1100, 3});
  call(ps2_stubs::scePrintf);
  args({0});
  call(ps2_stubs::scePrintf);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(v0(), 0x77);
  EXPECT_EQ(v0High(), 0x88u);
  EXPECT_EQ(std::memcmp(before.data(), rdram, before.size()), 0);
}

}  // namespace
