/*
 * Saves crafted disc images into a temporary folder, opens them with the reader and checks
 * lookups, reads, refusals and the replacement files laid behind the volume. Several tests start
 * from the sample image and rewrite one part of it. The expected sector numbers follow from the
 * sample's layout, so a change there has to be carried into the tests here. Opening comes before
 * the other checks, because lookups and reads need an open image.
 */
#include "storage/iso_image.h"

#include "crafted_iso.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>

namespace fs = std::filesystem;
using velk::iop::IsoImage;
using velk::iop::MountedFile;
using velk::iop::MountedFileMap;

namespace {

class IsoImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temporary.path();
    ASSERT_FALSE(dir.empty());
  }
  // An existing file of that name is truncated, which lets the loops below reuse one name for each
  // case.
  std::string save(const craft::Image& image, const std::string& name, const std::vector<uint8_t>& prefix = {}) {
    const std::string path = (dir / name).string();
    craft::saveImage(image, path, prefix);
    return path;
  }
  std::string writeHostFile(const std::string& name, const std::string& data) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << data;
    return path.string();
  }
  test_support::TempFolder temporary{"vexra-iso-"};
  fs::path dir;
};

TEST_F(IsoImageTest, IndexesNormalisedNames) {
  IsoImage image;
  ASSERT_TRUE(image.open(save(craft::sampleImage(), "a.iso"), 0));
  EXPECT_TRUE(image.isOpen);
  // The count comes from the descriptor's 27, not from the saved file, which is 28 sectors long.
  EXPECT_EQ(image.totalSectors, 27u);
  // Device prefix, case, slash style, version and trailing dot do not matter to a lookup.
  // DATA/LOOP is found although it points back at the root, so indexing has to end on such a
  // cycle.
  const std::pair<const char*, bool> found[] = {
      {"SYSTEM.CNF", true},          {"cdrom0:\\SYSTEM.CNF;1", true}, {"cdrom:/data/file.bin", true},
      {"README", true},              {"a;b;1", true},                   {"DATA", true},
      {"host0:FILE.BIN", false},     {"cdrom0:\\..\\X", false},       {"README.", true},
      {"MISSING", false},            {"DATA/LOOP", true},
  };
  for (const auto& [path, present] : found) EXPECT_EQ(image.findFile(path).found, present) << path;
  EXPECT_TRUE(image.findFile("DATA").isDirectory);
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(image.readFile("DATA", bytes));
  ASSERT_TRUE(image.readFile("README", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
  // Two records that normalise alike: the first one indexed keeps the key.
  ASSERT_TRUE(image.readFile("DATA/FILE.BIN", bytes));
  // The size tells the two records apart: FILE.BIN;1 has 5000 bytes and file.bin;2 has 4.
  ASSERT_EQ(bytes.size(), 5000u);
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], craft::patternByte(i));
  // An empty file is a successful read that must also clear the 5000 bytes left from before.
  ASSERT_TRUE(image.readFile("EMPTY.BIN", bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST_F(IsoImageTest, OpensAtAnOffsetLikeAPlainImage) {
  // 12345 is not a multiple of 2048, so the image starts off any sector boundary of the host file.
  std::vector<uint8_t> prefix(12345, 0xEE);
  IsoImage image;
  ASSERT_TRUE(image.open(save(craft::sampleImage(), "b.bin", prefix), prefix.size()));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(image.readFile("cdrom0:\\README.;1", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
  // At offset 0 no descriptor sits where it is sought; the failed open also closes the image that
  // was open.
  EXPECT_FALSE(image.open(dir / "b.bin", 0));
  EXPECT_FALSE(image.isOpen);
}

TEST_F(IsoImageTest, VolumeDescriptorChecks) {
  struct Case {
    uint16_t blockSize;
    uint8_t version;
    bool opens;
  };
  // The descriptor's version is not a reason to refuse, but a block size other than 2048 is.
  for (const Case c : {Case{2048, 1, true}, Case{2048, 2, true}, Case{4096, 1, false}, Case{512, 1, false}}) {
    craft::Image image = craft::sampleImage();
    craft::writePvd(image, 27, 18, 2048, c.blockSize, c.version);
    IsoImage iso;
    EXPECT_EQ(iso.open(save(image, "v.iso"), 0), c.opens) << c.blockSize << " " << int(c.version);
  }
  craft::Image wrongMagic = craft::sampleImage();
  wrongMagic.sector(16)[3] = 'X';
  IsoImage iso;
  EXPECT_FALSE(iso.open(save(wrongMagic, "m.iso"), 0));
  EXPECT_FALSE(iso.open(dir / "absent.iso", 0));
  craft::Image tiny;
  tiny.ensureSectors(3);
  EXPECT_FALSE(iso.open(save(tiny, "t.iso"), 0));
}

// Each hostile image fails to open and leaves the reader closed, without
// allocating beyond the capped directory size or reading outside the file.
TEST_F(IsoImageTest, HostileImagesAreRefused) {
  struct Case {
    const char* what;
    void (*make)(craft::Image&);
  };
  // Each case breaks one bound. A root at 26 with 4096 bytes ends at sector 28 of 27. For extent
  // 0xFFFFFFFF two more sectors wrap to 1 in 32 bits, which would look in range, so the sum needs
  // a wider type. The 50000-sector root fits the claimed volume but not the 28 sectors in the
  // file.
  const Case cases[] = {
      {"zero-length root", [](craft::Image& i) { craft::writePvd(i, 27, 18, 0); }},
      {"root beyond the volume", [](craft::Image& i) { craft::writePvd(i, 27, 26, 4096); }},
      {"root extent near 2^32 (32-bit wrap)", [](craft::Image& i) { craft::writePvd(i, 27, 0xFFFF'FFFF, 4096); }},
      {"huge directory length", [](craft::Image& i) { craft::writePvd(i, 0xFFFF'FFFF, 18, 0xFFFF'F000); }},
      {"volume larger than the file", [](craft::Image& i) { craft::writePvd(i, 100000, 18, 2048 * 50000); }},
      {"record shorter than 34",
       [](craft::Image& i) { craft::writeDirectory(i, 18, {{"X;1", 20, 1, false, 20}}); }},
      {"record overrunning its buffer",
       [](craft::Image& i) {
         // Built by hand because writeDirectory rounds lengths to even and cannot give 255. Eight
         // records end at 2040, so the ninth has 8 bytes of its extent left and its name length
         // already lies in the next sector.
         uint8_t* root = i.sector(18);
         std::fill(root, root + 2048, 0);
         for (int r = 0; r < 8; ++r) {  // eight 255-byte "." records fill 2040 bytes
           root[r * 255] = 255;
           root[r * 255 + 32] = 1;
         }
         root[2040] = 100;  // a record that runs past the extent
         root[2040 + 32] = 1;
         root[2040 + 33] = 'Z';
       }},
      {"name longer than its record",
       [](craft::Image& i) { craft::writeDirectory(i, 18, {{"NAME.BIN;1", 20, 1, false, 0, 200}}); }},
      {"self-nesting beyond the depth bound",
       [](craft::Image& i) {
         // 100 directories, each holding the next: deeper than the bound.
         for (uint32_t d = 0; d < 100; ++d)
           craft::writeDirectory(i, 200 + d, {{"D", 201 + d, 2048, true}});
         // The chain runs from the root to 200, then 201 and on to 300. The extents all differ, so
         // spotting a repeated extent would not stop the walk; the depth has to.
         craft::writeDirectory(i, 18, {{"D", 200, 2048, true}});
         craft::writeDirectory(i, 300, {});
         craft::writePvd(i, 302, 18, 2048);
       }},
  };
  for (const Case& c : cases) {
    craft::Image image = craft::sampleImage();
    c.make(image);
    IsoImage iso;
    EXPECT_FALSE(iso.open(save(image, "h.iso"), 0)) << c.what;
    EXPECT_FALSE(iso.isOpen) << c.what;
    EXPECT_EQ(iso.entryCount(), 0u) << c.what;
  }
}

TEST_F(IsoImageTest, NamesThatEscapeTheirFolderAreNotIndexed) {
  craft::Image image = craft::sampleImage();
  // Without their version these names are "..", two with separators, an empty one and one with an
  // embedded zero byte, whose length is given since the literal would stop there. The seven
  // records end at byte 262, where the older root holds a zero, so the leftovers of its last
  // record are not read as another entry.
  craft::writeDirectory(image, 18,
                        {{std::string(1, '\0'), 18, 2048, true},
                         {"..;1", 20, 4},
                         {"A/B;1", 20, 4},
                         {"A\\B;1", 20, 4},
                         {";1", 20, 4},
                         {std::string("N\0L;1", 5), 20, 4},
                         {"GOOD;1", 20, 4}});
  IsoImage iso;
  ASSERT_TRUE(iso.open(save(image, "n.iso"), 0));
  EXPECT_EQ(iso.entryCount(), 2u);  // the root and GOOD
  EXPECT_TRUE(iso.findFile("GOOD").found);
  EXPECT_FALSE(iso.findFile("A/B").found);
}

TEST_F(IsoImageTest, ReadsAreRangeChecked) {
  IsoImage iso;
  ASSERT_TRUE(iso.open(save(craft::sampleImage(), "r.iso"), 0));
  uint8_t buffer[4096];
  const uint64_t discBytes = uint64_t(iso.totalSectors) * 2048;
  EXPECT_TRUE(iso.readBytes(discBytes - 16, buffer, 16));
  EXPECT_FALSE(iso.readBytes(discBytes - 16, buffer, 17));
  // Offset plus length wraps to 16 in 64 bits, so a check on the plain sum would let this through.
  EXPECT_FALSE(iso.readBytes(0xFFFF'FFFF'FFFF'FFF0ull, buffer, 32));
  // readAt is bounded by the host file, which is one sector longer than the volume that bounds
  // readBytes.
  EXPECT_FALSE(iso.readAt(fs::file_size(dir / "r.iso"), buffer, 1));
  EXPECT_TRUE(iso.readAt(fs::file_size(dir / "r.iso") - 1, buffer, 1));
  EXPECT_FALSE(iso.readAt(0xFFFF'FFFF'FFFF'FFFFull, buffer, 2));
  iso.close();
  EXPECT_FALSE(iso.readBytes(0, buffer, 1));
}

// A size field is only a claim: a whole-file read is bounded by the bytes the
// image file holds and by the whole-file cap, and a refused read allocates
// nothing (a 3.75 GiB SYSTEM.CNF in a 2 MB image once sized its buffer from
// the claim).
TEST_F(IsoImageTest, WholeFileReadsAreBoundedByTheImage) {
  struct Case {
    const char* what;
    uint32_t volumeSectors;  // the descriptor's claim
    uint32_t fileSize;       // the record's claim
    bool ok;
  };
  const uint32_t heldSectors = 1024;  // a 2 MiB image file
  // The file starts at sector 20, so 1004 sectors remain, or 2056192 bytes, and one more byte is
  // refused. In the last case sectors 20 to 30 are needed while a 30-sector volume ends at 29.
  const Case cases[] = {
      {"3.75 GiB in a 2 MiB image", 0xFFFF'FFFFu, 0xF000'0000u, false},
      {"one byte past the file", 0xFFFF'FFFFu, (heldSectors - 20) * 2048 + 1, false},
      {"up to the file's end", 0xFFFF'FFFFu, (heldSectors - 20) * 2048, true},
      {"within the file, past the volume", 30, 11 * 2048, false},
  };
  for (const Case& c : cases) {
    craft::Image image;
    writeDirectory(image, 18,
                   {{std::string(1, '\0'), 18, 2048, true},
                    {std::string(1, '\1'), 18, 2048, true},
                    {"SYSTEM.CNF;1", 20, c.fileSize}});
    writeFileData(image, 20, "BOOT2 = cdrom0:\\X;1\r\n");
    writePvd(image, c.volumeSectors, 18, 2048);
    image.ensureSectors(heldSectors);
    IsoImage iso;
    ASSERT_TRUE(iso.open(save(image, "bounded.iso"), 0)) << c.what;
    // Seven stale bytes show that a refused read clears the vector.
    std::vector<uint8_t> bytes(7, 1);
    EXPECT_EQ(iso.readFile("SYSTEM.CNF", bytes), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(bytes.size(), c.fileSize) << c.what;
    } else {
      EXPECT_TRUE(bytes.empty()) << c.what;
      EXPECT_LT(bytes.capacity(), size_t(1) << 20) << c.what;
    }
  }
  // The cap for files read whole.
  IsoImage iso;
  ASSERT_TRUE(iso.open(save(craft::sampleImage(), "cap.iso"), 0));
  std::vector<uint8_t> bytes;
  // The cap is inclusive: a file of exactly that size passes.
  EXPECT_TRUE(iso.readFile("DATA/FILE.BIN", bytes, 5000));
  EXPECT_FALSE(iso.readFile("DATA/FILE.BIN", bytes, 4999));
  EXPECT_TRUE(bytes.empty());
}

TEST_F(IsoImageTest, ReplacementFilesFollowTheVolume) {
  IsoImage iso;
  ASSERT_TRUE(iso.open(save(craft::sampleImage(), "o.iso"), 0));
  std::string mod(5000, 'M');
  MountedFileMap files;
  // Keys are normalised disc names. The last two are skipped, one because the disc lacks it and
  // one because DATA is a folder.
  files["DATA/FILE.BIN"] = MountedFile{"data/file.bin", writeHostFile("mod.bin", mod), 5000};
  files["README"] = MountedFile{"readme", writeHostFile("readme.txt", "new"), 3};
  files["NOT/ON/DISC"] = MountedFile{"x", writeHostFile("x", "x"), 1};
  files["DATA"] = MountedFile{"data", writeHostFile("d", "d"), 1};
  const auto laid = iso.appendReplacementFiles(files);
  ASSERT_EQ(laid.size(), 2u);
  EXPECT_EQ(laid[0].relativePath, "data/file.bin");  // key order
  EXPECT_EQ(iso.imageSectors, 27u);
  // 5000 bytes take 3 sectors and 3 bytes take 1, followed by 1024 sectors of padding;
  // imageSectors keeps the original 27.
  EXPECT_EQ(iso.totalSectors, 27u + 3 + 1 + 1024);
  EXPECT_EQ(iso.findFile("DATA/FILE.BIN").lba, 27u);
  EXPECT_EQ(iso.findFile("README").lba, 30u);

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(iso.readFile("README", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
  // Last image sector into the first laid file.
  std::vector<uint8_t> span(2048 + 10);
  ASSERT_TRUE(iso.readBytes(26ull * 2048, span.data(), span.size()));
  for (size_t i = 2048; i < span.size(); ++i) EXPECT_EQ(span[i], 'M');
  // Bytes 5000-6143 of the laid file are zeros.
  std::vector<uint8_t> tail(1144, 0xAA);
  ASSERT_TRUE(iso.readBytes(27ull * 2048 + 5000, tail.data(), tail.size()));
  for (uint8_t b : tail) EXPECT_EQ(b, 0);
  // Wholly inside the pad.
  std::vector<uint8_t> pad(4096, 0xAA);
  ASSERT_TRUE(iso.readBytes(uint64_t(iso.totalSectors - 2) * 2048, pad.data(), pad.size()));
  for (uint8_t b : pad) EXPECT_EQ(b, 0);
  // Once per open.
  EXPECT_TRUE(iso.appendReplacementFiles(files).empty());
  EXPECT_EQ(iso.totalSectors, 27u + 3 + 1 + 1024);
  // A laid file that vanished fails reads of its data.
  fs::remove(dir / "readme.txt");
  // Replacement files are laid once per open, so a fresh reader is needed. The read must fail
  // instead of falling back to the disc's own "hello".
  IsoImage again;
  ASSERT_TRUE(again.open(dir / "o.iso", 0));
  again.appendReplacementFiles(files);
  EXPECT_FALSE(again.readFile("README", bytes));
}

// An image made by a real authoring tool reads back the files put into it.
TEST_F(IsoImageTest, ReadsAnXorrisoImage) {
  const std::string xorriso = VEXRA_XORRISO;
  // CMake leaves a NOTFOUND text when a program search fails, so both that and an empty string
  // skip the test.
  if (xorriso.empty() || xorriso.find("NOTFOUND") != std::string::npos) GTEST_SKIP() << "xorriso not installed";
  fs::create_directories(dir / "tree" / "DATA" / "SUB");
  std::ofstream(dir / "tree" / "SYSTEM.CNF") << "BOOT2 = cdrom0:\\SLES_913.57;1\r\nVMODE = PAL\r\n";
  std::string big(70000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(craft::patternByte(i));
  std::ofstream(dir / "tree" / "DATA" / "SUB" / "BIG.BIN", std::ios::binary) << big;
  std::ofstream(dir / "tree" / "SLES_913.57") << "elf";
  const std::string command = xorriso + " -as mkisofs -quiet -V TEST -o " + (dir / "x.iso").string() + " " +
                              (dir / "tree").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  IsoImage iso;
  ASSERT_TRUE(iso.open(dir / "x.iso", 0));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(iso.readFile("cdrom0:\\DATA\\SUB\\BIG.BIN;1", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
  ASSERT_TRUE(iso.readFile("cdrom0:\\SLES_913.57;1", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "elf");
  EXPECT_TRUE(iso.findFile("DATA/SUB").isDirectory);
}

}  // namespace
