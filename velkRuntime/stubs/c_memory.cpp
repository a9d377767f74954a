// The C library's memory-block functions over guest memory. Fill and copy go
// one memory chunk at a time (a whole copy inside RAM is one host call); an
// address that runs past the end of RAM continues at RAM offset 0, one that
// leaves the scratchpad, a VU memory or guest memory stops the operation
// there. A VU memory is filled and copied as the guest's own stores would
// (through the runtime's memory), never the RAM at the same offset.

#include "ps2_stubs.h"
#include "stub_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ps2_stubs {
namespace {

void fillGuest(uint8_t* rdram, PS2Runtime* runtime, uint32_t destination, uint8_t value, uint32_t size) {
  uint32_t done = 0;
  while (done < size && rdram) {
    const GuestRun run = guestRun(rdram, runtime, destination + done, size - done);
    if (!run || run.length == 0) break;
    fillGuestRun(run, value, run.length);
    done += run.length;
  }
}

void copyResult(R5900Context* ctx) { ctx->gpr[kRegV0] = ctx->gpr[kRegA0]; }

}  // namespace

void memset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  fillGuest(rdram, runtime, argWord(ctx, 0), static_cast<uint8_t>(argWord(ctx, 1)),
            clampGuestSize(argWord(ctx, 2), "memset"));
  copyResult(ctx);
}

void memclr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  fillGuest(rdram, runtime, argWord(ctx, 0), 0, clampGuestSize(argWord(ctx, 1), "memclr"));
  copyResult(ctx);
}

void memcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t destination = argWord(ctx, 0);
  const uint32_t source = argWord(ctx, 1);
  const uint32_t size = clampGuestSize(argWord(ctx, 2), "memcpy");
  uint32_t done = 0;
  while (done < size && rdram) {
    const GuestRun to = guestRun(rdram, runtime, destination + done, size - done);
    if (!to || to.length == 0) break;
    const GuestRun from = guestRun(rdram, runtime, source + done, to.length);
    if (!from || from.length == 0) break;
    // Overlap gives no promise, but never undefined host behaviour.
    storeGuestRun(to, from.data, from.length);
    done += from.length;
  }
  copyResult(ctx);
}

void memmove(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t destination = argWord(ctx, 0);
  const uint32_t source = argWord(ctx, 1);
  const uint32_t size = clampGuestSize(argWord(ctx, 2), "memmove");
  // The source is read in full before anything is written, so overlapping
  // ranges give the bytes the source held before the call.
  std::vector<uint8_t> held;
  held.reserve(size);
  while (held.size() < size && rdram) {
    const uint32_t at = source + static_cast<uint32_t>(held.size());
    const GuestRun from = guestRun(rdram, runtime, at, size - static_cast<uint32_t>(held.size()));
    if (!from || from.length == 0) break;
    held.insert(held.end(), from.data, from.data + from.length);
  }
  uint32_t done = 0;
  while (done < held.size()) {
    const GuestRun to = guestRun(rdram, runtime, destination + done, static_cast<uint32_t>(held.size()) - done);
    if (!to || to.length == 0) break;
    storeGuestRun(to, held.data() + done, to.length);
    done += to.length;
  }
  copyResult(ctx);
}

void memcmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t first = argWord(ctx, 0);
  const uint32_t second = argWord(ctx, 1);
  const uint32_t count = clampGuestSize(argWord(ctx, 2), "memcmp");
  int32_t result = 0;
  if (rdram) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* a = guestRun(rdram, runtime, first + i, 1).data;
      const uint8_t* b = guestRun(rdram, runtime, second + i, 1).data;
      if (!a || !b) {
        // An unreadable side compares below a readable one.
        result = (!a && !b) ? 0 : (!b ? 1 : -1);
        break;
      }
      if (*a != *b) {
        result = static_cast<int32_t>(*a) - static_cast<int32_t>(*b);
        break;
      }
    }
  }
  setReturn(ctx, result);
}

void memchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t block = argWord(ctx, 0);
  const uint8_t wanted = static_cast<uint8_t>(argWord(ctx, 1));
  const uint32_t size = argWord(ctx, 2);
  uint32_t done = 0;
  while (done < size) {
    const GuestRun run = guestRun(rdram, runtime, block + done, size - done);
    if (!run || run.length == 0) break;
    if (const void* hit = std::memchr(run.data, wanted, run.length)) {
      // The caller's address plus the distance: segment bits are kept.
      setReturnU32(ctx, block + done + static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - run.data));
      return;
    }
    done += run.length;
  }
  setReturn(ctx, 0);
}

}  // namespace ps2_stubs
