// The MPEG library's process-wide state: handles, the game's callbacks, the
// CD stream that feeds the movie and its end. The game thread reaches it
// from the library handlers and the CD streaming hooks, under mpegMutex().

#pragma once

#include "mpeg_state.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class PS2Runtime;

namespace velk::media {

// One stream callback call owed for one demultiplexed PES packet.
struct MpegStreamCallbackEvent {
  uint32_t handle = 0;
  int32_t kind = 0;  // 0 video, 2 and 3 audio
  uint32_t dataAddress = 0;
  uint32_t size = 0;
  int64_t pts = -1;
  int64_t dts = -1;
  std::vector<MpegRegisteredCallback> callbacks;
  std::vector<uint8_t> payload;  // audio only
};

struct MpegLibraryState {
  int32_t nextCallbackId = 1;
  int64_t streamGeneration = 0;  // one more at each sceCdStStart
  int64_t streamedBytes = 0;     // delivered by the CD stream since its start
  int64_t consumedBytes = 0;     // taken by the PSS demultiplexing since then
  bool streamEnd = false;        // the CD stream reached its end sector
  bool streamFinished = false;   // ... and every handle was drained
  std::unordered_map<uint32_t, std::vector<MpegRegisteredCallback>> callbacks;
  std::unordered_map<uint32_t, MpegHandleState> handles;
};

// --- mpeg_library.cpp ----------------------------------------------------------

// The one library state of the process and the mutex that guards it, every
// handle state and the decoders inside them.
MpegLibraryState& mpegLibrary();
std::mutex& mpegMutex();

// (mutex held) The handle's state, made fresh on first use.
MpegHandleState& mpegFindOrCreateHandle(MpegLibraryState& library, uint32_t handle);
// (mutex held) A fresh state for every handle that keeps its picture size
// and decode mode.
MpegHandleState mpegFreshStateKeepingSize(const MpegHandleState& old, int64_t generation);

// (mutex held) The stream is over: every handle with data is demultiplexed
// to its end, marked ended and its decoder flushed. Returns every handle's
// address (their waiters may go on); `drained` tells whether one had data.
std::vector<uint32_t> mpegDrainAll(MpegLibraryState& library, std::vector<MpegStreamCallbackEvent>* events,
                                   bool* drained = nullptr);

// (mutex held) PSS bytes for a handle, from guest address `guestAddress` on:
// the stream generation rule, then the demultiplexer.
void mpegAppendStream(MpegLibraryState& library, uint32_t handle, MpegHandleState& state, const uint8_t* bytes,
                      uint32_t count, uint32_t guestAddress, std::vector<MpegStreamCallbackEvent>& events);
// (mutex held) Demultiplexes the handle's pending bytes; Final at the stream's end.
void mpegDemuxPss(MpegLibraryState& library, uint32_t handle, MpegHandleState& state,
                  std::vector<MpegStreamCallbackEvent>& events, PssDemuxMode mode);
// (mutex held) Records an event when the handle has stream callbacks of `kind`.
void mpegAddStreamEvent(const MpegLibraryState& library, uint32_t handle, int32_t kind, uint32_t dataAddress,
                        uint32_t size, std::vector<MpegStreamCallbackEvent>& events, int64_t pts, int64_t dts,
                        const uint8_t* payload);

// Clears everything (run start): callback ids from 1, no handles.
void mpegResetAll();

// The CD streaming's hooks (the core's neighbour functions of the same names
// forward here): a new stream starts (sceCdStStart), bytes reached the guest
// (and the stream's end sector), the stream is over.
void mpegResetForStream(PS2Runtime* runtime);
void mpegNoteStreamBytes(uint32_t bytes, bool end);
void mpegFinishStream(PS2Runtime* runtime);

}  // namespace velk::media
