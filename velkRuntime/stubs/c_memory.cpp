// The C library's memory-block functions over guest memory. Fill and copy go
// one region chunk at a time (a whole copy inside RAM is one host call); an
// address that runs past the end of RAM continues at RAM offset 0, one that
// leaves the scratchpad or guest memory stops the operation there.

#include "ps2_stubs.h"
#include "stub_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ps2_stubs {
namespace {

// Bytes of one chunk at address: at most `wanted`, never past its region.
uint32_t chunkAt(uint8_t* rdram, uint32_t address, uint32_t wanted, uint8_t*& host) {
  host = stubGuestPointer(rdram, address);
  if (!host) return 0;
  return std::min(wanted, guestRegionBytesLeft(address));
}

void fillGuest(uint8_t* rdram, uint32_t destination, uint8_t value, uint32_t size) {
  uint32_t done = 0;
  while (done < size && rdram) {
    uint8_t* host;
    const uint32_t chunk = chunkAt(rdram, destination + done, size - done, host);
    if (chunk == 0) break;
    std::memset(host, value, chunk);
    done += chunk;
  }
}

void copyResult(R5900Context* ctx) { ctx->gpr[kRegV0] = ctx->gpr[kRegA0]; }

}  // namespace

void memset(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  fillGuest(rdram, argWord(ctx, 0), static_cast<uint8_t>(argWord(ctx, 1)), clampGuestSize(argWord(ctx, 2), "memset"));
  copyResult(ctx);
}

void memclr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  fillGuest(rdram, argWord(ctx, 0), 0, clampGuestSize(argWord(ctx, 1), "memclr"));
  copyResult(ctx);
}

void memcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t destination = argWord(ctx, 0);
  const uint32_t source = argWord(ctx, 1);
  const uint32_t size = clampGuestSize(argWord(ctx, 2), "memcpy");
  uint32_t done = 0;
  while (done < size && rdram) {
    uint8_t* to;
    uint8_t* from;
    uint32_t chunk = chunkAt(rdram, destination + done, size - done, to);
    chunk = chunkAt(rdram, source + done, chunk, from);
    if (chunk == 0 || !to) break;
    std::memmove(to, from, chunk);  // overlap gives no promise, but never undefined host behaviour
    done += chunk;
  }
  copyResult(ctx);
}

void memmove(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t destination = argWord(ctx, 0);
  const uint32_t source = argWord(ctx, 1);
  const uint32_t size = clampGuestSize(argWord(ctx, 2), "memmove");
  // The source is read in full before anything is written, so overlapping
  // ranges give the bytes the source held before the call.
  std::vector<uint8_t> held;
  held.reserve(size);
  while (held.size() < size && rdram) {
    uint8_t* from;
    const uint32_t at = source + static_cast<uint32_t>(held.size());
    const uint32_t chunk = chunkAt(rdram, at, size - static_cast<uint32_t>(held.size()), from);
    if (chunk == 0) break;
    held.insert(held.end(), from, from + chunk);
  }
  uint32_t done = 0;
  while (done < held.size()) {
    uint8_t* to;
    const uint32_t chunk = chunkAt(rdram, destination + done, static_cast<uint32_t>(held.size()) - done, to);
    if (chunk == 0) break;
    std::memcpy(to, held.data() + done, chunk);
    done += chunk;
  }
  copyResult(ctx);
}

void memcmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t first = argWord(ctx, 0);
  const uint32_t second = argWord(ctx, 1);
  const uint32_t count = clampGuestSize(argWord(ctx, 2), "memcmp");
  int32_t result = 0;
  if (rdram) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* a = stubGuestPointer(rdram, first + i);
      const uint8_t* b = stubGuestPointer(rdram, second + i);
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

void memchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t block = argWord(ctx, 0);
  const uint8_t wanted = static_cast<uint8_t>(argWord(ctx, 1));
  const uint32_t size = argWord(ctx, 2);
  uint32_t done = 0;
  while (done < size) {
    uint8_t* host;
    const uint32_t chunk = chunkAt(rdram, block + done, size - done, host);
    if (chunk == 0) break;
    if (const void* hit = std::memchr(host, wanted, chunk)) {
      // The caller's address plus the distance: segment bits are kept.
      setReturnU32(ctx, block + done + static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - host));
      return;
    }
    done += chunk;
  }
  setReturn(ctx, 0);
}

}  // namespace ps2_stubs
