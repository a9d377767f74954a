#pragma once
// The real program on the demo disc as a subprocess: a copy of its own in a
// portable folder of the test's (so its folders are the test's), the SDL
// dummy audio driver (it pulls the stream at the sound card's pace), the
// caller's VELK_ switches left out and the test's own added. A thread reads
// its standard output and error as they come (the program never blocks on a
// full pipe while the test looks elsewhere).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace demo_test {

namespace fs = std::filesystem;

class DemoProgram {
 public:
  DemoProgram(const fs::path& dir, const std::vector<std::string>& settings) {
    std::ofstream(dir / "portable.txt") << "";
    fs::copy_file(VEXRA_PROGRAM, dir / "vexra", fs::copy_options::overwrite_existing);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "VELK_", 5) != 0 && std::strncmp(*e, "SDL_AUDIODRIVER=", 16) != 0) env.emplace_back(*e);
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("VEXRA_DIALOGOS=cancelar");
    env.push_back("HOME=" + dir.string());
    env.insert(env.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    std::string program = (dir / "vexra").string(), disc = VEXRA_DEMO_ISO;
    char* argv[] = {program.data(), disc.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    m_reader = std::thread([this, fd = out[0]] {
      FILE* output = ::fdopen(fd, "r");
      char line[4096];
      while (std::fgets(line, sizeof line, output)) {
        std::lock_guard lock(m_mutex);
        m_log += line;
        m_changed.notify_all();
      }
      std::fclose(output);
      std::lock_guard lock(m_mutex);
      m_ended = true;
      m_changed.notify_all();
    });
  }
  ~DemoProgram() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable()) m_reader.join();
  }
  DemoProgram(const DemoProgram&) = delete;
  DemoProgram& operator=(const DemoProgram&) = delete;

  // Waits until the output holds `text` after what earlier waits found;
  // false when the program ended first or a minute of real time passed.
  bool waitForLine(const char* text) {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      const size_t found = m_log.find(text, m_searchFrom);
      if (found != std::string::npos) {
        m_searchFrom = found + std::strlen(text);
        return true;
      }
      if (m_ended || m_changed.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
  }

  // SIGTERM (as Ctrl-C or a session's end would), the rest of the output,
  // and the exit code (-1 when it did not exit by itself).
  int stop() {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_reader.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
  }

 private:
  pid_t m_pid = -1;
  std::thread m_reader;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_log;
  size_t m_searchFrom = 0;
  bool m_ended = false;
};

// Polls `condition` every 20 ms, for at most a minute of real time (the
// program runs at the pace of the wall clock); true once it holds.
template <typename Condition>
bool waitFor(Condition condition) {
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

}  // namespace demo_test
