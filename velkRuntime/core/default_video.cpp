// Stand-in for the video half of the media unit (the IPU and the MPEG
// player) until it replaces this file: the IPU FIFOs are empty and its
// registers read 0. The sound half is velkRuntime/media.

#include "neighbour_services.h"

void ipuWriteInFifo(const uint8_t*, uint32_t) {}
uint32_t ipuOutFifoBytes() { return 0; }
uint32_t ipuReadOutFifo(uint8_t*, uint32_t) { return 0; }
void ipuExecuteCommand(uint32_t) {}
void ipuWriteCtrl(uint32_t) {}
uint32_t ipuReadCmd() { return 0; }
uint32_t ipuReadCtrl() { return 0; }
uint32_t ipuReadBp() { return 0; }
uint32_t ipuReadTop() { return 0; }

// No MPEG player yet: the stream's progress has no listener.
void mpegResetForStream(PS2Runtime*) {}
void mpegNoteStreamBytes(uint32_t, bool) {}
void mpegFinishStream(PS2Runtime*) {}
