#pragma once
// The runtime log: a message goes to standard output as one line and into a
// process-wide ring of the last 4096 texts, which the debugger reads. Direct
// writes to standard output or standard error are not captured.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kRuntimeLogCapacity = 4096;

struct RuntimeLogEntry {
  uint64_t sequence = 0;  // from 1, never reused (not even across clearing)
  std::string text;
};

// Stores one entry (empty texts and texts while paused are dropped).
void appendRuntimeLog(const std::string& text);
// The runtime-log convention: the text as a line on standard output, then into
// the ring; an empty text only flushes standard output.
void logRuntime(const std::string& text);

// Readers for the debugger, each under the ring's mutex.
std::vector<RuntimeLogEntry> runtimeLogSnapshot();
void clearRuntimeLog();
bool isRuntimeLogPaused();
void setRuntimeLogPaused(bool paused);
// Tests: the ring as at start (empty, numbering again from 1, not paused).
void resetRuntimeLog();
