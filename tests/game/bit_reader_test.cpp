// The native bit reader on synthetic guest memory: reads against a plain
// MSB-first model of the stream, the hand-over at the refill, the mask byte
// 0, a record it must leave to the game's function, the switches and the
// context comparison. (Equality with the translated function itself:
// bit_reader_program_test.cpp.)

#include "game_fixture.h"

#include <game/bit_reader.h>

namespace velk::game::testing {
namespace {

// Each test builds a reader record, a 1024-byte buffer and a register set in the fixture's memory,
// runs the native reader on them and checks what it leaves in the record, the registers and the
// counters. A direct call answers 1 when the read is finished, 0 when it stops at the refill and
// -1 when it declines. The later tests go through the installed hook instead, so they also cover
// the choice between the native reader and the game's function.
constexpr uint32_t kRecord = 0x60'0000, kBuffer = 0x61'0000, kStackTop = 0x62'0000, kCaller = 0x10'4000;

class BitReader : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    resetBitReader();
    putWord(kBitReaderBufferWord, kBuffer);
    // The pattern repeats only every 256 bytes, since 151 is odd, so a read from a neighbouring
    // byte gives another value. Byte 100 is 100 * 151 + 7 = 15107, kept as 3.
    for (uint32_t i = 0; i < kBitReaderBufferSize; ++i) rdram[kBuffer + i] = static_cast<uint8_t>(i * 151 + 7);
  }
  // A mask of 128 means the next bit starts a new byte, which is fetched at `count`; the current
  // byte is then not looked at.
  void record(uint8_t mask, uint32_t count, uint32_t current = 0) {
    rdram[kRecord + 36] = mask;
    putWord(kRecord + 40, current);
    putWord(kRecord + 60, count);
  }
  // Sets up the registers as a guest caller would, with the pc on the entry point, so a finished
  // read must come back to kCaller with the stack pointer unchanged.
  int read(uint32_t n, uint32_t& bits, uint32_t& bytes) {
    ctx.gpr[kRegA0].u64[0] = kRecord;
    ctx.gpr[kRegA1].u64[0] = n;
    ctx.gpr[kRegSp].u64[0] = kStackTop;
    ctx.gpr[kRegRa].u64[0] = kCaller;
    ctx.pc = kBitReader;
    return nativeBitReader(rdram, &ctx, &runtime, bits, bytes);
  }
  // The next `n` bits of the buffer from byte `count`, most significant first.
  uint32_t model(uint32_t count, uint32_t n) const {
    // Bytes 100 and 101 are 0x03 and 0x9A, so 13 bits from byte 100 give 0x039A >> 3 = 115.
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t byte = rdram[kBuffer + count + i / 8];
      value = value << 1 | ((byte >> (7 - i % 8)) & 1u);
    }
    return value;
  }
};

TEST_F(BitReader, ReadsTheStreamMostSignificantBitFirst) {
  struct Case {
    uint32_t n, width;
  };
  // The width wraps at 32: 0 reads a full 32 bits and 33 reads a single one.
  for (const Case c : {Case{1, 1}, Case{3, 3}, Case{8, 8}, Case{13, 13}, Case{32, 32}, Case{0, 32}, Case{33, 1}}) {
    record(128, 100);
    uint32_t bits = 0, bytes = 0;
    ASSERT_EQ(read(c.n, bits, bytes), 1) << c.n;
    EXPECT_EQ(ctx.gpr[kRegV0].u32[0], model(100, c.width)) << "n=" << c.n;
    EXPECT_EQ(bits, c.width);
    // The read starts on a byte boundary, so the bytes fetched are the width rounded up: 13 bits
    // take (13 + 7) / 8 = 2.
    EXPECT_EQ(bytes, (c.width + 7) / 8);
    EXPECT_EQ(word(kRecord + 60), 100 + (c.width + 7) / 8);
    EXPECT_EQ(ctx.pc, kCaller);
    EXPECT_EQ(ctx.gpr[kRegSp].u32[0], kStackTop) << "the frame is gone";
  }
}

