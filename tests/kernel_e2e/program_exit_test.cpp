// A stripped program that ends, run by the real program (translated with the
// vexra main, a window under an X display): nothing binds its exit, so the
// kit's exit makes the kernel's Exit call, which leaves no thread that can
// run again and nothing armed; the run ends by itself with one line saying so
// and exit code 0, as a named exit ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "guest/command_runner.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

TEST(ProgramExit, StrippedProgramThatEndsEndsTheRun) {
  const test_support::TempFolder folder("vexra-exit-");
  ASSERT_FALSE(folder.path().empty());
  const fs::path& dir = folder.path();
  // timeout(1) bounds a run that would never end (exit status 124).
  const guest_kit_test::CommandResult run = guest_kit_test::runCommand(
      "cd '" + dir.string() + "' && env -u VELK_ISO HOME='" + dir.string() + "' XDG_DATA_HOME='" +
      (dir / "data").string() + "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy VELK_LOG=0 timeout 60 " +
      VEXRA_WITH_DISPLAY " " PROGRAM " " ELF);
  const std::string& output = run.output;
  ASSERT_NE(run.exitCode, -1) << output;
  EXPECT_EQ(run.exitCode, 0) << output;
  EXPECT_EQ(occurrences(output, "[ee:planificador] Exit("), 1u) << output;
  EXPECT_NE(output.find("[ee:planificador] Exit(7) del hilo 1: ningun hilo puede seguir y nada esta armado"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Game thread returned. PC=0x"), std::string::npos) << output;
}

}  // namespace
