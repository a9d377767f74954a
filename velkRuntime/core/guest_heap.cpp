// The runtime guest heap: first fit over a flat, address-ordered block list
// with a 16-byte granule, below 0x1F0'0000. Bookkeeping is host-side only;
// guest memory is touched only by the calloc fill and the realloc move.

#include "ps2_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Serves malloc, calloc, realloc and free for the guest from one block list, heapBlocks, in which
// used and free blocks lie side by side and cover the range from heapBase to heapEnd. The public
// calls take heapMutex, build the list on first use and then work through helpers that take no
// lock and expect the caller to hold it. Allocation splits a free block, and release marks a block
// free and merges it with free neighbours. Setting up the heap anew replaces the list and carves
// the blocks still in use back out of it.
constexpr uint32_t kMaxRequest = 0xFFFF'FFF0u;

// Addresses at or above the end of the stack area lose their upper bits, so 0x8010'0004 becomes
// 0x0010'0004 and is then rounded up to 0x0010'0010. The clamp to kHeapLimit comes before the
// rounding.
uint32_t normaliseHeapAddress(uint32_t address) {
  if (address >= kStackAreaTop) address &= 0x1FF'FFFFu;
  if (address > kHeapLimit) address = kHeapLimit;
  return (address + 15) & ~15u;
}

// Anything that is not a power of two of at least 16 becomes 16: 0, 8 and 24 all give 16, while 64
// stays. The mask arithmetic in allocateHeapBlock needs a power of two.
uint32_t normaliseAlignment(uint32_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment < 16) return 16;
  return alignment;
}

bool heapTraceEnabled() {
  // The environment is read once, on the first call; a later change to the variable has no effect.
  static const bool enabled = std::getenv("VELK_MEMORIA_TRAZA") != nullptr;
  return enabled;
}

uint32_t g_highestTracedEnd = 0;  // under the heap mutex

}  // namespace

// Takes no lock, so heapMutex must already be held. All earlier blocks are forgotten, used ones
// included, which is why setupGuestHeap copies them first.
void PS2Runtime::initGuestHeap(uint32_t start, uint32_t end) {
  uint32_t s = normaliseHeapAddress(start);
  // An end of 0 or one beyond kHeapLimit means the whole area up to kHeapLimit.
  uint32_t limit = (end >= 1 && end <= kHeapLimit) ? end : kHeapLimit;
  if (s == 0) s = configuredHeapBase ? normaliseHeapAddress(configuredHeapBase) : kDefaultHeapBase;
  // An end at or below the start makes both arguments void: the heap then runs from the configured
  // base to kHeapLimit.
  if (limit <= s) {
    s = configuredHeapBase ? normaliseHeapAddress(configuredHeapBase) : 0;
    limit = kHeapLimit;
  }
  uint32_t base = 0, stop = 0;
  if (limit > s) {
    base = s;
    stop = limit;
  }
  heapBlocks.clear();
  if (stop > base) heapBlocks.push_back(GuestHeapBlock{base, stop - base, true});
  heapBase = base;
  heapUsedEnd = base;
  heapEnd = stop;
  heapInitialized = true;
}

void PS2Runtime::ensureGuestHeapInitialized() {
  if (!heapInitialized) initGuestHeap(configuredHeapBase ? configuredHeapBase : kDefaultHeapBase, kHeapLimit);
}

