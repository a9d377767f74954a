#pragma once
// A wait on a 32-bit word for two threads that hand work back and forth: a
// short spin, then a blocking wait in the kernel (a futex on the word).
//
// Why not std::atomic<uint32_t>::wait: the one in libstdc++ 12 calls
// sched_yield a few times before it blocks. On a loaded machine a yield puts
// the waiter behind every other runnable task of its CPU, so a waiter whose
// word changed a few microseconds later runs again only tens of milliseconds
// after; two threads that hand over at every step then spend nearly all their
// time queued behind busy processes and barely move. A futex waiter leaves
// the CPU at once and is made runnable by the wake itself.
#include <atomic>
#include <cstdint>

namespace velk {

// Waits while `word` holds `value`: up to `spins` loads with a pause between,
// then blocking waits, each ended by wakeWordWaiters (or spuriously; the word
// is read again). Answers the value that ended the wait.
uint32_t waitWhileWordEquals(const std::atomic<uint32_t>& word, uint32_t value, int spins = 0);

// Wakes every thread blocked in waitWhileWordEquals on `word`. Call it after
// the store that changes the word; a waiter that read the old value and has
// not blocked yet then finds the new one when it tries to (the kernel compares
// the word before it puts a waiter to sleep), so no wake is lost.
void wakeWordWaiters(const std::atomic<uint32_t>& word);

}  // namespace velk
