// The IOP's virtual drive: the ISO 9660 volume it synthesizes from a data
// folder (checked byte for byte, and read back by xorriso and by IsoImage),
// and the cdvdman calls over a fake IOP (2 MiB of RAM, host files, a cycle
// counter the test sets).

#include "fake_iop.h"
#include "../support/temp_folder.h"

#include <velkRuntime/storage/iso_image.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace velk::iop;

// Lays out real files under a temporary folder, lets the drive turn them into a volume, and checks
// the result from two sides: sector() reads volume bytes directly, while call() goes through the
// import dispatcher with emulated registers. The fake IOP, the cycle count and the drive are
// shared state that a test changes between calls. Files and the mods folder have to be in place
// before buildVolume or the first findEntry, since a lookup with no earlier buildVolume lays the
// volume out itself.
class VirtualCdvdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temporary.path();
    // With an empty root the paths below would become relative, and the tests would write into the
    // working directory.
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "disc");
    // The drive already exists here, so it sees this path only because it refers to the fixture's
    // iop instead of keeping a copy of its settings.
    iop.cdRoot = (root / "disc").string();
    // The drive gets the address, so a test moves its clock just by assigning to cycles.
    drive.setCycleCounter(&cycles);
  }

  static void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // drive looks at the folder.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::vector<uint8_t> sector(uint32_t lsn) {
    std::vector<uint8_t> bytes(2048);
    EXPECT_TRUE(drive.readVolumeSector(lsn, bytes.data())) << lsn;
    return bytes;
  }
  // The top byte is widened before the shift: as an int, a value of 0x80 or more would be shifted
  // into the sign bit.
  static uint32_t le32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }
  // The whole volume as an image file.
  fs::path dumpVolume() {
    const fs::path path = root / "volume.iso";
    std::ofstream out(path, std::ios::binary);
    // Sectors go out in LSN order without gaps, so sector n lies at byte n x 2048 of the image.
    // The volume must be built before this loop asks for its size.
    for (uint32_t lsn = 0; lsn < drive.volumeSectors(); ++lsn) {
      const std::vector<uint8_t> bytes = sector(lsn);
      out.write(reinterpret_cast<const char*>(bytes.data()), 2048);
    }
    return path;
  }
  uint32_t call(uint16_t index, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t gp = 0) {
    IopRegisters registers{};
    registers[4] = a0;
    registers[5] = a1;
    registers[6] = a2;
    registers[28] = gp;
    // A marker in v0: a handler that claims the call but sets no result shows up as 0xDEAD instead
    // of passing for 0.
    registers[2] = 0xDEAD;
    EXPECT_TRUE(dispatchCdvdmanImport(drive, index, registers)) << index;
    return registers[2];
  }

  test_support::TempFolder temporary{"vexra-cdvd-"};
  fs::path root;
  FakeIop iop;
  uint64_t cycles = 0;
  // Declared after iop and cycles because it uses both, and so destroyed before them.
  VirtualCdvd drive{iop};
};

TEST_F(VirtualCdvdTest, EmptyFolderGivesTheSmallestVolume) {
  ASSERT_TRUE(drive.buildVolume());
  EXPECT_EQ(drive.volumeSectors(), 32u);
  const auto pvd = sector(16);
  EXPECT_EQ(pvd[0], 1);
  EXPECT_EQ(std::string(pvd.begin() + 1, pvd.begin() + 6), "CD001");
  EXPECT_EQ(std::string(pvd.begin() + 8, pvd.begin() + 40), "TESSARO" + std::string(25, ' '));
  EXPECT_EQ(std::string(pvd.begin() + 40, pvd.begin() + 72), "VELK VIRTUAL DISC" + std::string(15, ' '));
  EXPECT_EQ(le32(&pvd[80]), 32u);
  // Bytes 80-83 hold the size little-endian and 84-87 repeat it big-endian, which puts the low
  // byte last.
  EXPECT_EQ(pvd[87], 32);  // big-endian half
  // The root's directory record is embedded at byte 156, with its extent LSN at +2 and its length
  // at +10.
  EXPECT_EQ(le32(&pvd[156 + 2]), 20u);
  EXPECT_EQ(le32(&pvd[156 + 10]), 2048u);
  EXPECT_EQ(pvd[881], 1);
  const auto terminator = sector(17);
  EXPECT_EQ(terminator[0], 255);
  const auto rootExtent = sector(20);
  // A record is 33 fixed bytes plus the identifier. "." and ".." have one-byte identifiers, 0 and
  // 1, hence 34 bytes each.
  EXPECT_EQ(rootExtent[0], 34);   // "."
  EXPECT_EQ(rootExtent[34], 34);  // ".."
  EXPECT_EQ(rootExtent[34 + 33], 1);
  EXPECT_EQ(rootExtent[68], 0);  // nothing else
  EXPECT_EQ(sector(18), std::vector<uint8_t>(2048, 0));
  std::vector<uint8_t> bytes(2048);
  EXPECT_FALSE(drive.readVolumeSector(32, bytes.data()));
}

