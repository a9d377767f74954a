// Field extraction, branch targets and disassembly of single words. The
// expected texts are objdump's (`-m mips:5900`) for the same words.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "r5900_isa.h"

namespace velk::translator::isa {
namespace {

// Checks decode and disassemble on words with known results, then on a long random run where only
// general rules can be tested. A word and its address go through decode, which fills an
// Instruction; the tests read its fields, pass it to helpers such as branchTarget and
// linkRegister, or turn it back into text. The address takes part because branch and jump targets
// are computed from it. The tests share nothing but a constant table, so their order does not
// matter.
struct TextCase {
  uint32_t word;
  uint32_t address;
  // Compared character for character, so the tab after the mnemonic counts; a word printed without
  // operands has no tab.
  const char* text;
};

// Word -> objdump text, with tabs as objdump prints them.
const TextCase kTexts[] = {
    {0x27a4ffe0, 0, "addiu\ta0,sp,-32"},
    {0x3c081234, 0, "lui\tt0,0x1234"},
    {0x3529ffff, 0, "ori\tt1,t1,0xffff"},
    {0x8fa4fffc, 0, "lw\ta0,-4(sp)"},
    {0x1085fffb, 0x10, "beq\ta0,a1,0x0"},
    {0x08000000, 0x14, "j\t0x0"},
    {0x0320f809, 0, "jalr\tt9"},
    {0x03202009, 0, "jalr\ta0,t9"},
    {0x00a62018, 0, "mult\ta0,a1,a2"},
    {0x00a60018, 0, "mult\ta1,a2"},
    {0x40046000, 0, "mfc0\ta0,c0_sr"},
    {0x4084c000, 0, "mtbpc\ta0"},
    {0x0000000c, 0, "syscall"},
    {0x0000014c, 0, "syscall\t0x5"},
    {0x0000000d, 0, "break"},
    {0x0007000d, 0, "break\t0x7"},
    {0x000500cd, 0, "break\t0x5,0x3"},
    {0x00850174, 0, "teq\ta0,a1,0x5"},
    {0x46020800, 0, "add.s\t$f0,$f1,$f2"},
    {0x46020832, 0, "c.eq.s\t$f1,$f2"},
    {0x4602081e, 0, "madda.s\t$f1,$f2"},
    {0x46001064, 0, "trunc.w.s\t$f1,$f2"},
    {0x4be31068, 0, "vadd.xyzw\t$vf1xyzw,$vf2xyzw,$vf3xyzw"},
    {0x4bc31040, 0, "vaddx.xyz\t$vf1xyz,$vf2xyz,$vf3x"},
    {0x4b001062, 0, "vaddi.x\t$vf1x,$vf2x,$I"},
    {0x4be310bc, 0, "vmaddax.xyzw\t$ACCxyzw,$vf2xyzw,$vf3x"},
    {0x4a820bbc, 0, "vdiv\t$Q,$vf1x,$vf2y"},
    {0x4aa203bd, 0, "vsqrt\t$Q,$vf2y"},
    {0x4be20b7d, 0, "vsqi.xyzw\t$vf1xyzw,($vi2++)"},
    {0x4bc1137e, 0, "vlqd.xyz\t$vf1xyz,(--$vi2)"},
    {0x48240801, 0, "qmfc2.i\ta0,$vf1"},
    {0x48240800, 0, "qmfc2\ta0,$vf1"},
    {0x48c4d801, 0, "ctc2.i\ta0,$vi27"},
    {0x4a000838, 0, "vcallms\t0x100"},
    {0x4a00d839, 0, "vcallmsr\t$vi27"},
    {0x4a011772, 0, "viaddi\t$vi1,$vi2,-3"},
    {0x4bc209ff, 0, "vclipw.xyz\t$vf1xyz,$vf2w"},
    {0x4b0113fe, 0, "vilwr.x\t$vi1,($vi2)"},
    {0x4a0002ff, 0, "vnop"},
    {0x4a0c6abc, 0, "vadda.\t$ACC,$vf12,$vf13"},
    {0x7ba40010, 0, "lq\ta0,16(sp)"},
    {0x70002030, 0, "pmfhl.lw\ta0"},
    {0x700520f4, 0, "psllh\ta0,a1,0x3"},
    {0x70a626e8, 0, "qfsrv\ta0,a1,a2"},
    {0x04980005, 0, "mtsab\ta0,5"},
    {0x0000040f, 0, "sync.p"},
    {0xbc9c0000, 0, "cache\t0x1c,0(a0)"},
    {0xd8810010, 0, "lqc2\t$vf1,16(a0)"},
    {0x4004c803, 0, "mfpc\ta0,1"},
    {0x42000018, 0, "eret"},
    {0x00000000, 0, "nop"},
    {0x00000040, 0, "ssnop"},
    {0x00a02025, 0, "move\ta0,a1"},
    {0x0005202d, 0, "daddu\ta0,zero,a1"},
    {0x24040005, 0, "li\ta0,5"},
    {0x34048000, 0, "li\ta0,0x8000"},
    {0x1000ffc0, 0xfc, "b\t0x0"},
    {0x04013ceb, 0, "b\t0xf3b0"},
    {0x0411ffbf, 0x100, "bal\t0x0"},
    {0x00052023, 0, "negu\ta0,a1"},
    {0x0005202f, 0, "dnegu\ta0,a1"},
    {0x00a02027, 0, "nor\ta0,a1,zero"},
    {0x0094001a, 0, "div\tzero,a0,s4"},
    {0xdfdd00d0, 0, "ld\tsp,208(s8)"},
    {0x50800003, 0xc4, "beqzl\ta0,0xd4"},
    {0x00000001, 0, ".word\t0x1"},
    {0x77a0992d, 0, ".word\t0x77a0992d"},  // JALX: no MIPS16 on the EE
};

TEST(R5900Disassemble, MatchesObjdump) {
  // Rows with a target need their address: 0x1085fffb at 0x10 has offset -5 words, so it prints
  // 0x14 - 0x14 = 0x0.
  for (const TextCase& c : kTexts) {
    EXPECT_EQ(disassemble(decode(c.word, c.address)), c.text) << std::hex << c.word;
  }
}

TEST(R5900Decode, BranchTargets) {
  // beq a0,a1,-1: target = address + 4 - 4.
  Instruction in = decode(0x1085ffff, 0x0010'0010);
  EXPECT_EQ(in.op, Op::BEQ);
  EXPECT_EQ(in.simm, -1);
  EXPECT_EQ(branchTarget(in), 0x0010'0010u);
  // Most negative offset.
  in = decode(0x10858000, 0x0012'0000);
  // The offset counts words: -0x8000 * 4 = -0x20000 bytes, which gives 0x00100004.
  EXPECT_EQ(in.target, 0x0012'0004u - 0x2'0000u);
  // Most positive.
  in = decode(0x14857fff, 0x0010'0000);
  EXPECT_EQ(in.target, 0x0010'0004u + 0x1'fffcu);
  // BC1T, BC2FL, BGEZALL share the rule.
  EXPECT_EQ(decode(0x4501fffe, 0x200).target, 0x1fcu);
  // Offset -2 words from the delay slot: 0x204 - 8 = 0x1fc.
  EXPECT_EQ(decode(0x4902fffe, 0x200).target, 0x1fcu);
  EXPECT_EQ(decode(0x0493fffe, 0x200).target, 0x1fcu);
  EXPECT_TRUE(isBranch(decode(0x0493fffe, 0)));
  EXPECT_TRUE(isLikely(decode(0x0493fffe, 0)));
  // BGEZALL has no field for a link register: its rt bits, 0x13, select the operation, so register
  // 31 is implied.
  EXPECT_EQ(linkRegister(decode(0x0493fffe, 0)), 31);
}

TEST(R5900Decode, JumpTargetsStayInTheDelaySlotRegion) {
  // j with index 0x3ffffff at 0x0010'0000: region 0.
  Instruction in = decode(0x0bffffff, 0x0010'0000);
  EXPECT_EQ(in.op, Op::J);
  EXPECT_EQ(in.target, 0x0fff'fffcu);
  // The region is that of the delay slot: a jump in the last word of a 256 MB
  // region lands in the next one.
  in = decode(0x0c000010, 0x0fff'fffc);
  EXPECT_EQ(in.op, Op::JAL);
  // The delay slot is at 0x10000000, so the top four bits are 1 and the index adds 0x10 << 2 =
  // 0x40. Taking the region from the jump's own address would give 0x00000040.
  EXPECT_EQ(in.target, 0x1000'0040u);
  EXPECT_EQ(linkRegister(in), 31);
  in = decode(0x0c040000, 0x8000'1000);
  EXPECT_EQ(in.target, 0x8010'0000u);
  // Indirect jumps have no static target.
  in = decode(0x03e00008, 0x100);
  EXPECT_EQ(in.op, Op::JR);
  // Zero alone does not mark an indirect jump, since "j 0x0" has the same target; isIndirect tells
  // them apart.
  EXPECT_EQ(in.target, 0u);
  EXPECT_TRUE(isIndirect(in));
  EXPECT_TRUE(isUnconditionalTransfer(in));
  in = decode(0x0320f809, 0x100);
  EXPECT_EQ(linkRegister(in), 31);
  // JALR links to its rd field, which is 4 here and 31 in the word above.
  EXPECT_EQ(linkRegister(decode(0x03202009, 0)), 4);
  // JALR jumps every time, but it is a call that can return past its delay slot, so it does not
  // count here as JR does.
  EXPECT_FALSE(isUnconditionalTransfer(in));
}

TEST(R5900Decode, Immediates) {
  Instruction in = decode(0x2404ffff, 0);  // li a0,-1
  EXPECT_EQ(in.op, Op::ADDIU);
  EXPECT_EQ(in.rs, 0);
  EXPECT_EQ(in.rt, 4);
  EXPECT_EQ(in.simm, -1);
  // The same low 16 bits fill both fields: 0xffff reads as -1 in simm and 65535 in uimm.
  EXPECT_EQ(in.uimm, 0xffffu);
  in = decode(0x24048000, 0);
  EXPECT_EQ(in.simm, -32768);
  in = decode(0x24047fff, 0);
  EXPECT_EQ(in.simm, 32767);
  in = decode(0x3529ffff, 0);  // ori: zero-extended
  EXPECT_EQ(in.uimm, 0xffffu);
  in = decode(0x03ffffcc, 0);
  EXPECT_EQ(in.op, Op::SYSCALL);
  // SYSCALL's code is the 20 bits from bit 6 up, all ones in this word.
  EXPECT_EQ(in.code, 0xfffffu);
  in = decode(0x00850174, 0);
  EXPECT_EQ(in.op, Op::TEQ);
  // TEQ's code is just 10 bits, because rs and rt lie above it: (0x00850174 >> 6) & 0x3ff = 5.
  EXPECT_EQ(in.code, 5u);
  in = decode(0x001f07fc, 0);  // dsll32 zero,ra,31
  EXPECT_EQ(in.op, Op::DSLL32);
  // sa keeps the raw five-bit field; the extra 32 of this shift belongs to the operation and is
  // not added.
  EXPECT_EQ(in.sa, 31);
}

TEST(R5900Decode, VectorFields) {
  // vaddx.xyz $vf1,$vf2,$vf3x: x is bit 24 (mask bit 3).
  Instruction in = decode(0x4bc31040, 0);
  EXPECT_EQ(in.op, Op::VADDx);
  EXPECT_EQ(in.dest, 0xE);
  EXPECT_EQ(in.bc, 0);
  EXPECT_EQ(in.fd, 1);
  EXPECT_EQ(in.fs, 2);
  EXPECT_EQ(in.ft, 3);
  EXPECT_EQ(decode(0x4b031040, 0).dest, 0x8);  // .x
  EXPECT_EQ(disassemble(decode(0x4b031040, 0)), "vaddx.x\t$vf1x,$vf2x,$vf3x");
  EXPECT_EQ(decode(0x4a231043, 0).dest, 0x1);  // .w
  EXPECT_EQ(decode(0x4a231043, 0).op, Op::VADDw);
  // The broadcast lane shows twice, in the operation (VADDw) and in bc, the low two bits of the
  // word.
  EXPECT_EQ(decode(0x4a231043, 0).bc, 3);
  // vdiv $Q,$vf1x,$vf2y
  in = decode(0x4a820bbc, 0);
  EXPECT_EQ(in.op, Op::VDIV);
  EXPECT_EQ(in.fsf, 0);
  // A division has no lane mask: the four bits that hold dest elsewhere are two lane selectors,
  // ftf in the upper pair and fsf in the lower. Here they are 0100, so ftf is 1 (y) and fsf is 0
  // (x).
  EXPECT_EQ(in.ftf, 1);
  // viaddi $vi1,$vi2,-3
  in = decode(0x4a011772, 0);
  EXPECT_EQ(in.op, Op::VIADDI);
  EXPECT_EQ(in.it, 1);
  EXPECT_EQ(in.is, 2);
  // The five-bit field holds 0x1d = 29, which sign-extends to 29 - 32 = -3.
  EXPECT_EQ(in.vuImm5, -3);
  // vcallms 0x100: the field counts 8-byte units.
  in = decode(0x4a000838, 0);
  EXPECT_EQ(in.vuImm15, 0x20);
  // qmfc2.i / qmfc2 (.ni)
  EXPECT_TRUE(decode(0x48240801, 0).interlock);
  EXPECT_FALSE(decode(0x48240800, 0).interlock);
  // vilwr needs a one-lane mask.
  EXPECT_EQ(decode(0x4b0113fe, 0).op, Op::VILWR);
  // This mask is 1100, two lanes, so the word is rejected although its other bits are those of
  // VILWR.
  EXPECT_EQ(decode(0x4b8113fe, 0).op, Op::Invalid);
  // SQRT.S reads ft on the EE.
  in = decode(0x46020044, 0);
  EXPECT_EQ(in.op, Op::SQRT_S);
  EXPECT_EQ(disassemble(in), "sqrt.s\t$f1,$f2");
}

TEST(R5900Decode, TwoMillionRandomWordsNeverFail) {
  // The fixed seed makes each run test the same words, so a failure can be repeated.
  std::mt19937 random(12345);
  unsigned valid = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    const uint32_t word = static_cast<uint32_t>(random());
    const uint32_t address = static_cast<uint32_t>(random()) & ~3u;
    const Instruction in = decode(word, address);
    // The raw word must survive even when nothing matches, because disassemble prints it after
    // ".word". ASSERT stops at the first bad word instead of reporting up to two million.
    ASSERT_EQ(in.word, word);
    if (in.op != Op::Invalid) {
      ++valid;
      const OpInfo& info = in.info();
      // Whatever row decode picks, the word must carry all of that row's fixed bits.
      ASSERT_EQ(word & info.mask, info.match) << std::hex << word;
    }
    const std::string text = disassemble(in);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.find("<bad pattern>"), std::string::npos) << std::hex << word;
  }
  // About half of all words are instructions.
  EXPECT_GT(valid, 600'000u);
  // The bounds are 30% and 80% of the sample, wide enough for table changes yet able to catch a
  // decoder that rejects or accepts nearly everything.
  EXPECT_LT(valid, 1'600'000u);
}

}  // namespace
}  // namespace velk::translator::isa