// First fit: the lowest free block that holds the aligned, rounded request is cut into up to three
// pieces. With a free block of 0x1000 at 0x10'0010, a request of 20 bytes aligned to 64 leaves
// 0x30 free bytes in front, uses 0x20 at 0x10'0040 and leaves 0xFB0 free from 0x10'0060. Returns 0
// for a zero or oversized request or when nothing fits.
uint32_t PS2Runtime::allocateHeapBlock(uint32_t size, uint32_t alignment) {
  if (size == 0 || size > kMaxRequest) return 0;
  alignment = normaliseAlignment(alignment);
  // Cannot wrap, because kMaxRequest is the largest size that still rounds up within 32 bits.
  const uint32_t rounded = (size + 15) & ~15u;
  for (size_t i = 0; i < heapBlocks.size(); ++i) {
    GuestHeapBlock block = heapBlocks[i];
    if (!block.free) continue;
    uint64_t aligned64 = (static_cast<uint64_t>(block.address) + alignment - 1) & ~static_cast<uint64_t>(alignment - 1);
    if (aligned64 > 0xFFFF'FFFFull) aligned64 = 0xFFFF'FFFFull;
    const uint64_t blockEnd = static_cast<uint64_t>(block.address) + block.size;
    // The sum is made in 64 bits: an aligned address of 0x8000'0000 plus a size of 0x8000'0000
    // would wrap to 0 in 32 bits and seem to fit.
    if (aligned64 + rounded > blockEnd) continue;
    const uint32_t aligned = static_cast<uint32_t>(aligned64);
    std::vector<GuestHeapBlock> pieces;
    if (aligned != block.address) pieces.push_back({block.address, aligned - block.address, true});
    pieces.push_back({aligned, rounded, false});
    const uint64_t usedEnd = aligned64 + rounded;
    if (usedEnd < blockEnd) pieces.push_back({static_cast<uint32_t>(usedEnd), static_cast<uint32_t>(blockEnd - usedEnd), true});
    heapBlocks.erase(heapBlocks.begin() + static_cast<ptrdiff_t>(i));
    heapBlocks.insert(heapBlocks.begin() + static_cast<ptrdiff_t>(i), pieces.begin(), pieces.end());
    // A high-water mark: freeing never lowers it, only initGuestHeap resets it.
    if (usedEnd > heapUsedEnd) heapUsedEnd = static_cast<uint32_t>(usedEnd);
    return aligned;
  }
  return 0;
}

// Only the exact start of a used block matches; a pointer into its middle gives -1. The index is
// valid only until the list next changes.
int32_t PS2Runtime::findUsedHeapBlock(uint32_t address) const {
  const uint32_t masked = address & kRdramMask;
  for (size_t i = 0; i < heapBlocks.size(); ++i)
    if (!heapBlocks[i].free && heapBlocks[i].address == masked) return static_cast<int32_t>(i);
  return -1;
}

void PS2Runtime::coalesceGuestHeap() {
  size_t i = 1;
  while (i < heapBlocks.size()) {
    GuestHeapBlock& previous = heapBlocks[i - 1];
    const GuestHeapBlock& current = heapBlocks[i];
    if (previous.free && current.free && previous.address + previous.size == current.address) {
      previous.size += current.size;
      // The position stays put after a merge, so the grown block is compared with its next
      // neighbour too and a run of three free blocks becomes one in a single pass.
      heapBlocks.erase(heapBlocks.begin() + static_cast<ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void PS2Runtime::releaseHeapBlock(uint32_t address) {
  int32_t index = findUsedHeapBlock(address);
  // An unknown address, or a block that is already free, is ignored.
  if (index < 0) return;
  heapBlocks[static_cast<size_t>(index)].free = true;
  coalesceGuestHeap();
}

uint32_t PS2Runtime::guestMalloc(uint32_t size, uint32_t alignment) {
  std::lock_guard<std::mutex> lock(heapMutex);
  ensureGuestHeapInitialized();
  uint32_t address = allocateHeapBlock(size, alignment);
  // Traces only a block that ends higher than every block traced before, so the output shows the
  // growth of the heap and not each call.
  if (address && heapTraceEnabled()) {
    uint64_t end = static_cast<uint64_t>(address) + size;
    if (end > g_highestTracedEnd) {
      g_highestTracedEnd = static_cast<uint32_t>(end);
      std::fprintf(stderr, "[memoria] monton del runtime: bloque de 0x%x en 0x%x (hasta 0x%x; base 0x%x, fin 0x%x)\n",
                   size, address, static_cast<uint32_t>(end), heapBase, heapUsedEnd);
    }
  }
  return address;
}

uint32_t PS2Runtime::guestCalloc(uint32_t count, uint32_t size, uint32_t alignment) {
  // The division catches a product that overflows: for 0x1'0000 times 0x1'0000 the quotient 0xFFFF
  // is less than the count, so the result is 0. Testing size first keeps the division from a zero
  // divisor.
  if (count == 0 || size == 0 || 0xFFFF'FFFFu / size < count) return 0;
  const uint32_t bytes = count * size;
  // guestMalloc locks heapMutex itself, and the mutex is not recursive, so it must not be held
  // here.
  uint32_t address = guestMalloc(bytes, alignment);
  uint8_t* ram = memory.getRDRAM();
  if (address && ram && static_cast<uint64_t>(address & kRdramMask) + bytes <= kRdramSize)
    std::memset(ram + (address & kRdramMask), 0, bytes);
  return address;
}

void PS2Runtime::guestFree(uint32_t address) {
  if (address == 0) return;
  std::lock_guard<std::mutex> lock(heapMutex);
  ensureGuestHeapInitialized();
  releaseHeapBlock(address);
}

uint32_t PS2Runtime::guestRealloc(uint32_t address, uint32_t size, uint32_t alignment) {
  // Handed on before the lock is taken, since guestMalloc takes the same mutex.
  if (address == 0) return guestMalloc(size, alignment);
  if (size == 0) {
    std::lock_guard<std::mutex> lock(heapMutex);
    ensureGuestHeapInitialized();
    releaseHeapBlock(address);
    return 0;
  }
  // From here on a return of 0 means failure, and the old block stays allocated with its contents.
  if (size > kMaxRequest) return 0;
  alignment = normaliseAlignment(alignment);
  const uint32_t rounded = (size + 15) & ~15u;
  std::lock_guard<std::mutex> lock(heapMutex);
  ensureGuestHeapInitialized();
  int32_t found = findUsedHeapBlock(address);
  if (found < 0) return 0;
  size_t index = static_cast<size_t>(found);
  // Address and size are copied out because allocateHeapBlock may insert into the list and make
  // index and references stale.
  const uint32_t old = heapBlocks[index].address;
  const uint32_t oldSize = heapBlocks[index].size;
  if (rounded > oldSize) {
    if (index + 1 < heapBlocks.size()) {
      GuestHeapBlock& next = heapBlocks[index + 1];
      // Grows in place when the free block directly behind is large enough. A block of 0x20 at
      // 0x10'0000 grown to 0x30 takes 0x10 from a free neighbour of 0x40, which then starts at
      // 0x10'0030 with 0x30 left. The alignment argument plays no part unless the block moves.
      if (next.free && next.address == old + oldSize && static_cast<uint64_t>(oldSize) + next.size >= rounded) {
        const uint32_t grow = rounded - oldSize;
        heapBlocks[index].size = rounded;
        if (next.size == grow) {
          heapBlocks.erase(heapBlocks.begin() + static_cast<ptrdiff_t>(index + 1));
        } else {
          next.address += grow;
          next.size -= grow;
        }
        if (old + rounded > heapUsedEnd) heapUsedEnd = old + rounded;
        return old;
      }
    }
    // The new block is taken while the old one is still marked used, so the two cannot overlap and
    // a failed allocation loses nothing. The old block is released only after the copy.
    uint32_t moved = allocateHeapBlock(size, alignment);
    if (moved == 0) return 0;
    uint8_t* ram = memory.getRDRAM();
    const uint32_t copy = size < oldSize ? size : oldSize;
    if (ram && static_cast<uint64_t>(old & kRdramMask) + copy <= kRdramSize &&
        static_cast<uint64_t>(moved & kRdramMask) + copy <= kRdramSize)
      std::memmove(ram + (moved & kRdramMask), ram + (old & kRdramMask), copy);
    releaseHeapBlock(old);
    return moved;
  }
  if (rounded < oldSize) {
    // Shrinking keeps the address and splits off the tail: 0x80 bytes cut to 0x25 keep 0x30 and
    // free 0x50, which then merges with a free block behind it.
    heapBlocks[index].size = rounded;
    heapBlocks.insert(heapBlocks.begin() + static_cast<ptrdiff_t>(index + 1),
                      GuestHeapBlock{old + rounded, oldSize - rounded, true});
    coalesceGuestHeap();
  }
  return old;
}

// SetupHeap moves the heap. Blocks that host code still holds (IOP EE-heap
// blocks, kernel set-up buffers, SIF copies) must not be handed out a second
// time: every used block that lies inside the new range stays allocated. A
// used block left outside the new range cannot be tracked any more; it is
// named on standard error so the double use can be found.
void PS2Runtime::setupGuestHeap(uint32_t start, uint32_t end) {
  std::lock_guard<std::mutex> lock(heapMutex);
  std::vector<GuestHeapBlock> held;
  for (const GuestHeapBlock& block : heapBlocks)
    if (!block.free) held.push_back(block);
  uint32_t s = normaliseHeapAddress(start);
  if (s == 0) s = configuredHeapBase ? configuredHeapBase : kDefaultHeapBase;
  // Stored before initGuestHeap runs, because that falls back to configuredHeapBase when end is
  // not above the start.
  configuredHeapBase = s;
  initGuestHeap(s, end);
  for (const GuestHeapBlock& block : held) {
    bool kept = false;
    for (size_t i = 0; i < heapBlocks.size(); ++i) {
      GuestHeapBlock free = heapBlocks[i];
      const uint64_t freeEnd = static_cast<uint64_t>(free.address) + free.size;
      const uint64_t blockEnd = static_cast<uint64_t>(block.address) + block.size;
      // A held block must fit wholly inside one free block; one that straddles the edge of the new
      // range counts as outside.
      if (!free.free || block.address < free.address || blockEnd > freeEnd) continue;
      std::vector<GuestHeapBlock> pieces;
      if (block.address > free.address) pieces.push_back({free.address, block.address - free.address, true});
      pieces.push_back({block.address, block.size, false});
      if (blockEnd < freeEnd) pieces.push_back({static_cast<uint32_t>(blockEnd), static_cast<uint32_t>(freeEnd - blockEnd), true});
      heapBlocks.erase(heapBlocks.begin() + static_cast<ptrdiff_t>(i));
      heapBlocks.insert(heapBlocks.begin() + static_cast<ptrdiff_t>(i), pieces.begin(), pieces.end());
      if (blockEnd > heapUsedEnd) heapUsedEnd = static_cast<uint32_t>(blockEnd);
      kept = true;
      break;
    }
    if (!kept)
      std::fprintf(stderr, "[memoria] monton del runtime: el bloque de 0x%x en 0x%x queda fuera del nuevo monton\n",
                   block.size, block.address);
  }
}

uint32_t PS2Runtime::guestHeapBase() {
  std::lock_guard<std::mutex> lock(heapMutex);
  // Before the first use all three range queries answer with the configured base and do not build
  // the heap.
  return heapInitialized ? heapBase : configuredHeapBase;
}

uint32_t PS2Runtime::guestHeapUsedEnd() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return heapInitialized ? heapUsedEnd : configuredHeapBase;
}

uint32_t PS2Runtime::guestHeapEnd() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return heapInitialized ? heapEnd : configuredHeapBase;
}

std::vector<GuestHeapBlock> PS2Runtime::guestHeapBlocks() {
  std::lock_guard<std::mutex> lock(heapMutex);
  // Returns a copy, so the caller can walk it without the lock.
  return heapBlocks;
}
