// The MPEG library's small handlers: raw elementary-stream input, flush, the
// end and reference-buffer questions, the picture size and decode mode, and
// the calls that need no answer beyond 0.

#include "video.h"

#include "mpeg_guest.h"
#include "mpeg_library.h"

#include "core/guest_branch.h"
#include "core/neighbour_services.h"
#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"

#include <algorithm>

namespace ps2_stubs {

using namespace velk::media;

namespace {

// Length of the span after which guest addresses repeat in this walk (64 MiB); sceMpegAddBs splits
// its input at multiples of it.
constexpr uint32_t kGuestWrap = 0x400'0000;

// A question about one handle's state, answered under the mutex.
template <class Answer>
int32_t askHandle(const R5900Context* ctx, Answer answer) {
  // The lock is held for the whole answer, so the callable must be short and must not wait on the
  // kernel.
  std::lock_guard lock(mpegMutex());
  MpegLibraryState& library = mpegLibrary();
  return answer(library, mpegFindOrCreateHandle(library, mpegArgument(ctx, 0)));
}

}  // namespace

// Feeds raw video bytes to the decoder without the PSS walk and returns how many were taken: fewer
// than asked when an address does not translate, 0 when rdram is null.
void sceMpegAddBs(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t handle = mpegArgument(ctx, 0);
  uint32_t address = mpegArgument(ctx, 1);
  uint32_t remaining = mpegArgument(ctx, 2);
  uint32_t fed = 0;
  bool wake = false;
  {
    std::lock_guard lock(mpegMutex());
    MpegLibraryState& library = mpegLibrary();
    MpegHandleState& state = mpegFindOrCreateHandle(library, handle);
    // A changed picture count, or an ended stream, is what lets a getPicture blocked on this
    // handle go on, so the count is kept for comparison after decoding.
    const size_t queued = state.pictures.size();
    const MpegVideoClock clock{library.streamGeneration, eeVBlankPeriodUs()};
    while (rdram != nullptr && remaining != 0) {
      // No chunk crosses a wrap boundary, so each is one contiguous host range. With address
      // 0x3FFFFF0 and 0x40 bytes left, the first chunk is 0x10 bytes and the next pass takes the
      // other 0x30.
      const uint32_t chunk = std::min(kGuestWrap - (address % kGuestWrap), remaining);
      const uint8_t* bytes = mpegGuestBytes(rdram, address, chunk);
      if (bytes == nullptr) break;
      // Raw input has no PES header, hence -1 for both timestamps; getPicture paces a picture with
      // a negative pts by nextDeadline instead.
      mpegSubmitVideo(state, bytes, chunk, -1, -1, clock);
      fed += chunk;
      address += chunk;
      remaining -= chunk;
    }
    wake = state.pictures.size() != queued || state.ended();
  }
  // Done after the lock's scope ends, because a released getPicture takes the same mutex when it
  // runs again.
  if (wake) mpegReleaseWaiters(runtime, handle, 0);
  mpegSetResult(ctx, static_cast<int32_t>(fed));
}

void sceMpegFlush(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t handle = mpegArgument(ctx, 0);
  bool wake = false;
  {
    std::lock_guard lock(mpegMutex());
    MpegHandleState& state = mpegFindOrCreateHandle(mpegLibrary(), handle);
    const size_t queued = state.pictures.size();
    // Pictures the decoder still held join the same queue getPicture reads. Without a decoder
    // there is nothing to flush, but an ended stream still wakes the waiters.
    if (state.decoder) mpegFlushDecoder(*state.decoder, state.pictures);
    wake = state.pictures.size() != queued || state.ended();
  }
  if (wake) mpegReleaseWaiters(runtime, handle, 0);
  mpegSetResult(ctx, 0);
}

void sceMpegIsEnd(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  EeKernel* kernel = runtime ? runtime->kernel() : nullptr;
  // Deadlines are vblanks in 32.32 fixed point, so one at 10.5 vblanks has not passed at count 10
  // and has at count 11. The -1 test must come first: cast to unsigned, -1 would be a deadline
  // never reached.
  mpegSetResult(ctx, askHandle(ctx, [kernel](const MpegLibraryState& library, const MpegHandleState& state) {
                  // Over once the last picture's display time has run out too.
                  const bool shownOut = state.endDeadline == -1 || kernel == nullptr ||
                                        (eeVblankCount(*kernel) << 32) >= static_cast<uint64_t>(state.endDeadline);
                  // Stricter than getPicture, which reports the end when either streamFinished or
                  // ended() holds; here both must, for the current stream's generation.
                  return library.streamFinished && state.generation == library.streamGeneration && state.ended() &&
                                 state.pictures.empty() && shownOut
                             ? 1
                             : 0;
                }));
}

void sceMpegIsRefBuffEmpty(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  mpegSetResult(ctx, askHandle(ctx, [](const MpegLibraryState&, const MpegHandleState& state) {
                  return state.pictures.empty() ? 1 : 0;
                }));
}

void sceMpegClearRefBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  // The game library's reference-buffer records, where the game layer named them.
  const uint32_t table = mpegGameVariables().bufferTable;
  if (rdram != nullptr && table != 0) {
    // The offsets cover three 12-byte entries, the first word of each and then the second. Each
    // word is a record's address, and null ones are skipped.
    for (uint32_t offset : {0x00u, 0x0Cu, 0x18u, 0x04u, 0x10u, 0x1Cu}) {
      const uint32_t record = mpegRead32(rdram, table + offset);
      if (record != 0) mpegWrite32(rdram, record + 40, 0);
    }
  }
  mpegSetResult(ctx, 1);
}

void sceMpegDispWidth(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  // getPicture updates this size when it takes a picture, so it follows the picture handed over,
  // not the newest one decoded.
  mpegSetResult(ctx, askHandle(ctx, [](const MpegLibraryState&, const MpegHandleState& s) { return s.width; }));
}

void sceMpegDispHeight(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  mpegSetResult(ctx, askHandle(ctx, [](const MpegLibraryState&, const MpegHandleState& s) { return s.height; }));
}

void sceMpegGetDecodeMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  mpegSetResult(ctx,
                askHandle(ctx, [](const MpegLibraryState&, const MpegHandleState& s) { return s.decodeMode; }));
}

void sceMpegSetDecodeMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const int32_t mode = static_cast<int32_t>(mpegArgument(ctx, 1));
  // The assignment's value only satisfies askHandle's return type; the guest gets 0.
  askHandle(ctx, [mode](const MpegLibraryState&, MpegHandleState& s) { return s.decodeMode = mode; });
  mpegSetResult(ctx, 0);
}

void sceMpegSetImageBuff(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  // The handle lookup is the only effect; the buffer arguments are not read.
  askHandle(ctx, [](const MpegLibraryState&, const MpegHandleState&) { return 0; });
  mpegSetResult(ctx, 0);
}

void sceMpegDispCenterOffX(uint8_t*, R5900Context* ctx, PS2Runtime*) { mpegSetResult(ctx, 0); }
void sceMpegDispCenterOffY(uint8_t*, R5900Context* ctx, PS2Runtime*) { mpegSetResult(ctx, 0); }
void sceMpegSetDefaultPtsGap(uint8_t*, R5900Context* ctx, PS2Runtime*) { mpegSetResult(ctx, 0); }
void sceMpegResetDefaultPtsGap(uint8_t*, R5900Context* ctx, PS2Runtime*) { mpegSetResult(ctx, 0); }

}  // namespace ps2_stubs
