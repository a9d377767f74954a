// The ELF loader: a refusal table of byte-crafted bad ELFs, each with its
// exact message, and good images with a KSEG0 segment, a scratchpad segment
// and a bss tail. CRC-32 is checked against zlib's.

#include <velkRuntime/core/crc32.h>
#include <velkRuntime/core/game_overrides.h>
#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/core/runtime_log.h>

#include "../support/card_folders.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The defaults describe a loadable segment (type 1) that is readable and executable (flags 5). An
// offset of 0 with a nonzero filesz asks makeElf to choose the place in the file; any other offset
// is kept, even one outside the file.
struct Segment {
  uint32_t type = 1, offset = 0, vaddr = 0, filesz = 0, memsz = 0, flags = 5;
};

// Little-endian, like put32 below; neither grows the vector, so the bytes must exist already.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// Header at 0, program headers at 52, segment data after them (offset 0x100).
std::vector<uint8_t> makeElf(uint32_t entry, std::vector<Segment> segments, uint16_t entrySize = 32) {
  std::vector<uint8_t> b(0x100, 0);
  // After the magic come class 1 (32-bit), encoding 1 (little-endian) and version 1. The refusal
  // cases damage these bytes one at a time.
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(b.data(), ident, sizeof ident);
  // Type 2 is an executable and machine 8 is MIPS.
  put16(b, 16, 2);
  put16(b, 18, 8);
  put32(b, 24, entry);
  put32(b, 28, 52);
  put16(b, 42, entrySize);
  put16(b, 44, static_cast<uint16_t>(segments.size()));
  uint32_t data = 0x100;
  for (size_t i = 0; i < segments.size(); ++i) {
    Segment& s = segments[i];
    // Data is packed from 0x100 on in segment order: file sizes 0x100, 0x40 and 0x10 land at
    // 0x100, 0x200 and 0x240.
    if (s.offset == 0 && s.filesz) {
      s.offset = data;
      data += s.filesz;
    }
    // The table has to end by 0x100, where the fill pattern below begins. That leaves room for six
    // entries of 32 bytes or three of 56.
    size_t at = 52 + i * entrySize;
    if (b.size() < at + entrySize) b.resize(at + entrySize);
    put32(b, at, s.type);
    put32(b, at + 4, s.offset);
    put32(b, at + 8, s.vaddr);
    put32(b, at + 16, s.filesz);
    put32(b, at + 20, s.memsz);
    put32(b, at + 24, s.flags);
  }
  if (b.size() < data) b.resize(data);
  // A pattern that is not constant, so a load from a shifted offset shows up when memory is
  // compared with the image.
  for (size_t i = 0x100; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

class ElfTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(runtime.memory.initialize()); }
  // Returns an empty string on success and all of stderr on failure. Comparing it with a message
  // therefore also rejects additional lines.
  std::string loadError(const std::vector<uint8_t>& image, const std::string& path = "dir/test.elf") {
    ::testing::internal::CaptureStderr();
    bool ok = runtime.loadElfImage(image, path);
    std::string text = ::testing::internal::GetCapturedStderr();
    return ok ? "" : text;
  }
  // Loading resets the IOP, whose card server makes the card folders.
  test_support::TempCardFolders cards{"vexra-elf-cards-"};
  // Declared after the card folders so that it is built after them and destroyed before them.
  PS2Runtime runtime;
};

// The first field only labels a failing row in the test output.
struct BadCase {
  const char* what;
  std::vector<uint8_t> image;
  std::string message;
};

