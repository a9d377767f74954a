// The timed dumps: their lists, the RAM dump, the kernel listing, the queue
// dump (read-only heap figures) and its watchdog, the GS dump files read back.
#include "debug/diagnostics.h"
#include "../support/card_folders.h"
#include "../support/temp_folder.h"

#include "core/ps2_runtime.h"
#include "core/watched_runtime.h"
#include "gs/gs.h"
#include "gs/raster/gs_psm.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace velk::debug {
namespace {

// Checks the diagnostics that write out the state of a PS2Runtime: the lists of times that
// schedule them, the RAM, queue, thread and GS dumps, and the watchdog that reports guest commands
// left unanswered. Most tests put known values into guest RAM, GS memory or the global
// guestTraces(), run one dump and read its text or files back. The dump paths are relative, so the
// fixture works inside a temporary folder with a "logs" folder ready.
TEST(TimedDumpLists, WholeSecondsAndQueueTimes) {
  // The result is sorted, zero is raised to 1 and duplicates stay, so 0,5,5 gives 1,5,5.
  EXPECT_EQ(parseWholeSecondList("0,5,5"), (std::vector<uint32_t>{1, 5, 5}));
  EXPECT_EQ(parseWholeSecondList(""), (std::vector<uint32_t>{}));
  EXPECT_EQ(parseWholeSecondList("30,10,"), (std::vector<uint32_t>{10, 30}));
  // Items that are empty, not numeric or negative count as 1 instead of being dropped: four items
  // give 1,1,1,7. A comma at the very end adds no item, as the case above shows.
  EXPECT_EQ(parseWholeSecondList("7,,x,-4"), (std::vector<uint32_t>{1, 1, 1, 7}));
  // Queue times follow another rule: zero and negative items are dropped, and fractions are kept.
  EXPECT_EQ(parseQueueDumpTimes("0,-1,2.5"), (std::vector<double>{2.5}));
  EXPECT_EQ(parseQueueDumpTimes(nullptr), (std::vector<double>{}));
  // The number is read from the front of each item, so "3.25x" still counts as 3.25, and the list
  // comes out sorted.
  EXPECT_EQ(parseQueueDumpTimes("9,1e0,3.25x"), (std::vector<double>{1.0, 3.25, 9.0}));
  EXPECT_EQ(parseListingPeriod("0"), 1u);
  EXPECT_EQ(parseListingPeriod(" 5s"), 5u);
}

class RuntimeDumps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.memory.initialize());
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    // Remembered before the working folder changes. If an assertion above stops the setup, it
    // stays empty and TearDown leaves the folder alone.
    previous = fs::current_path();
    folder = temporary.path();
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder / "logs");
    fs::current_path(folder);
    // guestTraces() is shared by the whole process, so commands left by an earlier test would show
    // up in this one's dumps and watchdog.
    guestTraces().pendingCommands.clear();
    guestTraces().queueCommands.clear();
  }
  // Leaves the temporary folder before the fixture's members, and TempFolder with them, are
  // destroyed.
  void TearDown() override {
    if (!previous.empty()) fs::current_path(previous);
  }
  // Writes the four bytes straight into RDRAM at that offset, with no translation or range check,
  // so the address must be a plain physical one.
  void word(uint32_t address, uint32_t value) { std::memcpy(runtime.memory.getRDRAM() + address, &value, 4); }
  test_support::TempFolder temporary{"vexra-timed-"};
  test_support::TempCardFolders cards{"vexra-dumps-cards-"};  // the sync resets the card server
  PS2Runtime runtime;
  fs::path folder, previous;
};

