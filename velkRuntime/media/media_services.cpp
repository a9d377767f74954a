// The core's neighbour functions of the sound unit (core/neighbour_services.h):
// the runtime's host sound player and the SPU2 the IOP bus owns. The
// stream's functions are in sound_stream.cpp.

#include "sound_player.h"
#include "spu2.h"

#include "core/neighbour_services.h"

template <>
void NeighbourDelete<HostSoundPlayer>::operator()(HostSoundPlayer* object) const noexcept {
  delete object;
}

Owned<HostSoundPlayer> makeHostSoundPlayer() { return Owned<HostSoundPlayer>(new HostSoundPlayer); }

void setHostSoundAudioReady(HostSoundPlayer& player, bool ready) { player.setAudioReady(ready); }

void hostSoundRemoteCall(HostSoundPlayer& player, uint32_t sid, uint32_t rpcNumber, const uint8_t* send,
                         uint32_t sendSize, uint8_t*, uint32_t) {
  player.onSdRemoteCall(sid, rpcNumber, send, sendSize);
}

void mixHostSounds(HostSoundPlayer& player, int16_t* samples, int frames) { player.mix(samples, frames); }

// The SPU2 as the IOP's bus reaches it.

template <>
void NeighbourDelete<Spu2>::operator()(Spu2* object) const noexcept {
  delete object;
}

Owned<Spu2> makeSpu2() { return Owned<Spu2>(new Spu2); }
void spu2SetClock(Spu2& spu, const uint64_t* iopCycles) { spu.iopCycles = iopCycles; }
const uint64_t* spu2NextEventCycle(const Spu2& spu) { return &spu.nextPollCycle; }
uint16_t spu2ReadRegister(Spu2& spu, uint32_t address) { return spu.readRegister(address); }
void spu2WriteRegister(Spu2& spu, uint32_t address, uint16_t value) { spu.writeRegister(address, value); }
void spu2DmaTransfer(Spu2& spu, int core, uint8_t* iopRam, uint32_t iopRamBytes, uint32_t madr, uint32_t bytes,
                     bool toSpu) {
  spu.dmaTransfer(core, iopRam, iopRamBytes, madr, bytes, toSpu);
}
bool spu2PollInterrupts(Spu2& spu) { return spu.pollInterrupts(); }
void spu2Restart(Spu2& spu) { spu.reset(); }