TEST_F(ElfTest, RefusalTable) {
  std::vector<BadCase> cases;
  // One byte short of the 52-byte ELF header.
  cases.push_back({"too small", std::vector<uint8_t>(51, 0), "ELF file is too small: dir/test.elf\n"});
  auto magic = makeElf(0x10'0000, {});
  magic[1] = 'X';
  cases.push_back({"magic", magic, "Invalid ELF magic number\n"});
  auto cls = makeElf(0x10'0000, {});
  cls[4] = 2;
  cases.push_back({"class", cls, "Unsupported ELF format (expected 32-bit little-endian).\n"});
  auto data = makeElf(0x10'0000, {});
  data[5] = 2;
  cases.push_back({"encoding", data, "Unsupported ELF format (expected 32-bit little-endian).\n"});
  auto machine = makeElf(0x10'0000, {});
  // Offset 18 is the low byte of the machine field, and offset 16 in the next case that of the
  // type.
  machine[18] = 3;
  cases.push_back({"machine", machine, "Not a MIPS executable ELF file\n"});
  auto type = makeElf(0x10'0000, {});
  type[16] = 3;
  cases.push_back({"type", type, "Not a MIPS executable ELF file\n"});
  auto small = makeElf(0x10'0000, {Segment{}}, 32);
  small[42] = 20;
  cases.push_back({"entry size", small, "Unsupported ELF program-header entry size: 20\n"});
  auto table = makeElf(0x10'0000, {});
  // 100 entries of 32 bytes from offset 52 would end at 3252, while the image has 256 bytes.
  put16(table, 44, 100);
  cases.push_back({"table", table, "ELF program-header table is out of range.\n"});
  cases.push_back({"filesz>memsz", makeElf(0x10'0000, {Segment{1, 0, 0x10'0000, 0x20, 0x10}}),
                   "ELF segment 0 has filesz > memsz.\n"});
  // The explicit offset stops makeElf from adding data, so 0x1000 lies past the end of the file.
  cases.push_back({"file bounds", makeElf(0x10'0000, {Segment{1, 0x1000, 0x10'0000, 0x20, 0x20}}),
                   "ELF segment 0 exceeds file bounds.\n"});
  // The first entry is not a loadable type and is passed over, yet it still counts: the message
  // names segment 1.
  cases.push_back({"tlb", makeElf(0x10'0000, {Segment{6}, Segment{1, 0, 0xC000'0000, 0x10, 0x10}}),
                   "Failed to translate ELF segment 1 virtual address 0xc0000000: TLB miss for address: 0xc0000000\n"});
  // The scratchpad holds 16 KiB, 0x4000 bytes, so this is one byte too many.
  cases.push_back({"scratchpad", makeElf(0x10'0000, {Segment{1, 0, 0x7000'0000, 0x10, 0x4001}}),
                   "ELF segment 0 exceeds scratchpad bounds (vaddr=0x70000000 memsz=0x4001).\n"});
  // This segment would end at 0x0400'0010. FreeStartEdges loads one that ends at 0x200'F001, so
  // the bound being tested lies above that.
  cases.push_back({"rdram", makeElf(0x10'0000, {Segment{1, 0, 0x03FF'FFF0, 0x10, 0x20}}),
                   "ELF segment 0 exceeds RDRAM bounds (vaddr=0x3fffff0 memsz=0x20).\n"});
  // A memsz of 0 means there is nothing to load, and that is decided before sizes are compared:
  // filesz is 100 here, yet the filesz > memsz message must not appear.
  cases.push_back({"none", makeElf(0x10'0000, {Segment{1, 0, 0x10'0000, 100, 0}}),
                   "ELF contains no loadable PT_LOAD segments.\n"});
  // All rows share one runtime, so a refused image must not influence the next load.
  for (const BadCase& c : cases) EXPECT_EQ(loadError(c.image), c.message) << c.what;
}

