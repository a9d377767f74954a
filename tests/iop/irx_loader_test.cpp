// The IRX loader on hand-made images: where an image lands (its link address
// or the module arena, the arena's end), what its segments leave in IOP RAM,
// the relocations an IRX carries (HI16/LO16 pairs with their carry), and on
// the machine the module records, the entry's arguments and answer, the
// names of modules from EE memory and the messages of broken images.
#include "fake_host.h"
#include "irx_image.h"

#include "iop/iop_bus.h"
#include "iop/iop_machine.h"
#include "iop/irx_loader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vexra_test;
using velk::iop::IopBus;
using velk::iop::IopLogLevel;
using velk::iop::IrxOutcome;
using velk::iop::loadIrxElfImage;
using Machine = velk::iop::detail::IopEmulator::Impl;

// Joins the logged messages in order and drops their levels. Each message ends in a newline, so a
// search text that ends in "\n" also proves that nothing follows it on its line.
std::string logText(const FakeIopHost& host) {
  std::string text;
  for (const auto& [level, line] : host.logs) text += line + "\n";
  return text;
}

uint32_t word(IopBus& bus, uint32_t address) { return bus.read32(address); }

TEST(IrxLoader, ShortImagesFailAndAHeaderAloneTakesAPage) {
  IopBus bus;
  // With no programs and no sections, bytes() yields only the 52-byte ELF header, so the 51-byte
  // copy below is one byte short of the least the loader accepts.
  std::vector<uint8_t> header = ElfImage{}.bytes();
  ASSERT_EQ(header.size(), 52u);
  const std::vector<uint8_t> short51(header.begin(), header.begin() + 51);
  auto placed = loadIrxElfImage(short51, bus, 0x1'0000);
  EXPECT_EQ(placed.outcome, IrxOutcome::Failed);
  EXPECT_EQ(placed.newArenaCursor, 0x1'0000u);

  // The cursor 0x1'0010 is not a multiple of 256, so the base becomes 0x1'0100. With no segment to
  // measure, the size falls back to 0x1000, and the cursor returned is base plus size, 0x1'1100.
  placed = loadIrxElfImage(header, bus, 0x1'0010);
  EXPECT_EQ(placed.outcome, IrxOutcome::Placed);
  EXPECT_EQ(placed.base, 0x1'0100u) << "the arena cursor raised to 256";
  EXPECT_EQ(placed.size, 0x1000u);
  EXPECT_EQ(placed.newArenaCursor, 0x1'1100u);

  // The same empty image typed as an executable takes nothing from the arena: the cursor comes
  // back as it was passed in, not even rounded up to 256.
  ElfImage executable;
  executable.type = kElfExecutable;
  placed = loadIrxElfImage(executable.bytes(), bus, 0x1'0010);
  EXPECT_EQ(placed.outcome, IrxOutcome::Placed);
  EXPECT_EQ(placed.base, 0u) << "an executable with nothing to load stays at 0";
  EXPECT_EQ(placed.size, 0x1000u);
  EXPECT_EQ(placed.newArenaCursor, 0x1'0010u);

  // A wrong machine number has an outcome of its own, apart from the Failed that a short image
  // gets.
  ElfImage otherMachine;
  otherMachine.machine = 3;
  EXPECT_EQ(loadIrxElfImage(otherMachine.bytes(), bus, 0x1'0000).outcome, IrxOutcome::HeaderRejected);
}

TEST(IrxLoader, ExecutablesStayAtTheirLinkAddressWhenItFits) {
  // Each case links one segment at vaddr, with the arena starting at 0x1'0000 and RAM ending at
  // 0x20'0000. The second case ends at 0x1F'FF00 + 0x100 = 0x20'0000 and stays put; the last would
  // end at 0x20'0100 and is moved.
  struct Case {
    uint32_t vaddr, memsz;
    uint32_t base;  // where the code lands
  };
  const Case cases[] = {
      {0x10'0000, 0x100, 0x10'0000},
      {0x1F'FF00, 0x100, 0x1F'FF00},  // ends exactly at the end of RAM
      {0x8000, 0x100, 0x1'0000},      // below the arena: moved into it
      {0x1F'FF00, 0x200, 0x1'0000},   // runs past the end of RAM
  };
  for (const Case& c : cases) {
    IopBus bus;
    ElfImage image;
    image.type = kElfExecutable;
    // The entry lies one word into the code, so it must move by the same distance as the segment:
    // linked at 0x8000, entry 0x8004 becomes 0x1'0004.
    image.entry = c.vaddr + 4;
    image.programs.push_back({kPtLoad, c.vaddr, c.memsz, leWords({0x1111'2222, 0x3333'4444})});
    const auto placed = loadIrxElfImage(image.bytes(), bus, 0x1'0000);
    ASSERT_EQ(placed.outcome, IrxOutcome::Placed) << std::hex << c.vaddr;
    EXPECT_EQ(placed.base, c.base) << std::hex << c.vaddr;
    EXPECT_EQ(placed.entry, c.base + 4) << std::hex << c.vaddr;
    // Only an image moved into the arena advances the cursor. One that stays at its link address
    // must leave the arena's space to the modules after it.
    EXPECT_EQ(placed.newArenaCursor, c.base == c.vaddr ? 0x1'0000u : 0x1'0000u + placed.size) << std::hex << c.vaddr;
    EXPECT_EQ(word(bus, c.base + 4), 0x3333'4444u) << std::hex << c.vaddr;
  }
}

TEST(IrxLoader, SegmentsZeroTheirTailAndMustHoldTheirFileBytes) {
  IopBus bus;
  // RAM starts out as 0xAA beyond both ends of the segment's tail, so zeros there can only come
  // from the loader, and a write past the segment would show.
  std::vector<uint8_t> fill(0x400, 0xAA);
  bus.copyIn(0x1'0000, fill.data(), fill.size());
  ElfImage image;
  image.programs.push_back({kPtLoad, 0, 0x200, std::vector<uint8_t>(0x100, 0x5C)});
  auto placed = loadIrxElfImage(image.bytes(), bus, 0x1'0000);
  ASSERT_EQ(placed.outcome, IrxOutcome::Placed);
  // One byte more than the segment's 0x200, to see the first byte after it.
  uint8_t ram[0x201];
  bus.copyOut(0x1'0000, ram, sizeof ram);
  for (int i = 0; i < 0x100; ++i) ASSERT_EQ(ram[i], 0x5C) << i;
  for (int i = 0x100; i < 0x200; ++i) ASSERT_EQ(ram[i], 0) << i;
  EXPECT_EQ(ram[0x200], 0xAA) << "nothing past the segment";

  // The memory size must be nonzero to test this, because bytes() replaces a memsz of 0 with the
  // file size.
  image.programs[0].memsz = 0x80;  // below its 0x100 file bytes
  EXPECT_EQ(loadIrxElfImage(image.bytes(), bus, 0x1'0000).outcome, IrxOutcome::Failed);

  image.programs[0].memsz = 0x200;
  // The image has one program and no sections, so the segment's bytes come last and dropping the
  // final byte of the image cuts the segment itself.
  std::vector<uint8_t> cut = image.bytes();
  cut.resize(cut.size() - 1);  // the segment's last file byte is missing
  EXPECT_EQ(loadIrxElfImage(cut, bus, 0x1'0000).outcome, IrxOutcome::Failed);
}

// One HI16/LO16 pair of an IRX at `base`: the halves the loader writes, and
// the address the pair makes (high << 16 plus the sign-extended low half),
// which must be the one it made before plus the base.
TEST(IrxLoader, HighHalvesTakeTheCarryOfTheirLowHalf) {
  struct Case {
    uint32_t high, low, base;
    uint32_t highAfter, lowAfter;
  };
  // The CPU sign-extends the low half, so the high half must make up for a negative one. In the
  // second case 0x7FF0 + 0x1'8000 = 0x1'FFF0: its low half 0xFFF0 counts as -0x10, so the high
  // half must be 2, as 0x2'0000 - 0x10 = 0x1'FFF0. Simply adding the base's upper half would give
  // 1.
  const Case cases[] = {
      {0x3C04'0000, 0x2484'8000, 0x1'0000, 0x3C04'0001, 0x2484'8000},  // the low half is negative
      {0x3C04'0000, 0x2484'7FF0, 0x1'8000, 0x3C04'0002, 0x2484'FFF0},  // the sum crosses 0x8000
      {0x3C04'0012, 0x2484'0010, 0x1'0100, 0x3C04'0013, 0x2484'0110},
      {0x3C04'FFFF, 0x2484'FFFC, 0x1'0000, 0x3C04'0000, 0x2484'FFFC},  // the high half wraps
  };
  for (const Case& c : cases) {
    IopBus bus;
    const ElfImage image =
        relocatedModule(leWords({c.high, c.low}), relEntries({{0, kRHi16}, {4, kRLo16}}));
    const auto placed = loadIrxElfImage(image.bytes(), bus, c.base);
    ASSERT_EQ(placed.outcome, IrxOutcome::Placed);
    // Holds because every base in the table is a multiple of 256; another value would be rounded
    // up and the expected halves would no longer match.
    ASSERT_EQ(placed.base, c.base);
    EXPECT_TRUE(placed.relocationsComplete);
    const uint32_t high = word(bus, c.base), low = word(bus, c.base + 4);
    EXPECT_EQ(high, c.highAfter) << std::hex << c.high << " " << c.low;
    EXPECT_EQ(low, c.lowAfter) << std::hex << c.high << " " << c.low;
    // The shift pushes the instruction's opcode and register bits out of the 32-bit word, so whole
    // instructions can be passed in. The sum wraps modulo 2^32, which the last case relies on.
    const auto address = [](uint32_t h, uint32_t l) {
      return (h << 16) + static_cast<uint32_t>(static_cast<int16_t>(l & 0xFFFF));
    };
    EXPECT_EQ(address(high, low), address(c.high, c.low) + c.base) << std::hex << c.high << " " << c.low;
  }
}

TEST(IrxLoader, PendingHighHalvesWaitForALowHalfOfTheirSymbol) {
  IopBus bus;
  // Two HI16 before one LO16 complete together; a HI16 no LO16 follows
  // stays as it was; the LO16 of the pair may come in the next REL section.
  ElfImage image = relocatedModule(leWords({0x3C04'0000, 0x3C05'0000, 0x2484'8000, 0x3C06'0000, 0x3C07'0000, 0x24E7'0004}),
                                   relEntries({{0, kRHi16}, {4, kRHi16}, {8, kRLo16}, {12, kRHi16}, {16, kRHi16, 1}}));
  // This section targets the same code section (info 1). Its LO16 names symbol 1, so it may
  // complete the HI16 at offset 16 but not the one at offset 12, which belongs to symbol 0.
  image.sections.push_back({kShtRel, 0, 0, 0, 0, 1, 4, 8, relEntries({{20, kRLo16, 1}})});
  const auto placed = loadIrxElfImage(image.bytes(), bus, 0x1'0000);
  ASSERT_EQ(placed.outcome, IrxOutcome::Placed);
  // A HI16 left without its LO16 does not count as a failed relocation: the flag stays true
  // although the word at offset 12 is never adjusted.
  EXPECT_TRUE(placed.relocationsComplete);
  EXPECT_EQ(word(bus, 0x1'0000), 0x3C04'0001u);
  EXPECT_EQ(word(bus, 0x1'0004), 0x3C05'0001u);
  EXPECT_EQ(word(bus, 0x1'0008), 0x2484'8000u);
  EXPECT_EQ(word(bus, 0x1'000C), 0x3C06'0000u) << "never completed";
  EXPECT_EQ(word(bus, 0x1'0010), 0x3C07'0001u) << "completed by the next section's LO16";
  EXPECT_EQ(word(bus, 0x1'0014), 0x24E7'0004u);
}

TEST(IrxLoader, WordJumpAndHalfwordRelocationsAddTheBase) {
  IopBus bus;
  // The three words hold 0x1234, a jal whose field 0x10 means address 0x40, and a halfword 0x0010.
  // With base 0x1'0100 the jump target becomes 0x1'0140, stored as 0x4050. The halfword sum
  // 0x1'0110 keeps only its low 16 bits, 0x0110, and leaves the opcode half alone.
  const ElfImage image = relocatedModule(leWords({0x0000'1234, 0x0C00'0010, 0x2442'0010}),
                                         relEntries({{0, kR32}, {4, kR26}, {8, kR16}}));
  const auto placed = loadIrxElfImage(image.bytes(), bus, 0x1'0100);
  ASSERT_EQ(placed.outcome, IrxOutcome::Placed);
  EXPECT_EQ(word(bus, 0x1'0100), 0x1'1334u);
  EXPECT_EQ(word(bus, 0x1'0104), 0x0C00'0000u | ((0x40 + 0x1'0100) >> 2)) << "jal 0x40 moved by the base";
  EXPECT_EQ(word(bus, 0x1'0108), 0x2442'0110u);
}

TEST(IrxLoader, RelocationsItCannotApplyAreSkippedAndReported) {
  struct Case {
    const char* what;
    RelEntry bad;
  };
  // The last offset puts the word at 0x1F'FFFD, so its fourth byte would be at 0x20'0000, the
  // first address past RAM.
  const Case cases[] = {
      {"type 7", {0, 7}},
      {"type 255", {0, 255}},
      {"its last byte at the end of RAM", {0x20'0000 - 0x1'0000 - 3, kR32}},
  };
  for (const Case& c : cases) {
    IopBus bus;
    const ElfImage image = relocatedModule(leWords({0x10, 0x20}), relEntries({c.bad, {4, kR32}}));
    const auto placed = loadIrxElfImage(image.bytes(), bus, 0x1'0000);
    // A relocation that cannot be applied does not undo the placement. A caller learns of it only
    // through relocationsComplete.
    ASSERT_EQ(placed.outcome, IrxOutcome::Placed) << c.what;
    EXPECT_FALSE(placed.relocationsComplete) << c.what;
    EXPECT_EQ(word(bus, 0x1'0000), 0x10u) << c.what;
    EXPECT_EQ(word(bus, 0x1'0004), 0x1'0020u) << c.what << ": the next entry still applies";
  }
  IopBus bus;
  // The bound is the end of RAM and not the module's extent: this offset is far beyond the
  // one-word module and is still applied. The 7 written beforehand shows that the base is added to
  // what RAM holds, 7 + 0x1'0000.
  const ElfImage lastWord = relocatedModule(leWords({0x10}), relEntries({{0x20'0000 - 0x1'0000 - 4, kR32}}));
  bus.write32(0x1F'FFFC, 7);
  EXPECT_TRUE(loadIrxElfImage(lastWord.bytes(), bus, 0x1'0000).relocationsComplete) << "the last word of RAM";
  EXPECT_EQ(word(bus, 0x1F'FFFC), 0x1'0007u);
}

// --- On the machine ---------------------------------------------------------------

struct LoaderMachine {
  // Declared before the machine, which is built on it, so that it also outlives the machine on
  // destruction.
  FakeIopHost host;
  Machine machine{host};
  // Hands the image bytes straight to the machine with no arguments, so the fake host needs no
  // file of that name.
  velk::iop::IopModuleLoadResult load(const ElfImage& image, const char* name = "host0:mod.irx") {
    return machine.loadIrxImage(name, image.bytes(), nullptr, 0);
  }
};

TEST(IrxLoaderMachine, ModulesFollowEachOtherInTheArena) {
  LoaderMachine m;
  m.machine.reset();
  // An extent of 0x1234 is rounded up to 0x1300, so the second module starts at 0x1'1300 and the
  // cursor ends at 0x1'2600.
  auto first = m.load(returningModule(0, 0x1234));
  auto second = m.load(returningModule(0, 0x1234));
  EXPECT_EQ(first.moduleId, 1);
  EXPECT_EQ(second.moduleId, 2);
  EXPECT_EQ(m.machine.moduleArenaCursor, 0x1'2600u);
  const std::string text = logText(m.host);
  EXPECT_NE(text.find("[IOP] loaded IRX id=1 entry=0x10000 base=0x10000 start=0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[IOP] loaded IRX id=2 entry=0x11300 base=0x11300 start=0\n"), std::string::npos) << text;
  ASSERT_EQ(m.machine.modules.count(2), 1u);
  EXPECT_EQ(m.machine.modules[2].size, 0x1300u);

  // An executable linked at 0x10'0000 runs there and leaves the arena alone.
  ElfImage executable;
  executable.type = kElfExecutable;
  executable.entry = 0x10'0000;
  executable.programs.push_back({kPtLoad, 0x10'0000, 0, leWords({kJrRa, liV0(0)})});
  EXPECT_EQ(m.load(executable).moduleId, 3);
  EXPECT_EQ(m.machine.moduleArenaCursor, 0x1'2600u);
  EXPECT_NE(logText(m.host).find("[IOP] loaded IRX id=3 entry=0x100000 base=0x100000 start=0"), std::string::npos);

  m.machine.reset();
  EXPECT_EQ(m.load(returningModule(0)).moduleId, 1) << "a reset starts ids and the arena again";
  EXPECT_EQ(m.machine.moduleArenaCursor, 0x1'0100u);
}

TEST(IrxLoaderMachine, TheArenaRunsOutWithAnError) {
  LoaderMachine m;
  // The first module fills 0x1'0000 to 0x9'F000. The next request would end at exactly 0xA'0000
  // and is refused, while 0xF00 ends at 0x9'FF00 and fits: a module must end below the arena's
  // end, unlike an executable, which may end exactly at the end of RAM.
  ASSERT_GT(m.load(returningModule(0, 0x8'F000)).moduleId, 0);
  ASSERT_EQ(m.machine.moduleArenaCursor, 0x9'F000u);
  m.host.logs.clear();
  EXPECT_EQ(m.load(returningModule(0, 0x1000)).moduleId, -1) << "0x9'F000 + 0x1000 reaches the arena's end";
  ASSERT_EQ(m.host.logs.size(), 1u);
  EXPECT_EQ(m.host.logs[0].first, IopLogLevel::Error);
  EXPECT_EQ(m.host.logs[0].second, "[IOP] module arena exhausted");
  EXPECT_EQ(m.machine.moduleArenaCursor, 0x9'F000u);
  EXPECT_EQ(m.machine.modules.size(), 1u);
  EXPECT_EQ(m.load(returningModule(0, 0xF00)).moduleId, 2) << "what still fits";
  EXPECT_EQ(m.machine.moduleArenaCursor, 0x9'FF00u);
}

TEST(IrxLoaderMachine, TheEntrysAnswerDecidesWhetherTheModuleStays) {
  // The answers 3 and -1 are there to show that 1 is not the only answer that ends residency, and
  // 2 that a nonzero answer can keep it.
  const struct {
    int16_t answer;
    bool resident;
  } cases[] = {{0, true}, {1, false}, {2, true}, {3, false}, {-1, false}};
  for (const auto& c : cases) {
    LoaderMachine m;
    const auto loaded = m.load(returningModule(c.answer));
    // A module that does not stay resident still loads successfully: it gets its id, and its
    // answer is passed on in startResult.
    ASSERT_EQ(loaded.moduleId, 1) << c.answer;
    EXPECT_EQ(loaded.startResult, c.answer);
    EXPECT_EQ(m.machine.modules[1].resident, c.resident) << c.answer;
  }
}

TEST(IrxLoaderMachine, ArgumentsReachTheEntryAsATerminatedCopy) {
  LoaderMachine m;
  // The entry stores a0, a1 and the copy's first and sixth bytes at 0x100.
  ElfImage image = returningModule(0);
  // Replaces the code of the load segment; program 0 is the module-information header. The code
  // stores through absolute addresses at 0x100, well below the arena at 0x1'0000, so the results
  // cannot overwrite the module.
  image.programs[1].bytes = leWords({
      0xAC04'0100,  // sw a0, 0x100(zero)
      0xAC05'0104,  // sw a1, 0x104(zero)
      0x90A8'0005,  // lbu t0, 5(a1)
      0x90A9'0000,  // lbu t1, 0(a1)
      0x0000'0000,  // nop
      0xA008'0108,  // sb t0, 0x108(zero)
      0xA009'0109,  // sb t1, 0x109(zero)
      kJrRa, liV0(0),
  });
  // The zero inside the arguments proves that the copy goes by the byte count and does not stop as
  // a string would: a0 must be 5.
  const uint8_t arguments[5] = {'a', 0, 'b', 'c', 'd'};
  // A nonzero mark, so that reading 0 later proves the entry stored the terminator there.
  m.machine.bus.write8(0x108, 0x77);
  ASSERT_EQ(m.machine.loadIrxImage("host0:args.irx", image.bytes(), arguments, 5).moduleId, 1);
  EXPECT_EQ(m.machine.bus.read32(0x100), 5u);
  const uint32_t copy = m.machine.bus.read32(0x104);
  EXPECT_NE(copy, 0u);
  EXPECT_EQ(copy % 16, 0u);
  EXPECT_EQ(m.machine.bus.read8(0x108), 0) << "the byte after the arguments";
  EXPECT_EQ(m.machine.bus.read8(0x109), 'a');
  EXPECT_FALSE(m.machine.bus.findBlock(copy)) << "the copy is freed after the entry";

  // Overwrites the old pointer, so the 0 expected below must have been stored by the second run.
  // Loading the same name again makes a new module with the next id.
  m.machine.bus.write32(0x104, 0x5555'5555);
  ASSERT_EQ(m.machine.loadIrxImage("host0:args.irx", image.bytes(), nullptr, 0).moduleId, 2);
  EXPECT_EQ(m.machine.bus.read32(0x100), 0u);
  EXPECT_EQ(m.machine.bus.read32(0x104), 0u) << "no arguments, no copy";
}

TEST(IrxLoaderMachine, ModulesFromEeMemoryAreNamedByTheirAddress) {
  LoaderMachine m;
  m.host.ee.resize(0x10'0000);  // EE memory 0x10'0000-0x1F'FFFF
  const std::vector<uint8_t> image = returningModule(0).bytes();
  // The vector's index 0 stands for address kBase, so EE addresses are turned into offsets by
  // subtracting it.
  std::copy(image.begin(), image.end(), m.host.ee.begin() + (0x1A'2B40 - FakeIopHost::kBase));
  const auto loaded = m.machine.loadIrxBuffer(0x1A'2B40, nullptr, 0);
  ASSERT_EQ(loaded.moduleId, 1) << logText(m.host);
  EXPECT_EQ(m.machine.modules[1].path, "buffer@0x1a2b40");
  EXPECT_EQ(m.machine.modules[1].name, "buffer@0x1a2b40");

  // The image is as long as its headers say: its last segment cut off by
  // the end of EE memory leaves nothing to load, and no message.
  m.host.logs.clear();
  // The image is 136 bytes, so it starts at 0x1F'FF79 and its last byte would fall on 0x20'0000,
  // one past EE memory. The copy below leaves that byte out for the same reason.
  const uint32_t last = FakeIopHost::kBase + static_cast<uint32_t>(m.host.ee.size() - image.size() + 1);
  std::copy(image.begin(), image.end() - 1, m.host.ee.begin() + (last - FakeIopHost::kBase));
  EXPECT_EQ(m.machine.loadIrxBuffer(last, nullptr, 0).moduleId, -1);
  EXPECT_EQ(m.machine.loadIrxBuffer(0x40'0000, nullptr, 0).moduleId, -1) << "outside EE memory";
  EXPECT_TRUE(m.host.logs.empty()) << logText(m.host);
}

TEST(IrxLoaderMachine, BrokenImagesLeaveNoRecordAndSayWhatTheyCan) {
  LoaderMachine m;
  std::vector<uint8_t> short51 = returningModule(0).bytes();
  short51.resize(51);
  EXPECT_EQ(m.machine.loadIrxImage("host0:short.irx", short51, nullptr, 0).moduleId, -1);
  ElfImage tooLong = returningModule(0);
  tooLong.programs[1].memsz = 4;  // below its 8 file bytes
  EXPECT_EQ(m.load(tooLong).moduleId, -1);
  EXPECT_TRUE(m.host.logs.empty()) << "a short image and a bad segment fail silently\n" << logText(m.host);

  ElfImage bigEndian = returningModule(0);
  std::vector<uint8_t> bytes = bigEndian.bytes();
  // Byte 5 of the ELF identification is the data encoding, where 2 means big-endian. Unlike the
  // two failures above, a rejected header is logged, as an error.
  bytes[5] = 2;
  EXPECT_EQ(m.machine.loadIrxImage("host0:be.irx", bytes, nullptr, 0).moduleId, -1);
  ASSERT_EQ(m.host.logs.size(), 1u);
  EXPECT_EQ(m.host.logs[0].first, IopLogLevel::Error);
  EXPECT_EQ(m.host.logs[0].second, "[IOP] rejected invalid/non-MIPS IRX ELF");

  m.host.logs.clear();
  // A file the host cannot open is only a warning, and the message carries the name that was asked
  // for.
  EXPECT_EQ(m.machine.loadIrxFile("host0:missing.irx", nullptr, 0).moduleId, -1);
  ASSERT_EQ(m.host.logs.size(), 1u);
  EXPECT_EQ(m.host.logs[0].first, IopLogLevel::Warning);
  EXPECT_EQ(m.host.logs[0].second, "[IOP] failed to open IRX 'host0:missing.irx'");

  EXPECT_TRUE(m.machine.modules.empty());
  EXPECT_EQ(m.load(returningModule(0)).moduleId, 1) << "failures take no module id";
}

}  // namespace
