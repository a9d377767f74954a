// Stripped programs that end, run by the real program (translated with the
// vexra main, a window under an X display): nothing binds their exit, so
// the kit's exit (or their own SYSCALL) makes the kernel's Exit call. Once
// no thread can run again and nothing is armed, the run ends by itself with
// one line saying so and exit code 0, as a named exit ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/command_runner.h"
#include "support/temp_folder.h"
#include "support/text_count.h"

namespace fs = std::filesystem;

namespace {

// Runs a translated program as a user starts it, in a folder of its own.
// timeout(1) bounds a run that would never end (exit status 124). The
// memory cards, beside the ELF in the build folder by default, go in the
// test's folder.
test_support::CommandResult runToItsEnd(const std::string& program, const std::string& elf) {
  const test_support::TempFolder folder("vexra-exit-");
  if (folder.path().empty()) return {};
  const fs::path& dir = folder.path();
  return test_support::runCommand("cd '" + dir.string() + "' && env -u VELK_ISO HOME='" + dir.string() +
                                  "' XDG_DATA_HOME='" + (dir / "data").string() + "' VELK_TARJETAS='" +
                                  (dir / "tarjetas").string() +
                                  "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy VELK_LOG=0 timeout 60 " +
                                  VEXRA_WITH_DISPLAY " " + program + " " + elf);
}

// The run ended through the program's Exit: exit code 0, one Exit line, the
// expected one, and the game thread's own end.
void expectEndedByExit(const test_support::CommandResult& run, const std::string& line, const char* what) {
  const std::string& output = run.output;
  ASSERT_NE(run.exitCode, -1) << what << "\n" << output;
  EXPECT_EQ(run.exitCode, 0) << what << "\n" << output;
  EXPECT_EQ(test_support::separateOccurrences(output, "[ee:planificador] Exit("), 1u) << what << "\n" << output;
  EXPECT_NE(output.find(line), std::string::npos) << what << "\n" << output;
  EXPECT_NE(output.find("Game thread returned. PC=0x"), std::string::npos) << what << "\n" << output;
}

TEST(ProgramExit, StrippedProgramThatEndsEndsTheRun) {
  expectEndedByExit(runToItsEnd(PROGRAM, ELF),
                    "[ee:planificador] Exit(7) del hilo 1: ningun hilo puede seguir y nada esta armado",
                    "main returns 7");
}

// An Exit made while a DMA end interrupt still waits to be delivered: the
// run goes on while delivering it may run guest code, and ends once what it
// ran has ended, or at once when it runs nothing.
TEST(ProgramExit, EndsOnceAPendingDmaInterruptHasRunWhatItRuns) {
  struct Case {
    const char* what;
    const char* program;
    const char* elf;
    const char* line;
  };
  const Case cases[] = {
      {"no DMAC handler: the interrupt runs nothing", DMA_EXIT_UNHANDLED_PROGRAM, DMA_EXIT_UNHANDLED_ELF,
       "[ee:planificador] Exit(7) del hilo 1: ningun hilo puede seguir y nada esta armado"},
      {"the handler wakes a worker that makes its own Exit", DMA_EXIT_WORKER_EXITS_PROGRAM, DMA_EXIT_WORKER_EXITS_ELF,
       "[ee:planificador] Exit(9) del hilo 2: ningun hilo puede seguir y nada esta armado"},
      {"the handler wakes a worker that returns", DMA_EXIT_WORKER_RETURNS_PROGRAM, DMA_EXIT_WORKER_RETURNS_ELF,
       "[ee:planificador] Exit(7) del hilo 1: ningun hilo puede seguir y nada esta armado"},
  };
  for (const Case& c : cases) expectEndedByExit(runToItsEnd(c.program, c.elf), c.line, c.what);
}

}  // namespace