// The program-header table against the file: a stride below 32 with entries
// present is refused before the table is placed; a table of two 40-byte
// entries one byte longer than the file is refused, and the same table ending
// exactly at the file's end is read (its entries load nothing).
TEST_F(ElfTest, ProgramHeaderOutOfRange) {
  auto image = makeElf(0x10'0000, {Segment{}});
  put32(image, 28, static_cast<uint32_t>(image.size() - 32));  // table fits, entry 0 fits...
  put16(image, 42, 16);  // ...a 16-byte stride is refused first when entries exist
  EXPECT_EQ(loadError(image), "Unsupported ELF program-header entry size: 16\n");

  // Two entries of 40 bytes make 80. In this 256-byte image, offset 177 puts the table's end at
  // 257, one past the file, and offset 176 ends it exactly at 256.
  auto edge = makeElf(0x10'0000, {Segment{6}, Segment{6}}, 40);
  put32(edge, 28, static_cast<uint32_t>(edge.size() - 80 + 1));
  EXPECT_EQ(loadError(edge), "ELF program-header table is out of range.\n");
  // The moved table covers bytes that makeElf left at zero, so its entries have type 0 and load
  // nothing.
  put32(edge, 28, static_cast<uint32_t>(edge.size() - 80));
  EXPECT_EQ(loadError(edge), "ELF contains no loadable PT_LOAD segments.\n");
}

TEST_F(ElfTest, LoadsKseg0ScratchpadAndBss) {
  // The 56-byte stride makes the loader step by the header's entry size instead of a fixed 32.
  // KSEG0 address 0x8010'0000 maps to physical 0x10'0000, where the RAM checks below look.
  auto image = makeElf(0x8010'0000, {Segment{1, 0, 0x8010'0000, 0x100, 0x1000, 5},
                                      Segment{1, 0, 0x7000'0000, 0x40, 0x80, 6},
                                      Segment{1, 0, 0x20'0000, 0x10, 0x1'0000, 6}},
                       56);
  // A bss tail must be zeroed even over old contents.
  std::memset(runtime.memory.getRDRAM() + 0x10'0100, 0xEE, 0xF00);
  ::testing::internal::CaptureStdout();
  // The backslash path checks that the image name is cut after either kind of separator.
  ASSERT_TRUE(runtime.loadElfImage(image, "C:\\juegos\\PROG.ELF"));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Loading segment: 0x80100000 - 0x80101000 (filesz: 0x100, memsz: 0x1000)"), std::string::npos);
  EXPECT_NE(out.find("ELF file loaded successfully. Entry point: 0x80100000"), std::string::npos);
  EXPECT_EQ(std::memcmp(runtime.memory.getRDRAM() + 0x10'0000, image.data() + 0x100, 0x100), 0);
  // The file supplies 0x100 of the segment's 0x1000 bytes; the rest was filled with 0xEE above and
  // must now be zero.
  for (uint32_t i = 0x10'0100; i < 0x10'1000; ++i) ASSERT_EQ(runtime.memory.getRDRAM()[i], 0) << std::hex << i;
  EXPECT_EQ(std::memcmp(runtime.memory.getScratchpad(), image.data() + 0x200, 0x40), 0);
  EXPECT_EQ(runtime.mainContext.pc, 0x8010'0000u);
  EXPECT_EQ(runtime.lastGuestPc.load(), 0x8010'0000u);
  // RAM ends at 0x210000: heap and stacks above it.
  EXPECT_EQ(runtime.guestHeapBase(), 0x21'1000u);
  EXPECT_EQ(runtime.guestStackFloor(), 0x1F0'0000u);
  ASSERT_EQ(runtime.getLoadedImages().size(), 1u);
  const GuestImageInfo& info = runtime.getLoadedImages()[0];
  EXPECT_EQ(info.name, "PROG.ELF");
  // Base and size come from virtual addresses: the lowest start is 0x20'0000 and the highest end
  // is the KSEG0 segment's 0x8010'1000, so the size spans the gap between them.
  EXPECT_EQ(info.baseAddress, 0x20'0000u);
  EXPECT_EQ(info.size, 0x8010'1000ull - 0x20'0000);
  EXPECT_EQ(info.crc32, static_cast<uint32_t>(crc32(0, image.data(), static_cast<uInt>(image.size()))));
  // Only the file part of the executable segment is code.
  ASSERT_EQ(runtime.memory.getCodeRegions().size(), 1u);
  EXPECT_EQ(runtime.memory.getCodeRegions()[0].start, 0x8010'0000u);
  EXPECT_EQ(runtime.memory.getCodeRegions()[0].end, 0x8010'0100u);
}

TEST_F(ElfTest, FreeStartEdges) {
  struct Case {
    uint32_t memsz, heapBase, stackFloor;
  };
  // With the segment at 0x11'0000 the ends are 0x3A'0000, 0x1F8'0000 and 0x200'F001. The first
  // puts the heap one page above the end and leaves the stack floor at 0x1F0'0000. The second caps
  // the heap at 0x1F0'0000 and raises the floor to one page above the end. In the third the floor
  // stops at 0x200'0000.
  for (Case c : {Case{0x29'0000, 0x3A'1000, 0x1F0'0000}, Case{0x1E7'0000, 0x1F0'0000, 0x1F8'1000},
                 Case{0x1EF'F001, 0x1F0'0000, 0x200'0000}}) {
    // A new runtime for each row, so the heap and stack limits of one load cannot carry over into
    // the next.
    PS2Runtime fresh;
    ASSERT_TRUE(fresh.memory.initialize());
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(fresh.loadElfImage(makeElf(0x11'0000, {Segment{1, 0, 0x11'0000, 0x10, c.memsz}}), "a/b/x.elf"));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(fresh.guestHeapBase(), c.heapBase) << std::hex << c.memsz;
    EXPECT_EQ(fresh.guestStackFloor(), c.stackFloor) << std::hex << c.memsz;
  }
}

TEST(Crc32, MatchesZlib) {
  // An odd length, so code that works in blocks of several bytes also has a tail to finish.
  // Lengths 0, 1 and 9 cover empty and very short input.
  std::vector<uint8_t> bytes(100'003);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  for (size_t length : {size_t{0}, size_t{1}, size_t{9}, bytes.size()}) {
    EXPECT_EQ(crc32OfBytes({bytes.data(), length}),
              static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(length))));
  }
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The published CRC-32 check value for "123456789", which does not depend on zlib.
  EXPECT_EQ(crc32OfBytes(check), 0xCBF4'3926u);
}

// The override callback is a plain function pointer that receives only the runtime, so it reports
// back through globals.
bool g_applied = false;
PS2Runtime* g_appliedRuntime = nullptr;
void applyTestLayer(PS2Runtime* runtime) {
  g_applied = true;
  g_appliedRuntime = runtime;
}

TEST_F(ElfTest, OverrideDescriptorMatchesLoadedElf) {
  auto image = makeElf(0x10'1be8, {Segment{1, 0, 0x10'0000, 0x2000, 0x2000}});
  // Taken over the complete file image, header included, so the image must not change after this
  // line.
  uint32_t crc = static_cast<uint32_t>(crc32(0, image.data(), static_cast<uInt>(image.size())));
  // Static, so the characters behind the registered pointer outlive this test.
  static std::string displayName = "Prueba";
  // The identifier is in lower case while the file loaded below is SLES_913.57, so the match has
  // to ignore case. Entry point and CRC agree with the image as well.
  registerGameOverride({displayName.c_str(), "sles_913.57", 0x10'1be8, crc, &applyTestLayer});
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(runtime.loadElfImage(image, "/discos/datos/SLES_913.57"));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(g_applied);
  EXPECT_EQ(g_appliedRuntime, &runtime);
  size_t applying = out.find("[game_overrides] applying 'Prueba'");
  size_t loaded = out.find("ELF file loaded successfully. Entry point: 0x101be8");
  ASSERT_NE(applying, std::string::npos);
  ASSERT_NE(loaded, std::string::npos);
  // The override must be applied before the load is reported as finished.
  EXPECT_LT(applying, loaded);
}

// loadElfFile: a file that cannot be opened, one that cannot be read (a
// folder), and a good file, each with its line.
TEST_F(ElfTest, LoadElfFileMessages) {
  // Captures both streams on every call. Errors are returned only if the load fails, while stdout
  // is handed over either way when the caller asks for it.
  auto loadFile = [&](const std::string& path, std::string* out = nullptr) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const bool ok = runtime.loadElfFile(path);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    return ok ? std::string() : errors;
  };
  EXPECT_EQ(loadFile("/nonexistent/file.elf"), "Failed to open ELF file: /nonexistent/file.elf\n");

  const test_support::TempFolder temporary("vexra-elf-");
  const std::filesystem::path folder = temporary.path();
  ASSERT_FALSE(folder.empty());
  // A folder can be opened for reading on Linux, but reading from it fails, which reaches the
  // second message rather than the first.
  EXPECT_EQ(loadFile(folder.string()), "Failed to read ELF file: " + folder.string() + "\n");

  const std::filesystem::path file = folder / "good.elf";
  const auto image = makeElf(0x10'0000, {Segment{1, 0, 0x10'0000, 0x40, 0x40}});
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before it is loaded.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));
  std::string printed;
  EXPECT_EQ(loadFile(file.string(), &printed), "");
  EXPECT_NE(printed.find("ELF file loaded successfully. Entry point: 0x100000"), std::string::npos) << printed;
}

}  // namespace
