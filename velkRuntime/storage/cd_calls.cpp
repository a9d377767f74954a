// Positions, the clock and the small calls of the CD library. No drive is
// emulated, so the drive is always ready and never busy.

#include "storage/cd_state.h"

#include "core/neighbour_services.h"
#include "core/r5900_context.h"
#include "stubs/ps2_stubs.h"
#include "stubs/stub_support.h"

#include <cstring>
#include <ctime>

namespace ps2_stubs {

using namespace velk::storage;

namespace {

// Answers the guest's small CD calls on the host: each handler takes its arguments from the guest
// context and leaves its result there. Calls with nothing to do share one template that returns a
// constant and touches neither guest memory nor drive state. Handlers that read or change the
// shared drive state hold the drive lock while they do so; those that convert positions, read the
// clock or clear guest buffers go without it. Guest buffers are resolved through stubGuestSpan and
// checked before a byte is read or written.
template <int32_t Value>
void answer(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setReturn(ctx, Value);
}

}  // namespace

// Minutes, seconds and sectors of the disc's time code (75 sectors a second,
// 150 sectors of lead-in), each packed BCD; byte 3 is the track, 0.
void sceCdIntToPos(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  GuestSpan position = stubGuestSpan(rdram, argWord(ctx, 1), 4);
  if (!position) return setReturn(ctx, 0);
  // The lead-in is added before the split, so sector 0 gives 00:02:00: t is 150, the minute is 0,
  // r / 75 is 2 and r % 75 is 0. 4500 is one minute of sectors.
  const uint32_t t = argWord(ctx, 0) + 150;
  const uint32_t r = t % 4500;
  // Two BCD digits end at 99, so the minute wraps: sector 449850 makes t 450000 and the minute 0
  // again.
  const uint8_t bytes[4] = {cdBcdEncode((t / 4500) % 100), cdBcdEncode(r / 75), cdBcdEncode(r % 75), 0};
  std::memcpy(position.data, bytes, 4);
  setReturn(ctx, 1);
}

void sceCdPosToInt(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  GuestSpan position = stubGuestSpan(rdram, argWord(ctx, 0), 3);
  if (!position) return setReturn(ctx, -1);
  // The track byte takes no part, which is why a span of three bytes is enough. 00:02:00 becomes
  // 150 here and sector 0 below.
  const uint32_t value =
      (cdBcdDecode(position.data[0]) * 60 + cdBcdDecode(position.data[1])) * 75 + cdBcdDecode(position.data[2]);
  // A time inside the lead-in wraps in unsigned arithmetic and the cast makes it negative:
  // 00:01:74 is 149 and answers -1.
  setReturn(ctx, static_cast<int32_t>(value - 150));
}

void sceCdReadClock(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  GuestSpan clock = stubGuestSpan(rdram, argWord(ctx, 0), 8);
  if (!clock) return setReturn(ctx, 0);
  const std::time_t now = std::time(nullptr);
  // localtime_r fills this local struct instead of the C library's shared one, so another host
  // thread converting a time cannot change it midway.
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_mon counts from 0, hence the + 1. tm_year counts from 1900 and cdBcdEncode keeps its last
  // two digits: 2024 arrives as 124 and is stored as 0x24.
  const uint8_t bytes[8] = {0,
                            cdBcdEncode(static_cast<uint32_t>(local.tm_sec)),
                            cdBcdEncode(static_cast<uint32_t>(local.tm_min)),
                            cdBcdEncode(static_cast<uint32_t>(local.tm_hour)),
                            0,
                            cdBcdEncode(static_cast<uint32_t>(local.tm_mday)),
                            cdBcdEncode(static_cast<uint32_t>(local.tm_mon + 1)),
                            cdBcdEncode(static_cast<uint32_t>(local.tm_year))};
  std::memcpy(clock.data, bytes, 8);
  setReturn(ctx, 1);
}

void sceCdApplyNCmd(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<1>(r, c, p); }
void sceCdBreak(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<1>(r, c, p); }
void sceCdCallback(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<0>(r, c, p); }  // nothing is stored
void sceCdChangeThreadPriority(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<1>(r, c, p); }
void sceCdDelayThread(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<0>(r, c, p); }
void sceCdDiskReady(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<2>(r, c, p); }
void sceCdGetDiskType(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<0x14>(r, c, p); }  // a DVD
void sceCdInitEeCB(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<1>(r, c, p); }
void sceCdNcmdDiskReady(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<2>(r, c, p); }
void sceCdPause(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<1>(r, c, p); }
void sceCdStandby(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<1>(r, c, p); }
void sceCdStop(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<1>(r, c, p); }
void sceCdStream(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<1>(r, c, p); }
void sceCdSync(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<0>(r, c, p); }
void sceCdSyncS(uint8_t* r, R5900Context* c, PS2Runtime* p) { answer<0>(r, c, p); }

void sceCdGetError(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  detail::CdLock lock = detail::lockCdDrive();
  // Reading the error does not clear it; it stays until a later call sets it again.
  setReturn(ctx, detail::cdDriveState().lastError);
}

void sceCdGetReadPos(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  detail::CdLock lock = detail::lockCdDrive();
  // After a successful sceCdRead this is the sector behind the last one read, after a search the
  // first sector of the found file.
  setReturnU32(ctx, detail::cdDriveState().streamingLbn);
}

void sceCdGetToc(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  // The whole 1024 bytes must resolve or nothing is cleared; the answer is 1 in both cases.
  if (GuestSpan toc = stubGuestSpan(rdram, argWord(ctx, 0), 1024)) std::memset(toc.data, 0, toc.length);
  setReturn(ctx, 1);
}

void sceCdInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  auto& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  detail::cdStreamResetToStart(state);
  state.initialized = true;
  state.lastError = 0;
  setReturn(ctx, 1);
}

void sceCdMmode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  detail::CdLock lock = detail::lockCdDrive();
  detail::cdDriveState().mode = argWord(ctx, 0);
  setReturn(ctx, 1);
}

void sceCdSeek(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  detail::CdLock lock = detail::lockCdDrive();
  detail::cdStreamSeek(detail::cdDriveState(), argWord(ctx, 0), runtime);
  setReturn(ctx, 1);
}

void sceCdStatus(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  detail::CdLock lock = detail::lockCdDrive();
  // The constant-answer calls such as sceCdStop leave the flag alone, so they do not change this
  // answer.
  setReturn(ctx, detail::cdDriveState().initialized ? 6 : 0);
}

void sceCdTrayReq(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  if (GuestSpan tray = stubGuestSpan(rdram, argWord(ctx, 1), 4)) std::memset(tray.data, 0, 4);
  setReturn(ctx, 1);
}

}  // namespace ps2_stubs
