// Instruction rules through translated code: small assembler programs store
// one 64-bit result per case in the result block; the expected values are the
// R5900 rules (hand-computed from the instruction set description).
#include "translated_run.h"

#include <velkRuntime/core/translated_support.h>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// One expected doubleword, compared over all 64 bits, so a row also pins the upper word:
// 0x7FFF'FFFF demands zeros above bit 31, while 0xFFFF'FFFF'8000'0000 demands a sign-extended
// result.
struct Case {
  // An index, not an address: slot 3 lies 24 bytes into the block. A slot number is part of the
  // contract with the guest program, so renumbering a row means moving the program's store as
  // well.
  unsigned slot;  // 8-byte slot of the result block
  uint64_t expected;
  const char* what;
};

// Joins two 32-bit reads in the guest's little-endian order, the lower address giving the low
// half. The attribute keeps builds quiet in which no enabled section calls the helper: the MMI
// section, for one, reads whole quadwords instead.
[[maybe_unused]] uint64_t slot(const TranslatedRun& run, unsigned index) {
  const uint32_t address = kResultBlock + 8 * index;
  // The upper word is widened before the shift, because shifting a 32-bit value by 32 is undefined
  // in C++.
  return static_cast<uint64_t>(run.word(address)) | (static_cast<uint64_t>(run.word(address + 4)) << 32);
}

// Mismatches are reported without stopping, so one run lists each wrong slot with its description.
// Rows may stand in any order, since each names its own slot.
[[maybe_unused]] void expectCases(const TranslatedRun& run, const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(slot(run, c.slot), c.expected) << "case " << c.slot << ": " << c.what;
}

// 32-bit results at kResultBlock + 4 * index.
struct Word {
  // Counts 4-byte units, where Case counts 8-byte ones: index 6 here is byte 24, the same place as
  // slot 3 there. A table has to go to the helper that matches the width its program stores.
  unsigned index;
  uint32_t expected;
  const char* what;
};
// The 32-bit counterpart of expectCases, used where programs store single words (FPU and COP2). It
// says nothing about the upper half of a guest register; programs that care about sign extension
// store that half as a word of its own.
[[maybe_unused]] void expectWords(const TranslatedRun& run, const std::vector<Word>& cases) {
  for (const Word& c : cases)
    EXPECT_EQ(run.word(kResultBlock + 4 * c.index), c.expected) << "case " << c.index << ": " << c.what;
}

