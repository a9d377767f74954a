// The MPEG library's handle and callback handlers: sceMpegInit, sceMpegCreate,
// sceMpegDelete, sceMpegReset, sceMpegAddCallback and sceMpegAddStrCallback.
// The guest records they write are the game library's own layout.

#include "video.h"

#include "mpeg_guest.h"
#include "mpeg_library.h"

#include "core/ps2_runtime.h"

namespace ps2_stubs {

using namespace velk::media;

namespace {

// The handlers keep two records of each handle in step: host state in mpegLibrary(), changed under
// mpegMutex(), and words in guest memory, written once the lock is released. The guest handle's
// word at offset 64 points to its work area, which opens with a 0x118-byte header; sceMpegCreate
// writes that link and sceMpegReset follows it. mpegGameVariables() and mpegReleaseWaiters() are
// called only after the locked block, because the first takes the same mutex and the second must
// run without it.
constexpr uint32_t kWorkAreaHeaderBytes = 0x118;
constexpr uint32_t kNoHeapBlockOffset = 0x200;  // 0x44 without a runtime heap
constexpr int32_t kDeletedResult = -425;

// The nine pointers the library sets at create, relative to its own tables.
constexpr uint32_t kBufferTableValues[9] = {0x171A50, 0x171C58, 0x171CC0, 0x171D28, 0x171D90,
                                            0x171AB8, 0x171B20, 0x171B88, 0x171BF0};

// The work-area header words that start at 0 (the 64-bit ones apart).
void zeroWorkAreaWords(uint8_t* rdram, uint32_t start) {
  for (uint32_t offset : {0x0Cu, 0x14u, 0x2Cu, 0x34u, 0x3Cu, 0x48u, 0x70u, 0x90u, 0xACu}) {
    mpegWrite32(rdram, start + offset, 0);
  }
  // The bound is inclusive: 14 words, from 0xB4 through 0xE8. The word at 0xB0 is left out because
  // sceMpegCreate sets it to 1.
  for (uint32_t offset = 0xB4; offset <= 0xE8; offset += 4) mpegWrite32(rdram, start + offset, 0);
  for (uint32_t offset : {0xF8u, 0xFCu, 0x100u, 0x104u}) mpegWrite32(rdram, start + offset, 0);
}

}  // namespace

void sceMpegInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  {
    std::lock_guard lock(mpegMutex());
    MpegLibraryState& library = mpegLibrary();
    // The CD stream outlives the library's own reset: a movie whose stream
    // started before still finishes.
    MpegLibraryState kept;
    // The totals and the end flag must survive together. sceMpegDemuxPss drains once streamEnd is
    // set and consumedBytes reaches streamedBytes, so with 1000 streamed and 400 consumed the end
    // still comes after 600 more bytes. Zeroed totals with the flag kept would end the movie at
    // the next call.
    kept.streamGeneration = library.streamGeneration;
    kept.streamedBytes = library.streamedBytes;
    kept.consumedBytes = library.consumedBytes;
    kept.streamEnd = library.streamEnd;
    kept.streamFinished = library.streamFinished;
    // Whatever was not copied falls back to its default here: all handles and callbacks go, and
    // callback ids start at 1 again.
    library = std::move(kept);
  }
  mpegSetResult(ctx, 0);
}

void sceMpegCreate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t handle = mpegArgument(ctx, 0);
  const uint32_t area = mpegArgument(ctx, 1);
  const uint32_t size = mpegArgument(ctx, 2);
  // Rounds the area up to a word boundary and takes the skipped bytes off the size: area 0x100001
  // with size 0x1000 gives start 0x100004 and 0xFFD usable bytes.
  const uint32_t start = (area + 3) & ~3u;
  const int32_t usable = static_cast<int32_t>(area + size - start);
  // The comparison is signed because padding can exceed a tiny size and make usable negative.
  // Exactly 0x118 bytes pass, leaving no data space. A refusal returns 0 before any host or guest
  // state has changed.
  if (usable <= static_cast<int32_t>(kWorkAreaHeaderBytes) - 1) {
    mpegSetResult(ctx, 0);
    return;
  }
  {
    std::lock_guard lock(mpegMutex());
    MpegLibraryState& library = mpegLibrary();
    // try_emplace leaves an existing entry alone, so the old state is erased first to make a
    // repeated create start fresh. Callbacks already registered for this address stay.
    library.handles.erase(handle);
    library.handles.try_emplace(handle, library.streamGeneration);
  }
  const uint32_t data = start + kWorkAreaHeaderBytes;
  mpegWrite32(rdram, handle + 64, start);
  mpegWrite32(rdram, start + 0x00, 0);
  mpegWrite32(rdram, start + 0x108, data);
  // Bytes left behind the header: 0x1000 usable bytes leave 0xEE8.
  mpegWrite32(rdram, start + 0x10C, static_cast<uint32_t>(usable) - kWorkAreaHeaderBytes);
  mpegWrite32(rdram, start + 0x110, data);
  mpegWrite32(rdram, start + 0x114, data);
  const uint32_t block = runtime ? runtime->guestMalloc(1536, 8) : start + kNoHeapBlockOffset;
  mpegWrite32(rdram, start + 0x44, block);
  for (uint32_t offset : {0u, 4u, 8u}) mpegWrite32(rdram, handle + offset, 0);
  // These six 64-bit writes fill bytes 16 to 63 of the handle and stop just short of the work-area
  // pointer at 64.
  mpegWrite64(rdram, handle + 16, ~uint64_t{0});
  mpegWrite64(rdram, handle + 24, ~uint64_t{0});
  mpegWrite64(rdram, handle + 32, 0);
  mpegWrite64(rdram, handle + 40, ~uint64_t{0});
  mpegWrite64(rdram, handle + 48, ~uint64_t{0});
  mpegWrite64(rdram, handle + 56, 0);
  // None of the offsets cleared here overlaps the block pointer at 0x44 or the data fields from
  // 0x108 on, which are already written.
  zeroWorkAreaWords(rdram, start);
  mpegWrite64(rdram, start + 0x78, 0);
  mpegWrite64(rdram, start + 0x88, 0);
  mpegWrite64(rdram, start + 0xF0, ~uint64_t{0});
  mpegWrite32(rdram, start + 0x1C, 0x1209F8);
  mpegWrite32(rdram, start + 0x24, 0x120A08);
  mpegWrite32(rdram, start + 0xB0, 1);
  for (uint32_t offset : {0x9Cu, 0x80u, 0x94u, 0x98u}) mpegWrite32(rdram, start + offset, 0xFFFF'FFFFu);
  const MpegGameVariables game = mpegGameVariables();
  if (game.handle != 0) mpegWrite32(rdram, game.handle, handle);
  if (game.bufferTable != 0) {
    for (uint32_t i = 0; i < 9; ++i) mpegWrite32(rdram, game.bufferTable + 4 * i, kBufferTableValues[i]);
  }
  // The game may have moved the data pointer meanwhile: its word is the answer.
  const uint32_t dataPointer = mpegRead32(rdram, start + 0x110);
  // An unreadable work area reads as 0, so the game then gets the same answer as for an area that
  // is too small.
  mpegWrite32(rdram, start + 0x114, dataPointer);
  mpegSetResult(ctx, static_cast<int32_t>(dataPointer));
}

