// The unimplemented-call reporter: bounded warnings, the suppression line,
// -1 in v0 and the game going on; the strict switch; the TTY names it answers.

#include "stub_fixture.h"
#include "../support/text_count.h"

#include <velkRuntime/core/handler_names.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// The reporter counts per name for the whole process; each case starts afresh.
class ReporterTest : public StubTest {
 protected:
  // The variable is cleared here as well as in TearDown, so neither a value inherited from the
  // shell nor one set by the strict case turns another case's warnings into exceptions.
  void SetUp() override {
    ::unsetenv("VELK_STUBS_ESTRICTO");
    resetUnimplementedReports();
    StubTest::SetUp();
  }
  void TearDown() override { ::unsetenv("VELK_STUBS_ESTRICTO"); }
};

// Builds the exact two-line warning. Values are passed as the hex text expected after 0x, in lower
// case and without leading zeros: a pc of 0x100ABC is given as "100abc".
std::string warningLines(const std::string& name, const std::string& pc, const std::string& ra,
                         const std::string& v0, const std::string& a0, const std::string& a1, const std::string& a2,
                         const std::string& a3) {
  return "Warning: Unimplemented PS2 stub called. name=" + name + " PC=0x" + pc + ", RA=0x" + ra +
         ", Stub# guess (from $v0)=0x" + v0 + "\n  Args: $a0=0x" + a0 + ", $a1=0x" + a1 + ", $a2=0x" + a2 +
         ", $a3=0x" + a3 + "\n";
}

TEST_F(ReporterTest, EightWarningsThenSuppressionThenSilence) {
  ctx.pc = 0x10'0ABC;
  ctx.gpr[kRegRa].u64[0] = 0x10'0010;
  args({0, 0xABCDEF, 0xFFFF'FFFF, 7});
  for (int call = 1; call <= 10; ++call) {
    // v0 is both input and output: the warning has to print the 0x44 found on entry, and only then
    // may -1 replace it. Setting it again before each call also shows that the silent tenth call
    // still writes -1 and clears the upper half.
    setV0(0x44, 0x55);
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(reportUnimplementedStub("sceTtyInit", rdram, &ctx, &runtime));
    const std::string err = testing::internal::GetCapturedStderr();
    if (call <= 8) {
      EXPECT_EQ(err, warningLines("sceTtyInit", "100abc", "100010", "44", "0", "abcdef", "ffffffff", "7")) << call;
    } else if (call == 9) {
      EXPECT_EQ(err, "Warning: Further calls to PS2 stub 'sceTtyInit' are suppressed after 8 warnings\n");
    } else {
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(v0(), -1) << call;
    EXPECT_EQ(v0High(), 0u) << call;
  }
}

TEST_F(ReporterTest, NamesCountSeparatelyAndNullIsUnknown) {
  testing::internal::CaptureStderr();
  // Nine calls use up the eight warnings and the suppression line of this name; sceTtyWrite must
  // still get its own first warning.
  for (int i = 0; i < 9; ++i) reportUnimplementedStub("sceTtyRead", rdram, &ctx, &runtime);
  reportUnimplementedStub("sceTtyWrite", rdram, &ctx, &runtime);
  reportUnimplementedStub(nullptr, rdram, &ctx, &runtime);
  ps2_stubs::reportUnknownStub(rdram, &ctx, &runtime);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("suppressed after 8 warnings"), std::string::npos);
  EXPECT_NE(err.find("name=sceTtyWrite PC=0x"), std::string::npos);
  // The null name and the unknown handler share the name "unknown": two calls, two warnings.
  EXPECT_EQ(test_support::occurrences(err, "name=unknown PC"), 2u);
}

TEST_F(ReporterTest, StrictSwitchThrowsForTheFirstEightCalls) {
  ::setenv("VELK_STUBS_ESTRICTO", "1", 1);
  testing::internal::CaptureStderr();
  for (int call = 1; call <= 8; ++call) {
    try {
      reportUnimplementedStub("sceDeci2Open", rdram, &ctx, &runtime);
      // Reached only when the call returns instead of throwing.
      ADD_FAILURE() << "no exception on call " << call;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Unimplemented PS2 stub called: sceDeci2Open");
    }
  }
  setV0(5, 5);
  // The ninth call is past the limit, so even with the switch on it returns normally with -1 in
  // v0.
  EXPECT_NO_THROW(reportUnimplementedStub("sceDeci2Open", rdram, &ctx, &runtime));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(v0(), -1);
  EXPECT_EQ(v0High(), 0u);
}

TEST_F(ReporterTest, TtyNamesReachTheReporterThroughTheNameTable) {
  // The handlers are installed before the lookups by name below.
  ps2_stubs::installLibraryHandlers();
  for (const char* name : {"sceTtyInit", "sceTtyHandler", "sceTtyRead", "sceTtyWrite", "sceResetttyinit",
                           "sceSetBrokenLink", "sceSetPtm", "sceFsSemInit"}) {
    auto handler = resolveStubHandler(name);
    // A fatal check, since the next lines call through the optional and must not do so when it is
    // empty.
    ASSERT_TRUE(handler.has_value()) << name;
    testing::internal::CaptureStderr();
    (*handler)(rdram, &ctx, &runtime);
    const std::string err = testing::internal::GetCapturedStderr();
    // Counts were reset in SetUp and each name is called once, so each call prints a full warning
    // carrying the name it was looked up by.
    EXPECT_NE(err.find(std::string("name=") + name + " PC=0x"), std::string::npos) << name;
    EXPECT_EQ(v0(), -1) << name;
  }
}

}  // namespace
