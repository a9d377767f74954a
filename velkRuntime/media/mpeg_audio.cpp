// Audio delivery: the movie's audio payloads go to the game's audio stream
// callbacks one packet at a time, as nested guest calls, paced by what the
// game accepts (a refusal waits for the next vblank). Video events go to the
// stream callbacks as queued guest calls.

#include "mpeg_guest.h"
#include "mpeg_library.h"

#include "core/guest_branch.h"
#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace velk::media {
namespace {

// Counted per handle and in packets, not bytes. Past it the oldest packets go.
constexpr size_t kAudioQueueLimit = 1024;
constexpr int64_t kDroppedWarnings = 4;
// Ten seconds in nanoseconds, the least time between two statistics lines.
constexpr int64_t kStatisticsIntervalNs = 10'000'000'000;
// Four 32-bit words and two 64-bit times. As a multiple of 16 it also keeps the payload placed
// behind the record 16-byte aligned.
constexpr uint32_t kStreamRecordBytes = 32;

bool isAudioKind(int32_t kind) { return kind == 2 || kind == 3; }

// The stream record the callbacks read: kind, 0, data address, size, PTS, DTS.
void writeStreamRecord(uint8_t* record, int32_t kind, uint32_t data, uint32_t size, int64_t pts, int64_t dts) {
  const int32_t zero = 0;
  std::memcpy(record + 0, &kind, 4);
  std::memcpy(record + 4, &zero, 4);
  std::memcpy(record + 8, &data, 4);
  std::memcpy(record + 12, &size, 4);
  std::memcpy(record + 16, &pts, 8);
  std::memcpy(record + 24, &dts, 8);
}

// A guest call of `function` on a copy of the caller's context: a0-a2 as
// given, a3, sp and ra 0 (the kernel gives the call a stack).
EeInvocation guestCall(EeInvocationKind kind, uint64_t key, const R5900Context& caller, uint32_t function,
                       uint32_t a0, uint32_t a1, uint32_t a2) {
  // The whole context is copied so that registers not set below, gp among them, keep the caller's
  // values.
  EeInvocation invocation;
  invocation.kind = kind;
  invocation.key = key;
  invocation.context = caller;
  invocation.context.pc = function;
  mpegSetRegister(invocation.context, kRegA0, a0);
  mpegSetRegister(invocation.context, kRegA1, a1);
  mpegSetRegister(invocation.context, kRegA2, a2);
  invocation.context.gpr[kRegA3].u64[0] = 0;
  invocation.context.gpr[kRegSp].u64[0] = 0;
  invocation.context.gpr[kRegRa].u64[0] = 0;
  return invocation;
}

// Steady time never runs backwards, so differences are usable; the value itself has no calendar
// meaning.
int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool mpegAudioDeliveryOn() {
  // Read once, on the first call; later changes to the environment have no effect. Unset means on,
  // "0" and text without a leading number mean off, and "2x" means on because the parse stops at
  // the x.
  static const bool on = [] {
    const char* text = std::getenv("VELK_MPEG_AUDIO");
    if (text == nullptr) return true;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && value != 0;
  }();
  return on;
}

// Takes no lock itself, though it changes the queues that deliverPendingAudio reads under
// mpegMutex().
void mpegQueueAudio(MpegLibraryState& library, std::vector<MpegStreamCallbackEvent>& events) {
  // Moves the audio events to the tail and keeps the order within both groups: kinds 1, 2, 0, 3
  // become 1, 0, 2, 3. The callbacks thus still see stream order.
  const auto audio = std::stable_partition(events.begin(), events.end(),
                                           [](const MpegStreamCallbackEvent& e) { return !isAudioKind(e.kind); });
  if (mpegAudioDeliveryOn()) {
    MpegAudioStatistics& statistics = mpegAudioStatistics();
    for (auto event = audio; event != events.end(); ++event) {
      MpegHandleState& state = mpegFindOrCreateHandle(library, event->handle);
      for (const MpegRegisteredCallback& callback : event->callbacks) {
        // One packet per registered callback: an event with two callbacks gives two entries, say
        // sequences 7 and 8, which are accepted or refused separately.
        state.audioQueue.push_back(
            {statistics.nextSequence++, callback, event->kind, event->pts, event->dts, event->payload});
        ++statistics.queued;
      }
      // The front may be the packet whose guest call is still running, so the completion below
      // compares sequence numbers before it pops.
      while (state.audioQueue.size() > kAudioQueueLimit) {
        state.audioQueue.pop_front();
        if (statistics.dropped++ < kDroppedWarnings) {
          std::fprintf(stderr, "[mpeg:audio] el juego no acepta el audio: se descartan paquetes\n");
        }
      }
    }
  }
  // Also done with delivery switched off: the audio is then discarded, and the caller is left with
  // the other kinds only.
  events.erase(audio, events.end());
}

void dispatchGuestStreamCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                                 const std::vector<MpegStreamCallbackEvent>& events) {
  EeKernel* kernel = runtime ? runtime->kernel() : nullptr;
  if (kernel == nullptr) return;
  for (const MpegStreamCallbackEvent& event : events) {
    for (const MpegRegisteredCallback& callback : event.callbacks) {
      if (callback.function == 0 || !runtime->hasGuestFunction(callback.function)) continue;
      // Each call gets its own record, since it runs later and its completion frees the record. A
      // failed allocation skips this callback only.
      const uint32_t record = runtime->guestMalloc(kStreamRecordBytes, 16);
      if (record == 0) continue;
      uint8_t* bytes = mpegGuestBytes(rdram, record, kStreamRecordBytes);
      if (bytes == nullptr) {
        runtime->guestFree(record);
        continue;
      }
      // The data address is passed on as it came; unlike the audio path, no payload is copied
      // here.
      writeStreamRecord(bytes, event.kind, event.dataAddress, event.size, event.pts, event.dts);
      EeInvocation invocation = guestCall(EeInvocationKind::LibraryCallback, 0, *ctx, callback.function,
                                          event.handle, record, callback.data);
      invocation.completion = [runtime, record](const R5900Context&, R5900Context&) { runtime->guestFree(record); };
      eeQueueInvocation(*kernel, std::move(invocation));
    }
  }
}

