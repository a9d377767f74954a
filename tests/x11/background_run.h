#pragma once
// A run of a program in the background, under its own X display unless told
// otherwise, that a test acts on as the player and the window manager do.
// Its output goes to a file in its folder; the test waits on lines of it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/test_time.h"
#include "support/text_count.h"

// Last: Xlib defines macros (None, Status, True) that other headers may use as names.
#include "x11/x11_client.h"

namespace vexra_test {

// A run in the background, under its own display unless told otherwise,
// that the test acts on as the player and the window manager do.
class BackgroundRun {
 public:
  // Starts `command` (a shell command) in `dir` with a clean VELK_
  // environment plus `env`; the display it gets is written to `dir`/display
  // first, its output goes to `dir`/output.txt.
  BackgroundRun(const std::filesystem::path& dir, const std::string& env, const std::string& command, bool display = true)
      : m_dir(dir) {
    std::ofstream(dir / ".run.sh") << "echo \"$DISPLAY\" > .display.tmp; echo \"$XAUTHORITY\" >> .display.tmp; "
                                      "mv .display.tmp display; exec "
                                   << command << "\n";
    const std::string line = "cd '" + dir.string() + "' && exec env -u VELK_ISO -u VELK_MODS -u VELK_TARJETAS " +
                             env + " " + (display ? std::string(VEXRA_WITH_DISPLAY) + " " : std::string()) +
                             "sh ./.run.sh > output.txt 2>&1";
    std::error_code ignored;
    std::filesystem::remove(dir / "display", ignored);
    // The run is a process group of its own (the shell, the display's
    // server, the program), so that a run the test gives up on ends whole.
    m_pid = fork();
    if (m_pid == 0) {
      setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (m_pid > 0) setpgid(m_pid, m_pid);
  }
  // A run still going (a test that failed before it ended it) is asked to
  // end, as a closed session asks it, every process of it at once: the
  // display's wrapper then stops its server and removes its folder. What
  // has not ended within 10 s (scaled) is killed.
  ~BackgroundRun() {
    closeDisplay();
    if (m_pid > 0 && m_code == kRunning) {
      kill(-m_pid, SIGTERM);
      if (!waitFor([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 10)) {
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
      }
      kill(-m_pid, SIGKILL);  // whatever of it outlived the wrapper
    }
  }
  // The run's display, once it has one (up to 30 s, scaled); null when it has none.
  Display* display() {
    for (int i = 0; i < scaledPasses(600) && !m_display && !ended(); ++i) {
      std::ifstream in(m_dir / "display");
      std::string name, authority;
      if (std::getline(in, name)) {
        if (name.empty()) return nullptr;
        std::getline(in, authority);
        if (!authority.empty()) setenv("XAUTHORITY", authority.c_str(), 1);
        m_display = XOpenDisplay(name.c_str());
        if (m_display) ignoreXErrors();
      }
      if (!m_display) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return m_display;
  }
  // Before the run ends: its display ends with it (xvfb-run), and Xlib ends a
  // client whose server went away.
  void closeDisplay() {
    if (m_display) XCloseDisplay(m_display);
    m_display = nullptr;
  }
  std::string output() const {
    std::ifstream in(m_dir / "output.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Waits up to `seconds` (scaled) for the output to hold `text`.
  bool waitForOutput(const std::string& text, int seconds) const { return waitForCount(text, 1, seconds); }
  // Waits up to `seconds` (scaled) for the output to hold `text` `count` times.
  bool waitForCount(const std::string& text, size_t count, int seconds) const {
    return waitFor([&] { return occurrences(text) >= count; }, seconds);
  }
  // How many times the output holds `text`.
  size_t occurrences(const std::string& text) const { return test_support::occurrences(output(), text); }
  bool ended() {
    int status = 0;
    if (m_code == kRunning && waitpid(m_pid, &status, WNOHANG) == m_pid)
      m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    return m_code != kRunning;
  }
  // The exit code, waiting up to `seconds` (scaled); -1 when the run did not end.
  int wait(int seconds) {
    for (int i = 0; i < scaledSeconds(seconds) * 20 && !ended(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ended() ? m_code : -1;
  }

 private:
  static constexpr int kRunning = -100;
  std::filesystem::path m_dir;
  pid_t m_pid = -1;
  int m_code = kRunning;
  Display* m_display = nullptr;
};

}  // namespace vexra_test
