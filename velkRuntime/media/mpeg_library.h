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
struct R5900Context;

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

// Totals of the audio delivery since program start (never reset), under
// mpegMutex().
struct MpegAudioStatistics {
  int64_t nextSequence = 1;  // of the next queued packet
  int64_t queued = 0;
  int64_t delivered = 0;
  int64_t refused = 0;
  int64_t dropped = 0;
  int64_t deliveredBytes = 0;
  size_t largestPending = 0;
  int64_t lastLineNs = 0;  // host monotonic time of the last statistics line
};

// Where the game's own MPEG library keeps the variables the emulation
// reproduces: the handle of the last sceMpegCreate, the table of nine
// reference-buffer record pointers (the six that sceMpegClearRefBuff visits
// among them) and the word sceMpegReset clears. They belong to one title's
// executable, so the game layer names them; 0 leaves a variable alone, and
// nothing is written until it does.
struct MpegGameVariables {
  uint32_t handle = 0;         // the game's 0x1717BC
  uint32_t bufferTable = 0;    // 0x171800: nine words set by sceMpegCreate
  uint32_t resetWord = 0;      // 0x171904: 0 at sceMpegReset
};

// --- mpeg_library.cpp ----------------------------------------------------------

// The one library state of the process and the mutex that guards it, every
// handle state and the decoders inside them.
MpegLibraryState& mpegLibrary();
std::mutex& mpegMutex();
MpegAudioStatistics& mpegAudioStatistics();
// (before the game thread starts) The game's library variables.
void setMpegGameVariables(const MpegGameVariables& variables);
MpegGameVariables mpegGameVariables();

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

// Releases the threads in the "MPEG" wait on the handle with `result`
// (nothing without a runtime or kernel). Call with the mutex unlocked.
void mpegReleaseWaiters(PS2Runtime* runtime, uint32_t handle, int32_t result);

// --- mpeg_audio.cpp ------------------------------------------------------------

// Invocation keys of the library's pushed guest calls: the picture callbacks
// of sceMpegGetPicture and the audio delivery.
constexpr uint64_t kMpegPictureCallbackKey = 0x4D50'4E44;
constexpr uint64_t kMpegAudioKey = 0x4D50'4155;

// VELK_MPEG_AUDIO, read once: on unless set to 0 or to text that is no number.
bool mpegAudioDeliveryOn();
// (mutex held) Audio events become packets in their handle's audio queue
// (at most 1024 wait; the oldest are dropped); they leave `events`, which
// keeps the video events in order.
void mpegQueueAudio(MpegLibraryState& library, std::vector<MpegStreamCallbackEvent>& events);
// Queues one guest call per stream callback of the remaining events; each
// runs later on its own context with a stream record from the guest heap.
void dispatchGuestStreamCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                                 const std::vector<MpegStreamCallbackEvent>& events);
// Offers the handle's front audio packet to its callback as a nested guest
// call (leaves by the kernel when it does); an accepted packet is followed by
// the next at once, a refused one waits for the next vblank. With
// `resumePicture` the call came from that picture handler
// (sceMpegGetPicture or a RAW8 form), which runs again when the delivery is
// over. Returns when nothing was handed over.
using MpegResumeHandler = void (*)(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void deliverPendingAudio(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t handle,
                         MpegResumeHandler resumePicture);
// (mutex held) The statistics line, every 10 s at most.
void mpegLogAudioStats(size_t pending);

// Clears everything (run start): callback ids from 1, no handles, the
// picture writers' reports not yet given.
void mpegResetAll();

// The CD streaming's hooks (the core's neighbour functions of the same names
// forward here): a new stream starts (sceCdStStart), bytes reached the guest
// (and the stream's end sector), the stream is over.
void mpegResetForStream(PS2Runtime* runtime);
void mpegNoteStreamBytes(uint32_t bytes, bool end);
void mpegFinishStream(PS2Runtime* runtime);

}  // namespace velk::media