// Starts at most one guest call; the rest of the queue follows from that call's completion.
// resumePicture is called only from there, so a return without a push never reaches it.
void deliverPendingAudio(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t handle,
                         MpegResumeHandler resumePicture) {
  EeKernel* kernel = runtime ? runtime->kernel() : nullptr;
  // The key is the same for every handle, so one audio call at a time runs for the whole library.
  if (kernel == nullptr || eeFindInvocation(*kernel, EeInvocationKind::LibraryRoutine, kMpegAudioKey)) return;
  MpegAudioPacket packet;
  {
    // The lock covers only the choice and copy of the packet; guest memory and the kernel's
    // invocations are handled after its release.
    std::lock_guard lock(mpegMutex());
    MpegLibraryState& library = mpegLibrary();
    const auto found = library.handles.find(handle);
    if (found == library.handles.end()) return;
    MpegHandleState& state = found->second;
    std::deque<MpegAudioPacket>& queue = state.audioQueue;
    while (!queue.empty() && !runtime->hasGuestFunction(queue.front().callback.function)) queue.pop_front();
    // After a refusal at vblank 100 this handle waits until the count is no longer 100.
    if (queue.empty() || static_cast<int64_t>(eeVblankCount(*kernel)) == state.lastRefusal) return;
    // Copied, not popped: the packet stays at the front until the game accepts it, so a refusal
    // offers the same one again.
    packet = queue.front();
  }
  const uint32_t size = static_cast<uint32_t>(packet.payload.size());
  // Record and payload share one block. A payload of 20 bytes is rounded up to 32, which makes 64
  // with the record; an empty one needs 32.
  const uint32_t blockBytes = ((size + 15) & ~15u) + kStreamRecordBytes;
  const uint32_t block = runtime->guestMalloc(blockBytes, 16);
  if (block == 0) return;  // tried again on a later call
  uint8_t* bytes = mpegGuestBytes(rdram, block, blockBytes);
  if (bytes == nullptr) {
    runtime->guestFree(block);
    return;
  }
  writeStreamRecord(bytes, packet.kind, block + kStreamRecordBytes, size, packet.pts, packet.dts);
  if (size != 0) std::memcpy(bytes + kStreamRecordBytes, packet.payload.data(), size);

  EeInvocation invocation = guestCall(EeInvocationKind::LibraryRoutine, kMpegAudioKey, *ctx,
                                      packet.callback.function, handle, block, packet.callback.data);
  const int64_t sequence = packet.sequence;
  invocation.completion = [rdram, runtime, handle, resumePicture, block, sequence, size](
                              const R5900Context& finished, R5900Context& resumed) {
    // Freed whether accepted or refused; another attempt builds a new block from the queued
    // packet.
    runtime->guestFree(block);
    {
      std::lock_guard lock(mpegMutex());
      MpegLibraryState& library = mpegLibrary();
      // Looked up again because the handle may have gone while the game's function ran.
      const auto found = library.handles.find(handle);
      if (found != library.handles.end()) {
        MpegHandleState& state = found->second;
        MpegAudioStatistics& statistics = mpegAudioStatistics();
        // The callback's result is the low word of v0: non-zero accepts the packet, 0 refuses it.
        if (finished.gpr[kRegV0].u32[0] != 0) {
          // If the queue limit dropped packet 7 during its call, the front is now 8 and must stay,
          // as the game has not seen it.
          if (!state.audioQueue.empty() && state.audioQueue.front().sequence == sequence) {
            state.audioQueue.pop_front();
            ++statistics.delivered;
            statistics.deliveredBytes += size;
          }
        } else {
          // Remembering the vblank makes the call below return at once instead of offering the
          // refused packet again in the same vblank.
          state.lastRefusal = static_cast<int64_t>(eeVblankCount(*runtime->kernel()));
          ++statistics.refused;
        }
        mpegLogAudioStats(state.audioQueue.size());
      }
    }
    // Outside the lock, because it takes the mutex itself. After an acceptance it pushes the next
    // packet, so the queue drains call by call until it is empty or the game refuses.
    deliverPendingAudio(rdram, &resumed, runtime, handle, resumePicture);
    if (resumePicture != nullptr) resumePicture(rdram, &resumed, runtime);
  };
  eePushInvocation(*kernel, std::move(invocation));
}

void mpegLogAudioStats(size_t pending) {
  MpegAudioStatistics& s = mpegAudioStatistics();
  // Updated before the early return, so peaks between two lines are still reported.
  s.largestPending = std::max(s.largestPending, pending);
  const int64_t now = monotonicNs();
  // A last time of 0 means no line yet, so the first call prints.
  if (s.lastLineNs != 0 && now - s.lastLineNs < kStatisticsIntervalNs) return;
  s.lastLineNs = now;
  // The counters are running totals over all handles, not per interval; only `pending` belongs to
  // the one handle just served.
  std::fprintf(stderr,
               "[mpeg:audio] encolados=%lld entregados=%lld rechazos=%lld descartados=%lld bytes=%lld pendientes=%zu "
               "maxPendientes=%zu\n",
               static_cast<long long>(s.queued), static_cast<long long>(s.delivered),
               static_cast<long long>(s.refused), static_cast<long long>(s.dropped),
               static_cast<long long>(s.deliveredBytes), pending, s.largestPending);
}

}  // namespace velk::media
