// The IPU as the guest machine core reaches it (core/neighbour_services.h):
// the memory map's register and FIFO accesses and the IPU DMA channels. Kept
// apart from the MPEG hooks, so that what only uses guest memory links the
// IPU alone.

#include "ipu.h"

#include "core/neighbour_services.h"

void ipuWriteInFifo(const uint8_t* data, uint32_t size) { velk::media::ipuWriteInFifo(data, size); }
uint32_t ipuOutFifoBytes() { return velk::media::ipuOutFifoBytes(); }
uint32_t ipuReadOutFifo(uint8_t* destination, uint32_t size) {
  return velk::media::ipuReadOutFifo(destination, size);
}
void ipuExecuteCommand(uint32_t command) { velk::media::ipuExecuteCommand(command); }
void ipuWriteCtrl(uint32_t value) { velk::media::ipuWriteCtrl(value); }
uint32_t ipuReadCmd() { return velk::media::ipuReadCmd(); }
uint32_t ipuReadCtrl() { return velk::media::ipuReadCtrl(); }
uint32_t ipuReadBp() { return velk::media::ipuReadBp(); }
uint32_t ipuReadTop() { return velk::media::ipuReadTop(); }
