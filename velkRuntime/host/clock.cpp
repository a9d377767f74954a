#include "host/host.h"
#include "host/process_clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace velk::host {

using SteadyClock = std::chrono::steady_clock;

std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             SteadyClock::now().time_since_epoch())
      .count();
}

double steadySeconds() { return static_cast<double>(steadyNanoseconds()) * 1e-9; }

namespace {

// A test's clock for secondsSinceStart, or null (any thread).
std::atomic<double (*)()> g_diagnosticClock{nullptr};

// Taken at the latest here, during static initialisation: a static object of
// another file that reads the clock first takes it a little earlier.
[[maybe_unused]] const std::int64_t g_startTaken = startNanoseconds();

}  // namespace

std::int64_t startNanoseconds() {
  static const std::int64_t start = steadyNanoseconds();
  return start;
}

double secondsSinceStart() {
  if (double (*now)() = g_diagnosticClock.load(std::memory_order_relaxed)) return now();
  return static_cast<double>(steadyNanoseconds() - startNanoseconds()) * 1e-9;
}

void setDiagnosticClock(double (*now)()) { g_diagnosticClock.store(now); }

void sleepUntilNanoseconds(std::int64_t deadline) {
  // steady_clock is CLOCK_MONOTONIC on Linux; sleep_until sleeps on it directly.
  std::this_thread::sleep_until(
      SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(
          std::chrono::nanoseconds(deadline))));
}

void FramePacer::setTargetRate(int framesPerSecond) {
  m_rate = framesPerSecond > 0 ? framesPerSecond : 0;
  m_next = 0;
}

void FramePacer::endFrame() {
  if (m_rate <= 0) return;
  const std::int64_t period = 1'000'000'000 / m_rate;
  const std::int64_t now = steadyNanoseconds();
  if (m_next == 0 || now - m_next > period) {
    // First frame, or more than a frame late: start again from now.
    m_next = now + period;
    return;
  }
  sleepUntilNanoseconds(m_next);
  m_next += period;
}

}  // namespace velk::host
