// The EE CD library called as the game calls it: names and keys, searches in
// a data folder, failed reads, the time code, read chains, and the stream's
// pace against a vblank count the test sets.

#include "storage_fixture.h"

#include <velkRuntime/kernel/ee_kernel.h>
#include <velkRuntime/storage/cd_library.h>

namespace {

namespace fs = std::filesystem;
using namespace ps2_stubs;
using namespace velk::storage;

constexpr uint32_t kPath = 0x10'0000;
constexpr uint32_t kRecord = 0x10'0400;
constexpr uint32_t kBuffer = 0x20'0000;

class CdLibraryTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    call(sceCdInit, {0});
  }
  // The LBN of a search, or -1 when it fails.
  int64_t search(const std::string& path) {
    putString(kPath, path);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int64_t found = call(sceCdSearchFile, {kRecord, kPath});
    testing::internal::GetCapturedStdout();
    lastErrors = testing::internal::GetCapturedStderr();
    return found == 1 ? int64_t(word(kRecord)) : -1;
  }
  void setVblank(uint64_t count) { runtime.kernel()->vblankCount = count; }
  std::string lastErrors;
};

TEST(CdNames, NormalisedPathsAndLooseKeys) {
  struct Case {
    const char* path;
    const char* normalised;
  };
  for (const Case& c : {Case{"cdrom0:\\DATA\\FILE.BIN;1", "DATA/FILE.BIN"}, Case{"CDROM:/X", "X"}, Case{" /A", "/A"},
                        Case{"FILE.BIN;", "FILE.BIN;"}, Case{"A;1B", "A;1B"}, Case{"  name  ", "name"}})
    EXPECT_EQ(cdNormalizeGuestPath(c.path), c.normalised) << c.path;
  EXPECT_EQ(cdLoosePathKeyFromRelative("Movies/Intro001.PSS"), "movies/intro1.pss");
  EXPECT_EQ(cdLoosePathKeyFromRelative("MOVIES/intro1.pss;1"), "movies/intro1.pss");
  EXPECT_EQ(cdLoosePathKeyFromRelative("000.DAT"), "0.dat");
  EXPECT_EQ(cdLoosePathKeyFromRelative("A10/B007"), "a10/b7");
  EXPECT_THROW(cdLoosePathKeyFromRelative(" ;1"), std::runtime_error);
}

