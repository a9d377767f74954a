// The script heaps in high guest RAM. The game sets up a 2 MB heap for its
// menu scripts and 1 MB for a race with its own malloc; the layer makes them
// bigger and, since guest RAM is 64 MB while the game uses the low 32 MB,
// serves their buffers from 0x2000000..0x3FFFFFF with a first-fit allocator
// of its own, so the game's heap keeps all of its room.

#include "game/game_layer.h"

#include "debug/diagnostics.h"

#include <algorithm>
#include <iostream>

namespace velk::game {
namespace {

// Moves script heap buffers out of the game's heap with three hooks around one allocator.
// hookLuaHeapInit changes the size asked for, hookHighRamLuaBuffer recognises the buffer's malloc
// by its return address and answers it from highRamHeap(), and hookHighRamFree sends a block back
// according to its address. The bookkeeping stays in host maps guarded by m_mutex, so nothing is
// written into guest RAM.
constexpr uint32_t kBlockUnit = 64;
constexpr uint32_t kScriptHeapBufferReturn = 0x29'C760;  // ra of the malloc that takes a heap buffer
constexpr uint32_t kMenusHeapAsked = 0x20'0000, kRaceHeapAsked = 0x10'0000;

}  // namespace

GuestFunction g_slotMalloc = nullptr, g_slotFree = nullptr, g_slotLuaHeapInit = nullptr;

// Starts with a single free range covering the region; m_end is the first address after it.
HighRamHeap::HighRamHeap(uint32_t base, uint32_t size) : m_base(base), m_end(base + size) { m_free[base] = size; }

uint32_t HighRamHeap::allocate(uint32_t size) {
  // Checked before rounding, so adding 63 cannot wrap. A result of 0 means failure and sends the
  // caller to the game's malloc.
  if (size == 0 || size > m_end - m_base) return 0;
  // Rounds up to whole 64-byte units: 100 becomes 128.
  const uint32_t rounded = (size + kBlockUnit - 1) / kBlockUnit * kBlockUnit;
  std::lock_guard lock(m_mutex);
  // The map is ordered by address, so the lowest range that is large enough wins.
  for (auto it = m_free.begin(); it != m_free.end(); ++it) {
    if (it->second < rounded) continue;
    // Copied out first, because erasing the entry invalidates the iterator. Any remainder goes
    // back as a free range right behind the block.
    const auto [address, length] = *it;
    m_free.erase(it);
    if (length > rounded) m_free[address + rounded] = length - rounded;
    m_used[address] = rounded;
    m_usedBytes += rounded;
    m_peak = std::max(m_peak, m_usedBytes);
    return address;
  }
  return 0;
}

bool HighRamHeap::free(uint32_t address) {
  std::lock_guard lock(m_mutex);
  const auto used = m_used.find(address);
  // Only the exact start of a live block is accepted; an address inside one, or one already freed,
  // changes nothing.
  if (used == m_used.end()) return false;
  uint32_t start = address, length = used->second;
  m_usedBytes -= length;
  m_used.erase(used);
  // Joining with the neighbours on both sides keeps the rule that no two free ranges touch, so
  // large buffers still fit later. Freeing 64 bytes at 0x2000040 between free 64-byte ranges at
  // 0x2000000 and 0x2000080 leaves one range of 192.
  if (const auto next = m_free.find(start + length); next != m_free.end()) {
    length += next->second;
    m_free.erase(next);
  }
  auto after = m_free.lower_bound(start);
  if (after != m_free.begin()) {
    const auto before = std::prev(after);
    if (before->first + before->second == start) {
      start = before->first;
      length += before->second;
      m_free.erase(before);
    }
  }
  m_free[start] = length;
  return true;
}

HighRamHeap::Snapshot HighRamHeap::snapshot() const {
  std::lock_guard lock(m_mutex);
  Snapshot s;
  s.used = m_usedBytes;
  s.peak = m_peak;
  s.usedBlocks = static_cast<uint32_t>(m_used.size());
  s.freeBlocks = static_cast<uint32_t>(m_free.size());
  for (const auto& [address, length] : m_free) s.largestFree = std::max(s.largestFree, length);
  return s;
}

// Prints from a snapshot, so the lock is not held during output.
void HighRamHeap::stats(std::ostream& out) const {
  const Snapshot s = snapshot();
  out << std::dec << "usados=" << s.used << " pico=" << s.peak << " bloques=" << s.usedBlocks
      << " mayor_libre=" << s.largestFree;
}

HighRamHeap& highRamHeap() {
  static HighRamHeap heap(0x200'0000, 0x200'0000);
  return heap;
}
uint32_t highRamAllocate(uint32_t size) { return highRamHeap().allocate(size); }
bool highRamFree(uint32_t address) { return highRamHeap().free(address); }
bool isHighRamAddress(uint32_t address) { return highRamHeap().contains(address); }
void highRamStats(std::ostream& out) { highRamHeap().stats(out); }

void hookLuaHeapInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const ScriptHeapSwitches& switches = scriptHeapSwitches();
  const uint32_t asked = argument(ctx, 0);
  uint32_t size = asked;
  // Heaps are recognised by the exact size asked for; any other request passes unchanged. The race
  // size is replaced only when high RAM is on, the menu size in either case.
  if (asked == kMenusHeapAsked) size = switches.menusHeapSize;
  if (asked == kRaceHeapAsked && switches.highRam) size = switches.raceHeapSize;
  setArgument(ctx, 0, size);
  eventLine(std::cout, "lua-monton") << "tamano=0x" << std::hex << asked << " usado=0x" << size << " ra=0x"
                                     << returnAddress(ctx) << std::dec << '\n';
  g_slotLuaHeapInit(rdram, ctx, runtime);
}

void hookHighRamLuaBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const ScriptHeapSwitches& switches = scriptHeapSwitches();
  const uint32_t size = argument(ctx, 0);
  if (switches.heapReport) guestHeapReport(rdram, std::cout);
  if (switches.highRam && returnAddress(ctx) == kScriptHeapBufferReturn) {
    const uint32_t block = highRamAllocate(size);
    eventLine(std::cout, "ram-alta") << "bufer de monton Lua: " << size / 1024 << " KB ";
    if (block != 0) {
      std::cout << "en 0x" << std::hex << block << std::dec << " (";
      highRamStats(std::cout);
      std::cout << ")\n";
      // Puts the block in v0 and goes back to the caller, so the game's malloc never sees this
      // request.
      guestReturn(ctx, static_cast<int32_t>(block));
      return;
    }
    std::cout << "sin sitio en la region alta: va al malloc del juego\n";
  }
  // Requests of 16 MB or more are logged with their call chain but still go to the game's malloc.
  if (size > 0xFF'FFFF) {
    std::string chain;
    debug::printGuestBacktrace(chain, rdram, returnAddress(ctx), ctx->gpr[kRegSp].u32[0], 12);
    std::cout << "[vexra] malloc enorme tamano=0x" << std::hex << size << std::dec << '\n' << chain;
  }
  g_slotMalloc(rdram, ctx, runtime);
}

void hookHighRamFree(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t address = argument(ctx, 0);
  // The address range decides who owns the block, so buffers that fell back to the game's malloc
  // return to the game's free.
  if (!isHighRamAddress(address)) {
    g_slotFree(rdram, ctx, runtime);
    return;
  }
  // Freed before logging, so the totals on the line already include it.
  const bool freed = highRamFree(address);
  eventLine(std::cout, "ram-alta") << "free 0x" << std::hex << address
                                   << (freed ? "" : " que no es un bloque de la region (ignorado)") << " ra=0x"
                                   << returnAddress(ctx) << std::dec << " (";
  highRamStats(std::cout);
  std::cout << ")\n";
  ctx->pc = returnAddress(ctx);  // the game's free never sees a high-region address
}

}  // namespace velk::game
