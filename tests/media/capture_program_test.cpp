// The real program on the demo disc with VELK_SALIDA_WAV: ended by SIGTERM
// (as Ctrl-C or a session's end would), it leaves a complete WAV file of what
// the host stream played, its sizes patched to the frames written.

#include <velkRuntime/media/wav_file.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

}  // namespace

TEST(CaptureProgram, SigtermLeavesACompleteCapture) {
  const fs::path dir = fs::temp_directory_path() / ("vexra-captura-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  std::ofstream(dir / "portable.txt") << "";
  const fs::path capture = dir / "salida.wav";

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VELK_", 5) != 0 && std::strncmp(*e, "SDL_AUDIODRIVER=", 16) != 0) env.emplace_back(*e);
  env.push_back("VELK_SALIDA_WAV=" + capture.string());
  env.push_back("VELK_LOG=0");
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.push_back("VEXRA_DIALOGOS=cancelar");
  env.push_back("HOME=" + dir.string());
  env.push_back("VEXRA_CIERRE_TRAS_PASADAS=1000000");  // a bound; SIGTERM ends the run
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // A copy of its own, so that its folders (portable mode) are the test's.
  fs::copy_file(VEXRA_PROGRAM, dir / "vexra");
  std::string program = (dir / "vexra").string(), disc = VEXRA_DEMO_ISO;
  char* argv[] = {program.data(), disc.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  FILE* output = ::fdopen(out[0], "r");

  // Once the demo draws, the stream has been playing (and captured) for a while.
  std::string log;
  char line[4096];
  bool drawing = false;
  uint32_t drawnLines = 0;
  while (std::fgets(line, sizeof line, output)) {
    log += line;
    if (std::strstr(line, "demo: dibujando")) drawing = true;
    if (drawing && ++drawnLines > 3) break;
  }
  ASSERT_TRUE(drawing) << log;
  ::kill(pid, SIGTERM);
  while (std::fgets(line, sizeof line, output)) log += line;
  std::fclose(output);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "SIGTERM ends the run as closing the window does\n"
                                                             << log;

  std::ifstream in(capture, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  fs::remove_all(dir);
  ASSERT_GE(bytes.size(), 44u) << log;
  EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << "RIFF size patched at the end";
  EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << "data size patched at the end";
  velk::media::WavSound sound;
  ASSERT_TRUE(velk::media::readWavFile(bytes.data(), bytes.size(), sound));
  EXPECT_EQ(sound.sampleRate, 48'000u);
  EXPECT_EQ(sound.channels, 2);
  EXPECT_GT(sound.frames(), 0u) << log;
  EXPECT_EQ(sound.frames() % 1024, 0u) << "whole callbacks";
}
