// The runtime's IOP host adapter: EE memory and its address rule, the
// scratch rings, file handles confined to their folders (host files and the
// mounted disc), the card operation table, the log and the call guard.
#include "crafted_iso.h"

#include "core/ps2_runtime.h"
#include "iop/host_adapter.h"
#include "storage/iso_image.h"
#include "storage/storage_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>
#include <thread>
#include <atomic>

namespace fs = std::filesystem;

namespace {

// Gives each test its own runtime with initialized EE memory, reached through the runtime's own
// adapter. A failed ASSERT in SetUp keeps the test body from running, so the tests can use memory
// without checking it again.
struct AdapterFixture : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(runtime.memory.initialize()); }
  PS2Runtime runtime;
  // Bound from runtime, so it must stay declared after it: members are initialized in declaration
  // order.
  PS2IopHostAdapter& adapter = *runtime.iopHost;
};

// For RAM addresses the offset is the low 26 bits: 0xBFFF'FFFF gives 0x3FF'FFFF and 0x0400'0010
// wraps to 0x10. 0x7000'4000, just past the 16 KiB scratchpad, answers true with offset 0 and not
// 0x4000. Only scratchpad addresses answer false, and 0xF000'3FFF counts as one because the top
// bit is ignored.
TEST_F(AdapterFixture, TranslateEeAddress) {
  struct Case {
    uint32_t address;
    uint32_t offset;
    bool answer;
  };
  for (const Case c :
       {Case{0x0010'0000, 0x10'0000, true}, Case{0x2000'1000, 0x1000, true}, Case{0xA1F0'0000, 0x1F0'0000, true},
        Case{0xBFFF'FFFF, 0x3FF'FFFF, true}, Case{0x0400'0010, 0x10, true}, Case{0x4000'0000, 0, true},
        Case{0x7000'4000, 0, true}, Case{0x7000'0000, 0, false}, Case{0xF000'3FFF, 0, false}}) {
    // Starts as a value no case expects, which proves that the offset is written even when the
    // answer is false.
    uint32_t offset = 0xDEAD;
    EXPECT_EQ(adapter.translateEeAddress(c.address, offset), c.answer) << std::hex << c.address;
    EXPECT_EQ(offset, c.offset) << std::hex << c.address;
  }
}

TEST_F(AdapterFixture, EeMemoryRanges) {
  uint8_t byte = 0x77;
  // A null buffer is accepted only with a length of zero; the same pointer with length 1 is
  // refused further down.
  EXPECT_TRUE(adapter.readEeMemory(0x10'0000, nullptr, 0));
  // Two bytes from the last 32-bit address would wrap to 0, so the end of the range must not be
  // computed with a plain 32-bit addition.
  EXPECT_FALSE(adapter.readEeMemory(0xFFFF'FFFF, &byte, 2));
  EXPECT_FALSE(adapter.readEeMemory(0x5000'0000, &byte, 1)) << "an address outside guest memory is not RAM offset 0";
  // Written through 0x8010'0000 and read back through 0x0010'0000: both segments reach the same
  // RAM byte.
  EXPECT_TRUE(adapter.writeEeMemory(0x8010'0000, &byte, 1));
  uint8_t back = 0;
  EXPECT_TRUE(adapter.readEeMemory(0x0010'0000, &back, 1));
  EXPECT_EQ(back, 0x77);
  EXPECT_TRUE(adapter.writeEeMemory(0x7000'0010, &byte, 1)) << "the scratchpad";
  // 0x7000'3FFF is the scratchpad's last byte, so the first byte of the range fits and the second
  // does not. The whole range has to fit.
  EXPECT_FALSE(adapter.readEeMemory(0x7000'3FFF, &back, 2)) << "a range that leaves the scratchpad";
  EXPECT_FALSE(adapter.writeEeMemory(0x10'0000, nullptr, 1));
  EXPECT_TRUE(adapter.zeroEeMemory(0x10'0000, 1));
  EXPECT_TRUE(adapter.readEeMemory(0x10'0000, &back, 1));
  EXPECT_EQ(back, 0);
}

// Kind 1 takes blocks from a ring of 1024 blocks of 64 bytes, which is 0x1'0000 bytes and the
// least size the heap block must have. A caller's block stays its own only until the ring comes
// round to it.
TEST_F(AdapterFixture, ScratchRingsComeFromTheGuestHeapAndSayWhenTheyWrap) {
  const uint32_t first = adapter.allocEeScratch(1);
  ASSERT_NE(first, 0u);
  EXPECT_FALSE(first >= 0x1F0'0000 && first < 0x1F2'0000) << "not the fixed area at the top of 32 MB";
  bool inHeap = false;
  for (const GuestHeapBlock& block : runtime.guestHeapBlocks())
    if (!block.free && first >= block.address && first - block.address < block.size) inHeap = block.size >= 0x1'0000;
  EXPECT_TRUE(inHeap) << "the whole ring is one guest heap block";
  EXPECT_EQ(adapter.allocEeScratch(1), first + 64);
  const uint32_t large = adapter.allocEeScratch(0);
  EXPECT_EQ(adapter.allocEeScratch(7), large + 128) << "every other kind is the 128-byte ring";

  uint8_t junk[64];
  std::memset(junk, 0xCC, sizeof junk);
  // Dirties the first block, so that finding zeros there later proves the ring clears a block when
  // it hands it out again, not just once at the start.
  ASSERT_TRUE(adapter.writeEeMemory(first, junk, sizeof junk));
  ::testing::internal::CaptureStderr();
  uint32_t again = 0;
  // Two blocks of this kind are already taken and the loop takes 1023 more, so its last call is
  // the 1025th and the only one that wraps.
  for (int i = 2; i <= 1024; ++i) again = adapter.allocEeScratch(1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(again, first) << "the 1025th block is the first again";
  EXPECT_NE(err.find("[velkIOP:warning] [SIF] the scratch ring of 64-byte blocks starts over"), std::string::npos);
  uint8_t back[64];
  ASSERT_TRUE(adapter.readEeMemory(first, back, sizeof back));
  for (uint8_t b : back) EXPECT_EQ(b, 0) << "blocks are handed out zero-filled";
}

TEST_F(AdapterFixture, MemoryCardOperationsOutsideTheTable) {
  // The card test below uses operation 15, so 16 is the first number past the table; -1 checks
  // that a negative number is not used as an index.
  for (int32_t operation : {16, -1, 99}) {
    velk::iop::McCommandRequest request;
    request.operation = operation;
    EXPECT_EQ(adapter.memoryCardCommand(request), -1) << operation;
  }
}

TEST_F(AdapterFixture, LogTags) {
  struct Case {
    int32_t level;
    const char* line;
  };
  // Levels 0 and 7 have no tag of their own and fall back to the plain one, so an unexpected level
  // still gets its message logged.
  for (const Case c : {Case{1, "[velkIOP] m\n"}, Case{2, "[velkIOP:warning] m\n"}, Case{3, "[velkIOP:error] m\n"},
                       Case{0, "[velkIOP] m\n"}, Case{7, "[velkIOP] m\n"}}) {
    ::testing::internal::CaptureStderr();
    adapter.log(static_cast<velk::iop::IopLogLevel>(c.level), "m");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
}

// Each guard puts its context and a new call id in the adapter and brings back the previous pair
// when it ends. Id 0 and a null context mean that no call is in progress.
TEST_F(AdapterFixture, NestedGuardsRestoreTheOuterCall) {
  R5900Context outer, inner;
  uint8_t* ram = runtime.memory.getRDRAM();
  velk::iop::IopCallGuard first(adapter, &outer, ram);
  const uint64_t outerId = first.callId();
  EXPECT_NE(outerId, 0u);
  {
    velk::iop::IopCallGuard second(adapter, &inner, ram);
    EXPECT_NE(second.callId(), outerId);
    EXPECT_EQ(adapter.currentContext(), &inner);
  }
  EXPECT_EQ(adapter.currentContext(), &outer);
  EXPECT_EQ(adapter.currentCallId(), outerId);
  // Ends the outer call before its scope closes, so the idle state can be checked while the guard
  // object still exists.
  first.release();
  EXPECT_EQ(adapter.currentContext(), nullptr);
  EXPECT_EQ(adapter.currentCallId(), 0u);
}

// Builds a folder tree with one file, secret.txt, beside the host, CD and card folders instead of
// inside them. A path that climbs out of its device folder would therefore find a real file, and a
// refusal cannot be mistaken for a missing one.
struct FilesFixture : AdapterFixture {
  void SetUp() override {
    AdapterFixture::SetUp();
    root = fs::temp_directory_path() / ("vexra-iop-" + std::to_string(std::random_device{}()));
    for (const char* folder : {"host/sub", "cd/DATA", "mc0"}) fs::create_directories(root / folder);
    write(root / "host" / "a.bin", "host file");
    write(root / "host" / "sub" / "b.bin", "deeper");
    write(root / "secret.txt", "outside every root");
    // Differs in content from the disc's file of the same name, so the bytes read tell which
    // source served the path.
    write(root / "cd" / "DATA" / "FILE.BIN", "the host's copy");
    write(root / "cd" / "ONLYHOST.BIN", "not on the disc");
    paths.elfFolder = root;
    paths.hostRoot = root / "host";
    paths.cdRoot = root / "cd";
    paths.memoryCardRoot = root / "mc0";
    paths.imagePath = root / "disc.iso";
    velk::storage::publishStoragePaths(paths);
    // Each test starts without a disc; one that needs it mounts it itself.
    velk::storage::publishMountedDisc({});
  }
  void TearDown() override {
    velk::storage::publishMountedDisc({});
    // Removes symbolic links themselves without following them, so a link made by a test does not
    // lead the deletion elsewhere.
    fs::remove_all(root);
  }
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // Reads a whole file in one call and trims the text to the count delivered, so a short read
  // shows up as a shorter string. It uses EXPECT because ASSERT needs a function returning void.
  std::string readAll(uint64_t handle) {
    uint64_t size = 0;
    EXPECT_TRUE(adapter.fileSize(handle, size));
    std::string text(size, '\0');
    uint64_t got = 0;
    EXPECT_TRUE(adapter.readFile(handle, 0, text.data(), size, got));
    text.resize(got);
    return text;
  }
  fs::path root;
  velk::storage::StoragePaths paths;
};

TEST_F(FilesFixture, HostFilesOnlyInsideTheirFolder) {
  EXPECT_EQ(adapter.openFile(""), 0u);
  const uint64_t a = adapter.openFile("host0:a.bin");
  // 0 is the answer for a failed open, so handles count from 1, and the refused empty path before
  // this one used up no number.
  EXPECT_EQ(a, 1u) << "the first handle";
  const uint64_t again = adapter.openFile("host:/a.bin");
  EXPECT_NE(again, a) << "two opens, two handles; a leading '/' names the device's root";
  EXPECT_EQ(readAll(again), "host file");
  EXPECT_EQ(readAll(adapter.openFile("host0:sub\\b.bin")), "deeper");
  // "host file" is 9 bytes, so offset 9 is exactly its end: a successful read of nothing. The
  // count starts at 9 to show that it is set to 0.
  uint64_t got = 9;
  char byte;
  EXPECT_TRUE(adapter.readFile(a, 9, &byte, 1, got)) << "at the end";
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(adapter.readFile(a, 0, nullptr, 1, got));
  adapter.closeFile(a);
  uint64_t size = 1;
  EXPECT_FALSE(adapter.fileSize(a, size));
  EXPECT_EQ(size, 0u);

  for (const std::string& path : std::vector<std::string>{
           "host0:../secret.txt", "host0:sub/../../secret.txt", "mc0:../secret.txt", "cdrom0:\\..\\secret.txt",
           (root / "secret.txt").string(), "C:\\secret.txt", "rom0:SECRET", "dev9x:secret", "host0:sub"})
    EXPECT_EQ(adapter.openFile(path), 0u) << path;
  EXPECT_EQ(adapter.resolveHostPath("host0:../secret.txt"), "");
  // The BASLUS folder does not exist here: resolving only builds the path and checks that it stays
  // inside the root.
  EXPECT_EQ(adapter.resolveHostPath("mc0:BASLUS/icon.sys"), (root / "mc0" / "BASLUS" / "icon.sys").string());
  EXPECT_EQ(adapter.hostPath(velk::iop::HostPathKind::CdRoot), (root / "cd").string());
  // An unknown kind falls back to the ELF's folder, which this fixture sets to root.
  EXPECT_EQ(adapter.hostPath(static_cast<velk::iop::HostPathKind>(42)), root.string());
  EXPECT_EQ(readAll(adapter.openFile("DATA/FILE.BIN")), "the host's copy") << "no disc: the CD root";
}

TEST_F(FilesFixture, AMountedDiscServesEveryCdromPath) {
  const fs::path iso = root / "disc.iso";
  craft::saveImage(craft::sampleImage(), iso.string());
  auto image = std::make_shared<velk::iop::IsoImage>();
  ASSERT_TRUE(image->open(iso, 0));
  // The lambda holds its own shared_ptr, so the image stays open for as long as the mount keeps
  // the lambda.
  velk::storage::publishMountedDisc({[image] { return image; }, nullptr});

  for (const char* path : {"cdrom0:\\DATA\\FILE.BIN;1", "DATA/FILE.BIN", "cdrom:DATA/FILE.BIN"}) {
    const uint64_t handle = adapter.openFile(path);
    ASSERT_NE(handle, 0u) << path;
    const std::string bytes = readAll(handle);
    ASSERT_EQ(bytes.size(), 5000u) << path;
    // 2047 and 2048 lie on either side of the first 2048-byte sector border, where a wrong step to
    // the next sector would show; 4999 is the last byte.
    for (size_t i : {size_t(0), size_t(2047), size_t(2048), size_t(4999)})
      EXPECT_EQ(static_cast<uint8_t>(bytes[i]), craft::patternByte(i)) << path << " " << i;
    uint64_t got = 0;
    char tail[16];
    // 4995 + 16 passes the end at 5000, so 5 bytes come back and the read still succeeds.
    EXPECT_TRUE(adapter.readFile(handle, 4995, tail, sizeof tail, got));
    EXPECT_EQ(got, 5u) << "a read is cut at the file's end";
    EXPECT_TRUE(adapter.readFile(handle, 6000, tail, sizeof tail, got));
    EXPECT_EQ(got, 0u);
  }
  EXPECT_EQ(adapter.openFile("cdrom0:\\ONLYHOST.BIN;1"), 0u) << "never a host file while a disc is mounted";
  EXPECT_EQ(adapter.openFile("cdrom0:\\DATA"), 0u) << "a directory";
  EXPECT_NE(adapter.openFile("host0:a.bin"), 0u) << "host0: is still the host folder";
}

// An absolute host path is accepted only if it is the configured image or lies inside a device
// folder once ".." and links are resolved. A comparison of the path's text alone would let the
// last cases through.
TEST_F(FilesFixture, ConfiguredHostFilesOpenAsTheyAre) {
  write(root / "disc.iso", "image bytes");
  EXPECT_EQ(readAll(adapter.openFile((root / "disc.iso").string())), "image bytes") << "the disc image";
  EXPECT_EQ(readAll(adapter.openFile((root / "cd" / "DATA" / "FILE.BIN").string())), "the host's copy")
      << "a file of the extracted disc";
  EXPECT_EQ(readAll(adapter.openFile(adapter.resolveHostPath("host0:sub/b.bin"))), "deeper")
      << "a host-device file as resolveHostPath names it";
  EXPECT_EQ(adapter.openFile((root / "secret.txt").string()), 0u) << "any other host file";
  EXPECT_EQ(adapter.openFile((root / "cd" / ".." / "secret.txt").string()), 0u);
  fs::create_symlink(root / "secret.txt", root / "cd" / "link.txt");
  EXPECT_EQ(adapter.openFile((root / "cd" / "link.txt").string()), 0u) << "a link out of the folder";
  EXPECT_EQ(adapter.openFile("cdrom0:link.txt"), 0u);
}

TEST_F(FilesFixture, CardFolderEntrySpace) {
  fs::create_directories(root / "mc0" / "SAVE01");
  // The 8 bytes include the terminating NUL: the request carries the guest address of the name,
  // not the text.
  std::memcpy(runtime.memory.getRDRAM() + 0x20'0000, "/SAVE01", 8);
  std::memcpy(runtime.memory.getRDRAM() + 0x20'0010, "/NONE", 6);
  velk::iop::McCommandRequest request;
  request.operation = 15;
  request.arguments[2] = 0x20'0000;
  EXPECT_EQ(adapter.memoryCardCommand(request), 1024);
  request.arguments[2] = 0x20'0010;
  EXPECT_EQ(adapter.memoryCardCommand(request), -4) << "a folder that is not there";
  request.arguments[0] = 2;
  EXPECT_EQ(adapter.memoryCardCommand(request), -4) << "no such port";
}

// The IOP host thread: nothing to wait for before the first slice; slices
// advance the IOP on its own thread; a third thread's calls wait for the
// slice in progress and are counted; stopping joins the thread.
TEST_F(AdapterFixture, HostThreadSlicesAndForeignCallers) {
  EXPECT_FALSE(adapter.syncWithIopThread()) << "no thread yet";
  const uint64_t before = runtime.iopStatusSnapshot().iopCycles;
  constexpr int kCalls = 200;
  std::atomic<bool> started{false};
  // The foreign thread holds back until the first slice has been started, so that its calls
  // compete with a running IOP thread.
  std::thread foreign([&] {
    while (!started.load()) std::this_thread::yield();
    uint8_t byte = 0;
    for (int i = 0; i < kCalls; ++i) {
      runtime.iopStatusSnapshot();
      runtime.readIopMemory(0x1000, &byte, 1);
    }
  });
  for (int i = 0; i < 500; ++i) {
    adapter.startIopSlice(*runtime.iop, 8'000);
    started.store(true);
  }
  // Joined before the statistics are taken, so all 400 foreign calls are in the count.
  foreign.join();
  // Taking the statistics also clears them, which is why the second take must add up to 0.
  const auto stats = adapter.takeThreadStats();
  EXPECT_EQ(stats.slicesHandedOver + stats.deliveriesHeld, 500u) << "each delivery handed over or joined the next";
  EXPECT_EQ(stats.foreignCalls, 2u * kCalls);
  const auto again = adapter.takeThreadStats();
  EXPECT_EQ(again.slicesHandedOver + again.deliveriesHeld + again.ownerWaits + again.foreignCalls, 0u);
  EXPECT_FALSE(adapter.syncWithIopThread()) << "nothing was queued";
  // 8,000 EE cycles are 1,000 IOP cycles, so 500 slices add 500,000, including those held back and
  // joined to a later one.
  EXPECT_EQ(runtime.iopStatusSnapshot().iopCycles, before + 500 * 1'000u) << "every slice ran, 8 EE cycles an IOP cycle";
  adapter.stopIopThread();
  EXPECT_FALSE(adapter.syncWithIopThread());
  adapter.startIopSlice(*runtime.iop, 8);  // a later slice starts a new thread
  adapter.stopIopThread();
}

// A reset of the IOP (at ELF load, at the start of a run, at the core's
// sync) takes the call lock as every other IOP entry does: while another
// thread's call (a debugger snapshot) holds it, the reset waits for it.
TEST_F(AdapterFixture, AResetWaitsForTheCallInProgress) {
  R5900Context context;
  std::atomic<bool> resetDone{false};
  // Declared outside the guard's scope so that it can be joined after the lock is released; a join
  // inside would wait forever for a reset that is itself waiting for the guard.
  std::thread resetter;
  {
    velk::iop::IopCallGuard call(adapter, &context, runtime.memory.getRDRAM());
    resetter = std::thread([&] {
      iopFacadeReset(&adapter, *runtime.iop);
      resetDone.store(true);
    });
    // However long the call lasts, the reset does not start inside it.
    for (int i = 0; i < 200; ++i) {
      // 200 sleeps of at least 1 ms give the other thread ample time to reach the lock, so a reset
      // that ignored it would be noticed.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_FALSE(resetDone.load()) << "the reset ran inside another thread's call";
    }
  }
  resetter.join();
  EXPECT_TRUE(resetDone.load());
}

}  // namespace
