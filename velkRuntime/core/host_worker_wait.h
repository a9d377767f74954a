#pragma once
// Waiting in host time for a host thread that produces a guest-visible status.
//
// Several devices are served by host threads (the "GS GIF" worker and the
// threaded GS backend behind it, for instance). A guest that polls such a
// status in a loop pays loop cycles for every poll, so while the host thread
// is busy the polls turn host latency into guest time: a frame that ends with
// a poll of GS FINISH would run into the next vblank's cycle deadline while the
// host still draws a packet the console draws in well under a millisecond. A
// status read that meets a busy worker therefore waits for it here instead,
// in host time, before it answers.
//
// The wait is bounded: a worker that is stuck (or waits on something the guest
// must do first) costs the poll at most `boundNanoseconds`, and the guest then
// sees the status as it stands and polls again, passing its checkpoints
// (interrupts, a stop request) in between.
//
// Header-only: the GS unit is also linked without the core.
#include <chrono>
#include <cstdint>
#include <immintrin.h>
#include <thread>

namespace velk {

// About a field: longer than a frame's drawing on a host that keeps up, short
// enough that a worker waiting on the guest (for a vblank, say) costs a frame
// at most.
inline constexpr uint64_t kHostWorkerWaitBoundNanoseconds = 20'000'000;

// Calls `done` until it answers true or `boundNanoseconds` of host time went
// by (0: no bound); answers whether `done` answered true. A short spin with
// pauses first (a worker that is nearly done), then a few yields, then sleeps
// of 50 us between calls: on a loaded machine a waiter that keeps yielding
// takes CPU time from the very worker it waits for.
template <class Done>
bool waitForHostWorker(Done&& done, uint64_t boundNanoseconds = kHostWorkerWaitBoundNanoseconds) {
  if (done()) return true;
  constexpr uint32_t kPauses = 2000, kYields = kPauses + 64;
  const auto begin = std::chrono::steady_clock::now();
  for (uint32_t calls = 1;; ++calls) {
    if (calls < kPauses)
      _mm_pause();
    else if (calls < kYields)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (done()) return true;
    // The clock is read once every 64 calls while spinning (a spin call is a
    // few nanoseconds), and after every sleep.
    if (boundNanoseconds != 0 && ((calls & 63) == 0 || calls >= kYields) &&
        uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin)
                     .count()) >= boundNanoseconds)
      return false;
  }
}

}  // namespace velk
