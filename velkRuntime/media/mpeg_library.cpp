// The MPEG library state, the stream generation rule, the drain at the
// stream's end and the CD streaming hooks of the core.

#include "mpeg_library.h"
#include "video.h"

#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"

#include <cstdio>

namespace velk::media {
namespace {

// Process-wide: the library state and its mutex (game thread; mpegResetAll
// runs on the main thread before the game thread starts).
MpegLibraryState g_library;
// Not recursive: code that already holds it must not call a function that locks it again, such as
// mpegGameVariables or mpegNoteStreamBytes.
std::mutex g_mpegMutex;
// Kept outside MpegLibraryState so that the totals survive sceMpegInit and mpegResetAll, which
// replace that whole object.
MpegAudioStatistics g_audioStatistics;
MpegGameVariables g_gameVariables;  // set by the game layer before the game thread runs

MpegVideoClock clockOf(const MpegLibraryState& library) { return {library.streamGeneration, eeVBlankPeriodUs()}; }

// What the demultiplexer finds in one handle's bytes goes to its video path
// and to the stream callback events.
class HandleDemuxSink : public PssDemuxSink {
 public:
  // Holds references only, so the sink may live no longer than the one mpegDemuxPss call that
  // builds it, with the mutex held throughout.
  HandleDemuxSink(const MpegLibraryState& library, uint32_t handle, MpegHandleState& state,
                  std::vector<MpegStreamCallbackEvent>& events)
      : m_library(library), m_handle(handle), m_state(state), m_events(events) {}

  void onVideo(std::optional<uint32_t> address, const uint8_t* payload, uint32_t size, int64_t pts,
               int64_t dts) override {
    // A payload without a guest address has nothing to report to the game, so it makes no event
    // but is still decoded below. Video events carry no copy of the bytes.
    if (address) mpegAddStreamEvent(m_library, m_handle, 0, *address, size, m_events, pts, dts, nullptr);
    mpegSubmitVideo(m_state, payload, size, pts, dts, clockOf(m_library));
  }
  void onAudio(uint32_t address, const uint8_t* payload, uint32_t size, int64_t pts, int64_t dts) override {
    // One audio packet is offered under both kinds. Each call records an event only if a callback
    // of that kind exists, so a handle with both gets two events, each with its own copy of the
    // payload.
    mpegAddStreamEvent(m_library, m_handle, 2, address, size, m_events, pts, dts, payload);
    mpegAddStreamEvent(m_library, m_handle, 3, address, size, m_events, pts, dts, payload);
  }
  void onProgramEnd() override {
    // Ties the end to the current stream, so that mpegAppendStream drops what follows the end code
    // until a new generation begins.
    m_state.generation = m_library.streamGeneration;
    if (m_state.decoder) mpegFlushDecoder(*m_state.decoder, m_state.pictures);
  }
  // Only logs the handle, the reason and the number of bytes thrown away; the handle's state is
  // not touched.
  void onDiscarded(uint32_t size, const char* what) override {
    std::fprintf(stderr, "[mpeg:pss] flujo %08x roto al final: %s, se descartan %u bytes\n", m_handle, what, size);
  }