void sceMpegDelete(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t handle = mpegArgument(ctx, 0);
  {
    std::lock_guard lock(mpegMutex());
    MpegLibraryState& library = mpegLibrary();
    library.callbacks.erase(handle);
    library.handles.erase(handle);
  }
  // Threads still waiting on the handle wake with -425 instead of the 0 they get at a stream's
  // end. The state is already erased by then, and an unknown handle passes through without error.
  mpegReleaseWaiters(runtime, handle, kDeletedResult);
  mpegSetResult(ctx, 0);
}

void sceMpegReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t handle = mpegArgument(ctx, 0);
  {
    std::lock_guard lock(mpegMutex());
    MpegLibraryState& library = mpegLibrary();
    MpegHandleState& state = mpegFindOrCreateHandle(library, handle);
    // Both values are read before the assignment below, which overwrites the state in place.
    const bool ended = state.ended();
    const int64_t generation = state.generation;
    state = mpegFreshStateKeepingSize(state, library.streamGeneration);
    if (ended) {
      // The rest of an ended stream stays dropped.
      state.pss.ended = true;
      // mpegAppendStream ignores bytes only while the handle is ended and its generation matches
      // the library's. Restoring the old generation, not the current one, lets data of a newer
      // stream start the handle afresh.
      state.hasData = true;
      state.generation = generation;
    }
  }
  const uint32_t area = mpegRead32(rdram, handle + 64);
  // Without a work area only the host state is reset; the guest words and the game's reset word
  // stay as they are.
  if (area == 0) return;
  for (uint32_t offset : {0u, 4u, 8u}) mpegWrite32(rdram, handle + offset, 0);
  for (uint32_t offset : {0x00u, 0x04u, 0x08u}) mpegWrite32(rdram, area + offset, 0);
  mpegWrite32(rdram, area + 0x80, 0xFFFF'FFFFu);
  mpegWrite32(rdram, area + 0xAC, 0);
  const MpegGameVariables game = mpegGameVariables();
  if (game.resetWord != 0) mpegWrite32(rdram, game.resetWord, 0);
}

void sceMpegAddCallback(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const uint32_t handle = mpegArgument(ctx, 0);
  int32_t id = 0;
  {
    std::lock_guard lock(mpegMutex());
    MpegLibraryState& library = mpegLibrary();
    mpegFindOrCreateHandle(library, handle);
    // Both kinds of callback draw ids from this one counter. If the first registration here
    // returns 1 and a stream callback follows, the next call here returns 3.
    id = library.nextCallbackId++;
    // The closing false keeps this entry out of mpegAddStreamEvent, which picks stream callbacks
    // only. Entries are appended, so registering the same function twice keeps both.
    library.callbacks[handle].push_back({static_cast<int32_t>(mpegArgument(ctx, 1)), 0, mpegArgument(ctx, 2),
                                         mpegArgument(ctx, 3), id, false});
  }
  mpegSetResult(ctx, id);
}

void sceMpegAddStrCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t handle = mpegArgument(ctx, 0);
  uint32_t data = mpegArgument(ctx, 4);
  if (data == 0) {
    // The fifth argument of the library's own convention, on the stack; read
    // byte by byte where it would cross the end of RAM.
    const uint32_t at = ctx->gpr[kRegSp].u32[0] + 16;
    // Builds the word little-endian: bytes 78 56 34 12 give 0x12345678. A byte that does not
    // translate counts as 0, where mpegRead32 would give up the whole word.
    for (uint32_t i = 0; i < 4; ++i) {
      if (const uint8_t* p = mpegGuestBytes(rdram, at + i, 1)) data |= static_cast<uint32_t>(*p) << (8 * i);
    }
  }
  {
    std::lock_guard lock(mpegMutex());
    MpegLibraryState& library = mpegLibrary();
    mpegFindOrCreateHandle(library, handle);
    library.callbacks[handle].push_back({static_cast<int32_t>(mpegArgument(ctx, 1)),
                                         static_cast<int32_t>(mpegArgument(ctx, 2)), mpegArgument(ctx, 3), data,
                                         library.nextCallbackId++, true});
  }
  mpegSetResult(ctx, 0);
}

}  // namespace ps2_stubs
