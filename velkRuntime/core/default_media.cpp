// Stand-in for sound and the IPU until the media unit replaces this file: the
// sound library's remote calls are not played, the host stream gets silence (appended to the sound dump when one is open), the
// IPU FIFOs are empty and its registers read 0. The SPU2 keeps the values
// written to its registers, moves no sound data and never interrupts.

#include "host_state.h"
#include "neighbour_services.h"

#include <cstring>

class HostSoundPlayer {
 public:
  bool audioReady = false;
};

template <>
void NeighbourDelete<HostSoundPlayer>::operator()(HostSoundPlayer* object) const noexcept {
  delete object;
}

Owned<HostSoundPlayer> makeHostSoundPlayer() { return Owned<HostSoundPlayer>(new HostSoundPlayer); }
void setHostSoundAudioReady(HostSoundPlayer& player, bool ready) { player.audioReady = ready; }
void hostSoundRemoteCall(HostSoundPlayer&, uint32_t, uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t) {}

void audioStreamCallback(int16_t* samples, int frames) {
  if (frames <= 0) return;
  std::memset(samples, 0, static_cast<size_t>(frames) * 2 * sizeof(int16_t));
  appendSoundDumpFrames(samples, static_cast<uint32_t>(frames));
}

class Spu2 {
 public:
  uint16_t registers[0x400] = {};
  uint64_t nextEventCycle = ~uint64_t{0};
  const uint64_t* clock = nullptr;
};

template <>
void NeighbourDelete<Spu2>::operator()(Spu2* object) const noexcept {
  delete object;
}

Owned<Spu2> makeSpu2() { return Owned<Spu2>(new Spu2); }
void spu2SetClock(Spu2& spu, const uint64_t* iopCycles) { spu.clock = iopCycles; }
const uint64_t* spu2NextEventCycle(const Spu2& spu) { return &spu.nextEventCycle; }
uint16_t spu2ReadRegister(Spu2& spu, uint32_t address) { return spu.registers[(address & 0x7FE) / 2]; }
void spu2WriteRegister(Spu2& spu, uint32_t address, uint16_t value) { spu.registers[(address & 0x7FE) / 2] = value; }
void spu2DmaTransfer(Spu2&, int, uint8_t*, uint32_t, uint32_t, uint32_t, bool) {}
bool spu2PollInterrupts(Spu2&) { return false; }
void spu2Restart(Spu2& spu) { std::memset(spu.registers, 0, sizeof spu.registers); }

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