TEST_F(VirtualCdvdTest, FilesGetSortedIdentifiersAndTheirSectors) {
  writeFile(root / "disc" / "b.txt", std::string(3000, 'b'));
  writeFile(root / "disc" / "A.BIN", "");
  writeFile(root / "disc" / "x;2", "semi");
  writeFile(root / "disc" / "\xC3\xA9t\xC3\xA9.dat", "e");
  fs::create_directories(root / "disc" / "DATA");
  writeFile(root / "disc" / "DATA.BIN", "d");
  ASSERT_TRUE(drive.buildVolume());
  std::vector<std::string> names;
  for (const VolumeEntry& entry : drive.volumeEntries()) names.push_back(entry.identifier);
  // Names are upper-cased and get ;1 unless they carry a version already. Each byte of the
  // two-byte UTF-8 letter becomes its own underscore, and '_' sorts after 'X'. The empty name in
  // front is the root.
  EXPECT_EQ(names, (std::vector<std::string>{"", "A.BIN;1", "B.TXT;1", "DATA", "DATA.BIN;1", "X;2", "__T__.DAT;1"}));
  const auto& entries = drive.volumeEntries();
  EXPECT_EQ(entries[3].lsn, 21u);  // the second directory, behind the root's extent
  EXPECT_EQ(entries[1].lsn, 22u);  // A.BIN;1: no sectors, the next file shares its LSN
  EXPECT_EQ(entries[2].lsn, 22u);
  EXPECT_EQ(entries[2].sectorCount, 2u);
  // The files need 0 + 2 + 1 + 1 + 1 sectors from 22 on, so the data ends before 27 and the volume
  // keeps its smallest size.
  EXPECT_EQ(drive.volumeSectors(), 32u);
  // B.TXT starts at 22 and 3000 = 2048 + 952, so its second sector holds 952 bytes and a zero
  // tail.
  const auto second = sector(23);
  EXPECT_EQ(std::string(second.begin() + 952, second.end()), std::string(2048 - 952, '\0'));
  EXPECT_EQ(std::string(second.begin(), second.begin() + 952), std::string(952, 'b'));
}

TEST_F(VirtualCdvdTest, DirectoryRecordsAndExtentSizes) {
  EXPECT_EQ(VirtualCdvd::directoryExtentSize({}), 2048u);
  // 68 bytes for "." and "..", then 44-byte records: 45 of them fit in one
  // sector (68 + 45 x 44 = 2048), the 46th starts the next.
  EXPECT_EQ(VirtualCdvd::directoryExtentSize(std::vector<uint32_t>(45, 10)), 2048u);
  // Lengths 10 and 11 give the same record size: 33 + 10 = 43 is padded to an even 44, and 33 + 11
  // is 44 already.
  EXPECT_EQ(VirtualCdvd::directoryExtentSize(std::vector<uint32_t>(46, 11)), 4096u);
  // F1000000000;1: 13 bytes, 46-byte records; the 44th starts the second sector.
  for (int i = 0; i < 46; ++i) writeFile(root / "disc" / ("F" + std::to_string(1000000000 + i)), "x");
  ASSERT_TRUE(drive.buildVolume());
  // 68 + 43 x 46 = 2046 leaves 2 bytes in the first sector. A record may not cross a sector
  // boundary, so the last three records move to the second.
  EXPECT_EQ(drive.volumeEntries()[0].size, 4096u);
  const auto first = sector(20);
  EXPECT_EQ(first[68], 46);
  EXPECT_EQ(sector(21)[0], 46);
}

