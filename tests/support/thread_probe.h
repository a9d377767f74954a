// A thread of this process as the Linux kernel sees it (/proc/self/task):
// whether it sleeps in a wait that only a wake ends, how often it has gone
// to sleep and how much CPU time it used. Tests read these instead of timing the thread: a thread
// blocked without a deadline uses no CPU and ends its wait only when woken,
// however slowly a loaded machine runs it.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vexra_test {

// The first thread named `name` (pthread_setname_np) of this process, or of
// the process `process` when one is given; 0 when it has none.
inline pid_t threadNamed(const std::string& name, pid_t process = 0) {
  const std::string tasks = process ? "/proc/" + std::to_string(process) + "/task" : std::string("/proc/self/task");
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return pid_t(std::stol(task.path().filename().string()));
  }
  return 0;
}

// The system call `thread` is blocked in, as /proc shows it: its number and
// its first four arguments; false while it runs (or has ended).
struct BlockedCall {
  long number = -1;
  std::string arguments[4];
};
inline bool blockedCall(pid_t thread, BlockedCall& call) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
  std::string number;
  if (!(in >> number) || number == "running") return false;
  call.number = std::stol(number);
  for (std::string& argument : call.arguments)
    if (!(in >> argument)) return false;
  return true;
}

// `thread` sleeps in a futex wait with no timeout (a condition variable's or
// a mutex's wait without a deadline): only a wake ends it.
inline bool sleepsUntilWoken(pid_t thread) {
  BlockedCall call;
  return blockedCall(thread, call) && call.number == SYS_futex && call.arguments[3] == "0x0";
}

// `thread` sleeps in a futex wait with a timeout (a wait until a deadline).
inline bool sleepsUntilADeadline(pid_t thread) {
  BlockedCall call;
  return blockedCall(thread, call) && call.number == SYS_futex && call.arguments[3] != "0x0";
}

// How many times `thread` has given up the CPU by itself (each wait it slept
// in); -1 when it is gone.
inline long voluntarySwitches(pid_t thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// The CPU time `thread` has run for, in nanoseconds; -1 when it is gone.
inline long long cpuNanoseconds(pid_t thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/schedstat");
  long long ns = -1;
  return in >> ns ? ns : -1;
}

}  // namespace vexra_test
