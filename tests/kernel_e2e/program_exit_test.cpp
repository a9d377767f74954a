// A stripped program that ends, run by the real program (translated with the
// vexra main, a window under an X display): nothing binds its exit, so the
// kit's exit makes the kernel's Exit call, which leaves no thread that can
// run again and nothing armed; the run ends by itself with one line saying so
// and exit code 0, as a named exit ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/command_runner.h"
#include "support/temp_folder.h"
#include "support/text_count.h"

namespace fs = std::filesystem;

namespace {

TEST(ProgramExit, StrippedProgramThatEndsEndsTheRun) {
  const test_support::TempFolder folder("vexra-exit-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  // timeout(1) bounds a run that would never end (exit status 124). The
  // memory cards, beside the ELF in the build folder by default, go in the
  // test's folder.
  const test_support::CommandResult run = test_support::runCommand(
      "cd '" + dir.string() + "' && env -u VELK_ISO HOME='" + dir.string() + "' XDG_DATA_HOME='" +
      (dir / "data").string() + "' VELK_TARJETAS='" + (dir / "tarjetas").string() +
      "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy VELK_LOG=0 timeout 60 " +
      VEXRA_WITH_DISPLAY " " PROGRAM " " ELF);
  const std::string& output = run.output;
  ASSERT_NE(run.exitCode, -1) << output;
  EXPECT_EQ(run.exitCode, 0) << output;
  EXPECT_EQ(test_support::separateOccurrences(output, "[ee:planificador] Exit("), 1u) << output;
  EXPECT_NE(output.find("[ee:planificador] Exit(7) del hilo 1: ningun hilo puede seguir y nada esta armado"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Game thread returned. PC=0x"), std::string::npos) << output;
}

}  // namespace
