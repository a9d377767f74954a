// The runtime log ring: the last 4096 runtime log texts of the process, with
// sequence numbers from 1 that are never reused.

#include "runtime_log.h"

#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>

namespace {

// One lock guards the ring, the counter and the pause flag.
struct RuntimeLogRing {
  std::mutex mutex;
  std::deque<RuntimeLogEntry> entries;
  uint64_t nextSequence = 1;
  bool paused = false;
};

RuntimeLogRing& ring() {
  static RuntimeLogRing instance;  // created on first use, lives to process exit
  return instance;
}

}  // namespace

void appendRuntimeLog(const std::string& text) {
  if (text.empty()) return;
  RuntimeLogRing& log = ring();
  std::lock_guard<std::mutex> lock(log.mutex);
  if (log.paused) return;
  log.entries.push_back(RuntimeLogEntry{log.nextSequence++, text});
  while (log.entries.size() > kRuntimeLogCapacity) log.entries.pop_front();
}

void logRuntime(const std::string& text) {
  if (text.empty()) {
    std::cout.flush();
    return;
  }
  std::cout << text << '\n';
  appendRuntimeLog(text);
}

std::vector<RuntimeLogEntry> runtimeLogSnapshot() {
  RuntimeLogRing& log = ring();
  std::lock_guard<std::mutex> lock(log.mutex);
  return {log.entries.begin(), log.entries.end()};
}

void clearRuntimeLog() {
  RuntimeLogRing& log = ring();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.entries.clear();
}

bool isRuntimeLogPaused() {
  RuntimeLogRing& log = ring();
  std::lock_guard<std::mutex> lock(log.mutex);
  return log.paused;
}

void setRuntimeLogPaused(bool paused) {
  RuntimeLogRing& log = ring();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.paused = paused;
}

void resetRuntimeLog() {
  RuntimeLogRing& log = ring();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.entries.clear();
  log.nextSequence = 1;
  log.paused = false;
}
