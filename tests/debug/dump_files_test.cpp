// The debugger's dump files: names and numbering, the GS state file, the log
// file, and the log ring's limits as the Logs tab shows them.
#include "debug/diagnostics.h"

#include "core/ps2_memory.h"
#include "core/runtime_log.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace velk::debug {
namespace {

// Checks the text files the diagnostics write, down to exact lines and columns, and the log rows
// picked for display. The file cases take one path: ask debugDumpPath for a numbered name, hand it
// to dumpGsState or dumpRuntimeLog, then read the file back and compare. They depend on the
// process's current folder and its dump counter, so the fixture sets both before the body runs and
// puts the folder back afterwards. The log panel cases write no file: one builds its own entries,
// the other fills the process-wide log ring.
std::string readFile(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// getline drops the newline and gives no empty element after a final one, so back() on the result
// is the last written line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) out.push_back(line);
  return out;
}

// Each case runs in a fresh temporary current folder.
class DumpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the assertion: a failed SetUp still runs TearDown, which needs the old folder.
    previous = fs::current_path();
    folder = temporary.path();
    ASSERT_FALSE(folder.empty());
    fs::current_path(folder);
    resetDumpNumbering();  // the number is shared by the whole process
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time `temporary` goes.
    if (!previous.empty()) fs::current_path(previous);
  }
  test_support::TempFolder temporary{"vexra-dumps-"};
  fs::path folder, previous;
};

GsDebugHistoryEntry entry(uint64_t sequence, uint32_t frame, GsHistoryKind kind) {
  GsDebugHistoryEntry e;
  e.sequence = sequence;
  e.frame = frame;
  // The file's tick column shows this value, so an entry of frame 300 reads 600 there.
  e.vsync = frame * 2;
  e.kind = kind;
  return e;
}

TEST_F(DumpFiles, NamesShareOneCounter) {
  std::vector<GsDebugHistoryEntry> history{entry(1, 299, GsHistoryKind::Draw), entry(2, 300, GsHistoryKind::Draw)};
  std::string error;
  // The latest frame of the two entries is 300, which the name carries as eight hex digits,
  // 0000012C; the counter follows in four.
  const fs::path gs = debugDumpPath("gs_history", latestHistoryFrame(history), error);
  EXPECT_EQ(gs, folder / "ps2_debug_dumps" / "gs_history_frame_0000012C_0001.txt");
  EXPECT_TRUE(fs::is_directory(folder / "ps2_debug_dumps"));
  // A different prefix still takes the next number, 0002, so dumps of both kinds sort in the order
  // they were made.
  const fs::path log = debugDumpPath("runtime_log", 0, error);
  EXPECT_EQ(log.filename(), "runtime_log_frame_00000000_0002.txt");
  EXPECT_EQ(debugLogPath(), (folder / "ps2_log.txt").string());
}

TEST_F(DumpFiles, PathFailureKeepsTheNumber) {
  std::string error;
  const std::string first = debugDumpPath("gs_history", 0, error).filename().string();
  const fs::path gone = folder / "gone";
  fs::create_directories(gone);
  fs::current_path(gone);
  // With the current folder deleted, asking for it fails, which is how the path functions are
  // driven into their error branch.
  fs::remove(gone);
  EXPECT_TRUE(debugDumpPath("gs_history", 0, error).empty());
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(debugLogPath(), "");
  fs::current_path(folder);
  const std::string next = debugDumpPath("gs_history", 0, error).filename().string();
  // The names end in four digits and ".txt", so the counter starts eight characters from the end.
  // The failed call between the two must not use a number: 1 is followed by 2.
  EXPECT_EQ(std::stoi(next.substr(next.size() - 8, 4)), std::stoi(first.substr(first.size() - 8, 4)) + 1) << next;
}

