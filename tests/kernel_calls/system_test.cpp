// System information and GS syscalls: memory size, OSD configuration words,
// boot modes, storage blocks, the GS registers, the TLB reset, a bounded
// Copy and the word search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "calls_harness.h"

using namespace calls_test;
using namespace ps2_syscalls;

namespace {

constexpr uint32_t kWord = kData + 0x300;

struct SystemCalls : ::testing::Test {
  Harness h;
  void SetUp() override { h.reset(program({stop()})); }
  // One context serves all calls of a test, so registers a call does not set carry over to the
  // next; some checks below depend on that.
  R5900Context ctx = eeFreshContext();
  // Runs the handler directly instead of through a syscall number. Arguments go into a0 upwards,
  // sign-extended to 64 bits, and the low 32 bits of v0 are returned.
  int32_t call(GuestFunction handler, std::initializer_list<uint32_t> args) {
    uint32_t i = 0;
    for (uint32_t a : args) ctx.gpr[kRegA0 + i++].s64[0] = static_cast<int32_t>(a);
    handler(h.ram, &ctx, &h.runtime);
    return ctx.gpr[kRegV0].s32[0];
  }
};

// The offset in minutes sits in bits 21 to 31 as an 11-bit two's complement number above fixed low
// bits. 60 gives 0x0781'2011; -300 becomes 0x6D4 and gives 0xDA81'2011.
uint32_t expectedDefault(int32_t minutes) { return (static_cast<uint32_t>(minutes) & 0x7FF) << 21 | 0x12011; }

TEST_F(SystemCalls, MemorySizeAndCacheCallsAnswerAtOnce) {
  EXPECT_EQ(call(GetMemorySize, {}), 0x200'0000);
  ctx.gpr[kRegA1].u64[0] = 0x1234;
  // Non-zero values in both halves of v0 make sure the call writes the whole register; a1 must
  // come through unchanged.
  ctx.gpr[kRegV0].u64[1] = 0x99;
  for (GuestFunction f : {FlushCache, iFlushCache, ResetEE, EnableCache, DisableCache, SetMemoryMode}) {
    ctx.gpr[kRegV0].u64[0] = 7;
    EXPECT_EQ(call(f, {}), 0);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
    EXPECT_EQ(ctx.gpr[kRegA1].u64[0], 0x1234u);
  }
}

TEST_F(SystemCalls, OsdDefaultsOnAHostOneHourEastOfUtc) {
  // POSIX TZ strings count hours west of UTC as positive, so "CET-1" is one hour east, or +60
  // minutes. tzset makes the C library pick up the change.
  setenv("TZ", "CET-1", 1);
  tzset();
  EXPECT_EQ(call(GetOsdConfigParam, {kWord}), 0);
  EXPECT_EQ(h.load32(kWord), expectedDefault(60));
}

TEST_F(SystemCalls, OsdDefaultsOnAHostFiveHoursWestOfUtc) {
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(call(GetOsdConfigParam, {kWord}), 0);
  EXPECT_EQ(h.load32(kWord), expectedDefault(-300));
}

TEST_F(SystemCalls, OsdWordsAreNormalised) {
  setenv("TZ", "UTC0", 1);
  tzset();
  // Defaults of the extended word: 00 00 01 01.
  h.store32(kWord, 0xFFFF'FFFF);
  // The size limits how many bytes are written. Four replace the whole word, and 00 00 01 01 reads
  // as 0x0101'0000 in little-endian order; two leave the upper half at 0xFFFF.
  EXPECT_EQ(call(GetOsdConfigParam2, {kWord, 4}), 0);
  EXPECT_EQ(h.load32(kWord), 0x0101'0000u);
  h.store32(kWord, 0xFFFF'FFFF);
  EXPECT_EQ(call(GetOsdConfigParam2, {kWord, 2}), 0);
  EXPECT_EQ(h.load32(kWord), 0xFFFF'0000u);
  EXPECT_EQ(call(GetOsdConfigParam2, {kWord, 0}), 0);

  // Version 5 becomes 1; bits 1-2 both set become 0.
  h.store32(kWord, 5u << 13 | 0x6 | 0x1 | 3u << 16);
  // The version starts at bit 13 and the language at bit 16. Bit 0 and language 3 pass through
  // unchanged.
  EXPECT_EQ(call(SetOsdConfigParam, {kWord}), 0);
  EXPECT_EQ(call(GetOsdConfigParam, {kWord + 4}), 0);
  EXPECT_EQ(h.load32(kWord + 4), 1u << 13 | 0x1 | 3u << 16);

  // Byte 1 = 0xFF keeps bits 4 and 5 only; a1 = 2 leaves version and language.
  h.store32(kWord, 0x0000'FF00);
  EXPECT_EQ(call(SetOsdConfigParam2, {kWord, 2}), 0);
  EXPECT_EQ(call(GetOsdConfigParam2, {kWord + 8, 4}), 0);
  // Byte 1 goes from 0xFF to 0x30. Bytes 2 and 3 hold version 1 and language 3 from the earlier
  // SetOsdConfigParam, since both pairs of calls share these two settings.
  EXPECT_EQ(h.load32(kWord + 8), 0x0301'3000u);
  EXPECT_EQ(call(GetOsdConfigParam, {kWord + 4}), 0);
  EXPECT_EQ(h.load32(kWord + 4), 1u << 13 | 0x1 | 3u << 16);

  // Four bytes: version 2, language 7.
  h.store32(kWord, 0x0702'0000);
  EXPECT_EQ(call(SetOsdConfigParam2, {kWord, 4}), 0);
  EXPECT_EQ(call(GetOsdConfigParam, {kWord + 4}), 0);
  EXPECT_EQ(h.load32(kWord + 4), 2u << 13 | 0x1 | 7u << 16);
}

TEST_F(SystemCalls, OsdCallsRefuseAddressesOutsideGuestMemory) {
  struct Case {
    GuestFunction handler;
    const char* name;
    uint32_t address;
    uint32_t size;
  };
  // The addresses are the first byte past RAM, a word that would run two bytes over its end, a
  // range with no memory, and the first byte past the 16 KiB scratchpad.
  const Case cases[] = {
      {GetOsdConfigParam, "GetOsdConfigParam", 0x0400'0000, 0},
      {SetOsdConfigParam, "SetOsdConfigParam", 0x03FF'FFFE, 0},
      {GetOsdConfigParam2, "GetOsdConfigParam2", 0x4000'0000, 4},
      {SetOsdConfigParam2, "SetOsdConfigParam2", 0x7000'4000, 4},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(c.handler, {c.address, c.size}), -1) << c.name;
    const std::string err = ::testing::internal::GetCapturedStderr();
    char expected[128];
    std::snprintf(expected, sizeof expected, "PS2 %s error: Invalid parameter address: 0x%x\n", c.name, c.address);
    EXPECT_EQ(err, expected);
  }
}

TEST_F(SystemCalls, GsRegistersAndTheTlb) {
  auto& slots = h.runtime.memory.gsPrivilegedRegisters().slots;
  slots[kGsSlotImr].store(0x7F00);
  ::testing::internal::CaptureStdout();
  // GsPutIMR returns the previous mask, 0x7F00, and the following GsGetIMR reads the new one.
  EXPECT_EQ(call(GsPutIMR, {0xFF00, 5}), 0x7F00);
  EXPECT_EQ(call(GsGetIMR, {}), 0xFF00);
  EXPECT_EQ(ctx.gpr[kRegV1].u64[0], 0u);
  slots[kGsSlotPmode].store(0);
  EXPECT_EQ(call(GsSetCrt, {1, 2, 1}), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Interlace goes to bit 0 and the frame mode to bit 1, so 1 and 1 give 3.
  EXPECT_EQ(slots[kGsSlotSmode2].load(), 3u);
  EXPECT_EQ(slots[kGsSlotPmode].load(), 1u);
  EXPECT_NE(out.find("PS2 GsSetCrt: interlaced=1, videoMode=2, frameMode=1\n"), std::string::npos);
  EXPECT_NE(out.find("PS2 GsGetIMR: Returning IMR=0xff00 pc=0x"), std::string::npos);
  // A register value above 32 bits is split: the low word goes to v0 and the high word to v1, here
  // 1.
  slots[kGsSlotImr].store(0x1'0000'0000ull);
  ::testing::internal::CaptureStdout();
  call(GsGetIMR, {});
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ctx.gpr[kRegV1].u64[0], 1u);

  // Entry 3 is made valid first, so the reset has something to clear. Wired keeps its 9, while
  // Random ends at 47, the last of the 48 TLB entries.
  h.runtime.memory.setTlbEntry(3, 0x1234, 0x55, 0, true);
  ctx.cop0[kCop0Wired] = 9;
  ctx.cop0[kCop0EntryHi] = 0xABC;
  EXPECT_EQ(call(InitTLB, {}), 0);
  EXPECT_EQ(ctx.cop0[kCop0Random], 47u);
  EXPECT_EQ(ctx.cop0[kCop0Index], 0u);
  EXPECT_EQ(ctx.cop0[kCop0EntryHi], 0u);
  EXPECT_EQ(ctx.cop0[kCop0Wired], 9u);
  uint32_t vpn, pfn, mask;
  bool valid;
  ASSERT_TRUE(h.runtime.memory.readTlbEntry(3, vpn, pfn, mask, valid));
  EXPECT_EQ(vpn, 0u);
  EXPECT_FALSE(valid);
}

TEST_F(SystemCalls, BootModes) {
  // Modes 0 and 2 have no record and answer 0. Mode 0x104 finds the record of mode 4, so bit 8
  // plays no part in the lookup.
  const struct {
    uint32_t mode;
    uint32_t address;
  } cases[] = {{1, 0x1F3'0000}, {3, 0x1F3'0010}, {4, 0x1F3'0020},     {5, 0x1F3'0030}, {6, 0x1F3'0040},
               {7, 0x1F3'0050}, {2, 0},          {0x104, 0x1F3'0020}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(static_cast<uint32_t>(call(QueryBootMode, {c.mode})), c.address) << c.mode;
  // Records lie 16 bytes apart: a header word with the mode in bits 16 to 23, then three zero
  // words.
  const uint32_t headers[] = {0x0001'0000, 0x0103'0000, 0x0004'0000, 0x0105'0000, 0x0006'0000, 0x0007'0000};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(h.load32(0x1F3'0000 + 16 * i), headers[i]) << i;
    for (uint32_t w = 1; w < 4; ++w) EXPECT_EQ(h.load32(0x1F3'0000 + 16 * i + 4 * w), 0u);
  }
}

TEST_F(SystemCalls, StorageBlocksAreReusedAfterTheirThreadsAndRunOut) {
  std::vector<uint32_t> blocks;
  // Ids begin at 2 because thread 1 exists already. 256 blocks of 0x100 bytes fill 0x1F2'0000 to
  // 0x1F3'0000 exactly, so the loop uses up the pool.
  for (int32_t id = 2; id < 2 + 256; ++id) {
    EeThread thread;
    thread.id = id;
    h.kernel.threads.emplace(id, std::move(thread));
    h.kernel.currentThreadId = id;
    const uint32_t block = static_cast<uint32_t>(call(GetThreadTLS, {}));
    ASSERT_GE(block, 0x1F2'0000u);
    ASSERT_LT(block, 0x1F3'0000u);
    EXPECT_EQ(block % 0x100, 0u);
    blocks.push_back(block);
  }
  std::vector<uint32_t> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // The same thread keeps its block.
  EXPECT_EQ(static_cast<uint32_t>(call(GetThreadTLS, {})), blocks.back());
  // A 257th thread finds every block held.
  h.store32(blocks[0], 0xC0FFEE);
  EeThread extra;
  extra.id = 300;
  h.kernel.threads.emplace(300, std::move(extra));
  h.kernel.currentThreadId = 300;
  EXPECT_EQ(call(GetThreadTLS, {}), 0);
  EXPECT_EQ(h.load32(blocks[0]), 0xC0FFEEu);  // a live thread's block stays untouched
  // A deleted thread's block comes back, zero-filled.
  h.store32(blocks[5], 0xBEEF);
  h.kernel.currentThreadId = 1;
  // Thread 7 was the sixth in the loop (ids start at 2), so it owns blocks[5]. Thread 300, refused
  // before, now gets that block, and the 0xBEEF marker must be gone.
  ASSERT_EQ(direct(kDeleteThread, {7}), 0);
  h.kernel.currentThreadId = 300;
  EXPECT_EQ(static_cast<uint32_t>(call(GetThreadTLS, {})), blocks[5]);
  EXPECT_EQ(h.load32(blocks[5]), 0u);
  h.kernel.currentThreadId = 0;
  h.kernel.threads.erase(1);
  EXPECT_EQ(call(GetThreadTLS, {}), 0);  // no current thread
}

TEST_F(SystemCalls, CopyIsBoundedToGuestMemory) {
  // Bytes 1 to 16 contain no zero, so copied data can be told from untouched memory; the zero-size
  // copy must leave its destination at 0.
  for (uint32_t i = 0; i < 16; ++i) h.ram[kData + i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(call(Copy, {kData + 0x40, kData, 0}), 0);
  EXPECT_EQ(h.ram[kData + 0x40], 0);
  EXPECT_EQ(call(Copy, {0x8000'0000u + kData + 0x40, kData, 16}), 0);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(h.ram[kData + 0x40 + i], i + 1);
  EXPECT_EQ(call(Copy, {0x7000'0000, kData, 16}), 0);
  EXPECT_EQ(h.runtime.memory.getScratchpad()[15], 16);
  struct Case {
    uint32_t destination, source, size;
  };
  // Either end of the copy may be the one refused. 0x03FF'FFF8 + 16 and 0x7000'3FF8 + 16 each run
  // 8 bytes over. With size 0xFFFF'FFFF a 32-bit end would wrap to just below the start and look
  // valid.
  const Case refused[] = {{0x03FF'FFF8, kData, 16}, {kData, 0x03FF'FFF8, 16}, {0x7000'3FF8, kData, 16},
                          {kData, 0x0500'0000, 4},  {0x4000'0000, kData, 4},  {kData, kData + 4, 0xFFFF'FFFF}};
  for (const Case& c : refused)
    EXPECT_EQ(call(Copy, {c.destination, c.source, c.size}), -1) << std::hex << c.destination;
}

TEST_F(SystemCalls, FindWordInRangeScansAlignedWordsOnly) {
  // Rounding the start up skips the match in the first word. The hit at kData + 8 holds
  // 0x8010'0000, so the comparison disregards the top bit.
  h.storeWords(kData, {0x0010'0000, 0x1111, 0x8010'0000, 0x0010'0000});
  // Start rounds up to kData + 4, end down to kData + 0x10.
  EXPECT_EQ(static_cast<uint32_t>(call(findWordInRange, {kData + 1, kData + 0x11, 0x0010'0000})), kData + 8);
  EXPECT_EQ(static_cast<uint32_t>(call(findWordInRange, {kData, kData + 0x10, 0x1111})), kData + 4);
  EXPECT_EQ(call(findWordInRange, {kData + 4, kData + 8, 0x2222}), 0);
  // Equal start and end form an empty range: 0 is the answer although the word at that address
  // matches.
  EXPECT_EQ(call(findWordInRange, {kData + 8, kData + 8, 0x8010'0000}), 0);
}

// No match answers 0, and so does a range outside guest memory: the guest
// reads any other answer as the address of a match (-1 as 0xFFFFFFFF). A
// range that runs past the end of guest memory is scanned up to that end.
TEST_F(SystemCalls, FindWordInRangeOutsideGuestMemoryFindsNothing) {
  h.store32(0x03FF'FFF8, 7);
  // Searching for 0 is the stricter test outside RAM: if such a range were mapped onto zeroed
  // memory, it would return an address.
  const struct {
    uint32_t start, end, value, answer;
  } cases[] = {
      {0x4000'0000, 0x4000'0010, 1, 0},            // no memory there
      {0x0500'0000, 0x0500'0100, 0, 0},            // past the end of RAM
      {0x03FF'FFF0, 0x0400'0010, 1, 0},            // runs out of RAM without a match
      {0x03FF'FFF0, 0x0400'0010, 7, 0x03FF'FFF8},  // a match before the end
      {0xFFFF'FFF0, 0xFFFF'FFFC, 0, 0},            // the top of the address space
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<uint32_t>(call(findWordInRange, {c.start, c.end, c.value})), c.answer)
        << std::hex << c.start << "-" << c.end;
}

TEST_F(SystemCalls, GetEntryAddressReadsTheSyscallVector) {
  // The vector has one 4-byte entry per call number from 0x11F80, so call 60 is read at 0x12070.
  h.store32(0x11F80 + 4 * 60, 0x12'3456);
  EXPECT_EQ(call(GetEntryAddress, {60}), 0x12'3456);
}

}  // namespace
