// A stripped program that ends, run by the real program (translated with the
// vexra main, a window under an X display): nothing binds its exit, so the
// kit's exit makes the kernel's Exit call, which leaves no thread that can
// run again and nothing armed; the run ends by itself with one line saying so
// and exit code 0, as a named exit ends it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

TEST(ProgramExit, StrippedProgramThatEndsEndsTheRun) {
  const fs::path dir = fs::temp_directory_path() / ("vexra-exit-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  // timeout(1) bounds a run that would never end (exit status 124).
  const std::string command = "cd '" + dir.string() + "' && env -u VELK_ISO HOME='" + dir.string() +
                              "' XDG_DATA_HOME='" + (dir / "data").string() +
                              "' VEXRA_DIALOGOS=cancelar SDL_AUDIODRIVER=dummy VELK_LOG=0 timeout 60 " +
                              VEXRA_WITH_DISPLAY " " PROGRAM " " ELF " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  fs::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_EQ(occurrences(output, "[ee:planificador] Exit("), 1u) << output;
  EXPECT_NE(output.find("[ee:planificador] Exit(7) del hilo 1: ningun hilo puede seguir y nada esta armado"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Game thread returned. PC=0x"), std::string::npos) << output;
}

}  // namespace
