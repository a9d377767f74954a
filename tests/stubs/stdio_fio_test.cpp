// stdio and fio over host0:, cdrom0: and mc0: folders in a temporary folder;
// "..", absolute and drive paths are refused; each remove call removes only
// its own kind; a failed seek leaves the position alone; stat answers from
// the open-file table.

#include "stub_fixture.h"
#include "../support/temp_folder.h"

#include <velkRuntime/storage/open_file_table.h>
#include <velkRuntime/storage/storage_paths.h>
#include <velkRuntime/stubs/vag_capture.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs the guest file calls against real files in a temporary folder and compares v0, guest
// memory, messages and the files left on the host. A case puts paths and data in guest memory,
// calls a handler through run or quiet, then looks at the folder with the host's own functions.
// SetUp publishes the three roots that guest paths resolve to. Handle numbers are written out as
// literals, with stdio counting from 1 and fio from 3 in each case, so an extra successful open
// shifts the numbers that follow it.
class FilesTest : public StubTest {
 protected:
  void SetUp() override {
    StubTest::SetUp();
    ps2_stubs::resetGuestStdioFiles();  // stdio handles count from 1 in each case
    root = temporary.path();
    // With an empty root the folders below would be created relative to the working directory; the
    // fatal check leaves SetUp first, and the test body is then skipped.
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "host");
    fs::create_directories(root / "cd");
    fs::create_directories(root / "mc");
    velk::storage::publishFileRoots(root / "host", root / "cd", root / "mc");
  }
  // Runs before the fixture's members are destroyed, so the stdio files are reset while the
  // temporary folder object still exists.
  void TearDown() override { ps2_stubs::resetGuestStdioFiles(); }

  // The stream closes on return, so the bytes are in the file before a handler opens it.
  void writeHostFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::string readHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Returns v0 as a signed 64-bit value, so a failure compares directly with -1.
  int64_t run(GuestFunction handler, std::initializer_list<uint32_t> words) {
    args(words);
    call(handler);
    return v0();
  }
  // Runs a handler with standard output and error captured (traces and messages).
  int64_t quiet(GuestFunction handler, std::initializer_list<uint32_t> words, std::string* err = nullptr) {
    // GoogleTest allows one capture per stream at a time, so quiet must not be called while a case
    // has its own capture open; such cases use run.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int64_t result = run(handler, words);
    testing::internal::GetCapturedStdout();
    const std::string captured = testing::internal::GetCapturedStderr();
    // Replaces the text of any earlier call, so one string can serve several checks in a row.
    if (err) *err = captured;
    return result;
  }

  test_support::TempFolder temporary{"vexra-stubs-"};
  fs::path root;
};

