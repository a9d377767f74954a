// The futex wait on a 32-bit word (word_wait.h).
#include "word_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace velk {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the futex operates on the atomic's own 32-bit storage");

uint32_t* futexWord(const std::atomic<uint32_t>& word) {
  // The kernel only reads the word, under its own lock, to compare it.
  return reinterpret_cast<uint32_t*>(const_cast<std::atomic<uint32_t>*>(&word));
}

void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

uint32_t waitWhileWordEquals(const std::atomic<uint32_t>& word, uint32_t value, int spins) {
  for (int i = 0; i < spins; ++i) {
    const uint32_t now = word.load(std::memory_order_acquire);
    if (now != value) return now;
    spinPause();
  }
  for (;;) {
    const uint32_t now = word.load(std::memory_order_acquire);
    if (now != value) return now;
    // Sleeps only if the word still holds `value`; answers at once (EAGAIN)
    // when it changed since the load, and on a signal (EINTR).
    syscall(SYS_futex, futexWord(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
  }
}

void wakeWordWaiters(const std::atomic<uint32_t>& word) {
  syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace velk
