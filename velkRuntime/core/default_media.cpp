// Stand-in for sound and the IPU until the media unit replaces this file: the
// sound library's remote calls are not played, the host stream gets silence (appended to the sound dump when one is open), the
// IPU FIFOs are empty and its registers read 0.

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
