// IOP module loading through a translated program: rom0: kernel modules get
// HLE ids silently, a missing unknown module fails with one message, and the
// memory-card server stands in for its missing IRX, serving its two SIDs.
#include "iop_e2e_support.h"

namespace {

TEST(IopE2eSifModules, KernelNamesFallbacksAndFailures) {
  ::testing::internal::CaptureStderr();
  const E2eRun run = runIopProgram(TRANSLATED_ELF);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto& r = run.results;
  ASSERT_EQ(r[15], 1) << "the program ran to its end";
  EXPECT_EQ(r[0], 0x4000'0000);
  EXPECT_EQ(r[1], 0x4000'0001);
  EXPECT_EQ(r[2], 0x4000'0000) << "a name loaded again keeps its id";
  EXPECT_EQ(r[3], -1);
  EXPECT_EQ(r[4], -1);
  EXPECT_EQ(
      test_support::occurrences(err,
                                "[velkIOP:warning] [IOP:load-failed] module='cdrom0:\\MODULES\\NOSUCH.IRX;1' no HLE "
                                "provider accepted the module; physical IRX was not loaded\n"),
      1u)
      << err;
  EXPECT_EQ(err.find("module='rom0:"), std::string::npos) << "rom0: modules are accepted without a message\n" << err;
  EXPECT_EQ(r[5], 0);
  EXPECT_EQ(r[6], 0) << "the card SID is not served before its module is loaded";
  EXPECT_EQ(r[7], 0x4000'0002);
  EXPECT_NE(err.find("[velkIOP] [IOP:HLE] fallback module='cdrom0:\\MODULES\\MCSERV.IRX;1' physical IRX "
                     "unavailable; using registered HLE provider\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(r[8], 1) << "SID 0x80000400 is served";
  EXPECT_EQ(r[9], 1) << "and so is 0x80000480, with a server record of its own";
  EXPECT_EQ(r[10], 0);
  EXPECT_EQ(r[11], 0) << "the stopped module's result";
  EXPECT_EQ(r[12], -1);
  EXPECT_EQ(r[13], -1) << "an unknown id stores -1";
  EXPECT_EQ(r[14], -1) << "arguments above 64 KB are refused";
}

}  // namespace
