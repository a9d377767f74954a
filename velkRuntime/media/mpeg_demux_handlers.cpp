// sceMpegDemuxPss and sceMpegDemuxPssRing: the game hands over the PSS bytes
// it streamed from the disc, from a plain buffer or from a ring.

#include "video.h"

#include "mpeg_guest.h"
#include "mpeg_library.h"

#include <algorithm>

namespace ps2_stubs {

using namespace velk::media;

namespace {

constexpr uint32_t kGuestWrap = 0x400'0000;  // chunks never cross a 64 MB boundary of the address
constexpr size_t kQueuedPictureLimit = 8;

struct Feed {
  MpegLibraryState& library;
  uint32_t handle;
  MpegHandleState& state;
  std::vector<MpegStreamCallbackEvent>& events;
  uint8_t* rdram;
  uint32_t consumed = 0;

  // Feeds [address, address + size) chunk by chunk; false once a chunk does
  // not translate (the rest of the call is not fed).
  bool range(uint32_t address, uint32_t size) {
    while (size != 0) {
      const uint32_t chunk = std::min(kGuestWrap - (address % kGuestWrap), size);
      const uint8_t* bytes = mpegGuestBytes(rdram, address, chunk);
      if (bytes == nullptr) return false;
      mpegAppendStream(library, handle, state, bytes, chunk, address, events);
      consumed += chunk;
      address += chunk;
      size -= chunk;
    }
    return true;
  }
};

// The stack word of the library's fifth argument when t0 is 0.
uint32_t fifthArgument(uint8_t* rdram, const R5900Context* ctx) {
  const uint32_t value = mpegArgument(ctx, 4);
  return value != 0 ? value : mpegRead32(rdram, ctx->gpr[kRegSp].u32[0] + 16);
}

struct Ring {
  uint32_t start = 0;
  uint32_t size = 0;
};

void demultiplex(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t handle, uint32_t address,
                 uint32_t size, const Ring* ring) {
  std::vector<MpegStreamCallbackEvent> events;
  bool queueChanged = false;
  std::vector<uint32_t> everyHandle;
  uint32_t consumed = 0;
  {
    std::lock_guard lock(mpegMutex());
    MpegLibraryState& library = mpegLibrary();
    MpegHandleState& state = mpegFindOrCreateHandle(library, handle);
    // Eight decoded pictures waiting: the game must take some first.
    if (!library.streamFinished && state.pictures.size() >= kQueuedPictureLimit) {
      mpegSetResult(ctx, 0);
      return;
    }
    const size_t queued = state.pictures.size();
    Feed feed{library, handle, state, events, rdram};
    const uint32_t offset = ring ? (address - ring->start) % kGuestWrap : 0;
    if (ring && ring->start != 0 && ring->size >= 1 && ring->size <= kGuestWrap && offset < ring->size) {
      const uint32_t first = std::min(ring->size - offset, size);
      if (feed.range(address, first) && first < size) feed.range(ring->start, size - first);
    } else {
      feed.range(address, size);
    }
    consumed = feed.consumed;
    library.consumedBytes += consumed;
    if (library.streamEnd && library.consumedBytes >= library.streamedBytes) {
      everyHandle = mpegDrainAll(library, &events);
    }
    state.bytesConsumed += consumed;
    mpegQueueAudio(library, events);
    queueChanged = state.pictures.size() != queued;
  }
  if (queueChanged) mpegReleaseWaiters(runtime, handle, 0);
  for (uint32_t other : everyHandle) mpegReleaseWaiters(runtime, other, 0);
  if (!events.empty()) dispatchGuestStreamCallback(rdram, ctx, runtime, events);
  mpegSetResult(ctx, static_cast<int32_t>(consumed));
  deliverPendingAudio(rdram, ctx, runtime, handle, nullptr);
}

}  // namespace

void sceMpegDemuxPss(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  demultiplex(rdram, ctx, runtime, mpegArgument(ctx, 0), mpegArgument(ctx, 1), mpegArgument(ctx, 2), nullptr);
}

void sceMpegDemuxPssRing(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Ring ring{mpegArgument(ctx, 3), fifthArgument(rdram, ctx)};
  demultiplex(rdram, ctx, runtime, mpegArgument(ctx, 0), mpegArgument(ctx, 1), mpegArgument(ctx, 2), &ring);
}

}  // namespace ps2_stubs
