#pragma once
// Bounded reports of events that guest code can repeat without limit (a bad
// argument passed in a loop, a call the host does not implement): the first
// few occurrences of a site are printed in full, the last of them with a line
// saying that later ones are only counted, and then one count line at each
// tenfold step (by default at 1,000, 10,000, 100,000 ... occurrences), so a
// program that repeats a fault for hours leaves a few dozen lines, not
// gigabytes, and the count still shows how often it happened.
//
// A site is one static RepeatedWarning next to the message it limits; sites
// with a key (one count per syscall number or library name) keep the count
// themselves and ask repeatedWarningTurn. Counting is atomic: any thread.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

enum class WarningTurn : uint8_t {
  Show,      // print the message
  ShowLast,  // print it, then say that later ones are only counted
  Count,     // print a count line
  Silent,
};

// The turn of the n-th occurrence (from 1) of a site that shows `shown`
// occurrences and counts from `firstCount` on.
WarningTurn repeatedWarningTurn(uint64_t occurrence, uint32_t shown, uint64_t firstCount);

class RepeatedWarning {
 public:
  static constexpr uint32_t kShown = 8;
  static constexpr uint64_t kFirstCount = 1000;

  // `site` names the message in the notice and the count lines.
  constexpr explicit RepeatedWarning(const char* site, uint32_t shown = kShown, uint64_t firstCount = kFirstCount)
      : m_site(site), m_shown(shown), m_firstCount(firstCount) {}

  // Counts one occurrence and writes its message (formatted only when it is
  // shown), the notice after the last shown one, or a count line.
  void report(const std::string& text);
  void reportf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // For sites that print by other means: counts one occurrence and writes a
  // due count line; Show and ShowLast ask the caller to print, and after a
  // ShowLast to call notice().
  WarningTurn take();
  void notice() const;
  uint64_t occurrences() const { return m_count.load(std::memory_order_relaxed); }

 private:
  friend void resetRepeatedWarnings();
  void list();

  const char* m_site;
  uint32_t m_shown;
  uint64_t m_firstCount;
  std::atomic<uint64_t> m_count{0};
  // Sites join a process-wide list on their first occurrence, so that a
  // reset finds every one that has counted anything.
  std::atomic<bool> m_listed{false};
  RepeatedWarning* m_next = nullptr;
};

// Every site starts counting again from none, as in a fresh process: for
// test programs that run their cases more than once in one process
// (--gtest_repeat), where each case expects its messages in full.
void resetRepeatedWarnings();

// One limited site where its message is written: a static counter of its own.
#define VELK_WARN_LIMITED(site, ...)                  \
  do {                                                \
    static RepeatedWarning velkLimitedWarning_{site}; \
    velkLimitedWarning_.reportf(__VA_ARGS__);         \
  } while (0)

// The two lines a site writes after its messages: "[avisos] <site>: los
// siguientes solo se cuentan" and "[avisos] <site>: <n> veces".
std::string repeatedWarningNotice(const char* site);
std::string repeatedWarningCount(const char* site, uint64_t occurrences);
