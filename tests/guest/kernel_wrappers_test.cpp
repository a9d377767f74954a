// Every kernel-call wrapper of the kit is the PS2 form
//   addiu v1, zero, N ; syscall ; jr ra ; nop
// with N the EE kernel's number for that call. The expected numbers are the
// kernel's syscall numbering; the expected words are the MIPS encodings.
#include <gtest/gtest.h>

#include "elf_image.h"

namespace guest_kit_test {
namespace {

// One expected row: the symbol to look up in the guest ELF and the signed number its first
// instruction must load. The name doubles as the test's name suffix, so in the table it must be
// unique and hold only letters, digits or underscores.
struct Wrapper {
    const char *name;
    int number;
};

// The i-prefixed rows carry negative numbers, which have to be listed rather than computed from
// the plain call: iGetThreadId is -47 against GetThreadId's 47, but iEnableIntc is -26 against
// EnableIntc's 20.
const Wrapper kWrappers[] = {
    {"ResetEE", 1}, {"GsSetCrt", 2}, {"Exit", 4},
    {"AddIntcHandler", 16}, {"RemoveIntcHandler", 17}, {"AddDmacHandler", 18}, {"RemoveDmacHandler", 19},
    {"EnableIntc", 20}, {"DisableIntc", 21}, {"EnableDmac", 22}, {"DisableDmac", 23},
    {"SetAlarm", 24}, {"CancelAlarm", 25},
    {"CreateThread", 32}, {"DeleteThread", 33}, {"StartThread", 34}, {"ExitThread", 35},
    {"ExitDeleteThread", 36}, {"TerminateThread", 37}, {"ChangeThreadPriority", 41},
    {"RotateThreadReadyQueue", 43}, {"ReleaseWaitThread", 45}, {"GetThreadId", 47},
    {"ReferThreadStatus", 48}, {"SleepThread", 50}, {"WakeupThread", 51}, {"CancelWakeupThread", 53},
    {"SuspendThread", 55}, {"ResumeThread", 57},
    {"SetupThread", 60}, {"SetupHeap", 61}, {"EndOfHeap", 62},
    {"CreateSema", 64}, {"DeleteSema", 65}, {"SignalSema", 66}, {"WaitSema", 68}, {"PollSema", 69},
    {"ReferSemaStatus", 71}, {"SetOsdConfigParam", 74}, {"GetOsdConfigParam", 75},
    {"CreateEventFlag", 80}, {"DeleteEventFlag", 81}, {"SetEventFlag", 82}, {"ClearEventFlag", 84},
    {"WaitEventFlag", 86}, {"PollEventFlag", 87}, {"ReferEventFlagStatus", 89},
    {"Copy", 90}, {"GetEntryAddress", 91},
    {"EnableIntcHandler", 92}, {"DisableIntcHandler", 93}, {"EnableDmacHandler", 94}, {"DisableDmacHandler", 95},
    {"EnableCache", 97}, {"DisableCache", 98}, {"FlushCache", 100},
    {"SetOsdConfigParam2", 110}, {"GetOsdConfigParam2", 111}, {"GsGetIMR", 112}, {"GsPutIMR", 113},
    {"SetVSyncFlag", 115}, {"SetSyscall", 116},
    {"sceSifDmaStat", 118}, {"sceSifSetDma", 119}, {"sceSifSetDChain", 120}, {"sceSifSetReg", 121},
    {"sceSifGetReg", 122}, {"Deci2Call", 124}, {"GetMemorySize", 127}, {"InitTLB", 130},
    {"FindWordInRange", 131}, {"SetMemoryMode", 133},
    {"iEnableIntc", -26}, {"iDisableIntc", -27}, {"iEnableDmac", -28}, {"iDisableDmac", -29},
    {"iSetAlarm", -30}, {"iCancelAlarm", -31}, {"iTerminateThread", -38}, {"iChangeThreadPriority", -42},
    {"iRotateThreadReadyQueue", -44}, {"iReleaseWaitThread", -46}, {"iGetThreadId", -47},
    {"iReferThreadStatus", -49}, {"iWakeupThread", -52}, {"iCancelWakeupThread", -54},
    {"iSuspendThread", -56}, {"iResumeThread", -58}, {"iSignalSema", -67}, {"iPollSema", -70},
    {"iReferSemaStatus", -72}, {"iDeleteSema", -73}, {"iSetEventFlag", -83}, {"iClearEventFlag", -85},
    {"iPollEventFlag", -88}, {"iReferEventFlagStatus", -90},
    {"iEnableIntcHandler", -92}, {"iDisableIntcHandler", -93}, {"iEnableDmacHandler", -94},
    {"iDisableDmacHandler", -95}, {"iFlushCache", -104}, {"iGsGetIMR", -112}, {"iGsPutIMR", -113},
    {"isceSifDmaStat", -118}, {"isceSifSetDma", -119}, {"isceSifSetDChain", -120},
    {"isceSifSetReg", -121}, {"isceSifGetReg", -122}, {"iDeci2Call", -124},
};

// MIPS encodings: ADDIU rt=v1(3), rs=zero; SYSCALL; JR ra(31); NOP.
constexpr uint32_t addiuV1(int value) { return 0x24030000u | (uint32_t(value) & 0xFFFF); }
constexpr uint32_t kSyscall = 0x0000000C;
// A jump on MIPS executes the following instruction before it lands, so the NOP after this word is
// the filler of its delay slot and belongs to the wrapper.
constexpr uint32_t kJrRa = 0x03E00008;
constexpr uint32_t kNop = 0;

class KernelWrapper : public ::testing::TestWithParam<Wrapper> {
protected:
    // Gives the tests of the suite one shared, read-only image.
    static const ElfImage &program()
    {
        // The static is initialised on first use, so the ELF is read once per process and a load
        // error is reported in whichever test came first. EXPECT is used because ASSERT cannot
        // return from a lambda that yields a value; an empty image stands in after a failure.
        static const ElfImage image = [] {
            std::string error;
            auto loaded = ElfImage::load(GUEST_KERNEL_ELF, error);
            EXPECT_TRUE(loaded) << error;
            return loaded ? *loaded : ElfImage{};
        }();
        return image;
    }
};

TEST_P(KernelWrapper, LoadsItsNumberIntoV1AndTrapsOutsideADelaySlot)
{
    const ElfSymbol *sym = program().symbol(GetParam().name);
    ASSERT_NE(sym, nullptr) << GetParam().name;
    // Type 2 is STT_FUNC in the ELF symbol table.
    EXPECT_EQ(sym->type(), 2) << "a function symbol";
    // Four instructions of four bytes each; a longer body would mean extra work around the trap.
    EXPECT_EQ(sym->size, 16u);
    // The number is cut to its low 16 bits, which the processor sign-extends again: 4 gives
    // 0x24030004 and -26 gives 0x2403FFE6.
    const uint32_t expected[] = {addiuV1(GetParam().number), kSyscall, kJrRa, kNop};
    for (int i = 0; i < 4; ++i) {
        auto w = program().wordAt(sym->value + 4 * i);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(*w, expected[i]) << GetParam().name << " word " << i << std::hex << " got 0x" << *w;
    }
}

// Each row becomes a separate test named after its call, so one wrapper can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(EeKernel, KernelWrapper, ::testing::ValuesIn(kWrappers),
                         [](const auto &info) { return std::string(info.param.name); });

// Names the kernel answers only by name: their guest bodies route to the
// syscall the PS2 library uses, or answer directly.
TEST(KernelByName, AliasesRouteToTheirSyscall)
{
    std::string error;
    auto elf = ElfImage::load(GUEST_KERNEL_ELF, error);
    ASSERT_TRUE(elf) << error;
    // Only the first two words are compared for these names; size, symbol type and the return
    // sequence are left free.
    const Wrapper routed[] = {{"SetGsCrt", 2}, {"AddIntcHandler2", 16}, {"AddDmacHandler2", 18},
                              {"ReleaseAlarm", 25}, {"iReleaseAlarm", -31}};
    for (const auto &r : routed) {
        const ElfSymbol *sym = elf->symbol(r.name);
        ASSERT_NE(sym, nullptr) << r.name;
        // An unreadable word becomes 0, which matches neither expected encoding, so it fails the
        // comparison instead of being dereferenced.
        EXPECT_EQ(elf->wordAt(sym->value).value_or(0), addiuV1(r.number)) << r.name;
        EXPECT_EQ(elf->wordAt(sym->value + 4).value_or(0), kSyscall) << r.name;
    }
    const ElfSymbol *init = elf->symbol("InitThread");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(elf->wordAt(init->value).value_or(0), kJrRa);
    // This word sits in the delay slot of the jump above, so v0 is already 1 when the caller
    // resumes.
    EXPECT_EQ(elf->wordAt(init->value + 4).value_or(0), 0x24020001u) << "addiu v0, zero, 1: InitThread answers 1";
}

} // namespace
} // namespace guest_kit_test
