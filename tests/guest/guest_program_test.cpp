// The ELFs the kit builds look like PS2 programs: ELF32 little-endian MIPS
// executables with the R5900 EABI flags, entry at 0x100000, exactly one
// loaded segment inside RDRAM holding every allocated section, .reginfo
// present (unloaded) with the gp value, and the symbols the runtime binds by
// name. Checked for every program the build makes, C and assembler, stripped
// and not.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "../support/command_runner.h"
#include "elf_image.h"
#include "../support/text_count.h"

namespace guest_kit_test {
namespace {

using test_support::runCommand;
using test_support::shellQuote;

// ELF constants from the ELF and MIPS ABI documents.
constexpr uint16_t kExecutable = 2;
constexpr uint16_t kMachineMips = 8;
constexpr uint32_t kR5900EabiFlags = 0x20924001; // mips3 | 5900 | eabi64 | noreorder
constexpr uint32_t kLoad = 1;
constexpr uint32_t kSectionAlloc = 0x2;
constexpr uint32_t kSectionMipsReginfo = 0x70000006;
constexpr uint32_t kRdramStart = 0x0010'0000; // above the EE kernel's 1 MB
constexpr uint32_t kRdramEnd = 0x0200'0000;   // 32 MB

struct Program {
    const char *name;
    const char *path;
    bool stripped;
};

const Program kPrograms[] = {
    {"demo", GUEST_DEMO_ELF, false},
    {"c_program", GUEST_C_ELF, false},
    {"asm_program", GUEST_ASM_ELF, false},
    {"kernel_program", GUEST_KERNEL_ELF, false},
    {"stripped_program", GUEST_STRIPPED_ELF, true},
};

ElfImage loadOrFail(const char *path)
{
    std::string error;
    auto image = ElfImage::load(path, error);
    if (!image) {
        ADD_FAILURE() << error;
        return {};
    }
    return *image;
}

std::vector<ElfSegment> loadSegments(const ElfImage &elf)
{
    std::vector<ElfSegment> loads;
    for (const auto &s : elf.segments)
        if (s.type == kLoad) loads.push_back(s);
    return loads;
}

class KitProgram : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override { elf = loadOrFail(GetParam().path); }
    ElfImage elf;
};

TEST_P(KitProgram, HeaderIsAnR5900EabiExecutable)
{
    EXPECT_EQ(elf.elfClass, 1) << "ELF32";
    EXPECT_EQ(elf.dataEncoding, 1) << "little-endian";
    EXPECT_EQ(elf.type, kExecutable);
    EXPECT_EQ(elf.machine, kMachineMips);
    EXPECT_EQ(elf.flags, kR5900EabiFlags) << std::hex << elf.flags;
    EXPECT_EQ(elf.entry, kRdramStart) << "crt0's _start opens the image";
}

TEST_P(KitProgram, HasExactlyOneLoadedSegmentInsideRdram)
{
    const auto loads = loadSegments(elf);
    ASSERT_EQ(loads.size(), 1u);
    const auto &s = loads[0];
    EXPECT_GE(s.vaddr, kRdramStart);
    EXPECT_LE(uint64_t(s.vaddr) + s.memsz, kRdramEnd);
    EXPECT_LE(s.filesz, s.memsz);
    EXPECT_LE(uint64_t(s.offset) + s.filesz, elf.bytes.size());
    EXPECT_TRUE(s.flags & 1) << "executable";
    EXPECT_GE(elf.entry, s.vaddr);
    EXPECT_LT(elf.entry, s.vaddr + s.filesz) << "entry lies in the segment's file bytes";
}

TEST_P(KitProgram, EveryAllocatedSectionLiesInTheLoadedSegment)
{
    const auto loads = loadSegments(elf);
    ASSERT_EQ(loads.size(), 1u);
    const auto &s = loads[0];
    for (const auto &section : elf.sections) {
        if (!(section.flags & kSectionAlloc) || section.size == 0) continue;
        EXPECT_GE(section.addr, s.vaddr) << section.name;
        EXPECT_LE(uint64_t(section.addr) + section.size, uint64_t(s.vaddr) + s.memsz) << section.name;
    }
    EXPECT_EQ(elf.section(".MIPS.abiflags"), nullptr) << "abiflags would need a segment of its own";
}

TEST_P(KitProgram, ReginfoIsKeptUnloadedWithTheGpValue)
{
    const ElfSection *reginfo = elf.section(".reginfo");
    ASSERT_NE(reginfo, nullptr);
    EXPECT_EQ(reginfo->type, kSectionMipsReginfo);
    EXPECT_FALSE(reginfo->flags & kSectionAlloc);
    ASSERT_EQ(reginfo->size, 24u) << "ri_gprmask, ri_cprmask[4], ri_gp_value";
    const uint32_t gp = elf.word(reginfo->offset + 20);
    // gp points 0x7FF0 into small data, which starts inside the image.
    const auto loads = loadSegments(elf);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_GE(gp, loads[0].vaddr + 0x7FF0);
    EXPECT_LE(gp, loads[0].vaddr + loads[0].memsz + 0x7FF0);
    EXPECT_EQ(gp % 16, 0u);
}

TEST_P(KitProgram, SymbolTablePresenceFollowsStripping)
{
    if (GetParam().stripped) {
        EXPECT_EQ(elf.section(".symtab"), nullptr);
        EXPECT_TRUE(elf.symbols.empty());
        return;
    }
    ASSERT_NE(elf.section(".symtab"), nullptr);
    const ElfSymbol *start = elf.symbol("_start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->value, elf.entry);
    const ElfSymbol *gp = elf.symbol("_gp");
    ASSERT_NE(gp, nullptr);
    EXPECT_EQ(gp->value, elf.word(elf.section(".reginfo")->offset + 20)) << ".reginfo holds _gp";
    ASSERT_NE(elf.symbol("main"), nullptr);
}

// The runtime binds host handlers by name to addresses; two names at one
// address (identical code folded by the compiler) would make that ambiguous.
TEST_P(KitProgram, NoTwoFunctionsShareAnAddress)
{
    std::map<uint32_t, std::string> byAddress;
    for (const auto &sym : elf.symbols) {
        if (sym.type() != 2 /* STT_FUNC */ || sym.size == 0) continue;
        auto [it, inserted] = byAddress.emplace(sym.value, sym.name);
        EXPECT_TRUE(inserted) << sym.name << " and " << it->second << " at 0x" << std::hex << sym.value;
    }
}

// Decoding of the branch and jump opcodes (MIPS IV / R5900 encoding tables).
bool isBranchOrJump(uint32_t w)
{
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, funct = w & 63;
    if (op == 0) return funct == 8 || funct == 9;                       // JR, JALR
    if (op == 1) return rt <= 3 || (rt >= 16 && rt <= 19);               // BLTZ.. BGEZALL
    if (op >= 2 && op <= 7) return true;                                 // J JAL BEQ BNE BLEZ BGTZ
    if (op >= 20 && op <= 23) return true;                               // BEQL BNEL BLEZL BGTZL
    if (op >= 16 && op <= 18) return rs == 8;                            // BC0x BC1x BC2x
    return false;
}

TEST_P(KitProgram, NoSyscallSitsInABranchDelaySlot)
{
    const ElfSection *text = elf.section(".text");
    ASSERT_NE(text, nullptr);
    int syscalls = 0;
    for (uint32_t at = text->offset + 4; at + 4 <= text->offset + text->size; at += 4) {
        const uint32_t w = elf.word(at);
        if ((w & 0xFC00003F) != 0x0000000C) continue;
        ++syscalls;
        EXPECT_FALSE(isBranchOrJump(elf.word(at - 4)))
            << "SYSCALL at 0x" << std::hex << text->addr + (at - text->offset) << " follows a branch";
    }
    EXPECT_GE(syscalls, 4) << "crt0 alone calls SetupThread, SetupHeap, FlushCache and Exit";
}

// readelf as an independent oracle for the header fields and segment count.
TEST_P(KitProgram, ReadelfAgrees)
{
    const std::string readelf = GUEST_READELF;
    if (readelf.empty()) GTEST_SKIP() << "mips64el-linux-gnuabi64-readelf not installed";
    const auto r = runCommand(shellQuote(readelf) + " -h -l -W " + shellQuote(GetParam().path));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("ELF32"), std::string::npos);
    EXPECT_NE(r.output.find("little endian"), std::string::npos);
    EXPECT_NE(r.output.find("Flags:                             0x20924001, noreorder, 5900, eabi64, mips3"),
              std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Entry point address:               0x100000"), std::string::npos);
    EXPECT_EQ(test_support::occurrences(r.output, "\n  LOAD "), 1u) << r.output;
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, KitProgram, ::testing::ValuesIn(kPrograms),
                         [](const auto &info) { return std::string(info.param.name); });

bool hasFunction(const ElfImage &elf, const std::string &name)
{
    const ElfSymbol *s = elf.symbol(name);
    return s && s->type() == 2 && s->binding() == 1 && s->value >= kRdramStart;
}

TEST(KitSymbols, LibraryNamesTheProgramCallsAreRealFunctions)
{
    const ElfImage demo = loadOrFail(GUEST_DEMO_ELF);
    for (const char *name : {"printf", "GetThreadId", "GetMemorySize", "main"})
        EXPECT_TRUE(hasFunction(demo, name)) << name;
    const ElfImage asmProgram = loadOrFail(GUEST_ASM_ELF);
    EXPECT_TRUE(hasFunction(asmProgram, "printf"));
    EXPECT_TRUE(hasFunction(asmProgram, "main"));
}

TEST(KitSymbols, HelpersAreLinkedExactlyWhenGccNeedsThem)
{
    const ElfImage c = loadOrFail(GUEST_C_ELF);
    // 64-bit / and %, struct copy, zeroed array.
    for (const char *name : {"__divdi3", "__moddi3", "__udivdi3", "__umoddi3", "memcpy", "memset", "strcpy"})
        EXPECT_TRUE(hasFunction(c, name)) << name;
    // The assembler program does none of that; the kit is an archive, so
    // nothing it does not use is pulled in.
    const ElfImage asmProgram = loadOrFail(GUEST_ASM_ELF);
    for (const char *name : {"__divdi3", "__muldi3", "memcpy", "kit_snprintf"})
        EXPECT_EQ(asmProgram.symbol(name), nullptr) << name;
}

TEST(KitSymbols, TheCProgramsSwitchBecameAJumpTable)
{
    // dayName's dense switch: GCC emits a table of addresses in .rodata and a
    // JR through a register; the program must still have one segment and the
    // table entries must point into .text.
    const ElfImage c = loadOrFail(GUEST_C_ELF);
    const ElfSection *text = c.section(".text");
    const ElfSection *rodata = c.section(".rodata");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(rodata, nullptr);
    int entriesIntoText = 0;
    for (uint32_t at = rodata->offset; at + 4 <= rodata->offset + rodata->size; at += 4) {
        const uint32_t w = c.word(at);
        if (w >= text->addr && w < text->addr + text->size && w % 4 == 0) ++entriesIntoText;
    }
    EXPECT_GE(entriesIntoText, 7) << "a seven-case jump table";
}

} // namespace
} // namespace guest_kit_test
