// Memory-block and string handlers: they stay inside their region, wrap at
// 64 MB, never read or write host memory outside guest memory, and answer as
// the C library does.

#include "stub_fixture.h"

#include <vector>

namespace {

using namespace ps2_stubs;

class MemoryStringsTest : public StubTest {};

// A region's bytes left and its host pointer must agree: every row with 0 left is unmapped and
// every other row is mapped. RAM addresses reduce to an offset modulo 0x400'0000, so 0x0400'0010
// is offset 0x10 with 0x3FF'FFF0 left, and 0x3100'4000 is offset 0x100'4000 with 0x2FF'C000 left.
TEST_F(MemoryStringsTest, RegionsAndBytesLeft) {
  struct Case {
    uint32_t address;
    uint32_t left;
    bool mapped;
  };
  const Case cases[] = {
      {0x0000'0000, 0x400'0000, true},   {0x0010'0000, 0x3F0'0000, true},  {0x03FF'FFFF, 1, true},
      {0x0400'0010, 0x3FF'FFF0, true},   {0x2010'0000, 0x3F0'0000, true},  {0x8010'0000, 0x3F0'0000, true},
      {0xA3FF'FFF0, 0x10, true},         {0x7000'0000, 0x4000, true},      {0x7000'3FFF, 1, true},
      {0xF000'0100, 0x3F00, true},       {0x7000'4000, 0, false},          {0x4000'0000, 0, false},
      {0x6FFF'FFFF, 0, false},           {0xC000'0000, 0, false},          {0xFFFF'FFFF, 0, false},
      // RAM's wrap below the register space and in its segment views; the
      // uncached views are RAM only.
      {0x0FFF'FFF0, 0x10, true},         {0x8FFF'FFF0, 0x10, true},        {0x3100'4000, 0x2FF'C000, true},
      // The register space has no direct view: the IO and GS registers, the
      // BIOS, and the VU window (reached through the runtime only).
      {0x1000'0000, 0, false},           {0x1000'3C00, 0, false},          {0x1100'4000, 0, false},
      {0x1100'C000, 0, false},           {0x1200'0000, 0, false},          {0x1FC0'0000, 0, false},
      {0x9100'4000, 0, false},           {0xB000'A000, 0, false},          {0xBFC0'0000, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guestRegionBytesLeft(c.address), c.left) << std::hex << c.address;
    EXPECT_EQ(stubGuestPointer(rdram, c.address) != nullptr, c.mapped) << std::hex << c.address;
  }
  // Without a RAM base no pointer is given, even for an address that would otherwise be mapped.
  EXPECT_EQ(stubGuestPointer(nullptr, 0x100), nullptr);
  EXPECT_EQ(stubGuestPointer(rdram, 0x8010'0000), rdram + 0x10'0000);
  EXPECT_EQ(stubGuestPointer(rdram, 0x7000'0010), runtime.memory.getScratchpad() + 0x10);
  // A span must lie in one piece of host memory, so unlike the block handlers it does not wrap:
  // 0x03FF'FFF0 has 0x10 bytes left, and a request for 0x11 fails.
  EXPECT_FALSE(stubGuestSpan(rdram, 0x03FF'FFF0, 0x11));
  EXPECT_TRUE(stubGuestSpan(rdram, 0x03FF'FFF0, 0x10));
  EXPECT_FALSE(stubGuestSpan(rdram, 0x7000'3FF0, 0x11));
}

TEST_F(MemoryStringsTest, MemsetClampsAndReports) {
  // The fill value is wider than a byte on purpose: only its low 8 bits, 0xAB of 0x1AB, are
  // stored.
  args({0x10'0000, 0x1AB, 0x500'0000});
  testing::internal::CaptureStderr();
  call(ps2_stubs::memset);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[memset] size clamp from 0x5000000 to 0x4000000\n");
  EXPECT_EQ(v0(), 0x10'0000);
  EXPECT_EQ(rdram[0], 0xAB);  // 64 MB from 0x100000 wraps through the whole of RAM
  EXPECT_EQ(rdram[0x3FF'FFFF], 0xAB);
  testing::internal::CaptureStderr();
  // Counting the clamp above, these are clamps 2 to 17. Numbers 2 to 16 print one line each, which
  // makes the 15 newlines counted below.
  for (int i = 0; i < 16; ++i) {
    args({0x10'0000, 0, 0x500'0000});
    call(ps2_stubs::memset);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (char c : err) lines += c == '\n';
  EXPECT_EQ(lines, 15u);  // the 17th clamp of the name prints nothing
}

TEST_F(MemoryStringsTest, MemcpyWrapsAtTheEndOfRam) {
  // Different patterns on the two sides of the wrap show where each half of the copy came from:
  // the first 16 bytes must be 0xA0 and up from the end of RAM, the next 16 must be 0xB0 and up
  // from offset 0.
  for (uint32_t i = 0; i < 16; ++i) {
    rdram[0x3FF'FFF0 + i] = static_cast<uint8_t>(0xA0 + i);
    rdram[i] = static_cast<uint8_t>(0xB0 + i);
  }
  args({0x20'0000, 0x03FF'FFF0, 32});
  call(ps2_stubs::memcpy);
  EXPECT_EQ(v0(), 0x20'0000);
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(rdram[0x20'0000 + i], 0xA0 + i);
    EXPECT_EQ(rdram[0x20'0010 + i], 0xB0 + i);
  }
}

TEST_F(MemoryStringsTest, BlockHandlersStopOutsideGuestMemory) {
  // 0x4000'0000 modulo 64 MB is 0, so a handler that masked the address without checking its
  // region would overwrite this marker.
  rdram[0] = 0x11;
  args({0x4000'0000, 0xFF, 64});
  call(ps2_stubs::memset);
  EXPECT_EQ(rdram[0], 0x11);  // nothing lands at RAM offset 0
  EXPECT_EQ(v0(), 0x4000'0000);
  // A fill that leaves the scratchpad stops at its end.
  args({0x7000'3FF0, 0x5A, 0x20});
  call(ps2_stubs::memset);
  // The fill asks for 0x20 bytes with 0x10 left: the last scratchpad byte is written, and the rest
  // must not spill over to the start of RAM.
  EXPECT_EQ(runtime.memory.getScratchpad()[0x3FFF], 0x5A);
  EXPECT_EQ(rdram[0], 0x11);
  args({0x10'0000, 0x4000'0000, 16});
  rdram[0x10'0000] = 0x22;
  // With an unmapped source the destination keeps its old byte; it is not filled with zeros.
  call(ps2_stubs::memcpy);
  EXPECT_EQ(rdram[0x10'0000], 0x22);
}

// The VU window through the runtime: each memory up to its own end, micro
// memory as a read view, the gaps and a missing runtime as nothing.
TEST_F(MemoryStringsTest, VuMemoriesAreRunsOfTheirOwn) {
  PS2Memory& memory = runtime.memory;
  struct Case {
    uint32_t address;
    const uint8_t* data;  // null: no run
    uint32_t length;      // of a run asked for 0x10000 bytes
    bool micro;
  };
  // The request of 0x1'0000 bytes is larger than any VU memory, so the length shows the clamp:
  // 0x1100'C010 starts 0x10 into 0x4000 bytes and yields 0x3FF0. The last row is an uncached RAM
  // view, not the VU window, and gets its full length.
  const Case cases[] = {
      {0x1100'0000, memory.vu0Micro, 0x1000, true},         {0x1100'0FF0, memory.vu0Micro + 0xFF0, 0x10, true},
      {0x1100'1000, nullptr, 0, false},                     {0x1100'4000, memory.vu0Data, 0x1000, false},
      {0x1100'4FFF, memory.vu0Data + 0xFFF, 1, false},      {0x1100'5000, nullptr, 0, false},
      {0x1100'8000, memory.vu1Micro, 0x4000, true},         {0x1100'C010, memory.vu1Data + 0x10, 0x3FF0, false},
      {0xB100'C010, memory.vu1Data + 0x10, 0x3FF0, false},  {0x9100'4000, memory.vu0Data, 0x1000, false},
      {0x1101'0000, nullptr, 0, false},                     {0x3100'4000, rdram + 0x100'4000, 0x1'0000, false},
  };
  for (const Case& c : cases) {
    const GuestRun run = guestRun(rdram, &runtime, c.address, 0x1'0000);
    EXPECT_EQ(run.data, c.data) << std::hex << c.address;
    EXPECT_EQ(run.length, c.length) << std::hex << c.address;
    EXPECT_EQ(run.micro != nullptr, c.micro) << std::hex << c.address;
    if (run.micro) {
      // Address bit 0x8000 separates the units: it is clear at 0x1100'0FF0 (VU0) and set at
      // 0x1100'8000 (VU1).
      EXPECT_EQ(run.microUnit, c.address & 0x8000 ? 1u : 0u) << std::hex << c.address;
    }
  }
  EXPECT_FALSE(guestRun(rdram, nullptr, 0x1100'4000, 16));
  EXPECT_FALSE(guestRun(nullptr, &runtime, 0x100, 16));
  // RAM needs no runtime to be resolved; only the VU window depends on it.
  EXPECT_EQ(guestRun(rdram, nullptr, 0x100, 16).length, 16u);
}

// Block handlers aimed at the VU window fill, copy, compare and search the VU
// memories, never the RAM at the same offsets; a store into micro memory is
// new code for its unit.
TEST_F(MemoryStringsTest, BlockHandlersReachTheVuMemories) {
  PS2Memory& memory = runtime.memory;
  // These are the RAM offsets that 0x1100'4000, 0x1100'C000 and 0x1100'0000 would mask down to.
  // The loop at the end of the test checks that none of the calls in between touched them.
  std::memset(rdram + 0x100'4000, 0x11, 0x100);
  std::memset(rdram + 0x100'C000, 0x11, 0x100);
  std::memset(rdram + 0x100'0000, 0x11, 0x100);
  // Byte i holds i + 1, so later results can be predicted: the value 40 sits at index 39, which is
  // what memchr must find after the copy.
  for (uint32_t i = 0; i < 64; ++i) rdram[0x10'0000 + i] = static_cast<uint8_t>(i + 1);

  args({0x1100'4010, 0x10'0000, 64});
  call(ps2_stubs::memcpy);
  EXPECT_EQ(v0(), 0x1100'4010);
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(memory.vu0Data[0x10 + i], i + 1) << i;
  args({0x1100'C000, 0xCD, 0x20});
  call(ps2_stubs::memset);
  for (uint32_t i = 0; i < 0x20; ++i) ASSERT_EQ(memory.vu1Data[i], 0xCD) << i;
  // A fill that runs past VU0 data memory's end stops there.
  memory.vu0Data[0xFF8] = memory.vu0Data[0xFFF] = 0x55;
  args({0x1100'4FF8, 0x20});
  call(ps2_stubs::memclr);
  EXPECT_EQ(memory.vu0Data[0xFF8], 0);
  EXPECT_EQ(memory.vu0Data[0xFFF], 0);
  // Taken before the copy into micro memory so that the change can be seen. The test asks only for
  // a different value, not for a particular step.
  const uint64_t generation = memory.vu0CodeGeneration.load();
  args({0x1100'0000, 0x1100'4010, 16});  // VU0 data into VU0 micro memory
  call(ps2_stubs::memcpy);
  EXPECT_EQ(memory.vu0Micro[0], 1);
  EXPECT_EQ(memory.vu0Micro[15], 16);
  EXPECT_NE(memory.vu0CodeGeneration.load(), generation);
  // Fills the second 16 bytes of VU0 micro memory, so the 32-byte memmove below carries two
  // patterns: 1 to 16 first, then 0x7F.
  args({0x1100'0010, 0x7F, 16});
  call(ps2_stubs::memset);
  EXPECT_EQ(memory.vu0Micro[0x1F], 0x7F);
  args({0x1100'8000, 0x1100'0000, 32});  // VU0 micro into VU1 micro, through memmove
  call(ps2_stubs::memmove);
  EXPECT_EQ(memory.vu1Micro[0], 1);
  EXPECT_EQ(memory.vu1Micro[0x1F], 0x7F);

  args({0x1100'4010, 0x10'0000, 64});
  call(ps2_stubs::memcmp);
  EXPECT_EQ(v0(), 0);
  args({0x1100'4010, 40, 64});
  call(ps2_stubs::memchr);
  EXPECT_EQ(v0(), 0x1100'4010 + 39);
  putString(0x10'0100, "%s-%d");
  putString(0x10'0200, "vu");
  // The variadic arguments follow the format from a2 on: the string's address, then the integer 1.
  // The output goes to offset 0x100 of VU1 data memory and is read back both directly and through
  // its guest address.
  args({0x1100'C100, 0x10'0100, 0x10'0200, 1});
  call(ps2_stubs::sprintf);
  EXPECT_EQ(v0(), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.vu1Data + 0x100)), "vu-1");
  EXPECT_EQ(getString(0x1100'C100), "vu-1");

  for (uint32_t base : {0x100'0000u, 0x100'4000u, 0x100'C000u})
    for (uint32_t i = 0; i < 0x100; ++i) ASSERT_EQ(rdram[base + i], 0x11) << std::hex << base + i;
}

// Without a runtime the VU window is outside guest memory, as before: the
// handlers write nothing anywhere.
TEST_F(MemoryStringsTest, VuWindowWithoutARuntimeIsOutsideGuestMemory) {
  rdram[0x100'4000] = 0x11;
  args({0x1100'4000, 0xFF, 16});
  // The handler is called directly because the runtime argument has to be null here.
  ps2_stubs::memset(rdram, &ctx, nullptr);
  EXPECT_EQ(rdram[0x100'4000], 0x11);
  EXPECT_EQ(runtime.memory.vu0Data[0], 0);
  // The IO registers are no block memory either.
  rdram[0x1000] = 0x22;
  // 0x1000'1000 reduces to RAM offset 0x1000, where the marker lies, so a plain address mask would
  // show up as a changed byte.
  args({0x1000'1000, 0xFF, 16});
  call(ps2_stubs::memset);
  EXPECT_EQ(rdram[0x1000], 0x22);
}

TEST_F(MemoryStringsTest, MemmoveOverlapsEitherWay) {
  // The 40-byte blocks lie 8 bytes apart and overlap by 32. With the destination above the source,
  // a plain ascending copy would overwrite bytes it has yet to read; with it below, a descending
  // copy would. One run per direction covers both.
  for (int direction = 0; direction < 2; ++direction) {
    std::vector<uint8_t> original(64);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7 + 1);
    putBytes(0x30'0000, original.data(), original.size());
    const uint32_t source = 0x30'0000 + (direction ? 8 : 0);
    const uint32_t destination = 0x30'0000 + (direction ? 0 : 8);
    args({destination, source, 40});
    call(ps2_stubs::memmove);
    EXPECT_EQ(v0(), destination);
    // Compares with the saved copy, since the move has overwritten part of the source in RAM.
    for (uint32_t i = 0; i < 40; ++i)
      EXPECT_EQ(rdram[destination + i], original[source - 0x30'0000 + i]) << direction << " " << i;
  }
}

TEST_F(MemoryStringsTest, MemcmpTable) {
  putBytes(0x1000, "\x80zz", 3);
  putBytes(0x2000, "\x01zz", 3);
  struct Case {
    uint32_t a, b, n;
    int64_t expected;
  };
  // The result is the difference of the first unequal bytes, taken as unsigned: 0x80 - 0x01 = 127,
  // where signed bytes would give a negative number. A count of 0 gives 0. An unmapped block
  // orders below a mapped one, and two unmapped blocks compare equal.
  const Case cases[] = {
      {0x1000, 0x2000, 0, 0},        {0x1000, 0x2000, 3, 127},      {0x2000, 0x1000, 1, -127},
      {0x1001, 0x2001, 2, 0},        {0x1000, 0x4000'0000, 1, 1},   {0x4000'0000, 0x1000, 1, -1},
      {0x4000'0000, 0x5000'0000, 4, 0},
  };
  for (const Case& c : cases) {
    args({c.a, c.b, c.n});
    call(ps2_stubs::memcmp);
    EXPECT_EQ(v0(), c.expected) << std::hex << c.a << " " << c.b;
  }
}

TEST_F(MemoryStringsTest, MemchrAndStrchrKeepTheCallersSegment) {
  putString(0x10'0000, "abcdeXgh");
  args({0x8010'0000, 'X', 8});
  call(ps2_stubs::memchr);
  // The result is the caller's own address plus the index 5, not a RAM offset, and is
  // sign-extended as a 32-bit value: 0x8010'0005 has its top bit set, so the upper word is all
  // ones.
  EXPECT_EQ(static_cast<uint64_t>(v0()), 0xFFFF'FFFF'8010'0005ull);
  EXPECT_EQ(v0High(), 0u);
  args({0x8010'0000, 'X'});
  call(ps2_stubs::strchr);
  EXPECT_EQ(static_cast<uint64_t>(v0()), 0xFFFF'FFFF'8010'0005ull);
  args({0x8010'0000, 'q', 8});
  call(ps2_stubs::memchr);
  EXPECT_EQ(v0(), 0);
}

TEST_F(MemoryStringsTest, ScratchpadStringsAreFound) {
  putString(0x7000'0020, "path/to/file");
  args({0x7000'0020, '/'});
  call(ps2_stubs::strchr);
  EXPECT_EQ(v0(), 0x7000'0024);
  // Uses the arguments still in the registers from the strchr call, so nothing may reload them in
  // between. The slashes are at index 4 and index 7.
  call(ps2_stubs::strrchr);
  EXPECT_EQ(v0(), 0x7000'0027);
  putString(0x7000'0100, "to");
  args({0x7000'0020, 0x7000'0100});
  call(ps2_stubs::strstr);
  EXPECT_EQ(v0(), 0x7000'0025);
  args({0x7000'0020, 0});
  call(ps2_stubs::strchr);
  EXPECT_EQ(v0(), 0x7000'002C);  // the terminating NUL
}

TEST_F(MemoryStringsTest, StringsNeverRunPastTheirRegion) {
  std::memset(rdram + 0x3FF'FFF0, 'A', 16);  // no NUL before the end of RAM
  std::memset(runtime.memory.getScratchpad() + 0x3FF0, 'B', 16);
  // With no NUL in the region, the length is the number of bytes left in it, 16 in both cases.
  args({0x03FF'FFF0});
  call(ps2_stubs::strlen);
  EXPECT_EQ(v0(), 16);
  args({0x7000'3FF0});
  call(ps2_stubs::strlen);
  EXPECT_EQ(v0(), 16);
  // A copy into the last 4 bytes of the scratchpad stores only those 4.
  putString(0x1000, "0123456789");
  rdram[0] = 0x33;
  args({0x7000'3FFC, 0x1000});
  call(ps2_stubs::strcpy);
  // The length is given explicitly because the 4 stored bytes leave no room for a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(runtime.memory.getScratchpad() + 0x3FFC), 4), "0123");
  EXPECT_EQ(rdram[0], 0x33);
  EXPECT_EQ(v0(), 0x7000'3FFC);
}

TEST_F(MemoryStringsTest, CopiesAndConcatenation) {
  putString(0x1000, "hello");
  // The nonzero fill means the terminator that getString finds must have been written by strcpy.
  std::memset(rdram + 0x2000, 0x7F, 16);
  args({0x2000, 0x1000});
  call(ps2_stubs::strcpy);
  EXPECT_EQ(getString(0x2000), "hello");
  EXPECT_EQ(v0(), 0x2000);
  putString(0x1100, " world");
  args({0x2000, 0x1100});
  call(ps2_stubs::strcat);
  EXPECT_EQ(getString(0x2000), "hello world");
  // Appends at most 3 characters, " wo", and then a terminator.
  args({0x2000, 0x1100, 3});
  call(ps2_stubs::strncat);
  EXPECT_EQ(getString(0x2000), "hello world wo");
  std::memset(rdram + 0x3000, 0x7F, 16);
  args({0x3000, 0x1000, 8});
  call(ps2_stubs::strncpy);
  EXPECT_EQ(std::memcmp(rdram + 0x3000, "hello\0\0\0\x7F", 9), 0);  // padded to the count
  args({0x3000, 0x1000, 3});
  std::memset(rdram + 0x3000, 0x7F, 16);
  call(ps2_stubs::strncpy);
  // A count of 3 cuts "hello" short and adds no terminator: the fourth byte still holds the fill.
  EXPECT_EQ(std::memcmp(rdram + 0x3000, "hel\x7F", 4), 0);
}

TEST_F(MemoryStringsTest, ComparisonsAgreeWithTheHost) {
  struct Case {
    const char* a;
    const char* b;
  };
  const Case cases[] = {{"abc", "abc"}, {"abc", "abd"}, {"b", "abc"}, {"", "x"}, {"\xff", "\x01"}};
  for (const Case& c : cases) {
    putString(0x1000, c.a);
    putString(0x2000, c.b);
    // The count in a2 matters only to strncmp; strcmp runs on the same registers. With 2
    // characters "abc" and "abd" are equal to strncmp but not to strcmp.
    args({0x1000, 0x2000, 2});
    call(ps2_stubs::strcmp);
    // Signs are compared, not values, because the C library promises only the sign. The pair
    // "\xff" and "\x01" checks that characters count as unsigned.
    EXPECT_EQ(v0() < 0, std::strcmp(c.a, c.b) < 0) << c.a << " " << c.b;
    EXPECT_EQ(v0() == 0, std::strcmp(c.a, c.b) == 0) << c.a << " " << c.b;
    call(ps2_stubs::strncmp);
    EXPECT_EQ(v0() == 0, std::strncmp(c.a, c.b, 2) == 0) << c.a << " " << c.b;
  }
}

TEST_F(MemoryStringsTest, StrcasecmpTable) {
  struct Case {
    std::string a, b;
    int64_t expected;
  };
  // Letters are compared in lower case and the result is their difference. A string that ends
  // first gives -1, not the difference from the NUL. The last pair differs only at index 1024 and
  // still gives 0: the comparison stops after 1024 characters.
  const Case cases[] = {{"ABC", "abd", 'c' - 'd'}, {"abc", "ABCD", -1}, {"Hello", "hELLO", 0},
                        {std::string(1024, 'x') + "1", std::string(1024, 'X') + "2", 0}};
  for (const Case& c : cases) {
    putString(0x1000, c.a);
    putString(0x3000, c.b);
    args({0x1000, 0x3000});
    call(ps2_stubs::strcasecmp);
    EXPECT_EQ(v0(), c.expected) << c.a.substr(0, 8);
  }
}

TEST_F(MemoryStringsTest, InvalidAddressesAreReported) {
  testing::internal::CaptureStderr();
  args({0x1000, 0x2000});
  // A null RAM base makes both strings invalid, which strcmp answers with 1. Below, a valid first
  // string with an invalid second gives -1, the opposite sign to memcmp's answer for such a pair.
  ps2_stubs::strcmp(nullptr, &ctx, &runtime);
  EXPECT_EQ(v0(), 1);
  args({0x4000'0000});
  call(ps2_stubs::strlen);
  EXPECT_EQ(v0(), 0);
  args({0x5000'0000, 0x1000});
  call(ps2_stubs::strcpy);
  EXPECT_EQ(v0(), 0x5000'0000);
  args({0x1000, 0x4000'0000});
  call(ps2_stubs::strcmp);
  EXPECT_EQ(v0(), -1);
  // One capture holds the messages of all four calls, so each is searched for as a substring and
  // their order does not matter.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("strcmp error: Invalid address provided. Str1: 0x1000 (host ptr valid: 0), Str2: 0x2000 (host ptr valid: 0)\n"),
            std::string::npos);
  EXPECT_NE(err.find("strlen error: Invalid address provided: 0x40000000\n"), std::string::npos);
  EXPECT_NE(err.find("strcpy error: Invalid address provided. Dest: 0x50000000 (host ptr valid: 0), Src: 0x1000 (host ptr valid: 1)\n"),
            std::string::npos);
}

TEST_F(MemoryStringsTest, WriteGuestBytesAndReaders) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // Bytes 1 and 2 go to the last two bytes of RAM, 3 and 4 to offsets 0 and 1.
  EXPECT_TRUE(writeGuestBytes(rdram, &runtime, 0x03FF'FFFE, bytes, 4));  // wraps to offset 0
  EXPECT_EQ(rdram[0x3FF'FFFE], 1);
  EXPECT_EQ(rdram[1], 4);
  EXPECT_FALSE(writeGuestBytes(rdram, &runtime, 0xFFFF'FFFE, bytes, 4));
  EXPECT_FALSE(writeGuestBytes(rdram, nullptr, 0x4000'0000, bytes, 4));
  // A null source is reported as success, unlike an unmapped destination.
  EXPECT_TRUE(writeGuestBytes(rdram, &runtime, 0x100, nullptr, 4));
  uint32_t value = 0;
  // VU memories are written as such; the RAM at the same offset is not.
  EXPECT_TRUE(writeGuestBytes(rdram, &runtime, 0x1100'4FFE, bytes, 2));
  EXPECT_EQ(runtime.memory.vu0Data[0xFFE], 1);
  EXPECT_EQ(rdram[0x100'4FFE], 0);
  EXPECT_TRUE(writeGuestBytes(rdram, &runtime, 0x1100'8000, bytes, 4));
  EXPECT_EQ(runtime.memory.vu1Micro[3], 4);
  EXPECT_TRUE(readGuestWord(rdram, &runtime, 0x1100'8000, value));
  // The word is assembled little-endian: bytes 1, 2, 3, 4 read as 0x0403'0201.
  EXPECT_EQ(value, 0x0403'0201u);
  EXPECT_EQ(rdram[0x100'8000], 0);
  // Reads the four bytes left by the first write of this test, so offsets 0 and 1 must not be
  // changed in between.
  EXPECT_TRUE(readGuestWord(rdram, &runtime, 0x03FF'FFFE, value));  // crosses the wrap byte by byte
  EXPECT_EQ(value, 0x0403'0201u);
  EXPECT_EQ(hostPtrToPs2Addr(rdram, rdram + 0x1234), 0x1234u);
  testing::internal::CaptureStderr();
  // Only pointers into RAM convert back. A scratchpad pointer gives 0, which is also the address
  // of the first RAM byte, so the warning is what tells the two apart.
  EXPECT_EQ(hostPtrToPs2Addr(rdram, runtime.memory.getScratchpad()), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning: hostPtrToPs2Addr failed - host pointer "),
            std::string::npos);
}

}  // namespace
