// What the guest machine core asks of the MPEG library
// (core/neighbour_services.h): the CD stream's hooks and the reset at a
// run's start.

#include "mpeg_library.h"

#include "core/neighbour_services.h"

void mpegResetForStream(PS2Runtime* runtime) { velk::media::mpegResetForStream(runtime); }
void mpegNoteStreamBytes(uint32_t bytes, bool end) { velk::media::mpegNoteStreamBytes(bytes, end); }
void mpegFinishStream(PS2Runtime* runtime) { velk::media::mpegFinishStream(runtime); }
void mpegResetAll() { velk::media::mpegResetAll(); }