TEST_F(VirtualCdvdTest, LookupIgnoresCaseAndVersion) {
  writeFile(root / "disc" / "DATA" / "file.bin", "12345");
  ASSERT_NE(drive.findEntry("cdrom0:\\DATA\\FILE.BIN;1"), nullptr);
  ASSERT_NE(drive.findEntry("data/file.bin"), nullptr);
  EXPECT_EQ(drive.findEntry("cdrom0:\\DATA\\FILE.BIN;1")->size, 5u);
  // ".." is not resolved, even where the path would lead back to an existing file.
  EXPECT_EQ(drive.findEntry("cdrom0:\\DATA\\..\\DATA\\FILE.BIN"), nullptr);
  EXPECT_EQ(drive.findEntry("host0:DATA/FILE.BIN"), nullptr);
  EXPECT_TRUE(drive.findEntry("cdrom0:\\")->isDirectory);
}

TEST_F(VirtualCdvdTest, ModsReplaceFilesOfTheFolder) {
  writeFile(root / "disc" / "DATA" / "X.BIN", "original");
  writeFile(root / "mods" / "DATA" / "X.BIN", "replacement, longer");
  iop.mods = (root / "mods").string();
  const VolumeEntry* entry = drive.findEntry("DATA/X.BIN");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->size, 19u);
  // Reading the sector as a C string works because the bytes after the 19 of the file are zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector(entry->lsn).data())), "replacement, longer");
}

// An outside reader of ISO 9660 (xorriso) and our own IsoImage read the
// synthesized volume back into the same bytes.
TEST_F(VirtualCdvdTest, ExternalReaderAndIsoImageReadTheVolume) {
  std::map<std::string, std::string> files = {
      {"SYSTEM.CNF", "BOOT2 = cdrom0:\\SLES_913.57;1\r\n"},
      {"DATA/BIG.BIN", std::string(70000, '\0')},
      {"DATA/SUB/SMALL.TXT", "small"},
      {"MOVIES/INTRO.PSS", std::string(4096, 'm')},
      {"EMPTY.BIN", ""},
  };
  // The i / 7 term keeps neighbouring sectors different, so a misplaced one is noticed: i * 13
  // alone repeats every 256 bytes, but byte 0 is 0 and byte 2048 is 36. The 70000 bytes also end
  // in a partly filled sector.
  for (size_t i = 0; i < files["DATA/BIG.BIN"].size(); ++i) files["DATA/BIG.BIN"][i] = char((i * 13 + i / 7) & 0xFF);
  for (const auto& [name, bytes] : files) writeFile(root / "disc" / name, bytes);
  ASSERT_TRUE(drive.buildVolume());
  const fs::path image = dumpVolume();

  IsoImage iso;
  ASSERT_TRUE(iso.open(image, 0));
  for (const auto& [name, bytes] : files) {
    std::vector<uint8_t> read;
    ASSERT_TRUE(iso.readFile(name, read)) << name;
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes) << name;
  }
  EXPECT_TRUE(iso.findFile("DATA/SUB").isDirectory);

  const std::string xorriso = VEXRA_XORRISO;
  // The skip leaves the test, so it comes after the IsoImage checks, which need no external
  // program.
  if (xorriso.empty() || xorriso.find("NOTFOUND") != std::string::npos) GTEST_SKIP() << "xorriso not installed";
  const fs::path out = root / "extracted";
  const std::string command = xorriso + " -abort_on FATAL -indev " + image.string() + " -osirrox on -extract / " +
                              out.string() + " >" + (root / "xorriso.log").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << std::ifstream(root / "xorriso.log").rdbuf();
  for (const auto& [name, bytes] : files) {
    std::ifstream in(out / name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << name;
  }
}

