// The open-file table: descriptors, the three sources, the open modes, seeks
// and the refusal of paths that would leave their root.

#include "storage_fixture.h"

#include <velkRuntime/storage/mounted_file.h>
#include <velkRuntime/storage/open_file_table.h>
#include <velkRuntime/storage/storage_paths.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace velk::storage;

// Each test gets a new table and a new temporary folder, so descriptor numbers start again and
// files cannot leak between tests. Paths go through the open helper, which hands the table the
// host folders and the runtime's ROM files. The mounted disc is not an argument: it is published
// as shared state, and cdrom0 paths follow whatever is mounted at that moment. The fixture's
// TearDown unmounts it, or a later test would still see the image.
class OpenFileTableTest : public StorageTest {
 protected:
  // Built on each call because root is empty until SetUp has run, so a member initializer would
  // capture empty paths.
  FileRoots roots() { return {root / "host", root / "cd", root / "cards" / "mc0"}; }
  int32_t open(const std::string& path, uint32_t flags) {
    return table.open(path, flags, roots(), runtime.romFiles.get());
  }
  // Does a single read from the current position and moves it forward. An empty result means end
  // of file, while a negative count becomes "<error>", so tests can tell the two apart. Content
  // beyond 256 bytes would be cut off.
  std::string readAll(int32_t fd) {
    char buffer[256];
    const int64_t n = table.read(fd, buffer, sizeof buffer);
    return n < 0 ? "<error>" : std::string(buffer, static_cast<size_t>(n));
  }
  OpenFileTable table;
};

TEST_F(OpenFileTableTest, DescriptorsCountFromThreeAndAreNotReused) {
  writeFile(root / "host" / "a.txt", "A");
  EXPECT_EQ(open("host0:a.txt", kFioRead), 3);
  EXPECT_EQ(open("host:a.txt", kFioRead), 4);
  EXPECT_EQ(table.close(3), 0);
  EXPECT_EQ(open("host0:a.txt", kFioRead), 5);
  EXPECT_EQ(open("host0:missing.txt", kFioRead), -1);  // a failed open takes no number
  EXPECT_EQ(open("host0:a.txt", kFioRead), 6);
  char byte;
  // 3 was open once and 99 was never handed out; both must fail in the same way in every
  // operation.
  for (int32_t fd : {3, 99}) {
    EXPECT_EQ(table.close(fd), -1);
    EXPECT_EQ(table.read(fd, &byte, 1), -1);
    EXPECT_EQ(table.write(fd, &byte, 1), -1);
    EXPECT_EQ(table.seek(fd, 0, 0), -1);
  }
  const auto rows = table.snapshot();
  // Descriptors 3, 4, 5 and 6 were given out and only 3 was closed, which leaves three rows.
  EXPECT_EQ(rows.size(), 3u);
}

TEST_F(OpenFileTableTest, HostFileRoundTrip) {
  // The save folder is never created, so the ".." has to be resolved in the path text; passed on
  // unresolved, the host would fail on the missing folder.
  const int32_t fd = open("host0:save/../out.bin", kFioWrite | kFioCreate | kFioTruncate);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(table.write(fd, "guest bytes", 11), 11);
  EXPECT_EQ(table.seek(fd, 0, 2), 11);
  // 2147483648 is one more than a signed 32-bit offset can hold. The cast widens the 1 before the
  // shift, which would otherwise not fit in an int.
  EXPECT_EQ(table.seek(fd, int64_t(1) << 31, 0), -1);
  EXPECT_EQ(table.close(fd), 0);
  EXPECT_EQ(readFile(root / "host" / "out.bin"), "guest bytes");
  // The device name is matched without regard to case, and a leading backslash counts as a
  // separator below the root.
  const int32_t again = open("HOST0:\\out.bin", kFioRead);
  EXPECT_EQ(table.seek(again, 6, 0), 6);
  EXPECT_EQ(readAll(again), "bytes");
  EXPECT_EQ(table.write(again, "x", 1), -1);  // opened for reading
}

