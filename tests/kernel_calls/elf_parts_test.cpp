// ELF parts loaded by the guest and the paths they come from: the loader's
// checks with their reasons, the gp from the register-information segment
// or section, the result record, path normalisation and escapes, the disc
// reader for "cdrom0:", and the IOP module registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "calls_harness.h"
#include "iop/iop.h"
#include "../support/card_folders.h"
#include "../support/mips_elf.h"
#include "../support/temp_folder.h"

using namespace calls_test;
namespace fs = std::filesystem;

namespace {

// These three slots lie 0x100 bytes apart, so a path or section string may take up to 256 bytes
// with its terminator before it runs into the next slot.
constexpr uint32_t kPathAddress = kData;
constexpr uint32_t kSectionAddress = kData + 0x100;
constexpr uint32_t kResultAddress = kData + 0x200;

using test_support::get16;
using test_support::get32;
using test_support::put16;
using test_support::put32;
using Segment = test_support::ElfSegmentLayout;

// Builds an image whose entry point is fixed at 0x10'0008, the epc the tests look for. The
// defaults, type 2 (ET_EXEC) and machine 8 (EM_MIPS), are the pair the loader accepts, so a test
// changes one of them to provoke a refusal. With gp left at 0 the image carries no
// register-information record.
std::vector<uint8_t> makeElf(std::vector<Segment> segments, uint32_t gp = 0, uint16_t type = 2, uint16_t machine = 8) {
  return test_support::makeMipsElf(std::move(segments), 0x10'0008, gp, type, machine);
}

// Each test gets a temporary folder that serves as the guest's host folder, and a harness whose
// RAM receives the parts. Tests that need other folders call setGuestHostFolders again, since that
// setting is global and SetUp puts it back for the next test.
struct ElfParts : ::testing::Test {
  test_support::TempFolder temporary{"vexra-kcalls-elf-"};
  Harness h;
  fs::path folder;
  void SetUp() override {
    h.reset(program({stop()}));
    // Both resets clear state that outlives a fixture: the failure report count, which is capped,
    // and the module table, whose ids and reference counts the registry tests compare exactly.
    resetElfPartReports();
    resetSifModuleRegistry();
    folder = temporary.path();
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder / "DATA");
    // The order of the folders is root, host, disc, memory cards. Only the host folder is given
    // here, so tests of disc paths have to name a disc folder themselves.
    setGuestHostFolders({"", folder.string(), "", ""});
  }
  void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void guestString(uint32_t address, const std::string& text) {
    // The extra byte copies the terminator. Without it a short string written over a longer one
    // from an earlier load would keep the old tail.
    std::memcpy(h.ram + address, text.c_str(), text.size() + 1);
  }
  // Makes one SifLoadElfPart call as a guest would: path in a0, section name in a1, address of the
  // result record in a2. A result of 0 asks for no record, and the load can still succeed.
  int32_t load(const std::string& path, const std::string& section, uint32_t result, R5900Context* ctx = nullptr) {
    R5900Context local = eeFreshContext();
    // Recognisable gp and sp values. The result record must show this sp, and this gp too when the
    // part brings none of its own, so the tests can tell the caller's registers from values taken
    // out of the ELF.
    local.gpr[kRegGp].u64[0] = 0x12'3450;
    local.gpr[kRegSp].u64[0] = 0x1E0'0000;
    R5900Context* c = ctx ? ctx : &local;
    guestString(kPathAddress, path);
    guestString(kSectionAddress, section);
    // The EE keeps 32-bit values sign-extended in its 64-bit registers, hence the cast through
    // int32_t into s64.
    c->gpr[kRegA0].s64[0] = static_cast<int32_t>(kPathAddress);
    c->gpr[kRegA1].s64[0] = static_cast<int32_t>(kSectionAddress);
    c->gpr[kRegA2].s64[0] = static_cast<int32_t>(result);
    ps2_syscalls::SifLoadElfPart(h.ram, c, &h.runtime);
    return v0(c);
  }
};

TEST_F(ElfParts, GuestPathsAreNormalisedAndKeptInsideTheirFolder) {
  const struct {
    const char* in;
    const char* out;
  } normal[] = {
      {"\\MODULES\\A.IRX;12", "MODULES/A.IRX"}, {"A;B", "A;B"}, {"//x/y;", "x/y"}, {"a;1b", "a;1b"}, {"", ""}};
  // A version suffix goes only when nothing but digits, or nothing at all, follows the semicolon:
  // "A.IRX;12" and "y;" lose it, while "A;B" and "a;1b" keep it. Backslashes become slashes, and
  // leading separators are dropped, so the result can be appended to a folder.
  for (const auto& c : normal) EXPECT_EQ(normalizeGuestRelativePath(c.in), c.out) << c.in;

  // Four different folders, so each expected path shows which of them the device prefix selected.
  // A path without a prefix goes to the disc folder.
  setGuestHostFolders({"/srv/root", "/srv/game", "/srv/disc", "/srv/cards"});
  const struct {
    const char* path;
    const char* host;
  } cases[] = {
      {"host0:DATA\\MOD.ELF;1", "/srv/game/DATA/MOD.ELF"},
      {"host:x.elf", "/srv/game/x.elf"},
      {"cdrom0:\\DATA\\PART.ELF;1", "/srv/disc/DATA/PART.ELF"},
      {"PART.ELF", "/srv/disc/PART.ELF"},
      {"mc0:SAVE/a.bin", "/srv/cards/SAVE/a.bin"},
      {"host0:a/../b.elf", "/srv/game/b.elf"},
      {"host0:", "/srv/game"},
      {"host0:../../etc/passwd", ""},
      {"host0:DATA/../../x", ""},
      {"cdrom0:..\\..\\x", ""},
      {"mc0:../x", ""},
      {"c:\\windows\\system.ini", ""},
      {"C:/x", ""},
      {"rom0:OSDSYS", ""},
      {"nowhere:x", ""},
      {"", ""},
  };
  // An empty answer means refused. Going up is allowed while the path stays inside its folder:
  // "a/../b.elf" goes down one level and back, then names b.elf. "DATA/../../x" goes down one and
  // up two, which leaves the folder. A drive letter such as "c:" is refused like any other unknown
  // device.
  for (const auto& c : cases) EXPECT_EQ(resolveGuestHostPath(c.path), c.host) << c.path;
  // With only the root set, host0: falls back to the root itself, while mc0: gets a folder of its
  // own beneath it, so card files do not mix with host files.
  setGuestHostFolders({"/srv/root", "", "", ""});
  EXPECT_EQ(resolveGuestHostPath("host0:a"), "/srv/root/a");
  EXPECT_EQ(resolveGuestHostPath("mc0:a"), "/srv/root/mc0/a");
}

// Each case damages one property of an otherwise loadable image, so the reason returned can be
// traced to that property. The reason texts are compared whole because SifLoadElfPart prints them
// in its failure line.
TEST_F(ElfParts, LoaderRefusalsAndTheirReasons) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* reason;
  };
  std::vector<Case> cases;
  cases.push_back({"short header", std::vector<uint8_t>(40, 0), "failed to read ELF header"});
  cases.push_back({"e_type 3", makeElf({{1, 0x10'0000, 16, 16}}, 0, 3), "not a MIPS executable ELF"});
  cases.push_back({"e_machine 3", makeElf({{1, 0x10'0000, 16, 16}}, 0, 2, 3), "not a MIPS executable ELF"});
  auto elf64 = makeElf({{1, 0x10'0000, 16, 16}});
  // Byte 4 of the identification is the class, and 2 stands for 64-bit objects. The rest of the
  // header keeps its 32-bit layout, so the class byte alone must cause the refusal.
  elf64[4] = 2;
  cases.push_back({"ELFCLASS64", elf64, "not a 32-bit little-endian ELF"});
  auto bigEndian = makeElf({{1, 0x10'0000, 16, 16}});
  // Byte 5 is the data encoding, and 2 means big-endian. The other fields stay little-endian.
  bigEndian[5] = 2;
  cases.push_back({"big-endian", bigEndian, "not a 32-bit little-endian ELF"});
  cases.push_back({"no program headers", makeElf({}), "ELF has no loadable segments"});
  auto small = makeElf({{1, 0x10'0000, 16, 16}});
  // Offset 42 holds e_phentsize. A 32-bit program header takes 32 bytes, so entries of 16 cannot
  // hold one.
  put16(small, 42, 16);
  cases.push_back({"e_phentsize 16", small, "failed to read ELF program headers"});
  auto outside = makeElf({{1, 0x10'0000, 16, 16}});
  // Offset 28 holds e_phoff. The value is picked for its wrap: 0xFFFF'FFF0 plus a 32-byte header
  // is 0x10 in 32-bit arithmetic, which would look like a place inside the file.
  put32(outside, 28, 0xFFFF'FFF0);
  cases.push_back({"program headers past the file", outside, "failed to read ELF program headers"});
  cases.push_back({"filesz > memsz", makeElf({{1, 0x10'0000, 32, 16}}), "ELF segment filesz > memsz"});
  // Offset 0x3000 plus 0x2000 bytes ends at 0x5000, beyond the 16 KB (0x4000) scratchpad. The file
  // size is 0, so the refusal must come from the memory size.
  cases.push_back(
      {"scratchpad overflow", makeElf({{1, 0x7000'3000, 0, 0x2000}}), "ELF scratchpad segment out of range"});
  // The segment starts inside memory and ends at 0x0400'1000, so checking the start address alone
  // would let it through.
  cases.push_back({"RAM overflow", makeElf({{1, 0x03FF'F000, 0, 0x2000}}), "ELF RDRAM segment out of range"});
  // 0x0010'0000 plus 0xFFF0'0000 is exactly 2^32, which is 0 in 32 bits. A bound check on the
  // wrapped end would accept a segment of almost 4 GB.
  cases.push_back(
      {"32-bit wrap of the end", makeElf({{1, 0x0010'0000, 0, 0xFFF0'0000}}), "ELF RDRAM segment out of range"});
  auto payload = makeElf({{1, 0x10'0000, 64, 64}});
  // Cutting 8 bytes off the end leaves the headers whole, but the 64 bytes promised by the segment
  // are no longer all there.
  payload.resize(payload.size() - 8);
  cases.push_back({"payload past the file", payload, "failed to read ELF segment payload"});
  // A type 1 segment with no memory size and a type 4 (note) segment both count as nothing to
  // load, so this ends with the same reason as an image without program headers.
  cases.push_back(
      {"only empty segments", makeElf({{1, 0x10'0000, 0, 0}, {4, 0x10'0000, 4, 4}}), "ELF has no loadable segments"});
  for (const Case& c : cases) {
    // Fresh for each case, so a reason left by the previous case cannot satisfy the comparison.
    SifExecData data;
    std::string reason;
    EXPECT_FALSE(loadElfSegments(c.file, h.runtime.memory, "all", data, reason)) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
  }
}

TEST_F(ElfParts, SegmentsAreCopiedAndZeroFilled) {
  // A non-zero fill over both RDRAM segments. The zeros expected after the first segment's file
  // bytes can then only come from the loader clearing memsz - filesz, here 0x1000 - 0x100 bytes.
  std::memset(h.ram + 0x1FF'F000, 0xCC, 0x2000);
  const auto file =
      makeElf({{1, 0x01FF'F000, 0x100, 0x1000, 0x5E}, {1, 0x7000'1000, 8, 16, 0x77}, {1, 0x8200'0000, 4, 4, 0x11}},
              0x0042'8000);
  SifExecData data;
  std::string reason;
  // An empty section name loads as "all" does.
  ASSERT_TRUE(loadElfSegments(file, h.runtime.memory, "", data, reason)) << reason;
  EXPECT_EQ(data.entry, 0x10'0008u);
  EXPECT_EQ(data.gp, 0x0042'8000u);
  for (uint32_t i = 0; i < 0x100; ++i) ASSERT_EQ(h.ram[0x1FF'F000 + i], 0x5E) << i;
  for (uint32_t i = 0x100; i < 0x1000; ++i) ASSERT_EQ(h.ram[0x1FF'F000 + i], 0) << i;
  EXPECT_EQ(h.ram[0x200'0000], 0x11);  // the KSEG0 segment at physical 0x200'0000
  const uint8_t* scratch = h.runtime.memory.getScratchpad();
  EXPECT_EQ(scratch[0x1000], 0x77);
  EXPECT_EQ(scratch[0x1008], 0);
}

// The runtime's loader and the kernel's place a segment by one rule: either
// scratchpad window (0x70000000, or its mirror at 0xF0000000) is the
// scratchpad, the other windows fold to RDRAM; what does not fit its place
// is refused by both, each with its own message.
TEST_F(ElfParts, BothLoadersPlaceSegmentsByOneRule) {
  const test_support::TempCardFolders cards("vexra-elf-parts-cards-");  // each load resets the card server
  // One row per address window. The offset is relative to the scratchpad or to RDRAM, as the flag
  // says. The two messages matter for refused rows alone.
  struct Place {
    uint32_t vaddr, memsz;
    bool scratchpad;
    uint32_t offset;  // 0xFFFFFFFF: refused
    const char* runtimeMessage;
    const char* kernelReason;
  };
  const Place places[] = {
      {0x7000'0100, 0x40, true, 0x100, "", ""},
      {0xF000'0100, 0x40, true, 0x100, "", ""},
      {0x8010'0000, 0x40, false, 0x10'0000, "", ""},
      {0xA010'0040, 0x40, false, 0x10'0040, "", ""},
      {0x2010'0080, 0x40, false, 0x10'0080, "", ""},
      {0xF000'3F00, 0x200, true, 0xFFFF'FFFFu,
       "ELF segment 0 exceeds scratchpad bounds (vaddr=0xf0003f00 memsz=0x200).\n",
       "ELF scratchpad segment out of range"},
      {0x83FF'FF00, 0x200, false, 0xFFFF'FFFFu,
       "ELF segment 0 exceeds RDRAM bounds (vaddr=0x83ffff00 memsz=0x200).\n", "ELF RDRAM segment out of range"},
  };
  for (const Place& place : places) {
    // The file part is 0x40 bytes in each row, even where memsz is 0x200. In the refused rows
    // those 0x40 bytes would fit: 0x3F00 + 0x40 is 0x3F40, but 0x3F00 + 0x200 is 0x4100, past the
    // scratchpad's 0x4000. The refusal therefore has to go by memsz.
    const auto file = makeElf({{1, place.vaddr, 0x40, place.memsz, 0x6B}});
    // A new runtime for each row, since several rows share an offset and bytes left by an earlier
    // row would hide a segment that was put in the wrong place.
    PS2Runtime runtime;
    ASSERT_TRUE(runtime.memory.initialize());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool loaded = runtime.loadElfImage(file, "part.elf");
    ::testing::internal::GetCapturedStdout();
    const std::string message = ::testing::internal::GetCapturedStderr();
    // The kernel's loader gets a memory of its own, so neither loader can pass on bytes the other
    // one wrote.
    PS2Memory kernelMemory;
    ASSERT_TRUE(kernelMemory.initialize());
    SifExecData data;
    std::string reason;
    const bool kernelLoaded = loadElfSegments(file, kernelMemory, "all", data, reason);
    const bool refused = place.offset == 0xFFFF'FFFFu;
    EXPECT_EQ(loaded, !refused) << std::hex << place.vaddr;
    EXPECT_EQ(kernelLoaded, !refused) << std::hex << place.vaddr;
    if (refused) {
      EXPECT_EQ(message, place.runtimeMessage);
      EXPECT_EQ(reason, place.kernelReason);
      continue;
    }
    // Both memories must hold the first and the last of the 0x40 file bytes at the same offset,
    // which is what makes the two loaders interchangeable for a guest.
    for (PS2Memory* memory : {&runtime.memory, &kernelMemory}) {
      const uint8_t* scratchpad = memory->getScratchpad();
      const uint8_t* ram = memory->getRDRAM();
      const uint8_t* at = (place.scratchpad ? scratchpad : ram) + place.offset;
      EXPECT_EQ(at[0], 0x6B) << std::hex << place.vaddr;
      EXPECT_EQ(at[0x3F], 0x6B) << std::hex << place.vaddr;
      // A scratchpad segment leaves RDRAM at the same offset alone.
      if (place.scratchpad) {
        EXPECT_EQ(ram[place.offset], 0) << std::hex << place.vaddr;
      }
    }
  }
}

// Follows the call through its three outcomes: a load that fills the record and prints a line, a
// refusal that prints nothing, and a loader failure that names its reason on stderr.
TEST_F(ElfParts, SifLoadElfPartWritesTheResultRecordAndReports) {
  writeFile(folder / "DATA" / "MOD.ELF", makeElf({{1, 0x20'0000, 16, 16}}, 0x0043'0000));
  writeFile(folder / "NOGP.ELF", makeElf({{1, 0x20'0000, 16, 16}}));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load("host0:DATA\\MOD.ELF;1", "", kResultAddress), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[SifLoadElfPart] loaded \"host0:DATA\\MOD.ELF;1\" epc=0x100008 gp=0x430000\n");
  // The record is four words: entry point, gp, the caller's sp and a zero. The gp comes from the
  // part here because the image was built with one.
  EXPECT_EQ(h.load32(kResultAddress), 0x10'0008u);
  EXPECT_EQ(h.load32(kResultAddress + 4), 0x43'0000u);
  EXPECT_EQ(h.load32(kResultAddress + 8), 0x1E0'0000u);
  EXPECT_EQ(h.load32(kResultAddress + 12), 0u);
  // Without a register-information record the caller's gp is returned.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load("host0:NOGP.ELF", "All", kResultAddress), 0);
  // Any section name other than an empty one or "all", in whatever letter case, prints a notice,
  // and the segments are loaded all the same.
  EXPECT_EQ(load("host0:NOGP.ELF", "text", 0), 0);
  const std::string filtered = ::testing::internal::GetCapturedStdout();
  // This record was written by the "All" load, as the "text" load passed no result address.
  EXPECT_EQ(h.load32(kResultAddress + 4), 0x12'3450u);
  EXPECT_NE(filtered.find("[SifLoadElfPart] section filter \"text\" requested; loading PT_LOAD segments only.\n"),
            std::string::npos);
  EXPECT_EQ(filtered.find("section filter \"All\""), std::string::npos);
  // Silent refusals: an empty path, rom0:, a path escape, a result outside memory.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load("", "", 0), -1);
  EXPECT_EQ(load("rom0:OSDSYS", "", 0), -1);
  EXPECT_EQ(load("host0:../../etc/passwd", "", 0), -1);
  EXPECT_EQ(load("c:\\x.elf", "", 0), -1);
  // The part itself is loadable, so the -1 is owed to the result address alone.
  EXPECT_EQ(load("host0:NOGP.ELF", "", 0x0500'0000), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // A loader failure is reported with its reason.
  writeFile(folder / "BAD.ELF", makeElf({{1, 0x20'0000, 16, 16}}, 0, 3));
  ::testing::internal::CaptureStderr();
  // Two failures at different stages, the header check and the opening of the file, share one line
  // format. It gives the guest's spelling of the path and the resolved host path, so a wrong
  // folder setting shows at once.
  EXPECT_EQ(load("host0:BAD.ELF", "", 0), -1);
  EXPECT_EQ(load("host0:MISSING.ELF", "", 0), -1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string bad = (folder / "BAD.ELF").string();
  const std::string missing = (folder / "MISSING.ELF").string();
  EXPECT_EQ(err, "[SifLoadElfPart] failed path=\"host0:BAD.ELF\" host=\"" + bad +
                     "\" reason=not a MIPS executable ELF\n[SifLoadElfPart] failed path=\"host0:MISSING.ELF\" host=\"" +
                     missing + "\" reason=failed to open ELF\n");
}

TEST_F(ElfParts, AtMostSixteenFailuresAreReported) {
  writeFile(folder / "BAD.ELF", makeElf({{1, 0x20'0000, 16, 16}}, 0, 3));
  ::testing::internal::CaptureStderr();
  // Every call must still return -1 after the printing stops: the cap limits the lines, not the
  // refusals. Each report is one line, so counting newlines counts reports.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(load("host0:BAD.ELF", "", 0), -1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (char c : err) lines += c == '\n';
  EXPECT_EQ(lines, 16u);
}

TEST_F(ElfParts, DiscPathsGoThroughTheMountedImage) {
  // The folder's copy is filled with 0x01 and the image's with 0x02, so the byte found in RAM
  // tells which source was used.
  writeFile(folder / "PART.ELF", makeElf({{1, 0x20'0000, 16, 16, 0x01}}));
  setGuestHostFolders({"", "", folder.string(), ""});
  std::vector<std::string> asked;
  // The reader receives a normalised name: no device, forward slashes, no version suffix. It is
  // also told the size bound, so it can turn down a large file before fetching it.
  setGuestDiscFileReader([&asked](const std::string& name, uint64_t maxBytes, std::vector<uint8_t>& bytes) {
    asked.push_back(name);
    EXPECT_EQ(maxBytes, kElfPartMaximumBytes);
    if (name != "DATA/PART.ELF") return GuestDiscRead::Missing;
    bytes = makeElf({{1, 0x20'0000, 16, 16, 0x02}}, 0x44'0000);
    return GuestDiscRead::Read;
  });
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load("cdrom0:\\DATA\\PART.ELF;1", "", kResultAddress), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(h.ram[0x20'0000], 0x02);  // from the image, not the folder
  EXPECT_EQ(h.load32(kResultAddress + 4), 0x44'0000u);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load("cdrom0:PART.ELF", "", 0), -1);  // not on the disc: the folder is not consulted
  ::testing::internal::GetCapturedStderr();
  // The second request shows that the missing file was asked for in the image too, although the
  // folder has a file of that name.
  EXPECT_EQ(asked, (std::vector<std::string>{"DATA/PART.ELF", "PART.ELF"}));
  // The reader is global and holds a reference to the local list, so it has to be taken out before
  // the test ends. Removing it also sets up the next check, where the same path falls through to
  // the folder.
  setGuestDiscFileReader(nullptr);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load("cdrom0:PART.ELF", "", 0), 0);  // no image mounted: the disc folder
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(h.ram[0x20'0000], 0x01);
}

// The disc reader's other answers: a file past the bound is refused with
// its own reason, and "Folder" (no image, no replacement) sends the kernel
// to the disc folder.
TEST_F(ElfParts, DiscReaderRefusalsAndTheFolderFallBack) {
  writeFile(folder / "PART.ELF", makeElf({{1, 0x20'0000, 16, 16, 0x03}}));
  setGuestHostFolders({"", "", folder.string(), ""});
  // The reader captures this variable by reference, so assigning to it later changes the next
  // answer without installing another reader.
  GuestDiscRead answer = GuestDiscRead::TooLarge;
  setGuestDiscFileReader([&answer](const std::string&, uint64_t, std::vector<uint8_t>&) { return answer; });
  ::testing::internal::CaptureStderr();
  // There is no host file behind a disc name served by the reader, so the failure line shows the
  // normalised disc path, "cdrom0:/PART.ELF", in its place.
  EXPECT_EQ(load("cdrom0:\\PART.ELF;1", "", 0), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[SifLoadElfPart] failed path=\"cdrom0:\\PART.ELF;1\" host=\"cdrom0:/PART.ELF\" reason=ELF file too large "
            "(more than 67108864 bytes)\n");
  answer = GuestDiscRead::Folder;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load("cdrom0:\\PART.ELF;1", "", 0), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(h.ram[0x20'0000], 0x03);
  // Must happen before the captured local goes out of scope, as the reader would otherwise outlive
  // it.
  setGuestDiscFileReader(nullptr);
}

// Disc names resolve under the disc folder without regard to letter case,
// as the guest's file table resolves them (a folder imported from the disc
// keeps its upper-case names); host0: keeps the case it is given.
TEST_F(ElfParts, DiscNamesInTheFolderIgnoreLetterCase) {
  // The names on disk are upper case and the requests mixed, so on a case-sensitive host a plain
  // join of folder and name would find nothing.
  fs::create_directories(folder / "DISC" / "DATA");
  writeFile(folder / "DISC" / "DATA" / "PART.ELF", makeElf({{1, 0x20'0000, 16, 16, 0x04}}));
  setGuestHostFolders({"", folder.string(), (folder / "DISC").string(), ""});
  const std::string found = (folder / "DISC" / "DATA" / "PART.ELF").string();
  const struct {
    const char* path;
    std::string host;
  } cases[] = {
      {"cdrom0:\\data\\part.elf;1", found},
      {"cdrom:\\Data\\Part.Elf", found},
      {"data/part.elf", found},
      {"cdrom0:\\data\\missing.elf", (folder / "DISC" / "DATA" / "missing.elf").string()},
      {"host0:disc/data/part.elf", (folder / "disc" / "data" / "part.elf").string()},
  };
  // Matching works part by part. For the missing file the folder is found as "DATA", while the
  // last part, which has no match, stays as the guest wrote it. The result is still a usable path,
  // so the later failure can name it.
  for (const auto& c : cases) EXPECT_EQ(resolveGuestHostPath(c.path), c.host) << c.path;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load("cdrom0:\\data\\part.elf;1", "", 0), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(h.ram[0x20'0000], 0x04);
}

// A host file past the bound is refused before it is read.
TEST_F(ElfParts, HostFilesPastTheBoundAreRefusedUnread) {
  writeFile(folder / "BIG.ELF", makeElf({{1, 0x20'0000, 16, 16, 0x05}}));
  // Growing the file leaves the headers and the segment at its front untouched, so BIG.ELF would
  // load if its size were not checked.
  fs::resize_file(folder / "BIG.ELF", kElfPartMaximumBytes + 1);  // sparse: nothing is written
  writeFile(folder / "EDGE.ELF", makeElf({{1, 0x20'0000, 16, 16, 0x06}}));
  fs::resize_file(folder / "EDGE.ELF", kElfPartMaximumBytes);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load("host0:BIG.ELF", "", 0), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[SifLoadElfPart] failed path=\"host0:BIG.ELF\" host=\"" +
                                                          (folder / "BIG.ELF").string() +
                                                          "\" reason=ELF file too large (more than 67108864 bytes)\n");
  // The fill byte of BIG.ELF must not have reached memory. Each of the two files has its own fill,
  // so the last check cannot confuse them.
  EXPECT_NE(h.ram[0x20'0000], 0x05);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load("host0:EDGE.ELF", "", 0), 0) << "a file of exactly the bound loads";
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(h.ram[0x20'0000], 0x06);
}

#ifdef VELK_ELF_PART
// The symbol's value from the ELF's own symbol table, read independently of
// the loader.
uint32_t symbolValue(const std::vector<uint8_t>& elf, const std::string& name) {
  // Offsets 32, 46 and 48 of the 32-bit ELF header are e_shoff, e_shentsize and e_shnum.
  const uint32_t shoff = get32(elf, 32);
  const uint16_t shentsize = get16(elf, 46), shnum = get16(elf, 48);
  for (uint16_t i = 0; i < shnum; ++i) {
    const size_t sh = shoff + size_t{i} * shentsize;
    if (get32(elf, sh + 4) != 2) continue;  // SHT_SYMTAB
    // sh_offset, sh_size and sh_link of the symbol table's header. For a symbol table, sh_link is
    // the index of the section that holds its names, and the next line looks up that section's own
    // file offset.
    const uint32_t offset = get32(elf, sh + 16), size = get32(elf, sh + 20), link = get32(elf, sh + 24);
    const uint32_t strtab = get32(elf, shoff + size_t{link} * shentsize + 16);
    // A 32-bit symbol takes 16 bytes: the name's offset in the string table comes first and the
    // value is at byte 4. The bound leaves out an incomplete entry at the end.
    for (uint32_t s = 0; s + 16 <= size; s += 16) {
      const char* symbol = reinterpret_cast<const char*>(elf.data() + strtab + get32(elf, offset + s));
      if (name == symbol) return get32(elf, offset + s + 4);
    }
  }
  return 0;
}

TEST_F(ElfParts, ACrossCompiledPartLoadsWithItsGp) {
  const fs::path path = VELK_ELF_PART;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Taking gp from the symbol table gives a second source for it. The loader gets its value from
  // the register-information record, and the two must agree for a part made by a real toolchain.
  const uint32_t gp = symbolValue(elf, "_gp");
  ASSERT_NE(gp, 0u);
  setGuestHostFolders({"", path.parent_path().string(), "", ""});
  // A fill that is neither zero nor left over from another load, so matching bytes below have to
  // come from this one.
  std::memset(h.ram + 0x10'0000, 0xEE, 0x1000);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load("host0:" + path.filename().string(), "", kResultAddress), 0);
  ::testing::internal::GetCapturedStdout();
  // Offset 24 of the ELF header is e_entry.
  EXPECT_EQ(h.load32(kResultAddress), get32(elf, 24));
  EXPECT_EQ(h.load32(kResultAddress + 4), gp);
  // The loaded segment holds the file's bytes.
  const uint32_t phoff = get32(elf, 28);
  // Offset 44 is e_phnum and 42 is e_phentsize. Type 1 is PT_LOAD, and other segments are skipped
  // because they ask for no copy of their own.
  for (uint16_t i = 0; i < get16(elf, 44); ++i) {
    const size_t ph = phoff + size_t{i} * get16(elf, 42);
    if (get32(elf, ph) != 1) continue;
    const uint32_t offset = get32(elf, ph + 4), vaddr = get32(elf, ph + 8), filesz = get32(elf, ph + 16);
    // The mask removes the window bits, so a part linked for a cached or uncached kernel address
    // is compared at its physical place: 0x8010'0000 becomes 0x0010'0000.
    EXPECT_EQ(std::memcmp(h.ram + (vaddr & 0x1FFF'FFFF), elf.data() + offset, filesz), 0);
  }
}
#endif

TEST_F(ElfParts, ModuleRegistryCountsReferencesAndMovesKeys) {
  EXPECT_EQ(recordLoadedIopModule("", 3), -1);
  EXPECT_EQ(recordLoadedIopModule("x", 0), -1);
  // A lone backslash normalises to an empty name, so it is refused like the empty string. Ids must
  // be above zero, as the line before shows with 0.
  EXPECT_EQ(recordLoadedIopModule("\\", 3), -1);
  EXPECT_EQ(recordLoadedIopModule("\\MODULES\\PAD.IRX;1", 3), 3);
  // Keys are normalised and put in lower case, so this spelling hits the record of the line above
  // and raises its count to 2 instead of making a second one.
  EXPECT_EQ(recordLoadedIopModule("modules/pad.irx", 3), 3);
  SifModuleRegistryView view = sifModuleRegistry();
  EXPECT_EQ(view.byId.at(3).referenceCount, 2);
  EXPECT_EQ(view.byId.at(3).key, "modules/pad.irx");
  // nextId stays one past the highest id recorded: 4 after id 3, and 8 after id 7 below.
  EXPECT_EQ(view.nextId, 4u);
  // Another module under the same key: the old record is no longer loaded.
  EXPECT_EQ(recordLoadedIopModule("MODULES/PAD.IRX", 7), 7);
  view = sifModuleRegistry();
  EXPECT_EQ(view.byId.at(3).referenceCount, 0);
  EXPECT_FALSE(view.byId.at(3).loaded);
  EXPECT_EQ(view.byKey.at("modules/pad.irx"), 7);
  EXPECT_EQ(view.nextId, 8u);
  // The same id under another key moves the key.
  EXPECT_EQ(recordLoadedIopModule("SIO2MAN.IRX", 7), 7);
  view = sifModuleRegistry();
  // An id has one key at a time. If the old key stayed, a lookup of pad.irx would still lead to
  // module 7, which now goes by another name.
  EXPECT_EQ(view.byKey.count("modules/pad.irx"), 0u);
  EXPECT_EQ(view.byKey.at("sio2man.irx"), 7);
}

TEST_F(ElfParts, ModuleBuffersAreNamedByTheirBytesAndLoadedByTheIopSide) {
  // A pattern that changes from byte to byte, so that reading from a wrong offset or a wrong
  // length would give another hash.
  for (uint32_t i = 0; i < 4096; ++i) h.ram[kData + 0x1000 + i] = static_cast<uint8_t>(i * 7);
  const std::string name = iopBufferModuleName(h.ram, kData + 0x1000);
  // FNV-1a over 2048 bytes from the module's own basis.
  uint64_t hash = 0x1465'0FB0'739D'0383ull;
  // Each byte is XORed in before the multiplication, which is the order that makes this FNV-1a and
  // not FNV-1.
  for (uint32_t i = 0; i < 2048; ++i) hash = (hash ^ static_cast<uint8_t>(i * 7)) * 0x100'0000'01B3ull;
  char expected[40];
  std::snprintf(expected, sizeof expected, "iopbuf:fnv64:%016llx", static_cast<unsigned long long>(hash));
  EXPECT_EQ(name, expected);
  // Index 3000 lies past the 2048 hashed bytes. Two buffers that differ only beyond that point
  // therefore share a name.
  h.ram[kData + 0x1000 + 3000] ^= 1;  // beyond the hashed bytes
  EXPECT_EQ(iopBufferModuleName(h.ram, kData + 0x1000), name);

  R5900Context ctx = eeFreshContext();
  // Arguments travel as a length in a1 and an address in a2. The same context is used again for
  // each call, so all three registers are set every time.
  auto callBuffer = [&](uint32_t buffer, uint32_t length, uint32_t args) {
    ctx.gpr[kRegA0].s64[0] = static_cast<int32_t>(buffer);
    ctx.gpr[kRegA1].s64[0] = static_cast<int32_t>(length);
    ctx.gpr[kRegA2].s64[0] = static_cast<int32_t>(args);
    ps2_syscalls::sceSifLoadModuleBuffer(h.ram, &ctx, &h.runtime);
    return v0(&ctx);
  };
  const SifModuleRegistryView before = sifModuleRegistry();
  EXPECT_EQ(callBuffer(kData + 0x1000, 0, 0), -1) << "the IOP side loads no image that is no IRX";
  EXPECT_EQ(callBuffer(0, 0, 0), -1);
  // 0x1'0001 is one byte more than 64 KB.
  EXPECT_EQ(callBuffer(kData + 0x1000, 0x1'0001, kData), -1) << "more argument bytes than a module takes";
  EXPECT_EQ(callBuffer(kData + 0x1000, 4, 0), -1);
  // 0x03FF'FFF8 plus 16 is 0x0400'0008: the arguments begin inside memory and end outside it.
  EXPECT_EQ(callBuffer(kData + 0x1000, 16, 0x03FF'FFF8), -1) << "arguments beyond guest memory";
  EXPECT_EQ(sifModuleRegistry().byId.size(), before.byId.size()) << "nothing loaded, nothing recorded";
}

// An IRX image in EE memory, loaded by the runtime's own IOP: the module
// starts with the argument strings, its RPC server answers the EE, and the
// load is recorded under the image's name.
TEST_F(ElfParts, AModuleBufferIsLoadedAndStartedByTheIop) {
#ifndef VELK_MATHSRV_IRX
  GTEST_SKIP() << "needs the IOP kit's compiler";
#else
  std::ifstream in(VELK_MATHSRV_IRX, std::ios::binary);
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};
  // The name is a hash over 2048 bytes, so the image has to be longer than that for the hash to
  // cover module bytes alone.
  ASSERT_GT(image.size(), 2048u);
  constexpr uint32_t kImage = kData + 0x1'0000, kArguments = kData + 0x800, kReply = kData + 0x1000;
  std::memcpy(h.ram + kImage, image.data(), image.size());
  // Eleven bytes: "alpha" and its zero make 6, "beta" and the literal's own terminator make 5. The
  // length passed in a1 counts that last zero too.
  std::memcpy(h.ram + kArguments, "alpha\0beta", 11);
  const std::string name = iopBufferModuleName(h.ram, kImage);
  R5900Context ctx = eeFreshContext();
  ctx.gpr[kRegA0].s64[0] = static_cast<int32_t>(kImage);
  ctx.gpr[kRegA1].s64[0] = 11;
  ctx.gpr[kRegA2].s64[0] = static_cast<int32_t>(kArguments);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ps2_syscalls::sceSifLoadModuleBuffer(h.ram, &ctx, &h.runtime);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Id 1 is expected because SetUp started the registry and the harness afresh. The captured
  // output is added to the message, as it would otherwise be lost.
  ASSERT_EQ(v0(&ctx), 1) << "the IOP's first module\n" << out << err;
  EXPECT_NE(out.find("[SIF module] load-buffer-emulated id=1 ref=1 path=\"" + name + "\"\n"), std::string::npos)
      << out;
  EXPECT_EQ(sifModuleRegistry().byId.at(1).referenceCount, 1);

  // The module's server thread registers itself as the IOP runs on.
  velk::iop::IopRpcRequest call;
  call.sid = 0x8000'1300;
  call.receiveAddress = kReply;
  call.receiveSize = 128;
  bool answered = false;
  // Loading does not wait for the server, so early calls may find nobody to handle them. The loop
  // alternates between running the IOP and asking, and gives up after 40 rounds so that a module
  // that stays silent fails the test instead of hanging it.
  for (int step = 0; step < 40 && !answered; ++step) {
    h.runtime.advanceIop(0x1'0000);
    answered = h.runtime.callIopRpc(h.ram, &ctx, call).handled;
  }
  ASSERT_TRUE(answered) << "the module's server answers";
  EXPECT_EQ(h.load32(kReply), 0x5EC0'DE01u) << "the module's own answer";
  EXPECT_EQ(h.load32(kReply + 4), 2u) << "argc";
  // One byte more than is copied, so the text ends in a zero even if the reply fills all 64 bytes.
  char text[65] = {};
  std::memcpy(text, h.ram + kReply + 48, 64);
  EXPECT_STREQ(text, "alpha|beta");
#endif
}

// Last: it uses up the process's 24 module lines.
TEST_F(ElfParts, ModuleLinesStopAtTwentyFourAndTheRegistryCountsThem) {
  // The line count belongs to the process and SetUp does not reset it, so earlier tests may have
  // used some of the 24. If 3 were gone, 21 more would appear here. Thirty calls pass the cap
  // whatever the start, and a later test that expected a module line would find none.
  const uint32_t before = sifModuleRegistry().moduleLogs;
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 30; ++i) logSifModule("load", 3, "rom0:PAD", 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(sifModuleRegistry().moduleLogs, 24u);
  EXPECT_EQ(size_t(std::count(out.begin(), out.end(), '\n')), 24u - before);
}

}  // namespace