// Needs a case-sensitive file system, otherwise the second write replaces the first file. The
// clash is only reported: buildVolume still succeeds.
TEST_F(VirtualCdvdTest, NamesDifferingOnlyInCaseAreReported) {
  writeFile(root / "disc" / "Save.dat", "1");
  writeFile(root / "disc" / "SAVE.DAT", "2");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(drive.buildVolume());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("solo difieren en mayusculas"), std::string::npos) << err;
}

TEST_F(VirtualCdvdTest, ReadsIntoIopMemoryAndTimesCompletion) {
  writeFile(root / "disc" / "DATA" / "X.BIN", std::string(4096, 'x'));
  const uint32_t lsn = drive.findEntry("DATA/X.BIN")->lsn;
  // A buffer never written before is a fine destination.
  cycles = 1000;
  // The data is in RAM as soon as the call returns; only the completion that call 11 reports waits
  // for the clock.
  EXPECT_EQ(call(6, lsn, 2, 0x10'0000), 1u);
  EXPECT_EQ(iop.ram[0x10'0000], 'x');
  EXPECT_EQ(iop.ram[0x10'0000 + 4095], 'x');
  EXPECT_EQ(call(8), 0u);
  EXPECT_EQ(call(11, 1), 1u);
  // Two sectors take 2048 cycles: one cycle short is still busy, and the exact count is ready.
  cycles = 1000 + 2047;
  EXPECT_EQ(call(11, 1), 1u);
  cycles = 1000 + 2048;
  EXPECT_EQ(call(11, 1), 0u);
  EXPECT_EQ(call(11, 0), 0u);
  // 1024 sectors already fill the whole 2 MiB of RAM. A refused read returns 0 and leaves 0x30 as
  // the error for call 8.
  EXPECT_EQ(call(6, lsn, 1025, 0x10'0000), 0u);
  EXPECT_EQ(call(8), 0x30u);
  EXPECT_EQ(call(6, lsn, 2, 0x1F'F800), 0u);  // past the end of IOP RAM
  EXPECT_EQ(call(8), 0x30u);
  // A count of zero succeeds even at the last byte of RAM, and clears the earlier error.
  EXPECT_EQ(call(6, 0, 0, 0x1F'FFFF), 1u);  // nothing to read
  EXPECT_EQ(call(8), 0u);
}

TEST_F(VirtualCdvdTest, CallbackRecordsAndSubCommands) {
  EXPECT_EQ(call(37, 0x8000, 0, 0, 0x4444), 0u);
  // Registering returns the previous function, and the new one is stored together with the
  // caller's gp.
  EXPECT_EQ(call(37, 0x9000, 0, 0, 0x5555), 0x8000u);
  EXPECT_EQ(call(6, 16, 1, 0x1000), 1u);
  CdCallbackRecord record = drive.takePendingCallback();
  EXPECT_EQ(record.function, 0x9000u);
  EXPECT_EQ(record.gp, 0x5555u);
  EXPECT_EQ(record.reason, 1u);
  EXPECT_TRUE(record.pending);
  // Taking the record clears it, so one completion is delivered once.
  EXPECT_FALSE(drive.takePendingCallback().pending);
  EXPECT_EQ(call(7, 20), 1u);
  EXPECT_EQ(drive.takePendingCallback().reason, 4u);
  EXPECT_EQ(call(4, 5), 1u);
  EXPECT_EQ(call(7, 20), 1u);
  EXPECT_TRUE(drive.takePendingCallback().pending);  // mode 5 kept the callback
  EXPECT_EQ(call(4, 0), 1u);
  EXPECT_EQ(call(7, 20), 1u);
  EXPECT_FALSE(drive.takePendingCallback().pending);
  // Sub-commands.
  iop.ram[0x2000] = 0x31;
  // Code -2 stores the word at the pointer as the last error, which call 8 then returns.
  EXPECT_EQ(call(50, static_cast<uint32_t>(-2), 0x2000), 0x31u);
  EXPECT_EQ(call(8), 0x31u);
  EXPECT_EQ(call(50, static_cast<uint32_t>(-1), 0x3000), 0u);
  EXPECT_EQ(iop.read32(0x3000), 0x31u);
  // Code 2 is echoed and remembered: the next -1 returns 2 where the one before returned 0.
  EXPECT_EQ(call(50, 2, 0), 2u);
  EXPECT_EQ(call(50, static_cast<uint32_t>(-1), 0), 2u);
  EXPECT_EQ(call(50, static_cast<uint32_t>(-11), 0), 7u);
  EXPECT_EQ(iop.flagBits, 0x29u);
  EXPECT_EQ(call(7, 20), 1u);
  // Call 7 sets the same 0x29 bits in event flag 7, the identifier that code -11 returned.
  EXPECT_EQ(iop.setBits[7], 0x29u);
  for (auto [code, answer] : {std::pair{-9, 550u}, {-15, 15000u}, {-17, 5000u}, {-18, 0u}, {-77, 0u}})
    EXPECT_EQ(call(50, static_cast<uint32_t>(code), 0), answer) << code;
  iop.write32(0x4000, 0x1234'5678);
  EXPECT_EQ(call(50, static_cast<uint32_t>(-23), 0x4000), 0x1234'5678u);
  EXPECT_EQ(call(12), 0x14u);
  EXPECT_EQ(call(13), 2u);
  EXPECT_EQ(call(28), 0x0Au);
  EXPECT_EQ(call(75, 2), 1u);
  IopRegisters registers{};
  // Index 9 has no handler. This goes around call(), which expects the dispatcher to accept the
  // index.
  EXPECT_FALSE(dispatchCdvdmanImport(drive, 9, registers));
}

TEST_F(VirtualCdvdTest, SearchFillsTheFileRecord) {
  writeFile(root / "disc" / "DATA" / "X.BIN", "12345");
  writeFile(root / "disc" / "VERYLONGFILENAME.DAT", "l");
  const auto put = [&](uint32_t at, const std::string& text) {
    // The terminating zero is copied too, so a shorter path fully replaces a longer one left at
    // the same address.
    std::memcpy(&iop.ram[at], text.c_str(), text.size() + 1);
  };
  put(0x100, "cdrom0:\\DATA\\X.BIN;1");
  EXPECT_EQ(call(10, 0x200, 0x100), 1u);
  EXPECT_EQ(iop.read32(0x204), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&iop.ram[0x208]), 16),
            std::string("X.BIN") + std::string(11, '\0'));
  EXPECT_EQ(iop.ram[0x218], 0);
  put(0x100, "DATA");
  EXPECT_EQ(call(10, 0x200, 0x100), 1u);
  // The byte at +0x18 of the record tells a directory (2) from a file (0).
  EXPECT_EQ(iop.ram[0x218], 2);
  put(0x100, "VERYLONGFILENAME.DAT");
  EXPECT_EQ(call(10, 0x200, 0x100), 1u);
  // The name field holds 16 bytes, so a longer name is cut there and has no terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&iop.ram[0x208]), 16), "VERYLONGFILENAME");
  put(0x100, "host0:DATA/X.BIN");
  EXPECT_EQ(call(10, 0x200, 0x100), 0u);
  EXPECT_EQ(call(10, 0, 0x100), 0u);
}

TEST_F(VirtualCdvdTest, ImageModeReadsTheImageWithinItsSectors) {
  writeFile(root / "disc" / "DATA" / "X.BIN", std::string(2048, 'i'));
  // The folder's own volume, dumped, is the image of a second drive.
  ASSERT_TRUE(drive.buildVolume());
  const fs::path image = dumpVolume();
  FakeIop imageIop;
  imageIop.image = image.string();
  VirtualCdvd imageDrive(imageIop);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(imageDrive.openImage());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[cdvd] imagen"), std::string::npos);
  // The image is a dump of the first drive's volume, so an LSN looked up there is valid in the
  // second.
  const uint32_t lsn = drive.findEntry("DATA/X.BIN")->lsn;
  EXPECT_TRUE(imageDrive.readSectors(lsn, 1, 0x1000));
  EXPECT_EQ(imageIop.ram[0x1000], 'i');
  // The first of the two sectors exists, but the read fails because the second lies past the
  // image's end.
  EXPECT_FALSE(imageDrive.readSectors(drive.volumeSectors() - 1, 2, 0x1000));
  EXPECT_EQ(imageDrive.lastError(), kCdReadError);
}

}  // namespace