TEST_F(FilesTest, TranslatePathTable) {
  // The roots are passed in directly, so this table tests the translation alone and needs none of
  // the files to exist.
  const velk::storage::FileRoots roots{root / "host", root / "cd", root / "mc"};
  struct Case {
    const char* guest;
    bool ok;
    fs::path expected;
  };
  // Backslashes count as separators, the ";1" suffix is dropped and a path without a device goes
  // to the CD root: "cdrom0:\\DATA\\X.BIN;1" becomes cd/DATA/X.BIN. In "host0:a/../../secret" the
  // first ".." only undoes "a"; the second would leave the root, so the path is refused.
  const Case cases[] = {
      {"host0:data/a.bin", true, root / "host/data/a.bin"},
      {"host:a.bin", true, root / "host/a.bin"},
      {"HOST0:/a.bin", true, root / "host/a.bin"},
      {"cdrom0:\\DATA\\X.BIN;1", true, root / "cd/DATA/X.BIN"},
      {"cdrom:y.bin", true, root / "cd/y.bin"},
      {"z.bin", true, root / "cd/z.bin"},
      {"mc0:/SAVE/slot", true, root / "mc/SAVE/slot"},
      {"host0:./a/./b", true, root / "host/a/b"},
      {"host0:../secret", false, {}},
      {"host0:a/../../secret", false, {}},
      {"mc0:..\\x", false, {}},
      // Leading separators name a path inside the root, never the host's own.
      {"host0://etc/passwd", true, root / "host/etc/passwd"},
      {"/etc/passwd", true, root / "cd/etc/passwd"},
      {"\\etc\\passwd", true, root / "cd/etc/passwd"},
      {"\\DATA\\X.BIN;1", true, root / "cd/DATA/X.BIN"},
      {"C:/Windows/x", false, {}},
      {"c:x", false, {}},
      {"host0:C:/x", false, {}},
      {"rom0:ROMVER", false, {}},
      {"pfs0:x", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    fs::path host;
    EXPECT_EQ(OpenFileTable::translatePath(c.guest, roots, host), c.ok) << c.guest;
    // The output path is compared only when the translation succeeds.
    if (c.ok) {
      EXPECT_EQ(host, c.expected.lexically_normal()) << c.guest;
    }
  }
}

TEST_F(FilesTest, StdioRoundTrip) {
  putString(0x1000, "host0:out.txt");
  putString(0x1100, "wb");
  putString(0x1200, "rb");
  putString(0x2000, "guest bytes!");
  EXPECT_EQ(quiet(ps2_stubs::fopen, {0x1000, 0x1100}), 1);
  // The result counts items, not bytes: 3 items of 4 bytes write the 12 bytes of the text.
  EXPECT_EQ(run(ps2_stubs::fwrite, {0x2000, 4, 3, 1}), 3);
  EXPECT_EQ(run(ps2_stubs::fclose, {1}), 0);
  EXPECT_EQ(readHostFile(root / "host/out.txt"), "guest bytes!");
  // Handle 1 is closed by now, yet the next open gets 2: numbers are not reused.
  EXPECT_EQ(quiet(ps2_stubs::fopen, {0x1000, 0x1200}), 2);
  EXPECT_EQ(run(ps2_stubs::fseek, {2, 6, 0}), 0);
  EXPECT_EQ(run(ps2_stubs::ftell, {2}), 6);
  // From position 6 of 12 only 6 bytes are left, so a request for 100 items of 1 byte returns 6.
  EXPECT_EQ(run(ps2_stubs::fread, {0x3000, 1, 100, 2}), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rdram + 0x3000), 6), "bytes!");
  // Whence 2 counts from the end: 12 - 3 = 9.
  EXPECT_EQ(run(ps2_stubs::fseek, {2, static_cast<uint32_t>(-3), 2}), 0);
  EXPECT_EQ(run(ps2_stubs::ftell, {2}), 9);
  std::string err;
  EXPECT_EQ(quiet(ps2_stubs::fseek, {2, 0, 3}, &err), -1);
  EXPECT_EQ(err, "fseek error: Invalid whence value: 3\n");
  // A count of 0 is reported as an invalid argument, although the result is the same 0 as for
  // reading nothing.
  EXPECT_EQ(quiet(ps2_stubs::fread, {0x3000, 1, 0, 2}, &err), 0);
  EXPECT_EQ(err, "fread error: Invalid arguments. Ptr: 0x3000 (host ptr valid: 1), Handle: 0x2 (file valid: 1), Size: 1, Count: 0\n");
  EXPECT_EQ(run(ps2_stubs::fclose, {2}), 0);
  EXPECT_EQ(quiet(ps2_stubs::fclose, {2}, &err), -1);
  EXPECT_EQ(err, "ps2_stub fclose error: Invalid file handle 0x2\n");
  // Handle 0 closes with success, unlike handle 2 above, which was already closed.
  EXPECT_EQ(run(ps2_stubs::fclose, {0}), 0);
}