TEST_F(BitReader, TheLastByteCompletesAndTheNextBitHandsOverAtTheRefill) {
  record(128, 1023);
  uint32_t bits = 0, bytes = 0;
  ASSERT_EQ(read(8, bits, bytes), 1);
  EXPECT_EQ(ctx.gpr[kRegV0].u32[0], rdram[kBuffer + 1023]);
  EXPECT_EQ(word(kRecord + 60), 1024u);
  // The first read used up byte 1023 and left the count at 1024, so this one stops before its
  // first bit. The registers checked below are what the translated code needs to go on from the
  // refill.
  ASSERT_EQ(read(1, bits, bytes), 0) << "a byte is needed and none is left";
  EXPECT_EQ(ctx.pc, kBitReaderRefill);
  EXPECT_EQ(ctx.gpr[kRegS2].u32[0], 1024u);
  EXPECT_EQ(ctx.gpr[kRegS1].u32[0], kRecord);
  EXPECT_EQ(ctx.gpr[kRegV0].u32[0], 0x4B'0000u) << "the buffer word's upper half, as the function has it there";
  // The frame stays open at the hand-over because the translated code, not the native reader, will
  // close it on its way out.
  EXPECT_EQ(ctx.gpr[kRegSp].u32[0], kStackTop - 64) << "inside the function's frame";
  EXPECT_EQ(bits, 0u);
}

TEST_F(BitReader, AMaskOfZeroFetchesNoByteForTheFirstBit) {
  // The current byte is 0xFF so that a bit wrongly taken from it would show as 1. Byte 10 is 0xED,
  // so the correct result is 0 followed by 1.
  record(0, 10, 0xFF);
  uint32_t bits = 0, bytes = 0;
  ASSERT_EQ(read(2, bits, bytes), 1);
  EXPECT_EQ(bytes, 1u) << "only the second bit fetched one";
  EXPECT_EQ(ctx.gpr[kRegV0].u32[0], model(10, 1)) << "0, then the fetched byte's top bit";
  EXPECT_EQ(rdram[kRecord + 36], 64) << "the second bit used mask 128";
}

TEST_F(BitReader, ARecordOutsidePlainRamIsLeftToTheGamesFunction) {
  ctx.gpr[kRegA0].u64[0] = 0x1000'0000;  // the hardware registers
  ctx.gpr[kRegSp].u64[0] = kStackTop;
  // Declining must leave the context as it was, since the game's function then starts from it as
  // if nothing had run.
  const R5900Context before = ctx;
  uint32_t bits = 0, bytes = 0;
  EXPECT_EQ(nativeBitReader(rdram, &ctx, &runtime, bits, bytes), -1);
  EXPECT_TRUE(contextsEqual(before, ctx));
}

TEST_F(BitReader, TheSwitchesDecideTheHookAndTheLine) {
  struct Case {
    const char* native;
    const char* verify;
    const char* line;
    bool installed;
    int32_t rounds;
  };
  // Verification alone is enough to install the hook, even with the native reader off, and a value
  // that is not a number counts as one round.
  const Case cases[] = {
      {nullptr, nullptr, "[vexra:lector-bits] nativo = 1\n", true, 0},
      {"0", nullptr, "[vexra:lector-bits] nativo = 0\n", false, 0},
      {"0", "3", "[vexra:lector-bits] nativo = 0 (verificando)\n", true, 3},
      {nullptr, "abc", "[vexra:lector-bits] nativo = 1 (verificando)\n", true, 1},
  };
  for (const Case& c : cases) {
    // Each row starts from an empty table, or the hook of the row before would be counted in
    // installedHooks().
    clearTable();
    resetBitReader();
    c.native ? ::setenv("VEXRA_LECTOR_BITS_NATIVO", c.native, 1) : ::unsetenv("VEXRA_LECTOR_BITS_NATIVO");
    c.verify ? ::setenv("VEXRA_LECTOR_BITS_VERIFICAR", c.verify, 1) : ::unsetenv("VEXRA_LECTOR_BITS_VERIFICAR");
    ::testing::internal::CaptureStdout();
    installBitReaderHook(&runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(installedHooks().size(), c.installed ? 1u : 0u) << c.line;
    EXPECT_EQ(bitReaderSettings().roundsLeft, c.rounds);
  }
}

TEST_F(BitReader, TheHookChargesTheCallAndResumedEntriesGoToTheGame) {
  placeGameFunctions({kBitReader});
  installBitReaderHook(&runtime);
  record(128, 0);
  ctx.gpr[kRegSp].u64[0] = kStackTop;
  callGuest(kBitReader, {kRecord, 12}, kCaller);
  EXPECT_TRUE(g_gameCalls.empty()) << "the native reader answered";
  const BitReaderStatistics& s = bitReaderStatistics();
  EXPECT_EQ(s.calls, 1u);
  EXPECT_EQ(s.bits, 12u);
  // Twelve bits from mask 128 fetch two bytes, so the sum is 180 + 24 + 24 = 228.
  EXPECT_EQ(s.cycles, 12u * 15 + 2 * 12 + 24);
  // With the pc past the entry point the call is already under way, so the hook must pass it on
  // rather than start a new read.
  ctx.pc = kBitReader + 8;  // a resumed call
  runtime.lookupGuestFunction(kBitReader)(rdram, &ctx, &runtime);
  EXPECT_EQ(g_gameCalls.size(), 1u);
}

TEST_F(BitReader, TheContextDiffNamesRegistersPcAndBranch) {
  R5900Context a{}, b{};
  resetR5900Context(a);
  resetR5900Context(b);
  EXPECT_TRUE(contextsEqual(a, b));
  b.gpr[kRegV0].u64[0] = 0x12;
  b.pc = 0x40;
  b.branchPc = 0x27'9FF4;
  EXPECT_FALSE(contextsEqual(a, b));
  // A register prints its upper half, a colon and its lower half, in hexadecimal, with the first
  // context before the slash and the second after it.
  EXPECT_EQ(diffGuestContexts(a, b), " r2=0:0/0:12 pc=0/40 ramal=0/279ff4");
  R5900Context c = a;
  // A difference in a field without a name of its own still has to show, or the contexts would be
  // unequal with an empty diff.
  c.fcr31 = 1;
  EXPECT_EQ(diffGuestContexts(a, c), " (otros campos)");
}

}  // namespace
}  // namespace velk::game::testing