TEST_F(OpenFileTableTest, OpenModesFollowTheFlags) {
  // Read-write with create, without append or truncate: created when missing,
  // kept when present; with exclusive an existing file is refused.
  const uint32_t readWriteCreate = kFioRead | kFioWrite | kFioCreate;
  const int32_t created = open("host0:rw.bin", readWriteCreate);
  ASSERT_GE(created, 3);
  table.write(created, "abc", 3);
  table.close(created);
  const int32_t kept = open("host0:rw.bin", readWriteCreate);
  EXPECT_EQ(readAll(kept), "abc");
  EXPECT_EQ(open("host0:rw.bin", readWriteCreate | kFioExclusive), -1);
  EXPECT_EQ(open("host0:nothing.bin", kFioWrite), -1);  // write-only without create must exist
  // No seek comes before the write, so "de" lands behind "abc" only if append mode places it at
  // the end.
  const int32_t appended = open("host0:rw.bin", kFioWrite | kFioAppend);
  table.write(appended, "de", 2);
  table.close(appended);
  EXPECT_EQ(readFile(root / "host" / "rw.bin"), "abcde");
  fs::create_directories(root / "host" / "folder");
  // Linux lets a directory be opened for reading, so a plain host open is not enough to refuse it.
  EXPECT_EQ(open("host0:folder", kFioRead), -1);
}

TEST_F(OpenFileTableTest, PathsStayInsideTheirRoots) {
  struct Case {
    const char* guest;
    bool ok;
    fs::path expected;
  };
  // What counts is the depth while walking the path: "a/../b" goes 1, 0, 1 and stays inside, while
  // "a/../../x" goes 1, 0, -1 and is refused. A path without a device belongs to the disc, and a
  // trailing ";1" is dropped. Drive letters are refused like unknown devices, and rom0 has no host
  // path to give.
  const Case cases[] = {
      {"host0:a/../b", true, root / "host" / "b"},
      {"cdrom0:\\DATA\\X.BIN;1", true, root / "cd" / "DATA" / "X.BIN"},
      {"SYSTEM.CNF", true, root / "cd" / "SYSTEM.CNF"},
      {"mc0:SAVE/x", true, root / "cards" / "mc0" / "SAVE" / "x"},
      {"host0:../x", false, {}},
      {"host0:a/../../x", false, {}},
      {"cdrom0:../../etc/passwd", false, {}},
      {"C:\\Windows\\win.ini", false, {}},
      {"d:/x", false, {}},
      {"pfs0:x", false, {}},
      {"rom0:ROMVER", false, {}},
  };
  for (const Case& c : cases) {
    fs::path host;
    EXPECT_EQ(OpenFileTable::translatePath(c.guest, roots(), host), c.ok) << c.guest;
    if (c.ok) {
      EXPECT_EQ(host, c.expected) << c.guest;
    }
  }
  // A link inside a root that leads out of it is refused as well.
  writeFile(root / "outside.txt", "secret");
  // The guest path has no ".." in it, so checking the text alone would accept it; the link's
  // target has to be resolved too.
  fs::create_symlink(root / "outside.txt", root / "host" / "link.txt");
  fs::path host;
  EXPECT_FALSE(OpenFileTable::translatePath("host0:link.txt", roots(), host));
  EXPECT_EQ(open("host0:link.txt", kFioRead), -1);
  EXPECT_EQ(open("C:\\x.txt", kFioWrite | kFioCreate), -1);
}

// The console's disc file system does not care about letter case.
TEST_F(OpenFileTableTest, DiscFolderPathsIgnoreCase) {
  writeFile(root / "cd" / "Movies" / "intro.pss", "movie");
  // On a host file system that respects case, this exact spelling does not exist, so the lookup
  // has to match names in the folder itself.
  const int32_t fd = open("cdrom0:\\MOVIES\\INTRO.PSS;1", kFioRead);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(readAll(fd), "movie");
  GuestFileStat stat;
  EXPECT_TRUE(table.stat("cdrom0:\\movies", roots(), nullptr, stat));
  EXPECT_TRUE(stat.isDirectory);
  EXPECT_EQ(stat.size, 0u);
}

