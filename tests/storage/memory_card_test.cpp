// Memory cards in host folders: the card commands called as the game calls
// them, checked against the host folders and the sceMcSync record.

#include "storage_fixture.h"

#include <velkRuntime/storage/memory_card.h>

namespace {

namespace fs = std::filesystem;
using namespace ps2_stubs;
using velk::storage::mcMatchWildcard;

// Fixed guest addresses for arguments and answers. kResult follows kCmd by one word, and kName2
// lies 0x400 bytes above kName so that a rename can hold both names at once.
constexpr uint32_t kName = 0x10'0000;
constexpr uint32_t kName2 = 0x10'0400;
constexpr uint32_t kBuffer = 0x20'0000;
constexpr uint32_t kCmd = 0x30'0000;
constexpr uint32_t kResult = 0x30'0004;
constexpr uint32_t kTable = 0x40'0000;

// Runs card commands the way a game does: the call starts an operation and the outcome is
// collected by sceMcSync. open() and named() do both steps, so no result is left pending after
// them; a raw call() needs its own result() before the next check.
class MemoryCardTest : public StorageTest {
 protected:
  fs::path card0() { return root / "cards" / "mc0"; }
  fs::path card1() { return root / "cards" / "mc1"; }
  // The (command, result) of the next sceMcSync, or (-1, -1) when none is pending.
  std::pair<int32_t, int32_t> sync() {
    // Unless sceMcSync returns 1 the two words may still hold an earlier answer, so they are not
    // read.
    if (call(sceMcSync, {0, kCmd, kResult}) != 1) return {-1, -1};
    return {static_cast<int32_t>(word(kCmd)), static_cast<int32_t>(word(kResult))};
  }
  int32_t result() { return sync().second; }
  int32_t open(const std::string& name, uint32_t flags, uint32_t port = 0) {
    putString(kName, name);
    // The call itself returns 0 even for an open that fails; the failure shows in the synced
    // result.
    EXPECT_EQ(call(sceMcOpen, {port, 0, kName, flags}), 0);
    return result();
  }
  int32_t named(GuestFunction handler, const std::string& name, uint32_t port = 0) {
    putString(kName, name);
    call(handler, {port, 0, kName});
    return result();
  }
  void SetUp() override {
    StorageTest::SetUp();
    call(sceMcInit, {});
  }
};

TEST_F(MemoryCardTest, SyncReportsOnceThenMinusOne) {
  EXPECT_EQ(open("/SAVE.DAT", 0x203), 1);  // the first card file after start
  EXPECT_EQ(call(sceMcSync, {0, kCmd, kResult}), -1);
  putString(kName, "/X");
  call(sceMcOpen, {0, 0, kName, 0x203});
  EXPECT_EQ(sync(), std::make_pair(2, 2));
  EXPECT_EQ(sync(), std::make_pair(-1, -1));
}

TEST_F(MemoryCardTest, SaveWrittenThenReadBack) {
  ASSERT_EQ(named(sceMcMkdir, "BESLES-VEXRA"), 0);
  const int32_t fd = open("BESLES-VEXRA/data.bin", 0x202);
  ASSERT_GE(fd, 1);
  putBytes(kBuffer, "best:0421", 9);
  call(sceMcWrite, {static_cast<uint32_t>(fd), kBuffer, 9});
  EXPECT_EQ(result(), 9);
  call(sceMcClose, {static_cast<uint32_t>(fd)});
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(readFile(card0() / "BESLES-VEXRA" / "data.bin"), "best:0421");

  const int32_t again = open("/BESLES-VEXRA/data.bin", 1);
  // The zeros end the string for getString, because the read stores 4 bytes and no terminator. The
  // seek to 5 skips "best:", leaving 4 of the 9 bytes.
  std::memset(host(kBuffer), 0, 16);
  call(sceMcSeek, {static_cast<uint32_t>(again), 5, 0});
  EXPECT_EQ(result(), 5);
  call(sceMcRead, {static_cast<uint32_t>(again), kBuffer, 16});
  EXPECT_EQ(result(), 4);  // short at the end of the file
  EXPECT_EQ(getString(kBuffer), "0421");
}

TEST_F(MemoryCardTest, GetInfoFollowsPortAndFormat) {
  struct Case {
    uint32_t port, slot;
    int32_t type, free, format, result;
  };
  // Ports 0 and 1 hold a card in slot 0. For a missing one the three outputs are written as zeros,
  // so the stale values of the case before do not remain.
  for (const Case& c :
       {Case{0, 0, 2, 8192, 1, 0}, Case{1, 0, 2, 8192, 1, 0}, Case{2, 0, 0, 0, 0, -4}, Case{0, 1, 0, 0, 0, -4}}) {
    call(sceMcGetInfo, {c.port, c.slot, kBuffer, kBuffer + 4, kBuffer + 8});
    EXPECT_EQ(result(), c.result) << c.port << "/" << c.slot;
    EXPECT_EQ(static_cast<int32_t>(word(kBuffer)), c.type);
    EXPECT_EQ(static_cast<int32_t>(word(kBuffer + 4)), c.free);
    EXPECT_EQ(static_cast<int32_t>(word(kBuffer + 8)), c.format);
  }
  // Without a format the card keeps its type but has no free space, and opens fail until
  // sceMcFormat. The number 1 afterwards shows that the refused open used none up.
  call(sceMcUnformat, {0, 0});
  EXPECT_EQ(result(), 0);
  call(sceMcGetInfo, {0, 0, kBuffer, kBuffer + 4, kBuffer + 8});
  EXPECT_EQ(result(), -2);
  EXPECT_EQ(word(kBuffer), 2u);
  EXPECT_EQ(word(kBuffer + 4), 0u);
  EXPECT_EQ(open("/A", 0x203), -2);
  call(sceMcFormat, {0, 0});
  EXPECT_EQ(open("/A", 0x203), 1);
}

TEST_F(MemoryCardTest, SlotFoldersOfPortOne) {
  struct Case {
    const char* base;
    const char* port1;
  };
  // A last folder mc0, in either case, turns into mc1 beside it; another name gets _slot1
  // appended; a path ending in a slash gets mc1 inside it.
  for (const Case& c : {Case{"/x/mc0", "/x/mc1"}, Case{"/x/MC0", "/x/mc1"}, Case{"/x/Saves", "/x/Saves_slot1"},
                        Case{"/x/y/", "/x/y/mc1"}}) {
    velk::storage::StoragePaths paths = velk::storage::storagePaths();
    paths.memoryCardRoot = c.base;
    velk::storage::publishStoragePaths(paths);
    EXPECT_EQ(velk::storage::mcSlotRoot(1), fs::path(c.port1)) << c.base;
    EXPECT_EQ(velk::storage::mcSlotRoot(0), fs::path(c.base).lexically_normal());
  }
}

TEST_F(MemoryCardTest, GuestNamesBecomeCardPaths) {
  // Makes /X the current directory, from which the relative names below start. "A/../../B" goes to
  // /X/A, /X, / and then /B; the three climbs of the last name stop at the root.
  putString(kName, "/X");
  call(sceMcMkdir, {0, 0, kName});
  call(sceMcChdir, {0, 0, kName, 0});
  EXPECT_EQ(result(), 0);
  struct Case {
    const char* name;
    const char* card;
  };
  for (const Case& c : {Case{"mc1:/A/B", "/A/B"}, Case{"A/../../B", "/B"}, Case{"\\A\\B", "/A/B"},
                        Case{"./C//D", "/X/C/D"}, Case{"", "/X"}, Case{"../../../etc/passwd", "/etc/passwd"}})
    EXPECT_EQ(velk::storage::mcParseDevicePath(0, c.name), c.card) << c.name;
  // However the name climbs, the host path stays inside the card folder.
  EXPECT_EQ(velk::storage::mcResolvePath(0, velk::storage::mcParseDevicePath(0, "../../../etc/passwd")),
            card0() / "etc" / "passwd");
}

TEST_F(MemoryCardTest, OpenModesAndRefusals) {
  writeFile(card0() / "keep.bin", "contents");
  const int32_t fd = open("keep.bin", 2);  // write only, no create: "r+b"
  ASSERT_GE(fd, 1);
  putBytes(kBuffer, "C", 1);
  call(sceMcWrite, {static_cast<uint32_t>(fd), kBuffer, 1});
  EXPECT_EQ(result(), 1);
  call(sceMcClose, {static_cast<uint32_t>(fd)});
  result();
  EXPECT_EQ(readFile(card0() / "keep.bin"), "Contents");
  // -4 answers a missing file, parent folder or card, and -5 a name that is a folder.
  EXPECT_EQ(open("missing.bin", 2), -4);
  EXPECT_EQ(open("/", 0x203), -5);
  fs::create_directories(card0() / "dir");
  EXPECT_EQ(open("dir", 1), -5);
  EXPECT_EQ(open("nofolder/x.bin", 0x203), -4);
  EXPECT_EQ(open("keep.bin", 1, 2), -4);
}

TEST_F(MemoryCardTest, ThirtyThirdOpenFileIsRefused) {
  writeFile(card0() / "save.bin", "the player's save");
  // These files are not closed, so they fill all 32 places and take the numbers 1 to 32.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(open("f" + std::to_string(i), 0x203), i + 1);
  EXPECT_EQ(open("f32", 0x203), -7);
  // A refused open changes nothing on disk: an existing save opened to be
  // rewritten keeps its bytes, a refused create leaves no file behind.
  EXPECT_EQ(open("save.bin", 0x603), -7);
  EXPECT_EQ(readFile(card0() / "save.bin"), "the player's save");
  EXPECT_FALSE(fs::exists(card0() / "f32"));
  // Closing one file frees a place, but its number stays retired, which keeps an old descriptor
  // from reaching a new file.
  call(sceMcClose, {5});
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(open("f32", 0x203), 33);  // numbers count on; 5 is not given again
  call(sceMcClose, {5});
  EXPECT_EQ(result(), -4);
}

TEST_F(MemoryCardTest, FoldersDeleteAndRename) {
  EXPECT_EQ(named(sceMcMkdir, "A"), 0);
  // Making a folder that exists succeeds, while a missing parent such as Q is not created on the
  // way.
  EXPECT_EQ(named(sceMcMkdir, "A"), 0);
  EXPECT_EQ(named(sceMcMkdir, "Q/B"), -4);
  writeFile(card0() / "A" / "f", "x");
  // A folder with content is refused with -6, so the file has to go before A can.
  EXPECT_EQ(named(sceMcDelete, "A"), -6);
  EXPECT_EQ(named(sceMcDelete, "/"), -4);
  EXPECT_EQ(named(sceMcDelete, "nothing"), -4);
  EXPECT_EQ(named(sceMcSetFileInfo, "A/f"), 0);
  EXPECT_EQ(named(sceMcSetFileInfo, "A/g"), -4);
  EXPECT_EQ(named(sceMcDelete, "A/f"), 0);
  EXPECT_EQ(named(sceMcDelete, "A"), 0);
  EXPECT_FALSE(fs::exists(card0() / "A"));
  EXPECT_EQ(named(sceMcGetEntSpace, "/"), 1024);
}

// A rename never replaces another save of the new name.
TEST_F(MemoryCardTest, RenameRefusesAnExistingTarget) {
  writeFile(card0() / "old.sav", "old");
  writeFile(card0() / "other.sav", "other");
  putString(kName, "old.sav");
  putString(kName2, "other.sav");
  call(sceMcRename, {0, 0, kName, kName2});
  EXPECT_EQ(result(), -5);
  EXPECT_EQ(readFile(card0() / "other.sav"), "other");
  putString(kName2, "new.sav");
  call(sceMcRename, {0, 0, kName, kName2});
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(readFile(card0() / "new.sav"), "old");
  EXPECT_FALSE(fs::exists(card0() / "old.sav"));
}

TEST_F(MemoryCardTest, TransfersAreCheckedOverTheirWholeLength) {
  const int32_t fd = open("big.bin", 0x203);
  putBytes(kBuffer, "abc", 3);
  call(sceMcWrite, {static_cast<uint32_t>(fd), kBuffer, 3});
  EXPECT_EQ(result(), 3);
  call(sceMcSeek, {static_cast<uint32_t>(fd), 0, 0});
  result();
  // 16 bytes from 8 bytes before the end of RAM leave guest memory.
  call(sceMcRead, {static_cast<uint32_t>(fd), 0x01FF'FFF8, 16});
  EXPECT_EQ(result(), 3);  // inside the 64 MB of RAM
  // The file is at its end now and no byte would be copied, so this refusal rests on the 16 bytes
  // asked for, not on what the file could give.
  call(sceMcRead, {static_cast<uint32_t>(fd), 0x03FF'FFF8, 16});
  EXPECT_EQ(result(), -5);
  // The scratchpad's 16 KiB end at 0x70004000, which 16 bytes from here pass by 8.
  call(sceMcRead, {static_cast<uint32_t>(fd), 0x7000'3FF8, 16});
  EXPECT_EQ(result(), -5);  // past the end of the scratchpad
  call(sceMcRead, {static_cast<uint32_t>(fd), kBuffer, 0});
  EXPECT_EQ(result(), 0);
  // Length zero is answered before the file number matters: 77 is not open, yet gives -4 only when
  // bytes are asked for.
  call(sceMcRead, {77, kBuffer, 0});
  EXPECT_EQ(result(), 0);
  call(sceMcRead, {77, kBuffer, 16});
  EXPECT_EQ(result(), -4);
  call(sceMcChdir, {0, 0, 0, 0x03FF'FFFF});  // the directory buffer does not fit: not written
  EXPECT_EQ(result(), 0);
}

TEST_F(MemoryCardTest, IopOperationsKeepTheGamesRecord) {
  putString(kName, "/iop.bin");
  // The IOP route returns its outcome directly and leaves sceMcSync alone, so each side sees its
  // own command.
  EXPECT_EQ(velk::storage::runMemoryCardOperation(2, {0, 0, static_cast<int32_t>(kName), 0x203, 0}, rdram, &runtime),
            1);
  EXPECT_EQ(sync(), std::make_pair(-1, -1));  // nothing pending for the game
  call(sceMcGetInfo, {0, 0, 0, 0, 0});
  EXPECT_EQ(velk::storage::runMemoryCardOperation(3, {1, 0, 0, 0, 0}, rdram, &runtime), 0);
  EXPECT_EQ(sync(), std::make_pair(1, 0));  // the game's own GetInfo, not the IOP's close
  EXPECT_EQ(velk::storage::runMemoryCardOperation(15, {}, rdram, &runtime), -1);
  EXPECT_EQ(velk::storage::runMemoryCardOperation(-1, {}, rdram, &runtime), -1);
  const velk::storage::McStatus status = velk::storage::mcStatusSnapshot();
  // Still 3 after the two unknown operations, which are refused without being recorded.
  EXPECT_EQ(status.iopLastCmd, 3);
  EXPECT_EQ(status.lastCmd, 1);
  // The IOP's listing has no table: it counts.
  writeFile(card0() / "a", "1");
  putString(kName, "*");
  EXPECT_EQ(velk::storage::runMemoryCardOperation(9, {0, 0, static_cast<int32_t>(kName), 0, 10}, rdram, &runtime),
            4);  // ".", "..", a, iop.bin
}

TEST_F(MemoryCardTest, ChdirLogLineShowsGuestTextSanitised) {
  // The unprintable bytes must print as dots. The hex escape ends before "name" because n is no
  // hex digit.
  putString(kName, "/bad\x01name\x7f");
  testing::internal::CaptureStdout();
  call(sceMcChdir, {0, 0, kName, kBuffer});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result(), -4);
  EXPECT_NE(out.find("[MC] Chdir port=0 '/bad.name.' -> result=-4 cwd='/'\n"), std::string::npos) << out;
  EXPECT_EQ(getString(kBuffer), "/");
  // Line feeds, carriage returns and tabs too: a name cannot forge a line.
  putString(kName, "/x\n[MC] Sync cmd=2 result=0\r\t");
  testing::internal::CaptureStdout();
  call(sceMcChdir, {0, 0, kName, kBuffer});
  const std::string forged = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result(), -4);
  EXPECT_NE(forged.find("[MC] Chdir port=0 '/x.[MC] Sync cmd=2 result=0..' -> result=-4"), std::string::npos) << forged;
  EXPECT_EQ(forged.find("\n[MC] Sync"), std::string::npos) << forged;
}

// --- listings ------------------------------------------------------------------------

class McListingTest : public MemoryCardTest {
 protected:
  std::vector<std::string> list(const std::string& name, uint32_t mode, int32_t maximum, int32_t& outcome) {
    putString(kName, name);
    // Covers 16 entries of 64 bytes with a nonzero filler, so names end properly only if the
    // handler writes the terminator. A negative outcome skips the loop and gives an empty list.
    std::memset(host(kTable), 0xEE, 64 * 16);
    call(sceMcGetDir, {0, 0, kName, mode, static_cast<uint32_t>(maximum), kTable});
    outcome = result();
    std::vector<std::string> names;
    for (int32_t i = 0; i < outcome; ++i) names.push_back(getString(kTable + 64 * i + 32));
    return names;
  }
  std::vector<std::string> list(const std::string& name, uint32_t mode = 0, int32_t maximum = 16) {
    int32_t outcome;
    return list(name, mode, maximum, outcome);
  }
};

using Names = std::vector<std::string>;

TEST_F(McListingTest, RootInCaseFoldedOrderInSlices) {
  for (const char* name : {"cherry", "Banana", "apple"}) writeFile(card0() / name, "x");
  EXPECT_EQ(list("*"), (Names{".", "..", "apple", "Banana", "cherry"}));
  // Mode 0 starts a listing and mode 1 goes on from where the last one stopped: 2 of 5 names, then
  // 2, then 1, then none.
  EXPECT_EQ(list("*", 0, 2), (Names{".", ".."}));
  EXPECT_EQ(list("*", 1, 2), (Names{"apple", "Banana"}));
  EXPECT_EQ(list("*", 1, 2), (Names{"cherry"}));
  EXPECT_EQ(list("*", 1, 2), Names{});
  EXPECT_EQ(list("apple", 1, 2), (Names{"apple"}));
  EXPECT_EQ(list("*", 1, 2), (Names{".", ".."}));  // another name in between starts again
  int32_t outcome;
  list("*", 0, 0, outcome);
  EXPECT_EQ(outcome, 0);
}

TEST_F(McListingTest, EntriesCarryFolderFileAndSize) {
  writeFile(card0() / "SAVE" / "DATA.BIN", std::string(5000, 'd'));
  writeFile(card0() / "SAVE" / "ICON.SYS", "i");
  EXPECT_EQ(list("/SAVE"), (Names{".", "..", "DATA.BIN", "ICON.SYS"}));
  // Index 2 is DATA.BIN, after "." and "..". Within a 64-byte entry the size is at 16, the
  // attributes are the low half of the word at 20, and the name starts at 32.
  EXPECT_EQ(word(kTable + 64 * 2 + 16), 5000u);
  EXPECT_EQ(word(kTable + 64 * 2 + 20) & 0xFFFF, 0x8093u);
  EXPECT_EQ(word(kTable + 20) & 0xFFFF, 0x80A3u);
  EXPECT_EQ(word(kTable + 16), 0u);
  EXPECT_EQ(word(kTable + 64 * 2 + 24), 0u);  // the reserved words are zero
  EXPECT_EQ(list("/SAVE/DATA.BIN"), (Names{"DATA.BIN"}));
  EXPECT_EQ(list("/SAVE/*.BIN"), (Names{"DATA.BIN"}));
  int32_t outcome;
  // Wildcards work in the last part alone; "SA*" as a folder is taken literally and not found.
  list("/SA*/DATA.BIN", 0, 16, outcome);
  EXPECT_EQ(outcome, -4);
  // An empty name lists the current directory.
  putString(kName, "/SAVE");
  call(sceMcChdir, {0, 0, kName, 0});
  result();
  EXPECT_EQ(list(""), (Names{".", "..", "DATA.BIN", "ICON.SYS"}));
}

TEST_F(McListingTest, LongNamesAreCutAndTheTableIsChecked) {
  const std::string longName(40, 'n');
  writeFile(card0() / longName, "x");
  EXPECT_EQ(list("nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn*"), (Names{std::string(31, 'n')}));
  // The name field runs from 32 to 63, so 31 characters fit; the last byte held the 0xEE filler
  // and must be cleared.
  EXPECT_EQ(host(kTable)[63], 0);
  putString(kName, "*");
  call(sceMcGetDir, {0, 0, kName, 0, 16, 0x03FF'FFC0});  // room for one entry, three to write
  EXPECT_EQ(result(), -5);
  call(sceMcGetDir, {0, 0, kName, 0, 16, 0});  // no table: the count only
  EXPECT_EQ(result(), 3);
}

TEST(McWildcard, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // The match is case-sensitive and covers the whole name, so "a*c" fails on "abcd". A star may
  // stand for nothing, a question mark needs one character, and a dot is an ordinary one.
  for (const Case& c : {Case{"*", "abc", true}, Case{"*", "", true}, Case{"", "", true}, Case{"?", "", false},
                        Case{"a*c", "abbbc", true}, Case{"a*c", "abcd", false}, Case{"*.BIN", "X.BIN", true},
                        Case{"*.BIN", "X.bin", false}, Case{"a?c", "abc", true}, Case{"*x*y", "axbxcy", true},
                        Case{"**", "q", true}, Case{".", "..", false}, Case{"*", "*", true}})
    EXPECT_EQ(mcMatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

// --- the save menu -----------------------------------------------------------------

TEST_F(MemoryCardTest, SaveMenuCursorAndAnswers) {
  struct Step {
    GuestFunction handler;
    int32_t a1;
    int32_t cursor;
  };
  // The steps share one cursor, so their order counts. Set and move clamp to -1 through 15: 14
  // moved by 3 would be 17 and becomes 15. The Init handler ignores its 9 and sets 0.
  for (const Step& s : {Step{mcSetFileSelectWindowCursol, 20, 15}, Step{mcSetFileSelectWindowCursol, -5, -1},
                        Step{mcMoveFileSelectWindowCursor, -1, -1}, Step{mcSetFileSelectWindowCursol, 14, 14},
                        Step{mcMoveFileSelectWindowCursor, 3, 15}, Step{mcSetFileSelectWindowCursolInit, 9, 0}}) {
    // The value travels in the second argument; 99 in the first must have no effect.
    args({99, static_cast<uint32_t>(s.a1)});
    call(s.handler);
    EXPECT_EQ(call(mcGetFileSelectWindowCursol), s.cursor);
    // The upper half of the 128-bit return register has to be cleared as well.
    EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
  }
  EXPECT_EQ(call(mcSelectFileInfoInit), 1);
  EXPECT_EQ(call(mcGetSaveFileCapacitySize), 2104);
  EXPECT_EQ(call(mcGetIconFileCapacitySize), 46072);
  putString(0x10'0000, "abc");
  // The answer is the address of the terminator: 3 past the start for "abc", the start itself for
  // an empty string, and 0 for a null address.
  EXPECT_EQ(call(mcGetStringEnd, {0x10'0000}), 0x10'0003);
  putString(0x10'0000, "");
  EXPECT_EQ(call(mcGetStringEnd, {0x10'0000}), 0x10'0000);
  EXPECT_EQ(call(mcGetStringEnd, {0}), 0);
}

}  // namespace
