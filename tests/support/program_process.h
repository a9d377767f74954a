#pragma once
// A program the test starts as the player would: in its own folder, with the
// caller's environment less every VELK_ variable and less what the test sets
// itself, its standard output and error read by a thread as they come (the
// program never blocks on a full pipe while the test looks elsewhere). Every
// wait has a deadline, so a program that never says what the test waits for
// fails the test instead of hanging it (the deadlines of this build:
// test_time.h). Capture requests go through the request file the program
// polls (VELK_CAPTURA_PETICION, <folder>/peticion).

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_time.h"

extern char** environ;

namespace vexra_test {

class ProgramProcess {
 public:
  // Copies `program` into `dir` under `name` and starts it there with
  // `arguments`; `environment` holds "NAME=value" entries, which replace the
  // caller's of the same name.
  ProgramProcess(const std::filesystem::path& dir, const std::filesystem::path& program, const std::string& name,
                 const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
      : m_dir(dir) {
    // Copied beside the name and renamed over it: the copy a program that
    // has just ended in this folder ran may still be busy a moment after its
    // wait (seen after a start a signal ended), and a busy program file
    // cannot be written (ETXTBSY), only replaced.
    const std::filesystem::path copy = dir / (name + ".copia");
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(copy, dir / name);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string variable = entry.substr(0, entry.find('=') + 1);
      bool replaced = variable.compare(0, 5, "VELK_") == 0;
      for (const std::string& own : environment) replaced = replaced || own.compare(0, variable.size(), variable) == 0;
      if (!replaced) env.push_back(entry);
    }
    env.push_back("VELK_CAPTURA_PETICION=" + (dir / "peticion").string());
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string path = (dir / name).string();
    std::vector<std::string> args{path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    m_reader = std::thread([this, fd = out[0]] {
      char buffer[4096];
      for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::lock_guard lock(m_mutex);
        m_log.append(buffer, size_t(got));
        m_changed.notify_all();
      }
      ::close(fd);
      std::lock_guard lock(m_mutex);
      m_ended = true;
      m_changed.notify_all();
    });
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  ~ProgramProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable()) m_reader.join();
  }

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }

  // Waits until the output holds `text` after what earlier waits found;
  // false when the program ended or `seconds` (scaled) went by first.
  bool waitForLine(const std::string& text, int seconds = 90) {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(scaledSeconds(seconds));
    for (;;) {
      const size_t found = m_log.find(text, m_searchFrom);
      if (found != std::string::npos) {
        m_searchFrom = found + text.size();
        return true;
      }
      if (m_ended || m_changed.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
  }

  // How much output there is so far: a mark for waitForLineAfter.
  size_t logSize() const {
    std::lock_guard lock(m_mutex);
    return m_log.size();
  }

  // Waits until the output holds `text` anywhere after `from`, a logSize()
  // taken before the test did what makes the program say it (the reading
  // position of waitForLine stays). For lines the program's other threads
  // say: a pad press made by a menu command reaches the game's thread at
  // once, and the game may tell of it before the menu's thread says it ran
  // the command.
  bool waitForLineAfter(const std::string& text, size_t from, int seconds = 90) {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(scaledSeconds(seconds));
    for (;;) {
      if (m_log.find(text, from) != std::string::npos) return true;
      if (m_ended || m_changed.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
  }

  // Asks for a capture named `name` (written whole, then renamed into
  // place, so the program never reads half a request) and waits until the
  // program says it served one.
  bool requestCapture(const std::string& name, int seconds = 90) {
    { std::ofstream(m_dir / "peticion.tmp") << name << "\n"; }
    std::filesystem::rename(m_dir / "peticion.tmp", m_dir / "peticion");
    return waitForLine("[captura]", seconds);
  }

  // Ends the run as a closed window does (SIGTERM; SIGKILL when it has not
  // ended within `seconds`, scaled); its exit code, -1 when it did not exit
  // by itself.
  int stop(int seconds = 60) {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(scaledSeconds(seconds));
    int status = 0;
    bool ended = false;
    while (!(ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    if (m_reader.joinable()) m_reader.join();
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Waits up to `seconds` (scaled) for the program to end by itself; its
  // wait status as waitpid gives it (WIFSIGNALED for a signal that ended it),
  // -1 when it has not ended by then (it is killed with this object).
  int waitForEnd(int seconds = 90) {
    if (m_pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(scaledSeconds(seconds));
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
    if (m_reader.joinable()) m_reader.join();
    return status;
  }

  // Everything read so far.
  std::string log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
  }

 private:
  std::filesystem::path m_dir;
  pid_t m_pid = -1;
  std::thread m_reader;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_log;
  size_t m_searchFrom = 0;
  bool m_ended = false;
};

}  // namespace vexra_test
