// CD streaming. The sectors of a stream read go straight from the disc source
// into the game's buffer; what is simulated is the drive's pace: produced
// sectors grow with the guest's vblank count at the drive's rate (each vblank
// counts 1001/60000 s of drive time), bounded by the buffer the game
// configured, and a read takes only what was produced. The arithmetic is in
// 1/60000-sector units, so nothing drifts while the buffer has room.

#include "storage/cd_state.h"

#include "core/guest_branch.h"
#include "core/neighbour_services.h"
#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"
#include "stubs/ps2_stubs.h"
#include "stubs/stub_support.h"

#include <algorithm>
#include <iostream>

namespace velk::storage {
namespace {

using detail::CdDriveState;
using detail::CdStreamState;

// Keeps a virtual drive buffer as two running counters, produced and consumed sectors, and answers
// the sceCdSt calls from them. sceCdStInit sizes the buffer and sceCdStStart positions and
// activates the stream; from then on advance() turns elapsed vblanks into produced sectors
// whenever a caller asks, not in the background. Reads go through continueRead, which copies what
// is ready, parks the thread when nothing is, and is entered again after the wait. Everything
// works on the one CdDriveState; the small helpers take no lock and rely on their caller's.
constexpr uint64_t kUnitsPerSecond = 60000;
// At 2700 sectors/s one vblank is worth 2700 * 1001 = 2702700 units: 45 sectors, with 2700 units
// carried over.
constexpr uint64_t kUnitsPerVblank = 1001;

// The state of one sceCdStRead in progress, copied into the continuation of
// a read that had to wait.
struct CdStReadContinuation {
  uint32_t requested = 0;
  uint32_t guestBuffer = 0;
  uint32_t errorAddress = 0;
  uint32_t accumulated = 0;
};

EeKernel* kernelOf(PS2Runtime* runtime) { return runtime ? runtime->kernel() : nullptr; }
uint64_t vblankNow(PS2Runtime* runtime) {
  EeKernel* kernel = kernelOf(runtime);
  return kernel ? eeVblankCount(*kernel) : 0;
}

uint32_t clamp32(uint64_t value) { return value >= 0x1'0000'0000ull ? 0xFFFF'FFFFu : static_cast<uint32_t>(value); }
// Never 0, because the result is used as a divisor.
uint32_t spb(const CdStreamState& stream) { return std::max<uint32_t>(stream.sectorsPerBank, 1); }
// The second test keeps the subtraction in endCount from wrapping when the position lies behind
// the end.
bool hasEnd(const CdDriveState& state) { return state.endLbn != kCdNoEnd && state.endLbn >= state.streamingLbn; }
// The value producedSectors has when the drive reaches the end. Consumed 100, position 1100 and
// end 1200 give 200; a read moves consumed count and position by the same amount, so the result
// stays put during a stream.
uint64_t endCount(const CdDriveState& state) {
  return state.stream.consumedSectors + (state.endLbn - state.streamingLbn);
}

// Brings production up to the current vblank. Without a kernel there is no clock and nothing is
// produced here. The remainder goes into rateCredit: at 2700 sectors/s it grows by 2700 units per
// vblank, so the 23rd vblank yields 46 sectors instead of 45.
void advance(CdDriveState& state, PS2Runtime* runtime) {
  CdStreamState& s = state.stream;
  if (!s.active || s.paused || !kernelOf(runtime)) return;
  const uint64_t now = vblankNow(runtime);
  if (s.lastVblank >= now) return;
  const uint64_t elapsed = now - s.lastVblank;
  s.lastVblank = now;
  const uint64_t total = elapsed * s.rate * kUnitsPerVblank + s.rateCredit;
  s.rateCredit = total % kUnitsPerSecond;
  const uint64_t produced = total / kUnitsPerSecond;
  if (produced == 0) return;
  const uint64_t capacity = std::max<uint32_t>(s.bufferSectors, 1);
  const uint64_t buffered = s.producedSectors - s.consumedSectors;
  // With room for 64 sectors and 45 buffered, a further 45 produced are cut to 19. The drive
  // stalls on a full buffer, so the rest is dropped and not owed later.
  uint64_t granted = std::min(buffered < capacity ? capacity - buffered : 0, produced);
  if (hasEnd(state)) {
    const uint64_t end = endCount(state);
    granted = std::min(granted, s.producedSectors < end ? end - s.producedSectors : 0);
  }
  s.producedSectors += granted;
  if (granted < produced) s.rateCredit = 0;  // the buffer is full or the end is reached
}

// Not a pure query: it advances the stream first, so the counters may change.
uint32_t buffered(CdDriveState& state, PS2Runtime* runtime) {
  advance(state, runtime);
  return clamp32(state.stream.producedSectors - state.stream.consumedSectors);
}

// What a paced read may take now: whole banks, so 45 buffered sectors with 16 per bank give 32.
// Once the end has been produced no further sectors will complete the bank, and the remainder is
// released too.
uint32_t readable(CdDriveState& state, PS2Runtime* runtime) {
  const uint32_t count = buffered(state, runtime);
  if (count == 0) return 0;
  if (hasEnd(state) && state.stream.producedSectors >= endCount(state)) return count;  // the last, partial bank
  return count - count % spb(state.stream);
}

// The vblank by which the given number of sectors will have been produced, rounded up and at least
// one ahead. At 675 sectors/s without credit, 16 sectors need 960000 units at 675675 per vblank,
// so from vblank 100 the target is 102.
uint64_t waitTarget(const CdDriveState& state, PS2Runtime* runtime, uint32_t sectors) {
  const uint64_t now = vblankNow(runtime);
  const CdStreamState& s = state.stream;
  if (sectors == 0 || s.rate == 0) return now;
  const uint64_t wanted = uint64_t(sectors) * kUnitsPerSecond;
  const uint64_t need = s.rateCredit >= wanted ? 0 : wanted - s.rateCredit;
  const uint64_t perVblank = uint64_t(s.rate) * kUnitsPerVblank;
  return now + std::max<uint64_t>((need + perVblank - 1) / perVblank, 1);
}

// Ends a read on success and on failure alike: the return value is the number of sectors already
// delivered, and the error goes separately into the guest's word, low byte first. A zero
// errorAddress skips that write.
void finishRead(uint8_t* rdram, R5900Context* ctx, const CdStReadContinuation& c, int32_t error) {
  if (rdram && c.errorAddress)
    if (GuestSpan word = ps2_stubs::stubGuestSpan(rdram, c.errorAddress, 4))
      for (int i = 0; i < 4; ++i) word.data[i] = static_cast<uint8_t>(static_cast<uint32_t>(error) >> (8 * i));
  ps2_stubs::setReturnU32(ctx, c.accumulated);
}

// Runs one pass per chunk until the request is met, the end is reached or an error occurs.
// Progress is kept in c, which is passed by value so that a parked read can carry it along.
void continueRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, CdStReadContinuation c) {
  CdDriveState& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  // This is tested again after every wait: a stop during the wait ends the read here with the
  // sectors it has so far.
  if (!state.stream.active || c.requested == 0) return finishRead(rdram, ctx, c, 0);
  const bool paced = kernelOf(runtime) != nullptr;
  for (;;) {
    uint32_t remaining = c.requested - c.accumulated;
    // The end is read afresh in each pass, since a seek during a wait may have moved both position
    // and end.
    if (state.endLbn != kCdNoEnd) {
      if (state.streamingLbn >= state.endLbn) {
        mpegFinishStream(runtime);
        return finishRead(rdram, ctx, c, 0);
      }
      remaining = std::min(remaining, state.endLbn - state.streamingLbn);
    }
    if (remaining == 0) return finishRead(rdram, ctx, c, 0);
    // Without a kernel there is no pace, and the whole remainder counts as available.
    const uint32_t available = paced ? readable(state, runtime) : remaining;
    if (available == 0) {
      // Park the thread until enough of a bank is produced, then go on from
      // where this pass stopped. The wait holds no lock.
      const uint32_t want = std::min(remaining, spb(state.stream));
      const uint32_t have = buffered(state, runtime);
      // With 16 wanted and 5 buffered the wait is for 11 more. When enough is buffered for a short
      // remainder but the bank is still incomplete, waiting for 1 sector just tries again at a
      // later vblank.
      const uint64_t target = waitTarget(state, runtime, want > have ? want - have : 1);
      lock.unlock();
      eeWaitForVBlankThen(*runtime->kernel(), target - 1, -1, [rdram, runtime, c](R5900Context& resumed) {
        if (resumed.gpr[kRegV0].s32[0] < 0) return;  // the wait was cut short: its error is the answer
        continueRead(rdram, &resumed, runtime, c);
      });
    }
    uint32_t chunk = std::min(available, remaining);
    // The guest address is reduced to its low 26 bits, an offset into a 64 MB window.
    const uint32_t offset = (c.accumulated * kCdSectorBytes + c.guestBuffer) & 0x3FF'FFFFu;
    // Cuts the chunk where that window ends. From offset 0x3FFF000 there are 4096 bytes left, two
    // sectors of 2048; a further pass would go on at offset 0.
    chunk = std::min<uint32_t>(chunk, (0x400'0000u - offset) / kCdSectorBytes);
    if (chunk == 0) {
      state.lastError = -1;
      return finishRead(rdram, ctx, c, -1);
    }
    const uint32_t chunkLbn = state.streamingLbn;
    // The sectors of earlier passes still count in the return value when this one fails.
    if (!rdram || !cdReadSectors(chunkLbn, chunk, rdram + offset, uint64_t(chunk) * kCdSectorBytes))
      return finishRead(rdram, ctx, c, state.lastError ? state.lastError : -1);
    state.streamingLbn += chunk;
    // Unpaced production follows consumption exactly, so that produced minus consumed stays at 0
    // and does not wrap.
    if (!paced) state.stream.producedSectors += chunk;
    state.stream.consumedSectors += chunk;
    c.accumulated += chunk;
    const bool ended = state.endLbn != kCdNoEnd && state.streamingLbn >= state.endLbn;
    mpegNoteStreamBytes(chunk * kCdSectorBytes, ended);
    // At most 32 lines are logged per stream; sceCdStStart resets the counter.
    if (state.streamReadLines < 32) {
      ++state.streamReadLines;
      std::cerr << "[sceCdStRead] requested=" << c.requested << " accumulated=" << c.accumulated << " chunk=" << chunk
                << " buffered=" << (paced ? readable(state, runtime) : 0) << " lbn=0x" << ps2_stubs::hexText(chunkLbn)
                << " end=0x" << ps2_stubs::hexText(state.endLbn) << '\n';
    }
    if (c.accumulated >= c.requested || ended) return finishRead(rdram, ctx, c, 0);
  }
}

}  // namespace

// Rates are in sectors per second. A code not listed, including the 0 that sceCdStStart uses when
// the guest passes no mode, gets 2700.
uint32_t cdRateForSpindle(uint8_t speedCode) {
  switch (speedCode) {
    case 2:
      return 675;
    case 3:
      return 1350;
    case 11:
      return 1080;
    default:
      return 2700;
  }
}

uint32_t cdStreamBuffered(PS2Runtime* runtime) {
  detail::CdLock lock = detail::lockCdDrive();
  return buffered(detail::cdDriveState(), runtime);
}

uint32_t cdStreamReadable(PS2Runtime* runtime) {
  detail::CdLock lock = detail::lockCdDrive();
  return readable(detail::cdDriveState(), runtime);
}

namespace detail {

// Moves the position without touching active, paused or rate, so a running stream goes on from the
// new place. Starting the clock at the current vblank keeps time before the seek from filling the
// emptied buffer. The caller holds the lock.
void cdStreamSeek(CdDriveState& state, uint32_t lbn, PS2Runtime* runtime) {
  state.streamingLbn = lbn;
  state.endLbn = cdMappedFileEnd(state, lbn);
  state.stream.producedSectors = state.stream.consumedSectors = state.stream.rateCredit = 0;
  state.stream.lastVblank = vblankNow(runtime);
}

}  // namespace detail
}  // namespace velk::storage

namespace ps2_stubs {

using namespace velk::storage;

void sceCdStInit(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t bufferSectors = argWord(ctx, 0);
  const uint32_t banks = argWord(ctx, 1);
  auto& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  // The zero tests must come before the division. A buffer with fewer sectors than banks, such as
  // 4 sectors in 8 banks, is refused too, and a refusal leaves the previous settings alone.
  if (!bufferSectors || !banks || !argWord(ctx, 2) || bufferSectors / banks < 1) return setReturn(ctx, 0);
  auto& s = state.stream;
  s.configured = true;
  s.active = s.paused = false;
  s.bankCount = banks;
  s.bufferSectors = bufferSectors;
  s.sectorsPerBank = bufferSectors / banks;
  s.producedSectors = s.consumedSectors = s.rateCredit = 0;
  s.lastVblank = vblankNow(runtime);
  setReturn(ctx, 1);
}

void sceCdStStart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  uint8_t speed = 0;
  // The speed code is the second byte of the mode structure. The address argument is tested as
  // well, because a null pointer plus 1 is no longer zero.
  if (const uint8_t* mode = stubGuestPointer(rdram, argWord(ctx, 1) + 1); mode && argWord(ctx, 1)) speed = *mode;
  auto& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  detail::cdStreamSeek(state, argWord(ctx, 0), runtime);
  state.stream.active = true;
  state.stream.paused = false;
  state.stream.rate = cdRateForSpindle(speed);
  state.streamReadLines = 0;
  mpegResetForStream(runtime);
  std::cerr << "[sceCdStStart] lbn=0x" << hexText(state.streamingLbn) << " endLbn=0x" << hexText(state.endLbn)
            << " rate=" << state.stream.rate << " sectors/s buffer=" << state.stream.bufferSectors
            << " sectors bank=" << state.stream.sectorsPerBank << " sectors\n";
  setReturn(ctx, 1);
}

void sceCdStRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Called as a library function: a read that has to wait resumes the game
  // behind its call.
  ctx->pc = ctx->gpr[kRegRa].u32[0];
  const CdStReadContinuation c{argWord(ctx, 0), argWord(ctx, 1), argWord(ctx, 3), 0};
  // Cleared up front so that the early returns below, which do not pass through finishRead, also
  // report no error.
  if (GuestSpan error = stubGuestSpan(rdram, c.errorAddress, 4); error && c.errorAddress)
    std::fill(error.data, error.data + 4, 0);
  auto& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  if (!state.stream.active || c.requested == 0) return setReturn(ctx, 0);
  if (argWord(ctx, 2) == 1) {
    // The lock has to be released fully here: the mutex is recursive, so a level still held by
    // this function would stay locked while continueRead parks the thread.
    lock.unlock();
    return continueRead(rdram, ctx, runtime, c);
  }
  uint32_t wanted = c.requested;
  if (state.endLbn != kCdNoEnd)
    wanted = std::min(wanted, state.streamingLbn >= state.endLbn ? 0 : state.endLbn - state.streamingLbn);
  // In the other mode the read takes what is ready and does not wait for more.
  const uint32_t available = runtime && runtime->kernel() ? readable(state, runtime) : wanted;
  const uint32_t take = std::min(available, wanted);
  if (take == 0) {
    if (state.endLbn != kCdNoEnd && state.streamingLbn >= state.endLbn) mpegFinishStream(runtime);
    return setReturn(ctx, 0);
  }
  CdStReadContinuation taken = c;
  // Shrinking the request to the ready amount lets continueRead finish without parking: 64
  // requested with 32 readable becomes a request for 32.
  taken.requested = take;
  lock.unlock();
  continueRead(rdram, ctx, runtime, taken);
}

// Counts whole banks at the end of the stream as well, where readable() would include the partial
// one.
void sceCdStStat(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  auto& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  const uint32_t count = buffered(state, runtime);
  const uint32_t bank = spb(state.stream);
  setReturnU32(ctx, bank * (count / bank));
}

void sceCdStPause(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  auto& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  // This must come before the flag is set: advance() ignores a paused stream, and the sectors
  // produced up to now would be lost.
  advance(state, runtime);
  state.stream.paused = true;
  setReturn(ctx, 1);
}

void sceCdStResume(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  auto& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  state.stream.paused = false;
  state.stream.lastVblank = vblankNow(runtime);  // the paused time produces nothing
  setReturn(ctx, 1);
}

void sceCdStSeek(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  detail::CdLock lock = detail::lockCdDrive();
  detail::cdStreamSeek(detail::cdDriveState(), argWord(ctx, 0), runtime);
  setReturn(ctx, 1);
}

void sceCdStSeekF(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { sceCdStSeek(rdram, ctx, runtime); }

void sceCdStStop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  auto& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  // Settles the counters while the stream still counts as active. They and the position are kept;
  // a read parked at this moment sees the cleared flag when it resumes.
  advance(state, runtime);
  state.stream.active = state.stream.paused = false;
  mpegFinishStream(runtime);
  setReturn(ctx, 1);
}

}  // namespace ps2_stubs