TEST_F(DumpFiles, GsStateFile) {
  GsPrivilegedRegisters registers;
  // With every slot at zero, CSR is the one privileged register with a value of its own to find in
  // the file.
  for (auto& slot : registers.slots) slot.store(0);
  registers.slots[kGsSlotCsr].store(0x1234);
  GsDebugSnapshot snapshot;
  snapshot.texclut.cbw = 4;
  snapshot.prim = 6;
  // Bit 0 is ATE and bit 14 is DATE, giving 0x4001; the decoded TEST line must show those two as 1
  // and the other fields as 0. Using context 1 also proves that the two contexts are not mixed up.
  snapshot.contexts[1].test = (1u << 14) | 0x1;
  std::vector<GsDebugHistoryEntry> history;
  history.push_back(entry(7, 299, GsHistoryKind::Draw));
  GsDebugHistoryEntry reg = entry(8, 300, GsHistoryKind::RegisterWrite);
  // This address has no entry in the register name table, so the detail column falls back to "?"
  // with the number: ?(0xa)=0xff.
  reg.reg = 0x0A;
  reg.value = 0xFF;
  history.push_back(reg);
  GsDebugHistoryEntry draw = entry(9, 300, GsHistoryKind::Draw);
  draw.prim = 3;
  draw.xMin = 1.5f;
  draw.xMax = 639.0f;
  draw.yMin = 0;
  draw.yMax = 447.25f;
  // The minimum is larger than the maximum here, and the row keeps them as given. Six significant
  // digits turn 16777215 into 1.67772e+07.
  draw.zMin = 16777215.0;
  draw.zMax = 2;
  draw.aMin = 0;
  draw.aMax = 128;
  // Sizes are stored as powers of two: 8 and 6 print as 256x64, and the register entry's zeros
  // print as 1x1.
  draw.tex0.tw = 8;
  draw.tex0.th = 6;
  history.push_back(draw);

  std::string error;
  const fs::path path = debugDumpPath("gs_history", 300, error);
  ASSERT_TRUE(dumpGsState(path, copyGsPrivileged(registers), snapshot, history, true, false, 300, error)) << error;
  const std::vector<std::string> file = lines(readFile(path));
  ASSERT_GT(file.size(), 40u);
  EXPECT_EQ(file[0], "PS2 Runtime GS debug dump");
  EXPECT_EQ(file[1], "path: " + path.string());
  EXPECT_EQ(file[2], "latestFrame: 300");
  EXPECT_EQ(file[3], "filters: currentFrameOnly=1 drawsOnly=0");
  EXPECT_EQ(file[5], "[GS private registers]");
  EXPECT_EQ(file[13], "CSR      0x0000000000001234");
  EXPECT_EQ(file[18], "[GS draw state]");
  EXPECT_EQ(file[19], "PRIM type=SPRITE iip=0 tme=0 fge=0 abe=0 aa1=0 fst=0 ctxt=0 fix=0");
  EXPECT_EQ(file[20], "TEXA ta0=0x0 aem=0 ta1=0x0 TEXCLUT cbw=4 cou=0 cov=0");
  EXPECT_EQ(file[26], "[GS context state]");
  EXPECT_EQ(file[27], "Context 0");
  EXPECT_EQ(file[38], "Context 1");
  EXPECT_EQ(file[44], "  TEST   0x0000000000004001 ATE=1 ATST=0 AREF=0x0 AFAIL=0 DATE=1 DATM=0 ZTE=0 ZTST=0");
  const auto historyAt = std::find(file.begin(), file.end(), "[GS history]");
  ASSERT_NE(historyAt, file.end());
  ASSERT_EQ(file.end() - historyAt, 4);  // title, header, the two entries of frame 300
  // Newest first: sequence 9 comes before 8, and 7 is dropped because it belongs to frame 299.
  EXPECT_EQ(historyAt[2],
            "9\t300\t600\tDRAW\tTRI\t0\tfbp=0/fbw=0/psm=0x0\tzbp=0/psm=0x0/m=0\t0x0\t0x0\t"
            "tbp=0/psm=0x0/size=256x64/cbp=0\t1.5..639/0..447.25\t1.67772e+07..2\t0..128\t-\t-");
  // A register write has "-" for the xy, z and alpha ranges and fills the detail column, the
  // reverse of a draw.
  EXPECT_EQ(historyAt[3],
            "8\t300\t600\tREG\tPOINT\t0\tfbp=0/fbw=0/psm=0x0\tzbp=0/psm=0x0/m=0\t0x0\t0x0\t"
            "tbp=0/psm=0x0/size=1x1/cbp=0\t-\t-\t-\t?(0xa)=0xff\t-");
}

