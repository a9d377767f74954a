#pragma once
// One poll of a GS thread's spinning wait (the band workers waiting for work
// or for each other, the submitter waiting for the band workers, the "GS
// raster" thread waiting for commands): a pause, and on every 16th poll the
// core is offered to any other thread ready to run on it.
//
// A plain spinner keeps its core until the scheduler's time slice ends. With
// more runnable threads than cores (four band workers, the "GS raster" thread
// and the thread that feeds it on five cores, or any machine busy with other
// work) a band worker woken onto a core where another waits by spinning then
// starts its rows a slice late, and the whole draw waits for it. Offered this
// way the core changes hands within a few microseconds; when nobody is ready
// the yield comes straight back (about a microsecond) and the wait goes on.

#include <immintrin.h>
#include <sched.h>

#include <cstdint>

inline void gsSpinPause(uint32_t poll) {
  _mm_pause();
  if ((poll & 15) == 15) sched_yield();
}