 private:
  const MpegLibraryState& m_library;
  uint32_t m_handle;
  MpegHandleState& m_state;
  std::vector<MpegStreamCallbackEvent>& m_events;
};

// Called by the drain after the final demultiplexing, so the flush moves the decoder's last
// pictures to the queue once all pending bytes have been through it.
void markEnded(const MpegLibraryState& library, MpegHandleState& state) {
  state.pss.ended = true;
  state.generation = library.streamGeneration;
  if (state.decoder) mpegFlushDecoder(*state.decoder, state.pictures);
}

}  // namespace

MpegLibraryState& mpegLibrary() { return g_library; }
std::mutex& mpegMutex() { return g_mpegMutex; }
MpegAudioStatistics& mpegAudioStatistics() { return g_audioStatistics; }

void setMpegGameVariables(const MpegGameVariables& variables) {
  std::lock_guard lock(g_mpegMutex);
  g_gameVariables = variables;
}

// Returns a copy, so the caller can use the addresses after the lock is gone.
MpegGameVariables mpegGameVariables() {
  std::lock_guard lock(g_mpegMutex);
  return g_gameVariables;
}

// An existing state is returned unchanged. The reference survives later insertions into the
// unordered_map, but not the erasure of this handle.
MpegHandleState& mpegFindOrCreateHandle(MpegLibraryState& library, uint32_t handle) {
  return library.handles.try_emplace(handle, library.streamGeneration).first->second;
}

MpegHandleState mpegFreshStateKeepingSize(const MpegHandleState& old, int64_t generation) {
  MpegHandleState fresh(generation);
  fresh.width = old.width;
  fresh.height = old.height;
  fresh.decodeMode = old.decodeMode;
  return fresh;
}

std::vector<uint32_t> mpegDrainAll(MpegLibraryState& library, std::vector<MpegStreamCallbackEvent>* events,
                                   bool* drained) {
  // Clearing streamEnd keeps the demultiplexing handlers from draining the same stream twice, and
  // streamFinished lifts their limit of eight waiting pictures.
  library.streamEnd = false;
  library.streamFinished = true;
  std::vector<uint32_t> handles;
  std::vector<MpegStreamCallbackEvent> dropped;
  bool any = false;
  for (auto& [address, state] : library.handles) {
    // Listed before the test below, so waiters on handles without data, or already ended, are
    // released too.
    handles.push_back(address);
    if (!state.hasData || state.ended()) continue;
    // With no event list from the caller, the events of this last pass go to `dropped` and are
    // discarded; the video is still decoded.
    mpegDemuxPss(library, address, state, events ? *events : dropped, PssDemuxMode::Final);
    markEnded(library, state);
    any = true;
  }
  if (drained) *drained = any;
  return handles;
}

void mpegAppendStream(MpegLibraryState& library, uint32_t handle, MpegHandleState& state, const uint8_t* bytes,
                      uint32_t count, uint32_t guestAddress, std::vector<MpegStreamCallbackEvent>& events) {
  // Data of an older stream generation is stale: the handle starts afresh.
  // An ended handle ignores the rest of its own stream.
  if (state.hasData && state.generation != library.streamGeneration) {
    state = MpegHandleState(library.streamGeneration);
  } else if (state.ended()) {
    if (state.generation == library.streamGeneration) {
      // The bytes are not stored, but the caller still counts them as consumed, so consumedBytes
      // can reach streamedBytes and trigger the drain.
      state.hasData = true;
      return;
    }
    state = MpegHandleState(library.streamGeneration);
  }
  // A handle that has had no data yet adopts the stream whose bytes arrive first.
  if (!state.hasData) state.generation = library.streamGeneration;
  state.hasData = true;
  state.pss.append(bytes, count, guestAddress);
  mpegDemuxPss(library, handle, state, events, PssDemuxMode::Normal);
}

void mpegDemuxPss(MpegLibraryState& library, uint32_t handle, MpegHandleState& state,
                  std::vector<MpegStreamCallbackEvent>& events, PssDemuxMode mode) {
  HandleDemuxSink sink(library, handle, state, events);
  mpegDemuxPss(state.pss, sink, mode);
}

void mpegAddStreamEvent(const MpegLibraryState& library, uint32_t handle, int32_t kind, uint32_t dataAddress,
                        uint32_t size, std::vector<MpegStreamCallbackEvent>& events, int64_t pts, int64_t dts,
                        const uint8_t* payload) {
  const auto registered = library.callbacks.find(handle);
  if (registered == library.callbacks.end()) return;
  MpegStreamCallbackEvent event;
  for (const MpegRegisteredCallback& callback : registered->second) {
    // Callbacks are copied into the event because it is dispatched after the mutex is released,
    // when sceMpegDelete may have removed the registrations.
    if (callback.stream && callback.type == kind) event.callbacks.push_back(callback);
  }
  // Without a listener of this kind nothing is recorded, and the payload copy below is avoided.
  if (event.callbacks.empty()) return;
  event.handle = handle;
  event.kind = kind;
  event.dataAddress = dataAddress;
  event.size = size;
  event.pts = pts;
  event.dts = dts;
  if (payload) event.payload.assign(payload, payload + size);
  events.push_back(std::move(event));
}

void mpegResetAll() {
  {
    std::lock_guard lock(g_mpegMutex);
    // Unlike sceMpegInit, this also forgets the stream generation, totals and end flags. The game
    // variables and audio totals are separate objects and stay.
    g_library = MpegLibraryState{};
  }
  mpegResetPictureReports();
}

// The CD streaming's hooks, on the game thread.

void mpegResetForStream(PS2Runtime*) {
  std::lock_guard lock(mpegMutex());
  MpegLibraryState& library = mpegLibrary();
  // Raised before the loop below, so that the fresh states carry the new number. The map keys
  // stay, so the game's handles remain usable.
  ++library.streamGeneration;
  library.streamedBytes = library.consumedBytes = 0;
  library.streamEnd = library.streamFinished = false;
  for (auto& [address, state] : library.handles) state = mpegFreshStateKeepingSize(state, library.streamGeneration);
}

void mpegNoteStreamBytes(uint32_t bytes, bool end) {
  std::lock_guard lock(mpegMutex());
  mpegLibrary().streamedBytes += bytes;
  // Only notes the end; the handles are drained later, when the game has consumed everything. With
  // 4096 bytes streamed and 2048 consumed, the drain comes with the next 2048.
  if (end) mpegLibrary().streamEnd = true;
}

void mpegFinishStream(PS2Runtime* runtime) {
  std::vector<uint32_t> handles;
  {
    std::lock_guard lock(mpegMutex());
    // The addresses are copied out under the lock so that the waiters can be released after it is
    // dropped.
    handles = mpegDrainAll(mpegLibrary(), nullptr);
  }
  for (uint32_t handle : handles) mpegReleaseWaiters(runtime, handle, 0);
}

void mpegReleaseWaiters(PS2Runtime* runtime, uint32_t handle, int32_t result) {
  EeKernel* kernel = runtime ? runtime->kernel() : nullptr;
  if (kernel) eeReleaseKeyedWaiters(*kernel, 1, handle, result);
}

}  // namespace velk::media
