// The C library's allocator over the runtime's guest heap. Each handler is one
// call into the heap, which keeps all bookkeeping on the host side; the
// handler adds the argument order and the alignment (16 bytes, the EE's
// quadword, except for memalign).
//
// The heap must never hand out the program's own image: when a program image
// reaches above the heap's base (a heap placed at 0x100000 before the ELF was
// loaded, say), the heap is moved above the image's end first.

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/ps2_runtime.h"

#include <algorithm>

namespace ps2_stubs {

void keepHeapAboveLoadedImages(PS2Runtime* runtime) {
  if (!runtime) return;
  uint64_t imageEnd = 0;
  for (const GuestImageInfo& image : runtime->getLoadedImages()) {
    if (!image.loaded) continue;
    const uint32_t base = image.baseAddress & 0x1FFF'FFFFu;
    if (base >= kGuestRamBytes) continue;  // a scratchpad image is not in the heap's range
    imageEnd = std::max<uint64_t>(imageEnd, base + image.size);
  }
  if (imageEnd == 0 || imageEnd >= kHeapLimit) return;
  if (runtime->guestHeapBase() >= imageEnd) return;
  const uint32_t newBase = static_cast<uint32_t>((imageEnd + 15) & ~uint64_t{15});
  runtime->setupGuestHeap(newBase, kHeapLimit);
}

void malloc(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (!runtime) return setReturn(ctx, 0);
  keepHeapAboveLoadedImages(runtime);
  setReturnU32(ctx, runtime->guestMalloc(argWord(ctx, 0), 16));
}

void calloc(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (!runtime) return setReturn(ctx, 0);
  keepHeapAboveLoadedImages(runtime);
  setReturnU32(ctx, runtime->guestCalloc(argWord(ctx, 0), argWord(ctx, 1), 16));
}

void realloc(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (!runtime) return setReturn(ctx, 0);
  keepHeapAboveLoadedImages(runtime);
  setReturnU32(ctx, runtime->guestRealloc(argWord(ctx, 0), argWord(ctx, 1), 16));
}

void memalign(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (!runtime) return setReturn(ctx, 0);
  keepHeapAboveLoadedImages(runtime);
  setReturnU32(ctx, runtime->guestMalloc(argWord(ctx, 1), argWord(ctx, 0)));
}

void free(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime && argWord(ctx, 0) != 0) runtime->guestFree(argWord(ctx, 0));
}

}  // namespace ps2_stubs