#if defined(RULES_INTEGER)
// The rows concentrate on edges where host arithmetic differs or is undefined. SRAV by 33 uses
// only the low five bits, 33 & 31 = 1, so 0x80000000 becomes 0xC0000000 and is sign-extended.
// Division by zero has fixed answers: the remainder is the dividend, and the quotient is -1 for 5
// / 0 but 1 for -5 / 0. 0x80000000 / -1, which overflows in C++, gives 0x80000000 with remainder
// 0.
TEST(TranslatedRules, Integer) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 3);
  expectCases(run, {
      {0, 0xFFFF'FFFF'8000'0000ull, "ADDIU 0x7FFFFFFF + 1"},
      {1, 0xFFFF'FFFF'8000'0000ull, "SRL 0x80000000 by 0"},
      {2, 0x7FFF'FFFFull, "SRL 0xFFFFFFFF by 1"},
      {3, 0xFFFF'FFFF'C000'0000ull, "SRAV by 33 shifts by 1"},
      {4, 0xFFFF'FFFF'8000'0000ull, "LUI 0x8000"},
      {5, 0, "SLT 0x100000000 < 1"},
      {6, 1, "MULTU LO"},
      {7, 0xFFFF'FFFF'FFFF'FFFEull, "MULTU HI sign-extended"},
      {8, 0xFFFF'FFFF'FFFF'FFFFull, "DIV 5/0 LO"},
      {9, 5, "DIV 5/0 HI"},
      {10, 1, "DIV -5/0 LO"},
      {11, 0xFFFF'FFFF'FFFF'FFFBull, "DIV -5/0 HI"},
      {12, 0xFFFF'FFFF'8000'0000ull, "DIV 0x80000000/-1 LO"},
      {13, 0, "DIV 0x80000000/-1 HI"},
      {14, 0xFFFF'FFFF'FFFF'FFFFull, "DIVU by 0 LO"},
      {15, 0xFFFF'FFFF'8000'0000ull, "DIVU by 0 HI"},
      {16, 0, "MADD LO"},
      {17, 1, "MADD HI"},
      {18, 3, "MTSAB 0x13: SA holds 24 bits, MFSA reads 3 bytes"},
      {19, 0xFFFF'FFFF'FFFF'FFEBull, "MULT rd = LO"},
      {20, 0x1234, "ADDI overflow keeps the destination"},
      {21, 12, "ADDI overflow ExcCode"},
      {22, 0, "EPC names the ADDI"},
      {23, 0xFFFF'FFFF'FFFF'FFFFull, "ADDI -1 on 0"},
      {24, 0xFFFF'FFFF'FFFF'FFFFull, "DSRA32 of -256 by 36"},
      {25, 77, "MOVN moves"},
      {26, 5, "MOVZ keeps"},
      {27, 1, "SLTIU with a sign-extended immediate"},
      {28, 0x11, "ADDIU low half"},
      {29, 0x1122'3344'5566'7788ull, "upper 64 bits kept"},
      {30, 0, "r0 stays 0"},
  });
}
#endif

#if defined(RULES_CONTROL)
// Mostly about order: a condition or jump target is read before the delay slot runs, even if the
// slot overwrites that register. The value 0x109 combines BD as 0x100 with ExcCode 9. The Status
// row is all ones minus bits 19, 21 and 23: 0xFFFF'FFFF - 0x00A8'0000 = 0xFF57'FFFF,
// sign-extended.
TEST(TranslatedRules, ControlTransfer) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 5);
  expectCases(run, {
      {0, 10, "likely branch not taken skips its slot"},
      {1, 11, "likely branch taken runs its slot"},
      {2, 40, "branch condition read before the slot"},
      {3, 0xA, "JALR target read before the slot"},
      {4, 0, "JALR slot sees the return point"},
      {5, 55, "JR target read before the slot"},
      {6, 0, "BREAK in a delay slot: EPC = branch"},
      {7, 0x109, "BREAK in a delay slot: BD set, ExcCode 9"},
      {8, 1, "the branch is still taken"},
      {9, 300, "loop"},
      {10, 0, "BGEZAL links when not taken"},
      {11, 42, "J tail call to another function"},
      {12, 0, "ERET clears EXL"},
      {13, 0xFFFF'FFFF'FF57'FFFFull, "MTC0 Status masks bits 19, 21, 23"},
      {14, 0x10000, "EI/DI change only EIE"},
  });
}
// Runs the same program with the thread handed back to the scheduler on the way. Only the loop and
// the tail call are compared again, the two rows where resuming at a wrong place or with stale
// registers would show.
TEST(TranslatedRules, ControlTransferWhileYielding) {
  TranslatedRunOptions options;
  // At 2, checkpoints alternate between going straight on and yielding, so one loop takes both
  // paths.
  options.yieldEvery = 2;
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(slot(run, 9), 300u);
  EXPECT_EQ(slot(run, 11), 42u);
}
#endif

#if defined(RULES_MEMORY)
// Addresses at the seams of the memory map. An LW at 0x03FFFFFE takes bytes 11 22 from the end of
// RAM and 33 44 from address 0, giving 0x4433'2211. In the partial loads k is the byte offset
// within the word: LWL with k=1 puts two bytes in the upper half and keeps the lower, 0x2211'BBBB.
// The last rows load a quadword over the register that supplied the base, so the address must be
// taken before the destination is written.
TEST(TranslatedRules, Memory) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 9);
  expectCases(run, {
      {0, 0x4433'2211ull, "LW at 0x03FFFFFE wraps"},
      {1, 0x4433'2211ull, "SD at KSEG0 0x83FFFFFC: low word at the end"},
      {2, 0x8877'6655ull, "SD at KSEG0 0x83FFFFFC: high word at 0"},
      {3, 0x5A5, "KSEG1 store, mirror load"},
      {4, 0x777, "scratchpad"},
      {5, 0x5544'3322ull, "unaligned LW in RAM"},
      {6, 0, "unaligned LW in the IO window loads 0"},
      {7, 4, "... and records AdEL"},
      {8, 0x4433'2211ull, "LWL k=3"},
      {9, 0xFFFF'FFFF'8877'6655ull, "LWR k=0 sign-extends"},
      {10, 0xAAAA'AAAA'BB44'3322ull, "LWR k=1 keeps bits 32-63"},
      {11, 0x2211'BBBBull, "LWL k=1"},
      {12, 0xBBAA'9988'7766'5544ull, "LDL/LDR pair"},
      {13, 0xAAAA'AA12'3456'78BBull, "SWL/SWR pair"},
      {14, 0x5544'3322'1100'0000ull, "SDL/SDR pair, first doubleword"},
      {15, 0x0000'0000'0088'7766ull, "SDL/SDR pair, second doubleword"},
      {16, 0xFFFF'FFFF'FFFF'FF80ull, "LB 0x80"},
      {17, 0x80, "LBU 0x80"},
      {18, 0xFFFF'FFFF'FFFF'8001ull, "LH 0x8001"},
      {19, 0x8001, "LHU 0x8001"},
      {20, 0xCCBB'AA99'8877'6655ull, "LQ at an unaligned RAM address, low"},
      {21, 0x0504'0302'01FF'EEDDull, "LQ at an unaligned RAM address, high"},
      {22, 0x55, "SB at 3(-1) stores at address 2"},
      {23, 0x55, "LB at 3(-1) loads address 2"},
      {24, 0x4433'2211ull, "LWU at 4(0x03FFFFF8): the last word"},
      {25, 0xFFFF'FFFF'8877'6655ull, "LW at 4(pattern + 2^32)"},
      {26, 0, "BGEZ after lq t4,0(t4) of all ones: not taken"},
      {27, 0, "BGEZ after an LQ of all ones into another access's base: not taken"},
      {28, 1, "BEQ of two LQs of one zero quadword, each over its base: taken"},
      {29, 1, "BEQ of two LQs of one zero quadword into other accesses' bases: taken"},
      {30, 1, "MULT of two LQs of {1,0,0,0}, each over its base: LO = 1"},
      {31, 1, "MULT of two LQs of {1,0,0,0} into another access's base: LO = 1"},
  });
}
#endif

#if defined(RULES_STEPPED)
// Loops whose registers move by constant steps run in an unchecked copy while
// their registers allow it, in the ordinary form otherwise; the results are
// the loops' own either way.
const std::vector<Case> kSteppedCases = {
    {0, 2080, "sum of bytes 1..64"},
    {1, 2080, "the same through KSEG0"},
    {2, 2312, "16 words stored counting down, summed"},
    {3, 0x110, "the last word stored"},
    {4, 0xDEAD'BEEFull, "the word after them untouched"},
    {5, 8, "a counter crossing 0x7FFFFFFF steps 8 times"},
    {6, 0xFFFF'FFFF'8000'0010ull, "... and ends sign-extended"},
    {7, 0x201F'1E1D'1C1B'1A19ull, "the last doubleword copied"},
    {8, 0x0123'4567'89AB'CDEFull, "the doubleword after the copy untouched"},
    {9, 15, "the last four words of RAM"},
    {10, 0x5167'6651ull, "bytes 8..11 after the replacement: QfgQ"},
    {11, 0x7171'7171ull, "the bytes after the 16 untouched"},
    {12, 20, "a pointer stepped on odd counts only"},
    {13, 100, "the length of a 100-byte string"},
    {14, 256, "a scan from 0x03FFFF00 stops at the end of RAM"},
    {15, 100, "the length of the string through KSEG0"},
    {16, 61, "a compare through a moved pointer stops at the 61st byte"},
};
// The tests before a copy, case by case.
TEST(TranslatedRules, SteppedLoopTests) {
  namespace vx = velk::translated;
  // The rows agree with the first argument divided by the second, plus one: 1023 / 32 = 31, so 32
  // steps.
  EXPECT_EQ(vx::stepsBeforeAsk(1023, 32), 32);  // a full batch: 32 back-edges
  // 31 / 32 is 0, and the step that uses up the remainder still counts, hence 1.
  EXPECT_EQ(vx::stepsBeforeAsk(31, 32), 1);
  // An exact multiple gains a step: after one back-edge 0 is left, which is not yet negative, so a
  // second is allowed.
  EXPECT_EQ(vx::stepsBeforeAsk(32, 32), 2);
  EXPECT_EQ(vx::stepsBeforeAsk(0, 32), 1);
  EXPECT_EQ(vx::stepsBeforeAsk(-1, 32), 0);     // an ask is due: no stretch
  // The last value is 0x7FFF'FFF0 + 3 * 4 = 0x7FFF'FFFC, still a positive 32-bit number. The final
  // two arguments are the lowest and highest offsets added to the stepped value.
  EXPECT_TRUE(vx::stepsFit(0x7FFF'FFF0, 4, 3, 0, 0));
  // One step more reaches 0x8000'0000, where 32-bit and 64-bit arithmetic part ways.
  EXPECT_FALSE(vx::stepsFit(0x7FFF'FFF0, 4, 4, 0, 0));
  EXPECT_FALSE(vx::stepsFit(0x7FFF'FFF0, 4, 3, 0, 4));   // a value 4 past the last step wraps
  // The highest value is 0x7FFF'FFFC + 3 = 0x7FFF'FFFF, exactly the limit, and the lowest is
  // 0x7FFF'FFE0.
  EXPECT_TRUE(vx::stepsFit(0x7FFF'FFF0, 4, 3, -16, 3));
  // The lower limit is inclusive too: one step down lands on 0x8000'0000 as a signed word, the
  // smallest value allowed.
  EXPECT_TRUE(vx::stepsFit(0xFFFF'FFFF'8000'0004ull, -4, 1, 0, 0));
  EXPECT_FALSE(vx::stepsFit(0xFFFF'FFFF'8000'0004ull, -4, 2, 0, 0));
  // The step itself fits, but the offset of -1 then goes below the smallest signed word.
  EXPECT_FALSE(vx::stepsFit(0xFFFF'FFFF'8000'0004ull, -4, 1, -1, 0));
  // The register holds +2^31 in 64 bits, which no 32-bit operation leaves behind, so the test
  // fails before any step is considered.
  EXPECT_FALSE(vx::stepsFit(0x8000'0000u, 1, 1, 0, 0));  // not sign-extended
  // The arguments are start, step, number of steps, offset and access size. The last access begins
  // at 0x03FF'FFF0 + 12 = 0x03FF'FFFC and its four bytes end at 0x03FF'FFFF.
  EXPECT_TRUE(vx::stepsInRam(0x03FF'FFF0, 4, 3, 0, 4));                    // ends at the last word
  EXPECT_FALSE(vx::stepsInRam(0x03FF'FFF0, 4, 4, 0, 4));                   // one word past it
  // The start of the last access is still inside, at 0x03FF'FFFD, but its fourth byte would be at
  // 0x0400'0000. The size has to be part of the test.
  EXPECT_FALSE(vx::stepsInRam(0x03FF'FFF0, 4, 3, 1, 4));                   // the offset pushes it out
  // 16 steps of -4 cover 0x40 bytes, so the last access is at 0 and the range is inclusive at the
  // bottom; a 17th step would be at -4.
  EXPECT_TRUE(vx::stepsInRam(0x40, -4, 16, 0, 4));                         // down to address 0
  EXPECT_FALSE(vx::stepsInRam(0x40, -4, 17, 0, 4));
  // The address names RAM through a segment, but the test takes plain RAM addresses only. Such a
  // loop runs in its ordinary form, and the KSEG0 rows of the table above expect the same sums
  // from it.
  EXPECT_FALSE(vx::stepsInRam(0xFFFF'FFFF'8010'0000ull, 1, 63, 0, 1));     // KSEG0
  // The offset is added before the range is judged, so a base that is out of range by itself can
  // still pass.
  EXPECT_TRUE(vx::stepsInRam(~0ull, 0, 0, 3, 1));                          // -1 + 3: address 2
}
// Several rows follow from simple sums: bytes 1 to 64 add up to 64 * 65 / 2 = 2080, and the scan
// from 0x03FFFF00 covers 0x04000000 - 0x03FFFF00 = 256 bytes. The rows for untouched neighbours
// catch a copy that runs one step too far, which a sum alone could miss.
TEST(TranslatedRules, SteppedLoops) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 17);
  // The table is shared with the yielding run, so both forms of a loop are held to one set of
  // numbers.
  expectCases(run, kSteppedCases);
}
// Every second checkpoint yields: loops leave their copy mid-way and go on in
// the ordinary form from the head.
TEST(TranslatedRules, SteppedLoopsWhileYielding) {
  TranslatedRunOptions options;
  options.yieldEvery = 2;
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
  EXPECT_EQ(run.exitCode, 17);
  expectCases(run, kSteppedCases);
}
#endif

#if defined(RULES_JAMMED)
// By the rules: ADDIU adds 32 bits and sign-extends, DADDU adds all 64.
std::vector<Case> jammedCases() {
  // Goes through int32_t so that bit 31 is copied into the upper half: 0x8000'0002 becomes
  // 0xFFFF'FFFF'8000'0002. A direct cast from uint32_t would fill it with zeros.
  auto sext = [](uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); };
  std::vector<Case> cases;
  // Two nests, in slots 0 to 9 and 10 to 19. The first stays among small positive numbers; the
  // second starts just below the signed limit and crosses it at j = 2, where e is 0x7FFF'FFFE and
  // e + 4 is 0x8000'0002.
  for (const auto& [first, start] : {std::pair{0u, 0x1000u}, std::pair{10u, 0x7FFF'0000u}}) {
    for (unsigned j = 0; j < 9; ++j) {
      // Unsigned arithmetic wraps at 32 bits as ADDIU does, without the undefined behaviour of
      // signed overflow. 0x7FFF is the largest positive immediate ADDIU can hold.
      const uint32_t e = start + 0x7FFFu * j;
      uint64_t sum = 0;
      // Each term is wrapped and extended first, then added in 64 bits; extending only the
      // finished sum would give other values once terms turn negative. For start 0x1000 and j = 0
      // the terms are 0x1004, 0x1008, 0x100C and 0x1010, together 0x4028.
      for (uint32_t k = 1; k <= 4; ++k) sum += sext(e + 4 * k);
      cases.push_back({first + j, sum, "a sum over the inner loop"});
    }
    // Nine outer passes have moved the start by 9 * 0x7FFF = 0x47FF7, so slot 9 holds 0x48FF7 and
    // slot 19 holds 0xFFFF'FFFF'8003'7FF7. This catches grouped iterations that advance the start
    // too often or too rarely.
    cases.push_back({first + 9, sext(start + 0x7FFFu * 9), "the start value after the nest"});
  }
  return cases;
}
// With batched checkpoints (the form that groups iterations runs only then),
// plainly and with a yield at every second ask.
TEST(TranslatedRules, JammedNests) {
  // 0 means no forced yields; 2 interrupts the grouped form part of the way through. The expected
  // sums are the same for both.
  for (const uint64_t yieldEvery : {0u, 2u}) {
    TranslatedRunOptions options;
    options.checkpointBatch = kDefaultGuestCheckpointBatch;
    options.yieldEvery = yieldEvery;
    const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
    EXPECT_EQ(run.exitCode, 20);
    expectCases(run, jammedCases());
  }
}
#endif

#if defined(RULES_MMI)
// Lanes of a 128-bit result, from lane 0 upward.
std::vector<uint32_t> words(const TranslatedRun& run, unsigned index) { return run.words(kResultBlock + 16 * index, 4); }
// Packs halfwords in pairs with the lower lane in the low bits: {0x8000, 0x8001} becomes
// 0x8001'8000. The list must have an even length, because the loop reads v[i + 1]; the lists here
// have eight entries, one quadword.
std::vector<uint32_t> halves(std::initializer_list<uint16_t> h) {
  std::vector<uint16_t> v(h);
  std::vector<uint32_t> out;
  for (size_t i = 0; i < v.size(); i += 2) out.push_back(v[i] | (static_cast<uint32_t>(v[i + 1]) << 16));
  return out;
}
// Several rows can be checked against one operand with halfword lanes 7FFF, 8000, 0001, FFFF,
// 0101, 00FF, FF00, 8001. Adding 1 to each lane gives the PADDH row, where 7FFF wraps to 8000.
// Adding the operand to itself gives the PADDSH row, where 7FFF stays at 7FFF and 8001 stops at
// 8000. PSRAH and PSRLH by 15 leave only the sign, as FFFF or as 1.
TEST(TranslatedRules, Mmi) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 11);
  struct Lanes {
    unsigned index;
    // Lane 0 is bits 0 to 31, so the braces read in the reverse of the usual way of writing a
    // 128-bit number.
    std::vector<uint32_t> expected;
    const char* what;
  };
  const std::vector<Lanes> cases = {
      {0, halves({0x8000, 0x8001, 0x0002, 0x0000, 0x0102, 0x0100, 0xFF01, 0x8002}), "PADDH wraps"},
      {1, halves({0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF}), "PSUBB 0 - 1 = 0xFF"},
      {2, halves({0x7FFF, 0, 1, 0, 0x0101, 0x00FF, 0, 0}), "PMAXH against r0"},
      {3, halves({0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0, 0}), "PCGTH signed against r0"},
      {4, halves({0, 0xFFFF, 0, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF}), "PSRAH by 15"},
      {5, halves({0, 1, 0, 1, 0, 0, 1, 1}), "PSRLH by 15"},
      {6, {0x1312'1110, 1, 0x1716'1514, 2}, "PEXTLW: rt lane first"},
      {7, {0x1312'1110, 0x1716'1514, 1, 2}, "PCPYLD"},
      {8, {3, 4, 0x1B1A'1918, 0x1F1E'1D1C}, "PCPYUD"},
      {9, {0xFFFF'FFFE, 0xFFFF'FFFD, 0xFFFF'FFFC, 0xFFFF'FFFB}, "PNOR with r0"},
      {10, {0x0302'0100, 0x0706'0504, 0x0B0A'0908, 0x0F0E'0D0C}, "QFSRV SA=0 gives rt"},
      {11, {0x0403'0201, 0x0807'0605, 0x0C0B'0A09, 0x100F'0E0D}, "QFSRV SA=8"},
      {12, {0x0604'0200, 0x0E0C'0A08, 0x1614'1210, 0x1E1C'1A18}, "PPACB"},
      {13, {0x0302'0100, 0x0706'0504, 0x0302'0100, 0x0706'0504}, "PPACB of PEXTLB restores"},
      {14, {2, 0, 10, 0}, "PMADDW rd"},
      {15, {2, 0, 10, 0}, "PMADDW LO"},
      {16, {1, 9, 25, 49}, "PMULTH rd"},
      {17, halves({0x7FFF, 0x8000, 0x0002, 0xFFFE, 0x0202, 0x01FE, 0xFE00, 0x8000}), "PADDSH saturates"},
      {18, {3, 2, 1, 4}, "PEXEW"},
      {19, {2, 3, 1, 4}, "PROT3W"},
      {20, halves({0xFFFC, 3, 0xFFFE, 1, 0xFFF8, 7, 0xFFFA, 5}), "PREVH"},
      {21, {0xFFFF'FFFF, 0xFFFF'FFFF, 0xFFFF'FFFF, 0xFFFF'FFFF}, "PCEQW"},
      {22, {0xFFFE'0001, 0xFFFC'0003, 0xFFFA'0005, 0xFFF8'0007}, "PMINW signed"},
      {23, halves({1, 2, 3, 4, 5, 6, 7, 8}), "PABSH"},
      {24, halves({1, 1, 1, 1, 5, 5, 5, 5}), "PCPYH"},
      {25, {0, 0, 0, 0}, "rd = r0 stays zero"},
  };
  for (const Lanes& c : cases) EXPECT_EQ(words(run, c.index), c.expected) << "case " << c.index << ": " << c.what;
}
#endif

#if defined(RULES_FPU)
// Results outside IEEE rules. Division by zero gives the largest IEEE finite magnitude with the
// sign of the quotient, and a denormal divisor counts as zero, so -1 / denormal is 0xFF7F'FFFF.
// Addition goes further: FLT_MAX + FLT_MAX is 0x7F80'0000, an ordinary number here and not
// infinity. CVT.W.S truncates (-1.5 becomes -1) and clamps: 2^31 becomes 0x7FFF'FFFF, while
// 2147483520, the largest float below 2^31, converts exactly.
TEST(TranslatedRules, Fpu) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 13);
  const std::vector<Word> cases = {
      {0, 0x7F7F'FFFF, "DIV.S 1 / +0"},
      {1, 0x0010'0000, "DIV.S by zero sets FCR31 bit 20"},
      {2, 0xFF7F'FFFF, "DIV.S 1 / -0"},
      {3, 0xFF7F'FFFF, "DIV.S -1 / denormal"},
      {4, 0x8000'0000, "DIV.S +0 / -2"},
      {5, 0x0000'0000, "DIV.S -0 / -2"},
      {6, 0x7F7F'FFFF, "DIV.S overflow clamps"},
      {7, 0x4000'0000, "SQRT.S -4"},
      {8, 0x8000'0000, "SQRT.S -0"},
      {9, 0x0000'0000, "SQRT.S denormal"},
      {10, 0x7F7F'FFFF, "RSQRT.S 1 / sqrt 0"},
      {11, 0x0100'0001, "RSQRT.S leaves FCR31 (bits 0 and 24 always read as set)"},
      {12, 0x7FFF'FFFF, "CVT.W.S 2^31"},
      {13, 0x8000'0000, "CVT.W.S -2^31"},
      {14, 0x7FFF'FF80, "CVT.W.S 2147483520"},
      {15, 0xFFFF'FFFF, "CVT.W.S -1.5"},
      {16, 0x7FFF'FFFF, "CVT.W.S NaN"},
      {17, 0x8000'0000, "CVT.W.S -Inf"},
      {18, 0x4F00'0000, "CVT.S.W 0x7FFFFFFF"},
      {19, 0, "C.EQ.S NaN clears"},
      {20, 0, "C.LT.S -0 < +0"},
      {21, 1, "C.LE.S -0 <= +0"},
      {22, 0x0010'0000, "compare keeps bit 20"},
      {23, 0x7F80'0000, "ADD.S FLT_MAX + FLT_MAX"},
      {24, 0x0000'0000, "MADD.S rounds twice"},
      {25, 0x4120'0000, "MUL.S then SUB.S: -4 * -2 - (-2) = 10"},
      {26, 0x8000'0000, "MFC1 low word"},
      {27, 0xFFFF'FFFF, "MFC1 sign-extends"},
      {28, 0xFFC0'0000, "NEG/ABS/NEG of NaN are bit operations"},
  };
  expectWords(run, cases);
}
#endif

#if defined(RULES_COP2)
// VU0 macro mode differs from the FPU in details: -0 / 2 is +0 here, while the FPU's DIV.S keeps
// the sign of a zero quotient. Single words come first in the result block, whole vectors from
// 0x100, and the stores to VU0 data memory are checked through the runtime.
TEST(TranslatedRules, Cop2) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 17);
  const std::vector<Word> cases = {
      {0, 0x7F7F'FFFF, "VDIV 1 / 0"},       {1, 0xFF7F'FFFF, "VDIV 1 / -0"},
      {2, 0, "VDIV 0 / 2"},                 {3, 0, "VDIV -0 / 2 is +0"},
      {4, 0, "VRSQRT 0 / 0"},               {5, 0x7F7F'FFFF, "VRSQRT 1 / 0"},
      {6, 0x3F00'0000, "VRSQRT 1 / 4"},     {7, 0x3F00'0000, "VRSQRT 1 / -4"},
      {8, 0x100, "VSQI vi1 0xFF -> 0x100"}, {9, 0x101, "VSQI vi1 0x100 -> 0x101"},
      {10, 0xC0C, "FBRST keeps 0xC0C"},
  };
  expectWords(run, cases);
  // The eleven words above take 44 bytes, well short of 0x100, so the two tables do not overlap.
  auto vector = [&](unsigned n) { return run.words(kResultBlock + 0x100 + 16 * n, 4); };
  // The mask writes only x and z, here 1.0 and 5.0; y and w must keep the marker patterns they
  // had.
  EXPECT_EQ(vector(0), (std::vector<uint32_t>{0x3F80'0000, 0x2222'2222, 0x40A0'0000, 0x4444'4444})) << "VADD.xz";
  // Reads as (1, 2, 3, 4) with each lane multiplied by w = 4, giving 4, 8, 12 and 16.
  EXPECT_EQ(vector(1), (std::vector<uint32_t>{0x4080'0000, 0x4100'0000, 0x4140'0000, 0x4180'0000})) << "VMULw old w";
  EXPECT_EQ(vector(2), (std::vector<uint32_t>{2048, 0xFFFF'FFF0, 1'000'000'000, 0xFFFF'FFFC})) << "VFTOI";
  // a x b with a = (1,2,3), b = (0,-0,2): ACC = (a.y*b.z, a.z*b.x, a.x*b.y) = (4, 0, -0), then
  // ACC - (b.y*a.z, b.z*a.x, b.x*a.y) = (4 - -0, 0 - 2, -0 - 0) = (4, -2, -0).
  EXPECT_EQ(vector(3), (std::vector<uint32_t>{0x4080'0000, 0xC000'0000, 0x8000'0000, 0x4444'4444})) << "cross product";
  // (1,0,0,0)*1 + (0,2,0,0)*2 + (0,0,3,0)*3 + (10,20,30,1)*4 = (41, 84, 129, 4).
  EXPECT_EQ(vector(4), (std::vector<uint32_t>{0x4224'0000, 0x42A8'0000, 0x4301'0000, 0x4080'0000})) << "matrix transform";
  EXPECT_EQ(vector(5), (std::vector<uint32_t>{0x3F80'0000, 0x4000'0000, 0x4040'0000, 0x4080'0000})) << "QMFC2/QMTC2";
  // VU0 data memory: the last quadword holds vf5; the first got x and z only.
  uint32_t last[4], first[4];
  // Offset 0xFF0 is the last 16 bytes of VU0's 4 KB data memory. Copying raw bytes allows an exact
  // comparison of bit patterns, so +0 and -0 stay distinct.
  std::memcpy(last, run.runtime->memory.vu0Data + 0xFF0, 16);
  std::memcpy(first, run.runtime->memory.vu0Data, 16);
  EXPECT_EQ(std::vector<uint32_t>(last, last + 4), (std::vector<uint32_t>{0x3F80'0000, 0x4000'0000, 0x4040'0000, 0x4080'0000}));
  // The zeros in y and w show that a masked store leaves the other lanes of the quadword alone.
  EXPECT_EQ(std::vector<uint32_t>(first, first + 4), (std::vector<uint32_t>{0x3F80'0000, 0, 0x4040'0000, 0}));
}
#endif

// EE results the instruction rules leave open, as recorded on the console.
#if defined(RULES_CHAINS)
TEST(TranslatedRules, BranchChainsInDelaySlots) {
  // Yielding at each checkpoint checks that a chain still ends at the same target when the thread
  // leaves and comes back.
  for (uint64_t yieldEvery : {uint64_t{0}, uint64_t{1}}) {
    TranslatedRunOptions options;
    options.yieldEvery = yieldEvery;
    const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF, options);
    EXPECT_EQ(run.exitCode, 11);
    // The branch kind decides the end of the chain: BEQ and BC1TL stop at the second target, BC1T
    // goes on to the fourth. The last three rows repeat this with the targets apart, so the result
    // must not depend on how close they are.
    expectCases(run, {
        {0, 2, "four taken BEQs end at the second target"},
        {1, 4, "four taken BC1Ts end at the fourth target"},
        {2, 2, "four taken BC1TLs end at the second target"},
        {3, 2, "four taken BEQs, pads apart"},
        {4, 4, "four taken BC1Ts, pads apart: the fourth target is reached only through the chain"},
        {5, 2, "four taken BC1TLs, pads apart"},
    });
  }
}
#endif

#if defined(RULES_FPUCONSOLE)
// Exponent 255 is an ordinary range here, up to 0x7FFF'FFFF. 0x7F80'0000 + 0x7F80'0000 would be
// 2^129, beyond it, and clamps to that value. Truncation shows in 0x3FFF'FFFF + 1.0: the exact sum
// lies halfway between 0x403F'FFFF and 0x4040'0000, and the lower one is expected where IEEE
// rounding to even would pick the upper.
TEST(TranslatedRules, FpuConsoleForms) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 17);
  const std::vector<Word> cases = {
      {0, 0x0000'0000, "ADDA.S 0x7FFFFFFF + 0xFFFFFFFF"},
      {1, 0x7FFF'FFFF, "ADDA.S 0x7F800000 + 0x7F800000"},
      {2, 0x403F'FFFF, "ADDA.S 0x3FFFFFFF + 1.0 truncates"},
      {3, 0x7F80'0001, "ADDA.S 0x7F800001 + 1.0"},
      {4, 0x0000'0000, "ADDA.S 0x00000001 + -0: a denormal is zero"},
      {5, 0xFFFF'FFFF, "SUBA.S 0 - 0x7FFFFFFF"},
      {6, 0xFF80'0001, "SUBA.S 1.0 - 0x7F800001"},
      {7, 0xFFFF'FFFF, "SUBA.S 0xFF800000 - 0x7F800000"},
      {8, 0xFFFF'FFFF, "MSUB.S 0 - 0x7FFFFFFF x 0x7FFFFFFF"},
      {9, 0xFFFF'FFFE, "MSUB.S 0 - 1.0 x 0x7FFFFFFF: the multiplier's product is one unit low"},
      {10, 0x7FFF'FFFF, "MSUB.S 0 - 0xFF800000 x 0x7F800000"},
      {11, 0x0000'0000, "MSUB.S 0 - 0 x 0x7F800000"},
      {12, 0xFFFF'FFFF, "MSUBA.S 0 - 0x7FFFFFFF x 0x7FFFFFFF"},
      {13, 0xFFFF'FFFE, "MSUBA.S 0 - 1.0 x 0x7FFFFFFF"},
      {14, 0x7FFF'FFFF, "MSUBA.S 0 - 0xFF800000 x 0x7F800000"},
      {15, 0x0000'0000, "MSUBA.S 0 - 0 x 0x7F800000"},
      {16, 0x0000'0000, "MAX(+0, -0)"},
      {17, 0x8000'0000, "MIN(-0, +0)"},
      {18, 0x7FFF'FFFF, "MAX(0x7FFFFFFF, 0xFFFFFFFF)"},
      {19, 0x7F80'0001, "MAX(0x7F800001, 1.0)"},
      {20, 0x3F80'0000, "MAX(1.0, 0xFFFFFFFF)"},
      {21, 0xFFFF'FFFF, "MIN(0xFFFFFFFF, 1.0)"},
      {22, 0x0000'0000, "MIN(0, 0x7FFFFFFF)"},
      // A product that overflows is larger than any ACC: the largest magnitude, the sign of ACC - product.
      {23, 0xFFFF'FFFF, "MSUB.S 0x7FFFFFFF - 0x7FFFFFFF x 0x7FFFFFFF"},
      {24, 0x7FFF'FFFF, "MSUB.S 0xFFFFFFFF - 0x7FFFFFFF x 0xFFFFFFFF"},
      {25, 0xFFFF'FFFF, "MSUB.S 0x7F800000 - 0x7F800000 x 0x7F800000"},
      {26, 0x7FFF'FFFF, "MSUB.S 0xFF800000 - 0xFF800000 x 0x7F800000"},
      {27, 0xFFFF'FFFF, "MSUB.S 0x7F800001 - 0x7F800001 x 0x7F800001"},
      {28, 0xFFFF'FFFF, "MSUBA.S 0x7FFFFFFF - 0x7FFFFFFF x 0x7FFFFFFF"},
      {29, 0x7FFF'FFFF, "MSUBA.S 0xFFFFFFFF - 0x7FFFFFFF x 0xFFFFFFFF"},
      {30, 0xFFFF'FFFF, "MSUBA.S 0x7F800000 - 0x7F800000 x 0x7F800000"},
      {31, 0x7FFF'FFFF, "MSUBA.S 0xFF800000 - 0xFF800000 x 0x7F800000"},
      {32, 0xFFFF'FFFF, "MSUBA.S 0x7F800001 - 0x7F800001 x 0x7F800001"},
  };
  expectWords(run, cases);
  // The control reads are doublewords from 0x200 on, behind the 33 words above, which end at 0x84.
  // The base is slot 64, so read 7 is slot 71.
  auto control = [&](unsigned n) { return slot(run, 0x200 / 8 + n); };
  // Written FCR31 values follow (value & 0x0083'C078) | 0x0100'0001. For 0x1F000 the mask leaves
  // 0x1C000, giving 0x0101'C001. In the last row the compare adds bit 23 while bit 20 from the
  // earlier division is still set. Slots here count from the control area, so this table cannot go
  // through expectCases.
  const std::vector<Case> reads = {
      {0, 0x0100'0001, "the first read of FCR31"},
      {1, 0x2E30, "CFC1 $0"},
      {2, 0x2E30, "CFC1 $1"},
      {3, 0x2E30, "CFC1 $15"},
      {4, 0x0100'0001, "CFC1 $16 reads FCR31"},
      {5, 0x0100'0001, "CFC1 $30 reads FCR31"},
      {6, 0x0100'0001, "CFC1 $31"},
      {7, 0x0183'C079, "CTC1 -1: only 0x0083C078 kept, upper word 0"},
      {8, 0x0100'0079, "CTC1 0x7C"},
      {9, 0x0101'C001, "CTC1 0x1F000"},
      {10, 0x0110'0001, "DIV.S by zero still sets bit 20"},
      {11, 0x0190'0001, "a true compare sets the condition"},
  };
  for (const Case& c : reads) EXPECT_EQ(control(c.slot), c.expected) << "control " << c.slot << ": " << c.what;
}
#endif

#if defined(RULES_SA)
// MTSAB combines the low four bits of register and immediate by exclusive or: 17 gives 1, and 4
// with 1 gives 5. MTSAH does so with three bits and counts halfwords, so 9 becomes 1 halfword, or
// 2 bytes, and 5 with 1 becomes 4 halfwords, or 8 bytes. QFSRV then shifts by that many bytes:
// after 14, the low doubleword starts at byte 0x0E and runs on into the other source.
TEST(TranslatedRules, ShiftAmountRegister) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 19);
  expectCases(run, {
      {0, 15, "MTSAB 15"},
      {1, 0, "MTSAB 16"},
      {2, 1, "MTSAB 17"},
      {3, 5, "MTSAB 4, 1"},
      {4, 0x0C0B'0A09'0807'0605ull, "QFSRV by five bytes"},
      {5, 14, "MTSAH 7"},
      {6, 2, "MTSAH 9"},
      {7, 8, "MTSAH 5, 1"},
      {8, 0x0F0E'0D0C'0B0A'0908ull, "QFSRV by four halfwords"},
      {9, 0x1514'1312'1110'0F0Eull, "QFSRV by seven halfwords"},
      {10, 5, "MTSA of what MFSA read restores SA"},
      {11, 0x0C0B'0A09'0807'0605ull, "QFSRV by the restored five bytes"},
      {12, 0x0A09'0807'0605'0403ull, "QFSRV after MTSA 3: three bytes"},
  });
}
#endif

#if defined(RULES_HALVES)
// In {a, b} the first word is the low half of the slot. For PHMADH w0 = 10 + 40 = 0x32 and w2 =
// -250 - 360 = -610 = 0xFFFF'FD9E, and the odd product stays visible beside each sum. PHMSBH
// subtracts the even product from the odd one, 40 - 10 = 0x1E, and leaves the odd product
// inverted: ~40 = 0xFFFF'FFD7.
TEST(TranslatedRules, HalfwordHorizontalMultiplies) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 23);
  // Products p0..p7: 10, 40, 90, 160, -250, -360, 0x3FFF0001, 0x40000000.
  expectCases(run, {
      {0, 0x0000'00FA'0000'0032ull, "PHMADH rd w0 = p1 + p0, w1 = p3 + p2"},
      {1, 0x7FFF'0001'FFFF'FD9Eull, "PHMADH rd w2 = p5 + p4, w3 = p7 + p6"},
      {2, 0x0000'0028'0000'0032ull, "PHMADH LO = {w0, p1}"},
      {3, 0xFFFF'FE98'FFFF'FD9Eull, "PHMADH LO1 = {w2, p5}"},
      {4, 0x0000'00A0'0000'00FAull, "PHMADH HI = {w1, p3}"},
      {5, 0x4000'0000'7FFF'0001ull, "PHMADH HI1 = {w3, p7}"},
      {6, 0x0000'0046'0000'001Eull, "PHMSBH rd w0 = p1 - p0, w1 = p3 - p2"},
      {7, 0x0000'FFFF'FFFF'FF92ull, "PHMSBH rd w2 = p5 - p4, w3 = p7 - p6"},
      {8, 0xFFFF'FFD7'0000'001Eull, "PHMSBH LO = {w0, ~p1}"},
      {9, 0x0000'0167'FFFF'FF92ull, "PHMSBH LO1 = {w2, ~p5}"},
      {10, 0xFFFF'FF5F'0000'0046ull, "PHMSBH HI = {w1, ~p3}"},
      {11, 0xBFFF'FFFF'0000'FFFFull, "PHMSBH HI1 = {w3, ~p7}"},
  });
}
#endif

#if defined(RULES_COP2CONTROL)
// Writing all ones shows the width of each register: 23 bits for R, 16 for CMSAR0 and CMSAR1.
// After the microprogram, TPC counts instruction pairs: the E bit is on 29, its delay slot is 30,
// and so 31 = 0x1F is read.
TEST(TranslatedRules, Cop2ControlRegisters) {
  const TranslatedRun run = runTranslatedElf(TRANSLATED_ELF);
  EXPECT_EQ(run.exitCode, 29);
  expectCases(run, {
      {0, 0x007F'FFFF, "CTC2 -1 to R: vi20 reads 23 bits"},
      {1, 0x0000'FFFF, "CTC2 -1 to CMSAR1: vi31 reads 16 bits"},
      {2, 0x0000'001F, "VCALLMS 0, E bit on pair 29: TPC reads the pair after the delay slot"},
      {3, 0x0000'FFFF, "CTC2 -1 to CMSAR0: vi27 reads 16 bits"},
  });
}
#endif

}  // namespace