TEST_F(OpenFileTableTest, RomFilesAreReadOnly) {
  EXPECT_GE(open("rom0:ROMVER", kFioRead), 3);
  // Flags of 0 ask for no access at all, and the read bit is required even for a read-only source.
  EXPECT_EQ(open("rom0:ROMVER", 0), -1);
  EXPECT_EQ(open("rom0:ROMVER", kFioRead | kFioWrite), -1);
  EXPECT_EQ(open("rom0:NOTHING", kFioRead), -1);
  GuestFileStat stat;
  ASSERT_TRUE(table.stat("rom0:ROMVER", roots(), runtime.romFiles.get(), stat));
  EXPECT_TRUE(stat.readOnly);
}

TEST_F(OpenFileTableTest, HostStatGivesSizeTimesAndReadOnly) {
  writeFile(root / "host" / "ro.bin", std::string(1234, 'r'));
  ::chmod((root / "host" / "ro.bin").c_str(), 0444);
  GuestFileStat stat;
  ASSERT_TRUE(table.stat("host0:ro.bin", roots(), nullptr, stat));
  EXPECT_FALSE(stat.isDirectory);
  EXPECT_EQ(stat.size, 1234u);
  EXPECT_TRUE(stat.readOnly);
  // The file was written a moment ago, so a time in seconds since 1970 lies above this floor; a
  // field left at zero would fail.
  EXPECT_GT(stat.modificationTime, 1'600'000'000);
  EXPECT_EQ(stat.creationTime, stat.modificationTime);
  EXPECT_FALSE(table.stat("host0:none", roots(), nullptr, stat));
}

TEST_F(OpenFileTableTest, ImageFilesAreReadOnlyAndBounded) {
  writeFile(root / "tree" / "DATA" / "X.BIN", "0123456789");
  // The same disc path holds different bytes in the folder, so the content read shows which source
  // answered.
  writeFile(root / "cd" / "DATA" / "X.BIN", "host copy");
  if (!makeImage(root / "tree", root / "disc.iso")) GTEST_SKIP() << "xorriso not installed";
  auto image = std::make_shared<velk::iop::IsoImage>();
  ASSERT_TRUE(image->open(root / "disc.iso", 0));
  mount(image);
  const int32_t fd = open("cdrom0:\\DATA\\X.BIN;1", kFioRead);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(readAll(fd), "0123456789");  // the image, never the host folder
  // Seeking to the size itself, 10, is allowed and the next read is empty, but 11 is refused.
  EXPECT_EQ(table.seek(fd, 10, 0), 10);
  EXPECT_EQ(readAll(fd), "");
  EXPECT_EQ(table.seek(fd, 11, 0), -1);
  // A move by 0 from the current position reports 10, which proves that the refused seek left the
  // position alone.
  EXPECT_EQ(table.seek(fd, 0, 1), 10);
  EXPECT_EQ(table.seek(fd, -1, 0), -1);
  // Only 0, 1 and 2 (start, current, end) are valid origins.
  EXPECT_EQ(table.seek(fd, 0, 3), -1);
  EXPECT_EQ(table.write(fd, "x", 1), -1);
  // Create and truncate are refused even together with read and on a file that exists.
  for (uint32_t flags : {kFioWrite, kFioRead | kFioWrite, kFioRead | kFioCreate, kFioRead | kFioTruncate})
    EXPECT_EQ(open("cdrom0:\\DATA\\X.BIN;1", flags), -1) << flags;
  EXPECT_EQ(open("cdrom0:\\DATA", kFioRead), -1);
  GuestFileStat stat;
  ASSERT_TRUE(table.stat("cdrom0:\\DATA\\X.BIN;1", roots(), nullptr, stat));
  EXPECT_EQ(stat.size, 10u);
  EXPECT_TRUE(stat.readOnly);
  EXPECT_EQ(stat.modificationTime, 0);
  fs::path host;
  // While an image is mounted, a disc path has no host file of its own, so translation fails even
  // though the folder holds a file of that name.
  EXPECT_FALSE(OpenFileTable::translatePath("cdrom0:\\DATA\\X.BIN;1", roots(), host));
  // The file keeps the image alive after an unmount; its reads then fail once closed.
  mount(nullptr);
  table.seek(fd, 0, 0);
  EXPECT_EQ(readAll(fd), "0123456789");
  image->close();
  // The earlier read left the position at the end, where an empty result would be normal; going
  // back to the start makes the failure visible.
  table.seek(fd, 0, 0);
  EXPECT_EQ(readAll(fd), "<error>");
}

// The snapshot names the host file behind every descriptor: the file itself
// for the folder devices (a disc folder's name as the folder spells it), the
// image file joined with the disc name for a file of the image, the mods
// folder's file for a disc file it replaces, nothing for a ROM file.
TEST_F(OpenFileTableTest, SnapshotNamesTheHostFileBehindEachDescriptor) {
  writeFile(root / "host" / "notas.txt", "n");
  writeFile(root / "cd" / "Data" / "Pista.bin", "p");
  fs::create_directories(root / "cards" / "mc0");
  // Takes a new snapshot on each call. The "<no row>" value keeps a missing descriptor apart from
  // a ROM file, whose path is really empty.
  const auto hostPathOf = [&](int32_t fd) {
    for (const OpenFileInfo& row : table.snapshot())
      if (row.descriptor == fd) return row.hostPath;
    return fs::path("<no row>");
  };
  const int32_t host = open("host0:notas.txt", kFioRead);
  const int32_t disc = open("cdrom0:\\DATA\\PISTA.BIN;1", kFioRead);
  const int32_t card = open("mc0:partida.dat", kFioWrite | kFioCreate);
  const int32_t rom = open("rom0:ROMVER", kFioRead);
  EXPECT_EQ(hostPathOf(host), root / "host" / "notas.txt");
  EXPECT_EQ(hostPathOf(disc), root / "cd" / "Data" / "Pista.bin");
  EXPECT_EQ(hostPathOf(card), root / "cards" / "mc0" / "partida.dat");
  EXPECT_EQ(hostPathOf(rom), fs::path());
  for (const OpenFileInfo& row : table.snapshot())
    if (row.descriptor == disc) {
      EXPECT_EQ(row.device, "cdrom0");
      EXPECT_EQ(row.guestPath, "cdrom0:\\DATA\\PISTA.BIN;1");
    }

  writeFile(root / "tree" / "DATA" / "X.BIN", "image");
  writeFile(root / "tree" / "DATA" / "Y.BIN", "image");
  // Only Y.BIN gets a replacement, in lower case, so X.BIN shows the image path and Y.BIN the
  // overlay path in one mount.
  writeFile(root / "mods" / "data" / "y.bin", "replacement");
  if (!makeImage(root / "tree", root / "disc.iso")) GTEST_SKIP() << "xorriso not installed";
  auto image = std::make_shared<velk::iop::IsoImage>();
  ASSERT_TRUE(image->open(root / "disc.iso", 0));
  auto overlay = std::make_shared<const velk::iop::MountedFileMap>(velk::iop::buildMountedFileMap(root / "mods"));
  ASSERT_EQ(image->appendReplacementFiles(*overlay).size(), 1u);
  // The lambdas hold shared pointers by value, so image and overlay live as long as they are
  // published. The fixture's mount helper would publish no overlay.
  publishMountedDisc({[image] { return image; }, [overlay] { return overlay; }});
  const int32_t inImage = open("cdrom0:\\DATA\\X.BIN;1", kFioRead);
  const int32_t replaced = open("data/y.bin", kFioRead);
  EXPECT_EQ(readAll(replaced), "replacement");
  // This path is a label for display: disc.iso is a file, so the host could not open anything
  // below it.
  EXPECT_EQ(hostPathOf(inImage), root / "disc.iso" / "DATA" / "X.BIN");
  EXPECT_EQ(hostPathOf(replaced), root / "mods" / "data" / "y.bin");
  EXPECT_EQ(hostPathOf(disc), root / "cd" / "Data" / "Pista.bin") << "a file opened before the mount keeps its path";
}

}  // namespace
