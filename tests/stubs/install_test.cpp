// The installer binds the unit's handlers behind the library-name table: a
// name resolved through the table runs this unit's handler, aliases included.

#include "stub_fixture.h"
#include "../support/temp_folder.h"

#include <velkRuntime/core/handler_names.h>
#include <velkRuntime/storage/open_file_table.h>
#include <velkRuntime/storage/storage_paths.h>

#include <filesystem>

namespace {

class InstallTest : public StubTest {
 protected:
  void SetUp() override {
    StubTest::SetUp();
    installed = ps2_stubs::installLibraryHandlers();
  }
  void callByName(const char* name) {
    auto handler = resolveStubHandler(name);
    ASSERT_TRUE(handler.has_value()) << name;
    (*handler)(rdram, &ctx, &runtime);
  }
  size_t installed = 0;
};

TEST_F(InstallTest, EveryRowOfTheUnitIsInstalled) {
  // Every name of the installation list has a bound row: the program binds
  // handlers only through the table, so a handler added to the list without
  // its row would never be reached and the game's own code would run.
  const std::vector<std::string_view> names = ps2_stubs::libraryHandlerNames();
  EXPECT_EQ(installed, names.size());
  for (std::string_view name : names) EXPECT_TRUE(resolveStubHandler(name).has_value()) << name;
}

TEST_F(InstallTest, NamesResolveToTheseHandlers) {
  putString(0x1000, "guest string");
  args({0x1000});
  callByName("strlen");
  EXPECT_EQ(v0(), 12);
  callByName("_strlen");  // one leading underscore is the same name
  EXPECT_EQ(v0(), 12);
  putString(0x1100, "%d-%d");
  args({0x2000, 0x1100, 4, 5});
  callByName("sprintf");
  EXPECT_EQ(getString(0x2000), "4-5");
  args({16});
  callByName("malloc");
  EXPECT_NE(v0(), 0);
  setV0(3, 3);
  callByName("Deci2Call");
  EXPECT_EQ(v0(), 3);
  setV0(5, 5);
  callByName("cvFsSetDefDev");  // the file library's default device: nothing to do, 0
  EXPECT_EQ(v0(), 0);
}

TEST_F(InstallTest, ReportOnlyRowsUseThisUnitsReporter) {
  // This file never names the reporter: the installer alone must bring it in.
  ctx.pc = 0x10'0100;
  testing::internal::CaptureStderr();
  callByName("sceDeci2Poll");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Warning: Unimplemented PS2 stub called. name=sceDeci2Poll PC=0x100100, RA=0x", 0), 0u) << err;
  EXPECT_NE(err.find("\n  Args: $a0=0x"), std::string::npos) << err;
  EXPECT_EQ(v0(), -1);
}

TEST_F(InstallTest, PosixAliasesReachFio) {
  const test_support::TempFolder folder("vexra-install-");
  const std::filesystem::path root = folder.path();
  ASSERT_FALSE(root.empty());
  velk::storage::publishFileRoots(root, root, root);
  putString(0x1000, "host0:alias.bin");
  args({0x1000, velk::storage::kFioWrite | velk::storage::kFioCreate});
  callByName("open");
  const int64_t fd = v0();
  ASSERT_GE(fd, 3);
  putString(0x1100, "abcd");
  args({static_cast<uint32_t>(fd), 0x1100, 4});
  callByName("sceWrite");
  EXPECT_EQ(v0(), 4);
  args({static_cast<uint32_t>(fd), 1, 0});
  callByName("lseek");
  EXPECT_EQ(v0(), 1);
  args({static_cast<uint32_t>(fd)});
  callByName("close");
  EXPECT_EQ(v0(), 0);
  EXPECT_EQ(std::filesystem::file_size(root / "alias.bin"), 4u);
}

}  // namespace