TEST_F(DumpFiles, EmptyHistoryAndUnwritablePath) {
  GsPrivilegedRegisters registers;
  for (auto& slot : registers.slots) slot.store(0);
  std::string error;
  const fs::path path = debugDumpPath("gs_history", 0, error);
  ASSERT_TRUE(dumpGsState(path, copyGsPrivileged(registers), {}, {}, false, false, 0, error));
  const std::vector<std::string> file = lines(readFile(path));
  // Without entries the history section still ends with its column header.
  EXPECT_EQ(file.back(), "seq\tframe\ttick\tkind\tprim\tctx\tframe\tzbuf\ttest\talpha\ttex0\txy\tz\ta\tdetail\tpresent");
  // A folder standing at the target path makes the open itself fail, after the parent folder was
  // found.
  fs::create_directories(folder / "blocked");
  EXPECT_FALSE(dumpGsState(folder / "blocked", copyGsPrivileged(registers), {}, {}, false, false, 0, error));
  EXPECT_EQ(error, "failed to open output file");
  // A plain file where a parent folder is needed fails one step earlier, so the error names
  // create_directories instead.
  std::ofstream(folder / "plainfile") << "x";
  EXPECT_FALSE(dumpGsState(folder / "plainfile" / "sub" / "x.txt", copyGsPrivileged(registers), {}, {}, false,
                           false, 0, error));
  EXPECT_NE(error.find("create_directories"), std::string::npos) << error;
}

TEST_F(DumpFiles, RuntimeLogFile) {
  // The second text already ends in a newline and must not gain a blank line; the third is empty
  // and still gets its row.
  const std::vector<RuntimeLogEntry> entries{{1, "first"}, {2, "second\n"}, {3, ""}, {4, "sif call"}};
  std::string error;
  const fs::path path = debugDumpPath("runtime_log", 0, error);
  ASSERT_TRUE(dumpRuntimeLog(path, entries, TextFilter(" , "), error)) << error;
  EXPECT_EQ(readFile(path), "PS2 runtime log dump\nentries=4\nfilter=<none>\nps2_log_txt=" + debugLogPath() +
                                "\n\nseq\ttext\n1\tfirst\n2\tsecond\n3\t\n4\tsif call\n");
  ASSERT_TRUE(dumpRuntimeLog(path, entries, TextFilter("sif"), error));
  // The entries figure counts what was passed in, not what the filter let through, so it stays 4.
  EXPECT_NE(readFile(path).find("entries=4\nfilter=sif\n"), std::string::npos);
  EXPECT_EQ(lines(readFile(path)).back(), "4\tsif call");
  // Unlike the GS dump, this one does not create the missing parent folder; it reports the failed
  // open.
  EXPECT_FALSE(dumpRuntimeLog(folder / "no" / "such.txt", entries, TextFilter(), error));
  EXPECT_EQ(error, "failed to open dump path");
}

TEST(LogPanel, CopyVisibleEndsEachLineOnce) {
  const std::vector<RuntimeLogEntry> entries{{1, "uno"}, {2, "dos\n"}};
  EXPECT_EQ(logCopyText(filteredLog(entries, TextFilter(), false)), "1\tuno\n2\tdos\n");
  // The last argument of filteredLog turns the order round to newest first.
  EXPECT_EQ(logCopyText(filteredLog(entries, TextFilter(), true)), "2\tdos\n1\tuno\n");
}

// After 5000 lines the ring holds the newest 4096: the oldest shown is the
// 905th. Sequence numbers run on for the whole process (a clear keeps them),
// so they count from the last line before these.
TEST(LogPanel, FiveThousandLinesKeepTheNewest4096) {
  clearRuntimeLog();
  // The clear leaves nothing to read a sequence number from, so one marker line is added to supply
  // the starting point.
  appendRuntimeLog("antes");
  const uint64_t before = runtimeLogSnapshot().back().sequence;
  for (int i = 1; i <= 5000; ++i) appendRuntimeLog("linea " + std::to_string(i));
  const std::vector<RuntimeLogEntry> copy = runtimeLogSnapshot();
  ASSERT_EQ(copy.size(), kRuntimeLogCapacity);
  const auto rows = filteredLog(copy, TextFilter(), false);
  // 5000 - 4096 + 1 = 905: the marker and the first 904 lines have been pushed out.
  EXPECT_EQ(rows.front()->sequence, before + 905);
  EXPECT_EQ(rows.front()->text, "linea 905");
  EXPECT_EQ(rows.back()->sequence, before + 5000);
  EXPECT_EQ(filteredLog(copy, TextFilter(), true).front()->sequence, before + 5000);
  clearRuntimeLog();
  appendRuntimeLog("after");
  EXPECT_EQ(runtimeLogSnapshot().front().sequence, before + 5001);
}

}  // namespace
}  // namespace velk::debug
