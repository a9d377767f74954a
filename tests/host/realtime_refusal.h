#pragma once
// For the tests of the threads that ask for real-time turns: whether this
// process may have them, and the rights of an ordinary user's process (no
// CAP_SYS_NICE, RLIMIT_RTPRIO and RLIMIT_NICE at 0) for a child to take on.

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace velk::test {

// Whether a thread of this process may take the round-robin policy at
// `aboveLowest` steps above its lowest priority: asked from a thread of its
// own, which then ends.
inline bool processMayUseRealtimeTurns(int aboveLowest) {
  bool granted = false;
  std::thread probe([&] {
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_RR) + aboveLowest;
    granted = sched_setscheduler(0, SCHED_RR, &parameters) == 0;
  });
  probe.join();
  return granted;
}

// Drops CAP_SYS_NICE and sets RLIMIT_RTPRIO and RLIMIT_NICE to 0 for the
// whole process; 0 when done, else 10-12 for the step that failed.
inline int takeOrdinaryUsersRights() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct capabilities[2] = {};
  if (syscall(SYS_capget, &header, capabilities) != 0) return 10;
  const unsigned bit = 1u << CAP_SYS_NICE;  // below 32: the first word
  capabilities[0].effective &= ~bit;
  capabilities[0].permitted &= ~bit;
  capabilities[0].inheritable &= ~bit;
  if (syscall(SYS_capset, &header, capabilities) != 0) return 11;
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_RTPRIO, &none) != 0 || setrlimit(RLIMIT_NICE, &none) != 0) return 12;
  return 0;
}

}  // namespace velk::test