TEST_F(CdLibraryTest, LooseFilesGetSyntheticLbns) {
  writeFile(root / "cd" / "DATA" / "A.BIN", std::string(5000, 'a'));
  writeFile(root / "cd" / "DATA" / "EMPTY.BIN", "");
  writeFile(root / "cd" / "DATA" / "C.BIN", "c");
  EXPECT_EQ(search("cdrom0:\\DATA\\A.BIN;1"), 0x10'0000);
  EXPECT_EQ(word(kRecord + 4), 5000u);
  EXPECT_EQ(getString(kRecord + 8), "A.BIN");
  EXPECT_EQ(search("cdrom0:\\DATA\\EMPTY.BIN;1"), 0x10'0004);  // 3 sectors and one between
  EXPECT_EQ(search("DATA/C.BIN"), 0x10'0006);                  // an empty file takes one
  EXPECT_EQ(search("data/a.bin"), 0x10'0000);                  // the same file in another case
  EXPECT_EQ(search("cdrom0:\\DATA\\C.BIN"), 0x10'0006);
  EXPECT_EQ(call(sceCdGetReadPos), 0x10'0006);
  // Another data folder starts the numbering again.
  writeFile(root / "cd2" / "B.BIN", "b");
  velk::storage::publishFileRoots(root / "host", root / "cd2", root / "cards" / "mc0");
  EXPECT_EQ(search("B.BIN"), 0x10'0000);
  EXPECT_EQ(search("DATA/A.BIN"), -1);
}

TEST_F(CdLibraryTest, SearchStaysInTheDiscFolder) {
  writeFile(root / "outside.bin", "secret");
  writeFile(root / "cd" / "DATA" / "IN.BIN", "in");
  fs::create_symlink(root / "outside.bin", root / "cd" / "DATA" / "LINK.BIN");
  EXPECT_EQ(search("cdrom0:\\..\\outside.bin"), -1);
  EXPECT_EQ(search("DATA/../../outside.bin"), -1);
  EXPECT_EQ(search("DATA/LINK.BIN"), -1);
  EXPECT_EQ(search("outside.bin"), -1);  // not by its file name either: the link is not under the root
  EXPECT_EQ(call(sceCdGetError), -1);
  EXPECT_EQ(search("DATA/IN.BIN"), 0x10'0000);
  EXPECT_EQ(call(sceCdGetError), 0);
  const std::string shown = "bad\x01path";
  EXPECT_EQ(search(shown), -1);
  EXPECT_NE(lastErrors.find("sceCdSearchFile failed: bad.path ("), std::string::npos) << lastErrors;
}

TEST_F(CdLibraryTest, LongNamesAreCutToFifteen) {
  writeFile(root / "cd" / "VERYLONGFILENAME.DAT", "v");
  ASSERT_EQ(search("VERYLONGFILENAME.DAT;1"), 0x10'0000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(host(kRecord + 8)), 16), std::string("VERYLONGFILENAM") + '\0');
}

// A failed read zero-fills what was asked, answers 0 and leaves -1; the
// arguments are never tried in other orders.
TEST_F(CdLibraryTest, FailedReadsAnswerAsAsked) {
  writeFile(root / "cd" / "A.BIN", std::string(100, 'a'));
  ASSERT_EQ(search("A.BIN"), 0x10'0000);
  std::memset(host(kBuffer), 0x5A, 4096);
  std::memset(host(0x10'0000 & ~0u), 0x77, 16);
  testing::internal::CaptureStderr();
  EXPECT_EQ(call(sceCdRead, {kBuffer, 1, 0x10'0000}), 0);  // (destination, count, LBN): no such LBN
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("sceCdRead unresolved LBN 0x200000 sectors=1"), std::string::npos) << err;
  EXPECT_NE(err.find("[sceCdRead] unresolved request pc=0x"), std::string::npos) << err;
  EXPECT_EQ(err.find("recovered"), std::string::npos);
  EXPECT_EQ(call(sceCdGetError), -1);
  EXPECT_EQ(host(kPath)[0], 0);       // the LBN's "address" (0x100000) was zero-filled as the destination...
  EXPECT_EQ(host(kBuffer)[0], 0x5A);  // ... and the buffer the game meant was not touched
  // A read past the file's end, inside its sectors, gives zeros.
  std::memset(host(kBuffer), 0x5A, 2048);
  EXPECT_EQ(call(sceCdRead, {0x10'0000, 1, kBuffer}), 1);
  EXPECT_EQ(host(kBuffer)[99], 'a');
  EXPECT_EQ(host(kBuffer)[100], 0);
  EXPECT_EQ(call(sceCdGetError), 0);
  EXPECT_EQ(call(sceCdRead, {0x1234, 0, kBuffer}), 1);
  EXPECT_EQ(call(sceCdGetReadPos), 0x1234);
}

TEST_F(CdLibraryTest, TimeCodesAndChains) {
  EXPECT_EQ(call(sceCdIntToPos, {0, kBuffer}), 1);
  EXPECT_EQ(word(kBuffer), 0x0000'0200u);  // 00 02 00 00
  EXPECT_EQ(call(sceCdPosToInt, {kBuffer}), 0);
  putBytes(kBuffer, "\0\0\0\0", 4);
  EXPECT_EQ(call(sceCdPosToInt, {kBuffer}), -150);
  EXPECT_EQ(call(sceCdIntToPos, {4500 * 3 + 75 * 2 + 5 - 150, kBuffer}), 1);
  EXPECT_EQ(word(kBuffer), 0x0005'0203u);
  writeFile(root / "cd" / "A.BIN", std::string(2048 * 64, 'c'));
  ASSERT_EQ(search("A.BIN"), 0x10'0000);
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t entry[4] = {0x10'0000 + i, 1, kBuffer + 0x1000 + 2048 * i, 0};
    putBytes(0x30'0000 + 16 * i, entry, 16);
  }
  EXPECT_EQ(call(sceCdReadChain, {0x30'0000}), 1);
  EXPECT_EQ(host(kBuffer + 0x1000 + 2048 * 63)[2047], 'c');
  EXPECT_EQ(call(sceCdStatus), 6);
  EXPECT_EQ(call(sceCdGetDiskType), 0x14);
}

// --- streaming -----------------------------------------------------------------------

class CdStreamTest : public CdLibraryTest {
 protected:
  void start(uint32_t lbn) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(sceCdStStart, {lbn, 0}), 1);
    startLine = testing::internal::GetCapturedStderr();
  }
  int64_t read(uint32_t sectors, uint32_t destination = kBuffer) {
    testing::internal::CaptureStderr();
    const int64_t taken = call(sceCdStRead, {sectors, destination, 0, kBuffer - 4});
    testing::internal::GetCapturedStderr();
    return taken;
  }
  std::string startLine;
};

TEST_F(CdStreamTest, ProducesFortyFiveSectorsPerVblank) {
  writeFile(root / "cd" / "MOVIE.PSS", std::string(2048 * 400, 'm'));
  ASSERT_EQ(search("MOVIE.PSS"), 0x10'0000);
  setVblank(10);
  start(0x10'0000);
  EXPECT_NE(startLine.find("[sceCdStStart] lbn=0x100000 endLbn=0x100190 rate=2700 sectors/s buffer=64 sectors "
                           "bank=16 sectors"),
            std::string::npos)
      << startLine;
  EXPECT_EQ(cdStreamBuffered(&runtime), 0u);
  setVblank(11);
  EXPECT_EQ(cdStreamBuffered(&runtime), 45u);  // 2700 x 1001 / 60000 = 45.045
  EXPECT_EQ(call(sceCdStStat), 32);            // whole banks of 16
  EXPECT_EQ(read(40), 32);                     // non-blocking: whole banks only
  EXPECT_EQ(word(kBuffer - 4), 0u);
  EXPECT_EQ(cdStreamBuffered(&runtime), 13u);
  setVblank(13);
  EXPECT_EQ(cdStreamBuffered(&runtime), 64u);  // 90 would fit the time; the buffer is full
  // Paused, nothing is produced; resumed, production starts from then.
  EXPECT_EQ(call(sceCdStPause), 1);
  EXPECT_EQ(read(64), 64);
  setVblank(113);
  EXPECT_EQ(cdStreamBuffered(&runtime), 0u);
  EXPECT_EQ(call(sceCdStResume), 1);
  EXPECT_EQ(cdStreamBuffered(&runtime), 0u);
  setVblank(114);
  EXPECT_EQ(cdStreamBuffered(&runtime), 45u);
  EXPECT_EQ(call(sceCdStStop), 1);
  EXPECT_EQ(read(16), 0);
}

TEST_F(CdStreamTest, GeometryAndSpindleSpeeds) {
  EXPECT_EQ(call(sceCdStInit, {80, 5, kBuffer}), 1);
  setVblank(0);
  start(0);
  EXPECT_NE(startLine.find("buffer=80 sectors bank=16 sectors"), std::string::npos) << startLine;
  EXPECT_EQ(call(sceCdStInit, {3, 4, kBuffer}), 0);
  EXPECT_EQ(call(sceCdStInit, {64, 4, 0}), 0);
  for (auto [code, rate] : {std::pair{2, 675u}, {3, 1350u}, {11, 1080u}, {0, 2700u}, {7, 2700u}})
    EXPECT_EQ(cdRateForSpindle(static_cast<uint8_t>(code)), rate);
  const uint8_t mode[4] = {0, 2, 0, 0};
  putBytes(0x30'0000, mode, 4);
  testing::internal::CaptureStderr();
  call(sceCdStStart, {0, 0x30'0000});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("rate=675 sectors/s"), std::string::npos);
}

TEST_F(CdStreamTest, TheLastPartialBankIsReadableAtTheEnd) {
  writeFile(root / "cd" / "SHORT.PSS", std::string(2048 * 40, 's'));
  ASSERT_EQ(search("SHORT.PSS"), 0x10'0000);
  setVblank(0);
  start(0x10'0000);
  setVblank(1);
  EXPECT_EQ(cdStreamBuffered(&runtime), 40u);  // stopped at the file's end
  EXPECT_EQ(call(sceCdStStat), 32);
  EXPECT_EQ(read(48), 40);  // ... but all of it can be read
  EXPECT_EQ(host(kBuffer)[2048 * 40 - 1], 's');
  EXPECT_EQ(read(16), 0);  // the stream is over
}

TEST_F(CdStreamTest, AReadAtTheEndOfRamWrapsToItsStart) {
  writeFile(root / "cd" / "MOVIE.PSS", std::string(2048 * 64, 'w'));
  ASSERT_EQ(search("MOVIE.PSS"), 0x10'0000);
  setVblank(0);
  start(0x10'0000);
  setVblank(2);
  std::memset(host(0), 0, 2048 * 8);
  EXPECT_EQ(read(16, 0x400'0000 - 8 * 2048), 16);
  EXPECT_EQ(host(0x400'0000 - 1)[0], 'w');
  EXPECT_EQ(host(0)[0], 'w');  // the second chunk, at offset 0
  EXPECT_EQ(host(8 * 2048 - 1)[0], 'w');
}

}  // namespace
