#pragma once
// A program the test starts as the player would: in its own folder, with the
// caller's environment less every VELK_ variable (plus the test's own), its
// standard output and error read back line by line. Every wait has a
// deadline, so a program that never says what the test waits for fails the
// test instead of hanging it. Capture requests go through the request file
// the program polls (VELK_CAPTURA_PETICION, set here to <folder>/peticion).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace vexra_test {

class ProgramProcess {
 public:
  // Copies `program` into `dir` under `name` and starts it there with
  // `arguments`; `environment` holds "NAME=value" entries added last.
  ProgramProcess(const std::filesystem::path& dir, const std::filesystem::path& program, const std::string& name,
                 const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
      : m_dir(dir) {
    std::filesystem::copy_file(program, dir / name, std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "VELK_", 5) != 0) env.emplace_back(*e);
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
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    m_output = out[0];
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  ~ProgramProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) ::close(m_output);
  }

  bool started() const { return m_pid > 0; }

  // Reads output until a line holds `text`; false when the program ended or
  // `seconds` went by first.
  bool waitForLine(const std::string& text, int seconds = 90) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const size_t end = m_pending.find('\n');
      if (end != std::string::npos) {
        const std::string line = m_pending.substr(0, end + 1);
        m_pending.erase(0, end + 1);
        m_log += line;
        if (line.find(text) != std::string::npos) return true;
        continue;
      }
      if (!readSome(deadline)) return false;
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
  // ended within `seconds`); its exit code, -1 when it did not exit.
  int stop(int seconds = 60) {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (readSome(deadline)) {
    }
    m_log += m_pending;
    m_pending.clear();
    int status = 0;
    bool ended = false;
    while (!(ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid) && std::chrono::steady_clock::now() < deadline)
      ::usleep(10'000);
    if (!ended) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      m_pid = -1;
      return -1;
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Everything read so far.
  const std::string& log() const { return m_log; }

 private:
  // More output into m_pending; false at the end of the output or the deadline.
  bool readSome(std::chrono::steady_clock::time_point deadline) {
    if (m_output < 0) return false;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd ready{m_output, POLLIN, 0};
      const int polled = ::poll(&ready, 1, int(std::min<long long>(left, 1000)));
      if (polled == 0) continue;
      if (polled < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      char buffer[4096];
      const ssize_t got = ::read(m_output, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      m_pending.append(buffer, size_t(got));
      return true;
    }
  }

  std::filesystem::path m_dir;
  pid_t m_pid = -1;
  int m_output = -1;
  std::string m_pending;
  std::string m_log;
};

}  // namespace vexra_test