TEST_F(RuntimeDumps, RamDumpIsTheFirst32MiB) {
  word(0x10'0000, 0xDEAD'BEEF);
  // The last word of the 32 MiB: 0x200'0000 - 4. Together with the size check it shows that the
  // dump is neither short nor shifted.
  word(0x1FF'FFFC, 0x0123'4567);
  ASSERT_TRUE(writeRamDump(runtime, "logs/ee_ram.bin"));
  std::ifstream file("logs/ee_ram.bin", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  ASSERT_EQ(bytes.size(), 0x200'0000u);
  uint32_t value;
  std::memcpy(&value, &bytes[0x10'0000], 4);
  EXPECT_EQ(value, 0xDEAD'BEEFu);
  std::memcpy(&value, &bytes[0x1FF'FFFC], 4);
  EXPECT_EQ(value, 0x0123'4567u);
  EXPECT_FALSE(writeRamDump(runtime, "no/such/folder/ram.bin"));
}

TEST_F(RuntimeDumps, QueueDumpReadsTheHeapWithoutChangingIt) {
  runtime.setupGuestHeap(0x20'0000, 0x30'0000);
  // One block stays allocated and another is freed again, so the comparison at the end covers a
  // heap that has seen both calls.
  const uint32_t kept = runtime.guestMalloc(0x100, 16);
  runtime.guestFree(runtime.guestMalloc(0x40, 16));
  const std::vector<GuestHeapBlock> before = runtime.guestHeapBlocks();
  const uint32_t usedBefore = runtime.guestHeapUsedEnd();
  pushGuestTrace('s', 0x1234, {7, 8});
  {
    std::lock_guard lock(guestTraces().lock);
    // The first four values are the last send time, the last reply time, the sends and the
    // replies, as the cid=0x21 line expected below shows.
    guestTraces().pendingCommands[0x21] = {1.0, 0.5, 2, 1, 0x40'0000, false};
    guestTraces().queueCommands[0x40'0000] = 0x21;
  }
  // The queue's word at +0x140 points to its batch, and the dump follows that pointer: 0xAB at
  // 0x41'0000 comes out as "lote: ab".
  word(0x40'0140, 0x41'0000);
  word(0x41'0000, 0xAB);
  const std::string text = formatGameQueueDump(runtime, "prueba");
  // rfind from position 0 matches only at the very start, so this is a prefix test.
  EXPECT_EQ(text.rfind("[vexra:cola] VOLCADO (prueba) t=", 0), 0u) << text;
  EXPECT_NE(text.find("[vexra:cola]   cid=0x21 envios=2 respuestas=1 ultimoEnvio=1 ultimaRespuesta=0.5\n"),
            std::string::npos);
  // Two values were traced, and the line fills up to eight with zeroes.
  EXPECT_NE(text.find(" s q=0x1234: 7 8 0 0 0 0 0 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[vexra:cola]   Q=0x400000 cid=0x21 [140]=410000"), std::string::npos) << text;
  EXPECT_NE(text.find("[vexra:cola]     lote: ab 0"), std::string::npos) << text;
  EXPECT_NE(text.find("[vexra:cola]   monton runtime: base=0x200000 fin=0x"), std::string::npos) << text;
  // Nothing allocated, nothing freed: the guest's heap is as it was.
  const std::vector<GuestHeapBlock> after = runtime.guestHeapBlocks();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].address, before[i].address);
    EXPECT_EQ(after[i].size, before[i].size);
    EXPECT_EQ(after[i].free, before[i].free);
  }
  EXPECT_EQ(runtime.guestHeapUsedEnd(), usedBefore);
  // Freed only after the comparison, which needs the heap untouched since the dump.
  runtime.guestFree(kept);
}

TEST_F(RuntimeDumps, WatchdogReportsEachUnansweredStretchOnce) {
  {
    std::lock_guard lock(guestTraces().lock);
    // A last send (10.0) later than the last reply (9.0) makes the command unanswered. At 16.5 the
    // three have waited 6.5, 5.5 and 2.5 s, so only 3 and 5 are past the 5 s limit.
    guestTraces().pendingCommands[3] = {10.0, 9.0, 1, 1, 0, false};
    guestTraces().pendingCommands[5] = {11.0, 9.0, 1, 1, 0, false};
    guestTraces().pendingCommands[9] = {14.0, 9.0, 1, 1, 0, false};  // not yet 5 s
  }
  EXPECT_EQ(overdueCommandReason(16.5), "cid 5 sin respuesta");  // the last of them in id order
  // Command 3 is marked although the reason names only 5. Both are therefore silent at 17.0.
  EXPECT_TRUE(guestTraces().pendingCommands[3].reported);
  EXPECT_EQ(overdueCommandReason(17.0), "");
  // Command 9 has now waited 5.5 s, and the two reported earlier do not come back.
  EXPECT_EQ(overdueCommandReason(19.5), "cid 9 sin respuesta");
}

// The watchdog's thread lives as long as the process, and the runtime it
// looks at may end first (a test's, the program's at exit): an ended one is
// never read, and what it would have dumped waits for the next runtime.
TEST_F(RuntimeDumps, TheWatchdogNeverReadsARuntimeThatEnded) {
  {
    std::lock_guard lock(guestTraces().lock);
    guestTraces().pendingCommands[0x33] = {1.0, 0.5, 1, 0, 0, false};
  }
  const std::vector<double> times = {2.0};
  // The index of the next time to dump, owned by the caller. It moves on only when a dump is
  // really made.
  size_t next = 0;
  {
    PS2Runtime ended;
    // The watched runtime is still set when its scope closes, so ending it must be enough to
    // withdraw it.
    setWatchedRuntime(&ended);
    EXPECT_TRUE(withWatchedRuntime([&](PS2Runtime& watched) { EXPECT_EQ(&watched, &ended); }));
  }
  EXPECT_FALSE(withWatchedRuntime([](PS2Runtime&) { ADD_FAILURE() << "an ended runtime was handed out"; }));
  ::testing::internal::CaptureStderr();
  // Both causes are due at 10.0: the time 2.0 has passed and command 0x33 has waited 9 s. Without
  // a runtime neither may be used up, or its dump would be lost.
  watchGameQueues(10.0, times, next);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(next, 0u);
  EXPECT_FALSE(guestTraces().pendingCommands[0x33].reported);

  // With a live runtime the same call makes both dumps. 0x33 appears in decimal, as cid 51.
  setWatchedRuntime(&runtime);
  ::testing::internal::CaptureStderr();
  watchGameQueues(10.0, times, next);
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("[vexra:cola] VOLCADO (VEXRA_COLA_VOLCAR) t="), std::string::npos) << text;
  EXPECT_NE(text.find("[vexra:cola] VOLCADO (cid 51 sin respuesta) t="), std::string::npos) << text;
  EXPECT_EQ(next, 1u);
  EXPECT_TRUE(guestTraces().pendingCommands[0x33].reported);
}

TEST_F(RuntimeDumps, KernelListingNamesThreads) {
  const std::string text = formatThreadListing(runtime);
  EXPECT_EQ(text.rfind("[vexra:hilos] ciclo=", 0), 0u) << text;
}


struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // Copies the four RGBA bytes as they lie, so on a little-endian host red is the lowest byte and
  // alpha the highest. Coordinates are not checked.
  uint32_t at(int x, int y) const {
    uint32_t value;
    std::memcpy(&value, &rgba[(size_t(y) * width + x) * 4], 4);
    return value;
  }
};

// Asks stb for four channels whatever the file holds. A failed load leaves rgba empty, so check
// the size before calling at().
Picture readPicture(const fs::path& path) {
  Picture picture;
  int channels = 0;
  if (unsigned char* pixels = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4)) {
    picture.rgba.assign(pixels, pixels + size_t(picture.width) * picture.height * 4);
    stbi_image_free(pixels);
  }
  return picture;
}

TEST_F(RuntimeDumps, GsDumpFilesFromOneCopyOfLocalMemory) {
  GS& gs = *runtime.gs;
  // A buffer width of 8 means 8 * 64 = 512 pixels. This and the next write mark the first and last
  // pixels of a 512x448 picture.
  gs.WriteVram(kPsmCT32, 0, 8, 0, 0, 0x8011'2233);
  gs.WriteVram(kPsmCT32, 0, 8, 511, 447, 0x0044'5566);
  // Frame buffers are numbered in pages of 32 blocks, so block 128 * 32 is the one dumped as
  // fbp128.
  gs.WriteVram(kPsmCT32, 128 * 32, 8, 5, 6, 0x00FF'0000);
  // A 4x2 PSMT8 texture at block 1000 with its palette at block 2000 (CSM1:
  // entry i sits at the index with bits 3 and 4 swapped).
  auto swapped = [](unsigned i) { return (i & ~0x18u) | ((i & 0x08) << 1) | ((i & 0x10) >> 1); };
  const uint32_t colours[] = {0x8000'00FF, 0x4000'FF00, 0x0000'0000, 0x20FF'0000};
  // Indices 8 and 16 trade places under the swap. A dump that read the palette without swapping
  // would show the last two colours exchanged, while 0 and 1 would still look right.
  const unsigned indices[] = {0, 1, 8, 16};
  for (int k = 0; k < 4; ++k) {
    const unsigned e = swapped(indices[k]);
    // The palette is 16 entries wide, so the low four bits give the column and the rest the row.
    gs.WriteVram(kPsmCT32, 2000, 1, e & 15, e >> 4, colours[k]);
  }
  for (unsigned y = 0; y < 2; ++y)
    for (unsigned x = 0; x < 4; ++x) gs.WriteVram(kPsmT8, 1000, 1, x, y, indices[(x + y) % 4]);
  ::setenv("VEXRA_VOLCAR_CRUDO", "0:8:512:448", 1);
  ::setenv("VEXRA_VOLCAR_TEX", "1000:1:19:4:2:2000;1000:1:0:4:2:2000;dibujo:1:19:4:2", 1);
  ::testing::internal::CaptureStderr();
  // The 30 becomes the suffix of the file names. Of the three textures asked for, the first is
  // dumped, while the second has a format that is not understood and the third names a drawing
  // that is not in the history. Each failure gets its own message and does not stop the others.
  dumpGsAt(runtime, 30);
  const std::string text = ::testing::internal::GetCapturedStderr();
  ::unsetenv("VEXRA_VOLCAR_CRUDO");
  ::unsetenv("VEXRA_VOLCAR_TEX");

  EXPECT_TRUE(fs::exists("logs/gs_historial-30.txt"));
  const Picture fbp0 = readPicture("logs/gs_fbp0-30.png");
  ASSERT_EQ(fbp0.width, 512);
  ASSERT_EQ(fbp0.height, 448);
  EXPECT_EQ(fbp0.at(0, 0), 0xFF11'2233u);  // alpha forced to 255
  EXPECT_EQ(fbp0.at(511, 447), 0xFF44'5566u);
  EXPECT_EQ(readPicture("logs/gs_fbp128-30.png").at(5, 6), 0xFFFF'0000u);
  // 512 * 448 pixels * 4 bytes = 917504.
  EXPECT_EQ(fs::file_size("logs/gs_crudo0-30.bin"), 917504u);
  EXPECT_NE(text.find("[vexra] crudo 0 en logs/gs_crudo0-30.bin\n"), std::string::npos) << text;

  const Picture colour = readPicture("logs/gs_tex1000-30.png");
  ASSERT_EQ(colour.width, 4);
  ASSERT_EQ(colour.height, 2);
  // The colour picture is opaque throughout; the real alpha goes to the "-alfa" picture as grey.
  for (unsigned y = 0; y < 2; ++y)
    for (unsigned x = 0; x < 4; ++x)
      EXPECT_EQ(colour.at(int(x), int(y)), colours[(x + y) % 4] | 0xFF00'0000u) << x << "," << y;
  const Picture alpha = readPicture("logs/gs_tex1000-30-alfa.png");
  EXPECT_EQ(alpha.at(0, 0), 0xFFFF'FFFFu);  // 0x80 and above: 255
  EXPECT_EQ(alpha.at(1, 0), 0xFF80'8080u);  // 0x40 * 2
  // Texel (3,0) holds index 16, shown as the grey 0x10.
  EXPECT_EQ(readPicture("logs/gs_tex1000-30-indices.png").at(3, 0), 0xFF10'1010u);
  EXPECT_NE(text.find("[vexra] textura 1000 volcada en logs/gs_tex1000-30.png\n[vexra] clut 2000: 800000ff 4000ff00"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[vexra] VEXRA_VOLCAR_TEX: no entiendo \"1000:1:0:4:2:2000\"\n"), std::string::npos);
  EXPECT_NE(text.find("[vexra] VEXRA_VOLCAR_TEX: ningun dibujo con \"dibujo:1:19:4:2\" en el historial\n"),
            std::string::npos);
  EXPECT_NE(text.find("[vexra] GS volcado (30 s) en logs/gs_historial-30.txt y gs_fbp*-30.png\n"), std::string::npos);
}

// The dumps make no folder: a picture for a folder that is not there fails
// and leaves nothing behind.
TEST_F(RuntimeDumps, AFramebufferPictureMakesNoFolder) {
  const VramImage vram(*runtime.gs);
  EXPECT_FALSE(dumpFramebufferPng(vram, 0, 8, "nada/gs_fbp0.png"));
  EXPECT_FALSE(fs::exists("nada"));
  // The same call with an existing folder succeeds, so the missing folder alone made the first one
  // fail.
  EXPECT_TRUE(dumpFramebufferPng(vram, 0, 8, "logs/gs_fbp0.png"));
  EXPECT_TRUE(fs::is_regular_file("logs/gs_fbp0.png"));
}

TEST_F(RuntimeDumps, RawBlockTooWideIsIgnored) {
  ::setenv("VEXRA_VOLCAR_CRUDO", "0:8:1025:448", 1);
  ::testing::internal::CaptureStderr();
  dumpGsAt(runtime, 5);
  const std::string text = ::testing::internal::GetCapturedStderr();
  ::unsetenv("VEXRA_VOLCAR_CRUDO");
  // The request is dropped silently: no file and no message.
  EXPECT_FALSE(fs::exists("logs/gs_crudo0-5.bin"));
  EXPECT_EQ(text.find("crudo"), std::string::npos);
}

}  // namespace
}  // namespace velk::debug