TEST_F(FilesTest, StdioFprintfAndVfprintf) {
  putString(0x1000, "host0:log.txt");
  putString(0x1100, "w");
  putString(0x1200, "%s=%d\n");
  putString(0x1300, "speed");
  ASSERT_EQ(quiet(ps2_stubs::fopen, {0x1000, 0x1100}), 1);
  // The values start in the third argument, after handle and format; "speed=88" and the newline
  // make 9 characters.
  EXPECT_EQ(run(ps2_stubs::fprintf, {1, 0x1200, 0x1300, 88}), 9);
  // For vfprintf the third argument is the address of a list in guest memory: first the string's
  // address, then the number.
  putWord(0x4000, 0x1300);
  putWord(0x4004, 7);
  EXPECT_EQ(run(ps2_stubs::vfprintf, {1, 0x1200, 0x4000}), 8);
  // The file is still open, so it has to be flushed before the host reads it back.
  EXPECT_EQ(run(ps2_stubs::fflush, {1}), 0);
  EXPECT_EQ(readHostFile(root / "host/log.txt"), "speed=88\nspeed=7\n");
  std::string err;
  EXPECT_EQ(quiet(ps2_stubs::fprintf, {0x12'3450, 0x1200}, &err), -1);
  EXPECT_EQ(err, "fprintf error: Invalid file handle or format address. Handle: 0x123450 (file valid: 0), Format: 0x1200\n");
}

TEST_F(FilesTest, StdioRefusesPathsOutsideTheRoots) {
  // The file lies beside the host, cd and mc folders, just one ".." away. Mode "w" would empty it,
  // so finding "keep" at the end shows that none of the paths opened it.
  writeHostFile(root / "outside.txt", "keep");
  putString(0x1100, "w");
  // A leading separator names a CD path, never the host's root: climbing out
  // of the CD root from there is refused like any other climb.
  const char* paths[] = {"host0:../outside.txt", "/../outside.txt", "C:\\x.txt", "host0:/../outside.txt",
                         "rom0:ROMVER"};
  for (const char* path : paths) {
    putString(0x1000, path);
    std::string err;
    EXPECT_EQ(quiet(ps2_stubs::fopen, {0x1000, 0x1100}, &err), 0) << path;
    EXPECT_EQ(err, std::string("ps2_stub fopen error: Failed to open '") + path + "' with mode 'w'. Error: Permission denied\n");
  }
  EXPECT_EQ(readHostFile(root / "outside.txt"), "keep");
  std::string err;
  // An unreadable path address fails before any path is looked at, with its own message that tells
  // which of the two pointers was bad.
  EXPECT_EQ(quiet(ps2_stubs::fopen, {0x4000'0000, 0x1100}, &err), 0);
  EXPECT_EQ(err, "fopen error: Invalid address provided for path or mode. Path: 0x40000000 (host ptr valid: 0), Mode: 0x1100 (host ptr valid: 1)\n");
}

TEST_F(FilesTest, FioOpenReadWriteSeek) {
  putString(0x1000, "host0:data.bin");
  const uint32_t createWrite = velk::storage::kFioWrite | velk::storage::kFioCreate | velk::storage::kFioTruncate;
  const int64_t fd = run(ps2_stubs::fioOpen, {0x1000, createWrite});
  ASSERT_EQ(fd, 3);
  putString(0x2000, "0123456789");
  EXPECT_EQ(run(ps2_stubs::fioWrite, {3, 0x2000, 10}), 10);
  EXPECT_EQ(run(ps2_stubs::fioWrite, {3, 0x2000, 0}), 0);
  EXPECT_EQ(run(ps2_stubs::fioClose, {3}), 0);
  // The first close released the descriptor, so a second one fails.
  EXPECT_EQ(run(ps2_stubs::fioClose, {3}), -1);
  EXPECT_EQ(readHostFile(root / "host/data.bin"), "0123456789");

  EXPECT_EQ(run(ps2_stubs::fioOpen, {0x1000, velk::storage::kFioRead}), 4);  // descriptors are not reused
  EXPECT_EQ(run(ps2_stubs::fioLseek, {4, 4, 0}), 4);
  // Reads "456" and moves the position from 4 to 7; the next seek counts from the end instead, 10
  // - 2 = 8, which leaves 2 bytes for the read of 100.
  EXPECT_EQ(run(ps2_stubs::fioRead, {4, 0x3000, 3}), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rdram + 0x3000), 3), "456");
  EXPECT_EQ(run(ps2_stubs::fioLseek, {4, static_cast<uint32_t>(-2), 2}), 8);
  EXPECT_EQ(run(ps2_stubs::fioRead, {4, 0x3000, 100}), 2);
  EXPECT_EQ(run(ps2_stubs::fioRead, {4, 0x3000, 0}), 0);
  std::string err;
  EXPECT_EQ(quiet(ps2_stubs::fioLseek, {4, 0, 3}, &err), -1);
  EXPECT_EQ(err, "fioLseek error: Invalid whence value 3 for fd 4\n");
  // The buffer is checked before reading; an address outside guest memory gives -1 and a message
  // naming the descriptor.
  EXPECT_EQ(quiet(ps2_stubs::fioRead, {4, 0x4000'0000, 4}, &err), -1);
  EXPECT_EQ(err, "fioRead error: Invalid buffer address for fd 4\n");
  EXPECT_EQ(run(ps2_stubs::fioWrite, {4, 0x2000, 4}), -1);  // opened read-only: the host write fails
  EXPECT_EQ(run(ps2_stubs::fioRead, {99, 0x3000, 4}), -1);
  EXPECT_EQ(run(ps2_stubs::fioClose, {4}), 0);

  // Create + exclusive on an existing file fails; a missing file opened for reading fails.
  EXPECT_EQ(run(ps2_stubs::fioOpen, {0x1000, createWrite | velk::storage::kFioExclusive}), -1);
  putString(0x1000, "host0:missing.bin");
  // The failed opens take no descriptor, so the next successful one gets 5, straight after 3 and
  // 4.
  EXPECT_EQ(run(ps2_stubs::fioOpen, {0x1000, velk::storage::kFioRead}), -1);
  // Read-write create of a missing file.
  EXPECT_EQ(run(ps2_stubs::fioOpen, {0x1000, velk::storage::kFioRead | velk::storage::kFioWrite | velk::storage::kFioCreate}), 5);
  EXPECT_TRUE(fs::exists(root / "host/missing.bin"));
}

TEST_F(FilesTest, FioReadIsBoundedByTheBuffersRegion) {
  writeHostFile(root / "cd/big.bin", std::string(64, 'z'));
  putString(0x1000, "cdrom0:\\BIG.BIN;1");
  // Translation keeps the letter case of the guest path, so on a case-sensitive host the file must
  // have the upper-case name.
  fs::rename(root / "cd/big.bin", root / "cd/BIG.BIN");
  ASSERT_EQ(run(ps2_stubs::fioOpen, {0x1000, velk::storage::kFioRead}), 3);
  // A marker at the start of main memory: the 48 bytes that do not fit in the scratchpad must not
  // land there. The read starts at offset 0x3FF0 of 0x4000, which leaves 0x10 bytes.
  rdram[0] = 0x11;
  EXPECT_EQ(run(ps2_stubs::fioRead, {3, 0x7000'3FF0, 64}), 16);  // the last 16 scratchpad bytes
  EXPECT_EQ(runtime.memory.getScratchpad()[0x3FFF], 'z');
  EXPECT_EQ(rdram[0], 0x11);
}

TEST_F(FilesTest, FioLseekFailureLeavesThePosition) {
  putString(0x1000, "host0:sparse.bin");
  ASSERT_EQ(run(ps2_stubs::fioOpen, {0x1000, velk::storage::kFioWrite | velk::storage::kFioCreate}), 3);
  // Seeking far past the end of an empty file is allowed and returns the new position.
  EXPECT_EQ(run(ps2_stubs::fioLseek, {3, 0x7FFF'FFF0, 0}), 0x7FFF'FFF0);
  std::string err;
  // 0x7FFF'FFF0 + 0x100 is 0x8000'00F0, more than a signed 32-bit result can hold.
  EXPECT_EQ(quiet(ps2_stubs::fioLseek, {3, 0x100, 1}, &err), -1);
  EXPECT_EQ(err, "fioLseek warning: New position exceeds 32-bit for fd 3\n");
  EXPECT_EQ(run(ps2_stubs::fioLseek, {3, 0, 1}), 0x7FFF'FFF0);  // where it was before the failed call
}

TEST_F(FilesTest, FioGetstatRecords) {
  writeHostFile(root / "host/file.bin", std::string(300, 'a'));
  // Written before its mode drops to 0444, after which an ordinary user could not open it for
  // writing.
  writeHostFile(root / "host/readonly.bin", "r");
  ::chmod((root / "host/readonly.bin").c_str(), 0444);
  fs::create_directory(root / "host/dir");
  struct Case {
    const char* path;
    int64_t result;
    uint32_t mode;
    uint32_t size;
  };
  // The expected modes differ by kind and by access: 0x10 is set for a file and 0x20 for a folder,
  // and the read-only file lacks the 0x02 that the writable one has. A folder reports size 0.
  const Case cases[] = {{"host0:file.bin", 0, 0x17, 300},
                        {"host0:readonly.bin", 0, 0x15, 1},
                        {"host0:dir", 0, 0x27, 0},
                        {"host0:nothing", -1, 0, 0},
                        {"host0:../host/file.bin", -1, 0, 0}};
  for (const Case& c : cases) {
    putString(0x1000, c.path);
    // Filled with 0xEE so that the zero words checked below must have been written by the call.
    std::memset(rdram + 0x2000, 0xEE, 40);
    EXPECT_EQ(run(ps2_stubs::fioGetstat, {0x1000, 0x2000}), c.result) << c.path;
    if (c.result != 0) continue;
    EXPECT_EQ(word(0x2000), c.mode) << c.path;
    EXPECT_EQ(word(0x2004), 0u);
    EXPECT_EQ(word(0x2008), c.size) << c.path;
    EXPECT_EQ(word(0x2024), 0u);
    uint8_t date[8];
    // The host's own stat supplies the expected time; c.path + 6 skips the six characters of
    // "host0:". The modification time is expected at both 0x0C and 0x1C of the record.
    struct ::stat info {};
    ::stat((root / "host" / (c.path + 6)).c_str(), &info);
    ps2_stubs::toPs2DateTime(info.st_mtime, date);
    EXPECT_EQ(std::memcmp(rdram + 0x201C, date, 8), 0) << c.path;
    EXPECT_EQ(std::memcmp(rdram + 0x200C, date, 8), 0) << c.path;
  }
  std::string err;
  putString(0x1000, "host0:file.bin");
  EXPECT_EQ(quiet(ps2_stubs::fioGetstat, {0x1000, 0x03FF'FFF0}, &err), -1);  // 40 bytes do not fit
  EXPECT_EQ(err, "fioGetstat error: Invalid buffer addr\n");
}

TEST_F(FilesTest, Ps2DateTimeLayout) {
  uint8_t date[8];
  const int64_t seconds = 1'000'000'000;
  ps2_stubs::toPs2DateTime(seconds, date);
  // The expected fields come from the host's local time, so the case holds in any time zone.
  std::time_t t = seconds;
  std::tm local{};
  ::localtime_r(&t, &local);
  EXPECT_EQ(date[0], 0);
  EXPECT_EQ(date[1], local.tm_sec);
  EXPECT_EQ(date[2], local.tm_min);
  EXPECT_EQ(date[3], local.tm_hour);
  EXPECT_EQ(date[4], local.tm_mday);
  EXPECT_EQ(date[5], local.tm_mon + 1);
  // The year takes two bytes, low byte first: 2001 is 0x07D1, stored as 0xD1 and then 0x07.
  EXPECT_EQ(date[6] | (date[7] << 8), local.tm_year + 1900);
}

TEST_F(FilesTest, MkdirChdirRemoveRmdir) {
  putString(0x1000, "mc0:SAVE");
  std::string err;
  // Captured here rather than through quiet, which throws standard output away, because the trace
  // is compared below.
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(ps2_stubs::fioMkdir, {0x1000}), 0);
  EXPECT_EQ(run(ps2_stubs::fioMkdir, {0x1000}), 0);  // already there
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string trace = "fioMkdir: Created directory '" + (root / "mc/SAVE").string() + "'";
  // Making a folder that already exists succeeds and prints the same trace again, with no line
  // break between the two.
  EXPECT_EQ(out, trace + trace);
  EXPECT_TRUE(fs::is_directory(root / "mc/SAVE"));
  EXPECT_EQ(run(ps2_stubs::fioChdir, {0x1000}), 0);

  writeHostFile(root / "mc/SAVE/data", "x");
  putString(0x1100, "mc0:SAVE/data");
  EXPECT_EQ(run(ps2_stubs::fioChdir, {0x1100}), -1);  // a regular file
  // Each call removes only its own kind.
  EXPECT_EQ(quiet(ps2_stubs::fioRmdir, {0x1100}, &err), -1);
  EXPECT_EQ(err, "fioRmdir error: remove failed for '" + (root / "mc/SAVE/data").string() + "': Not a directory\n");
  EXPECT_TRUE(fs::exists(root / "mc/SAVE/data"));
  putString(0x1200, "mc0:EMPTY");
  fs::create_directory(root / "mc/EMPTY");
  // fioRemove refuses even an empty folder, which a general host remove would delete.
  EXPECT_EQ(quiet(ps2_stubs::fioRemove, {0x1200}, &err), -1);
  EXPECT_EQ(err, "fioRemove error: remove failed for '" + (root / "mc/EMPTY").string() + "': Is a directory\n");
  EXPECT_TRUE(fs::exists(root / "mc/EMPTY"));

  testing::internal::CaptureStdout();
  EXPECT_EQ(run(ps2_stubs::fioRemove, {0x1100}), 0);
  EXPECT_EQ(run(ps2_stubs::fioRmdir, {0x1200}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "fioRemove: Removed file '" + (root / "mc/SAVE/data").string() + "'fioRmdir: Removed directory '" +
                (root / "mc/EMPTY").string() + "'");
  EXPECT_FALSE(fs::exists(root / "mc/SAVE/data"));
  EXPECT_FALSE(fs::exists(root / "mc/EMPTY"));
  // The file is gone by now, so the same call reports the host's "No such file" error.
  EXPECT_EQ(quiet(ps2_stubs::fioRemove, {0x1100}, &err), -1);
  EXPECT_EQ(err, "fioRemove error: remove failed for '" + (root / "mc/SAVE/data").string() +
                     "': No such file or directory\n");
}

TEST_F(FilesTest, DirectoryCallsRefuseEscapes) {
  // Both victims lie one level above the host root, where "../" would reach them if it were
  // followed.
  writeHostFile(root / "victim.txt", "keep");
  fs::create_directory(root / "victimdir");
  struct Case {
    GuestFunction handler;
    const char* path;
    const char* message;
  };
  const Case cases[] = {
      {ps2_stubs::fioRemove, "host0:../victim.txt", "fioRemove error: Path translate fail\n"},
      {ps2_stubs::fioRmdir, "host0:../victimdir", "fioRmdir error: Failed to translate path 'host0:../victimdir'\n"},
      {ps2_stubs::fioMkdir, "/../../tmp/vexra-escape",
       "fioMkdir error: Failed to translate path '/../../tmp/vexra-escape'\n"},
      {ps2_stubs::fioRemove, "D:\\victim.txt", "fioRemove error: Path translate fail\n"},
  };
  for (const Case& c : cases) {
    putString(0x1000, c.path);
    std::string err;
    EXPECT_EQ(quiet(c.handler, {0x1000}, &err), -1) << c.path;
    EXPECT_EQ(err, c.message);
  }
  EXPECT_TRUE(fs::exists(root / "victim.txt"));
  EXPECT_TRUE(fs::exists(root / "victimdir"));
  // With its leading slash taken as the host's root, "/../../tmp/vexra-escape" would have meant
  // this folder.
  EXPECT_FALSE(fs::exists("/tmp/vexra-escape"));
  putString(0x1000, "host0:../victim.txt");
  // Opening with truncation would empty the file even without a write, so its text is checked
  // again.
  EXPECT_EQ(run(ps2_stubs::fioOpen, {0x1000, velk::storage::kFioWrite | velk::storage::kFioTruncate}), -1);
  EXPECT_EQ(readHostFile(root / "victim.txt"), "keep");
}

TEST_F(FilesTest, DopenDreadListsADirectory) {
  fs::create_directories(root / "host/list/sub");
  writeHostFile(root / "host/list/b.bin", std::string(70, 'b'));
  writeHostFile(root / "host/list/a.txt", "a");
  putString(0x1000, "host0:list");
  const int64_t fd = run(ps2_stubs::fioDopen, {0x1000});
  ASSERT_EQ(fd, 3);
  struct Expected {
    const char* name;
    uint32_t mode;
    uint32_t size;
  };
  // Entries are expected in name order, not in the order they were created, and without "." or
  // "..".
  for (const Expected& e : {Expected{"a.txt", 0x17, 1}, Expected{"b.bin", 0x17, 70}, Expected{"sub", 0x27, 0}}) {
    // A record is 300 bytes: 40 of status, 256 for the name and a final word. The 0xEE fill shows
    // that the name field's last byte and that word are really cleared.
    std::memset(rdram + 0x2000, 0xEE, 300);
    EXPECT_EQ(run(ps2_stubs::fioDread, {3, 0x2000}), 1) << e.name;
    EXPECT_EQ(word(0x2000), e.mode) << e.name;
    EXPECT_EQ(word(0x2008), e.size) << e.name;
    EXPECT_EQ(getString(0x2028), e.name);
    EXPECT_EQ(rdram[0x2028 + 255], 0);
    EXPECT_EQ(word(0x2000 + 296), 0u);
  }
  // After the third entry the listing is used up, which is 0 and not an error.
  EXPECT_EQ(run(ps2_stubs::fioDread, {3, 0x2000}), 0);
  std::string err;
  // The buffer is checked even when no entries are left, so this gives -1 and not 0.
  EXPECT_EQ(quiet(ps2_stubs::fioDread, {3, 0x03FF'FF00}, &err), -1);  // 300 bytes do not fit
  EXPECT_EQ(err, "fioDread error: Invalid buffer address for fd 3\n");
  EXPECT_EQ(run(ps2_stubs::fioDclose, {3}), 0);
  EXPECT_EQ(run(ps2_stubs::fioDclose, {3}), -1);
  EXPECT_EQ(run(ps2_stubs::fioDread, {3, 0x2000}), -1);
  putString(0x1000, "host0:list/a.txt");
  EXPECT_EQ(run(ps2_stubs::fioDopen, {0x1000}), -1);  // not a directory
  putString(0x1000, "host0:../");
  EXPECT_EQ(run(ps2_stubs::fioDopen, {0x1000}), -1);
}

TEST_F(FilesTest, VagReadsAreHandedOverAtClose) {
  struct Capture {
    std::string bytes;
    uint32_t address = 0;
    int calls = 0;
  } captured;
  // The sink refers to a local variable of this case, so it must be taken out again before the
  // case returns.
  ps2_stubs::setVagCaptureSink([&](const uint8_t* bytes, size_t count, uint32_t address) {
    // Copies the bytes, so the later checks do not depend on the buffer outliving the callback.
    captured.bytes.assign(reinterpret_cast<const char*>(bytes), count);
    captured.address = address;
    ++captured.calls;
  });
  const std::string body = std::string("VAGp") + std::string(44, 'h') + std::string(100, 's');
  writeHostFile(root / "host/sound.vag", body);
  writeHostFile(root / "host/swapped.vag", std::string("pGAV") + std::string(60, 'w'));
  writeHostFile(root / "host/short.vag", std::string("VAGp") + std::string(20, 'q'));
  putString(0x1000, "host0:sound.vag");
  ASSERT_EQ(run(ps2_stubs::fioOpen, {0x1000, velk::storage::kFioRead}), 3);
  // Three reads into separate buffers make up the whole file, 48 + 60 + 40 = 148 bytes. The
  // capture joins them in reading order, wherever the guest put them.
  EXPECT_EQ(run(ps2_stubs::fioRead, {3, 0x8020'0000, 48}), 48);
  EXPECT_EQ(run(ps2_stubs::fioRead, {3, 0x20'1000, 60}), 60);
  EXPECT_EQ(run(ps2_stubs::fioRead, {3, 0x20'2000, 60}), 40);
  EXPECT_EQ(captured.calls, 0);
  EXPECT_EQ(run(ps2_stubs::fioClose, {3}), 0);
  EXPECT_EQ(captured.calls, 1);
  EXPECT_EQ(captured.bytes, body);
  EXPECT_EQ(captured.address, 0x8020'0000u);  // the first read's address as the guest gave it

  putString(0x1000, "host0:swapped.vag");
  ASSERT_EQ(run(ps2_stubs::fioOpen, {0x1000, velk::storage::kFioRead}), 4);
  EXPECT_EQ(run(ps2_stubs::fioRead, {4, 0x30'0000, 3}), 3);  // three bytes start no capture
  // The read returns the remaining 64 - 3 = 61 bytes, but it no longer starts with the four-byte
  // tag, so closing hands nothing over.
  EXPECT_EQ(run(ps2_stubs::fioRead, {4, 0x30'0000, 100}), 61);
  EXPECT_EQ(run(ps2_stubs::fioClose, {4}), 0);
  EXPECT_EQ(captured.calls, 1);
  ASSERT_EQ(run(ps2_stubs::fioOpen, {0x1000, velk::storage::kFioRead}), 5);
  // The same file read from its start in one go is captured; the reversed tag "pGAV" counts as
  // well.
  EXPECT_EQ(run(ps2_stubs::fioRead, {5, 0x30'0000, 100}), 64);
  EXPECT_EQ(run(ps2_stubs::fioClose, {5}), 0);
  EXPECT_EQ(captured.calls, 2);
  EXPECT_EQ(captured.bytes.substr(0, 4), "pGAV");

  putString(0x1000, "host0:short.vag");
  ASSERT_EQ(run(ps2_stubs::fioOpen, {0x1000, velk::storage::kFioRead}), 6);
  // The tag matches, but the file holds only 4 + 20 = 24 bytes.
  EXPECT_EQ(run(ps2_stubs::fioRead, {6, 0x30'0000, 100}), 24);
  EXPECT_EQ(run(ps2_stubs::fioClose, {6}), 0);
  EXPECT_EQ(captured.calls, 2);  // 47 bytes or fewer are dropped
  ps2_stubs::setVagCaptureSink(nullptr);
}

TEST_F(FilesTest, StatAndFstatAnswerFromTheTable) {
  writeHostFile(root / "host/here.bin", "abc");
  putString(0x1000, "host0:here.bin");
  putString(0x1100, "host0:not-here.bin");
  std::memset(rdram + 0x2000, 0xEE, 128);
  EXPECT_EQ(run(ps2_stubs::stat, {0x1000, 0x2000}), 0);
  // For a path that exists, stat fills the whole 128-byte buffer with zeros and reports no size or
  // time.
  for (int i = 0; i < 128; ++i) EXPECT_EQ(rdram[0x2000 + i], 0) << i;
  std::memset(rdram + 0x2000, 0xEE, 128);
  EXPECT_EQ(run(ps2_stubs::stat, {0x1100, 0x2000}), -1);
  // A missing file leaves the buffer as it was. That 0xEE also serves the fstat check below, where
  // a 0 must come from fstat.
  EXPECT_EQ(rdram[0x2000], 0xEE);
  EXPECT_EQ(run(ps2_stubs::stat, {0x1000, 0x4000'0000}), -1);
  ASSERT_EQ(run(ps2_stubs::fioOpen, {0x1000, velk::storage::kFioRead}), 3);
  EXPECT_EQ(run(ps2_stubs::fstat, {3, 0x2000}), 0);
  EXPECT_EQ(rdram[0x2000], 0);
  // Descriptor 77 was never opened, so fstat has nothing to answer from.
  EXPECT_EQ(run(ps2_stubs::fstat, {77, 0x2000}), -1);
}

TEST_F(FilesTest, IoctlAndFileSystemStubs) {
  putWord(0x1000, 0xFFFF);
  // Request 1 clears the word the third argument points to, while request 2 below succeeds without
  // touching it.
  EXPECT_EQ(run(ps2_stubs::sceIoctl, {3, 1, 0x1000}), 0);
  EXPECT_EQ(word(0x1000), 0u);
  putWord(0x1000, 0xFFFF);
  EXPECT_EQ(run(ps2_stubs::sceIoctl, {3, 2, 0x1000}), 0);
  EXPECT_EQ(word(0x1000), 0xFFFFu);
  // Request 1 has to write its word, so an address outside guest memory makes it fail.
  EXPECT_EQ(run(ps2_stubs::sceIoctl, {3, 1, 0x4000'0000}), -1);
  EXPECT_EQ(run(ps2_stubs::sceFsInit, {}), 0);
  EXPECT_EQ(run(ps2_stubs::sceFsReset, {}), 0);
  testing::internal::CaptureStdout();
  // All nine calls return 0, but the trace is printed for the first eight only.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(run(ps2_stubs::cvFsSetDefDev, {}), 0);
  std::string expected;
  for (int i = 0; i < 8; ++i) expected += "ps2_stub cvFsSetDefDev";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

}  // namespace
