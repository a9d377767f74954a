#pragma once
// Real-time turns for the threads that keep sound on time: the audio
// device's callback thread (audio.cpp) and the network streams' sound threads.

#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>

namespace velk::host {

// On a loaded machine the fair scheduler makes a woken thread wait for the
// running threads' slices (tens of milliseconds with ten runnable threads a
// CPU), longer than the sound a device or a network buffer holds; a nice
// value buys a larger share, not an earlier turn. A real-time thread runs as
// soon as it is woken. Asks for the round-robin policy for the calling
// thread at `aboveLowest` steps above the lowest real-time priority, or at
// the highest level below that the process may use (an RLIMIT_RTPRIO of 1
// allows only the lowest). True when granted; when refused (no CAP_SYS_NICE
// and an RLIMIT_RTPRIO of 0, as for most users) the thread is left exactly as
// it was. Threads the caller starts afterwards begin as normal threads.
inline bool requestRealtimeTurns(int aboveLowest) {
  const int lowest = sched_get_priority_min(SCHED_RR);
  const int highest = sched_get_priority_max(SCHED_RR);
  if (lowest < 0 || highest < lowest) return false;
  const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
  for (int level = std::min(lowest + std::max(aboveLowest, 0), highest); level >= lowest; --level) {
    sched_param parameters{};
    parameters.sched_priority = level;
    if (::sched_setscheduler(self, SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0) return true;
  }
  return false;
}

}  // namespace velk::host
