// ioman's device drivers and heaplib as an IOP module of our own sees them
// (tests/iop/irx/drivers.c), loaded by a translated EE program that asks it
// over RPC what it got. The expected answers are ioman's and heaplib's rules:
// AddDrv runs the driver's init as a nested call and refuses a driver whose
// init answers a negative number, a null or nameless record and a 17th
// driver (without reading it); DelDrv matches the first driver added under
// the name, case and all, on at most 64 characters, and runs its deinit while
// the driver is still listed (where a DelDrv of its own name finds nothing);
// no other driver routine is called, neither by
// the IOP nor by the EE's file calls. A heap is a 16-byte handle, every
// allocation a block of IOP memory of its own in 16-byte granules.
#include "iop_e2e_support.h"

namespace fs = std::filesystem;

namespace {

TEST(IopE2eIrxDrivers, AddAndRemoveDriversAndUseHeaps) {
  const IopTestFolders folders("vexra-irx-drivers-");
  const fs::path& root = folders.path();
  ASSERT_FALSE(root.empty());
  fs::copy_file(DRIVERS_IRX, root / "host" / "drivers.irx");

  ::testing::internal::CaptureStderr();
  const E2eRun run = runIopProgramIn(TRANSLATED_ELF, root);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto& r = run.results;
  ASSERT_EQ(r[63], 1) << "the program ran to its end\n" << err;
  EXPECT_EQ(r[0], 1) << "the module loaded";
  EXPECT_LT(r[1], 2000) << "its server answered";

  const auto d = [&](int word) { return r[2 + word]; };
  EXPECT_EQ(static_cast<uint32_t>(d(0)), 0x5EC0'DE10u);
  EXPECT_EQ(d(1), 0) << "a driver without init is added";
  EXPECT_EQ(d(2), -1) << "init answered -5: refused";
  EXPECT_EQ(d(3), -1) << "and not listed";
  EXPECT_EQ(d(4), 1) << "that init ran once";
  EXPECT_EQ(d(5), 0);
  EXPECT_EQ(d(6), 0) << "a second driver under the same name";
  EXPECT_EQ(d(7), -1) << "the name in other letter case matches nothing";
  EXPECT_EQ(d(8), 0);
  EXPECT_EQ(d(9), 1) << "the driver added first goes first";
  EXPECT_EQ(d(10), 0);
  EXPECT_EQ(d(11), 1) << "then the other";
  EXPECT_EQ(d(12), -1) << "then none is left";
  EXPECT_EQ(d(13), 2 * 16 + 2) << "init ran for each, with its device record";
  EXPECT_EQ(d(14), 0) << "a 70-character name";
  EXPECT_EQ(d(15), 0) << "DelDrv with all 70 characters matches the 64 kept";
  for (int word = 16; word <= 19; ++word) EXPECT_EQ(d(word), -1) << "refused record, word " << word;
  EXPECT_EQ(d(20), 15) << "15 more fill the list to 16";
  EXPECT_EQ(d(21), -1) << "the 17th is refused";
  EXPECT_EQ(d(22), 0) << "without its record being read";
  EXPECT_EQ(d(23), 0);
  EXPECT_EQ(d(24), -1) << "deinit runs while its driver is still listed: the list is full";
  EXPECT_EQ(d(25), 0) << "once DelDrv returned there is room";
  EXPECT_EQ(d(26), 0) << "ioman's open is not served";
  EXPECT_EQ(test_support::occurrences(err, "[IOP] unhandled import ioman:4 version=0x102"), 1u) << err;
  EXPECT_EQ(d(27), 0) << "the IOP calls no driver routine but init and deinit";
  EXPECT_EQ(d(28), 1) << "init runs with the adding module's gp";
  EXPECT_EQ(d(29), 1) << "and so does deinit";
  EXPECT_NE(d(30), 0);

  EXPECT_EQ(r[33], -1) << "the EE's files know no IOP driver";
  EXPECT_EQ(r[34], -1);
  EXPECT_EQ(r[35], 0) << "the driver's open routine was never called";
  size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1u) << "no file was made for the driver's names";

  const auto h = [&](int word) { return static_cast<uint32_t>(r[36 + word]); };
  EXPECT_EQ(h(0), 0x5EC0'DE10u);
  EXPECT_NE(h(1), 0u);
  EXPECT_NE(h(2), 0u);
  EXPECT_EQ(h(1) % 16, 0u);
  EXPECT_GE(h(1), 0xA0000u) << "handles are IOP memory blocks";
  EXPECT_EQ(h(3), 16u) << "two handles, one 16-byte block after the other";
  EXPECT_EQ(h(4), 16u);
  EXPECT_EQ(h(5), 16u) << "0 bytes take the allocator's least block";
  EXPECT_EQ(h(6), 32u) << "20 bytes take 32";
  EXPECT_EQ(h(7), 32u) << "at any address inside the block";
  EXPECT_EQ(h(8), 1u) << "the memory holds what was written";
  EXPECT_EQ(h(9), 0xFFFF'FFFFu) << "an address inside a block frees nothing";
  EXPECT_EQ(h(10), 32u);
  EXPECT_EQ(h(11), 0u);
  EXPECT_EQ(h(12), 0xFFFF'FFFFu) << "the deleted heap's handle is free";
  EXPECT_EQ(h(13), 16u) << "its allocations stay until they are freed";
  EXPECT_EQ(h(14), 0u) << "the block's start frees it";
  EXPECT_EQ(h(15), 0xFFFF'FFFFu) << "once";
  EXPECT_EQ(h(16), 1u) << "the free size is the largest gap of IOP memory";
  EXPECT_EQ(h(17), 0u) << "index 11";
  EXPECT_EQ(h(18), 0u) << "index 9 is nobody's";
  EXPECT_EQ(test_support::occurrences(err, "[IOP] unhandled import heaplib:9 version=0x101"), 1u) << err;
  EXPECT_EQ(test_support::occurrences(err, "[IOP] unhandled import heaplib:11"), 0u) << err;
  EXPECT_EQ(h(19), 0u);
  EXPECT_EQ(h(20), 0xFFFF'FFFFu);
  EXPECT_EQ(h(21), 0u);
  EXPECT_EQ(h(22), 0u) << "memory of a deleted heap is freed one block at a time";

  EXPECT_EQ(r[59], 0) << "a driver whose deinit removes its own name is removed";
  EXPECT_EQ(r[60], -1) << "the DelDrv in its deinit finds no driver of that name";
  EXPECT_EQ(r[61], 1) << "its deinit ran once";
  EXPECT_EQ(r[62], 0) << "and it left the list: there is room for it again";
  EXPECT_EQ(err.find("[iop:verificar] DISTINTA"), std::string::npos) << "the reference step agreed\n" << err;
}

}  // namespace
