// The report of the game's own heaps (VEXRA_MALLOC_LIBRE), made on the game's
// malloc calls at most once a second: newlib's heap walked chunk by chunk,
// the three pools of the game's allocator and the script allocator. Every
// walk stops at its limit or at the first inconsistency, so a corrupt heap
// cannot hang it.

#include "game/game_layer.h"

#include <algorithm>
#include <iostream>

namespace velk::game {
namespace {

// Measures the game's allocators by reading their structures in guest memory, without writing to
// them. Each call of guestHeapReport updates two running minima; when a second has passed it also
// prints a line per allocator through newlibLine, poolLine and scriptLine, then the minima, and
// starts them afresh. g_report carries the minima, the time of the last report and the once-only
// flag from call to call.
constexpr uint32_t kNewlibBreak = 0x3F'90DC, kNewlibTop = 0x3F'8610, kNewlibStart = 0x3F'8A20;
// Used directly as the end address, while the other constants here are addresses of words to read.
constexpr uint32_t kNewlibLimit = 0x1FE'0000;
constexpr uint32_t kInitialSizes = 0x3F'8588;
constexpr uint32_t kGameAllocator = 0x3F'EC0C, kScriptAllocator = 0x40'495C;

// Game thread only.
struct ReportState {
  // Starts at the largest value so that the first measurement replaces it.
  uint32_t newlibMinimum = 0xFFFF'FFFF, generalMinimum = 0xFFFF'FFFF;
  double lastReport = -1e9;
  bool reported = false;
} g_report;

// The size word sits 4 bytes into the chunk header and its low two bits are flags: 0x1231 means a
// size of 0x1230.
uint32_t topSize(const uint8_t* rdram) { return guestRead32(rdram, guestRead32(rdram, kNewlibTop) + 4) & ~3u; }

void newlibLine(const uint8_t* rdram, std::ostream& out) {
  const uint32_t top = guestRead32(rdram, kNewlibTop), brk = guestRead32(rdram, kNewlibBreak);
  uint32_t chunk = guestRead32(rdram, kNewlibStart);
  // Moves the start so that the data, 8 bytes into the chunk, falls on a multiple of 16: 0x3F9104
  // becomes 0x3F9108, and an aligned start stays put.
  chunk += (16 - ((chunk + 8) & 15)) & 15;
  uint64_t freeSum = 0;
  uint32_t largest = 0, count = 0;
  while (chunk < top && count < 400000) {
    const uint32_t size = guestRead32(rdram, chunk + 4) & ~3u;
    // A size under 16 might not advance the walk, and one reaching past top cannot be real;
    // stopping here leaves chunk short of top, which the line reports as incomplete.
    if (size < 16 || chunk + size > top) break;
    // Whether a chunk is in use is kept in bit 0 of the next chunk's size word, so the test looks
    // one chunk ahead. For the last one that is the top chunk.
    if ((guestRead32(rdram, chunk + size + 4) & 1u) == 0) {
      freeSum += size;
      largest = std::max(largest, size);
    }
    ++count;
    chunk += size;
  }
  eventLine(out, "malloc-libre") << "newlib: brk=0x" << std::hex << brk << " fin=0x" << kNewlibLimit << std::dec
                                 << " sin_usar=" << (brk < kNewlibLimit ? kNewlibLimit - brk : 0)
                                 << " top=" << topSize(rdram) << " libres=" << freeSum << " mayor_libre=" << largest
                                 << " trozos=" << count << (chunk != top ? " (recorrido incompleto)" : "") << '\n';
}

void poolLine(const uint8_t* rdram, uint32_t pool, const char* name, std::ostream& out) {
  const GuestListSum s = sumGuestList(rdram, pool);
  uint64_t freeSum = 0;
  uint32_t largest = 0, blocks = 0;
  // The block limit is shared by all 25 lists, so a list that loops back on itself ends the whole
  // walk. The heads start at pool + 24, with each node's size at +0 and its link at +16.
  for (uint32_t list = 0; list < 25 && blocks < 200000; ++list) {
    for (uint32_t node = guestRead32(rdram, pool + 24 + 4 * list); node != 0 && blocks < 200000;
         node = guestRead32(rdram, node + 16)) {
      const uint32_t size = guestRead32(rdram, node);
      freeSum += size;
      largest = std::max(largest, size);
      ++blocks;
    }
  }
  out << "[vexra:malloc-libre]   juego " << name << ": util=" << s.sum << " usados=" << s.usedWord
      << " maximo=" << s.maximumWord << " regiones=" << s.count << " libres=" << freeSum << " mayor_libre=" << largest
      << " bloques_libres=" << blocks << '\n';
}

void scriptLine(const uint8_t* rdram, uint32_t allocator, std::ostream& out) {
  const uint32_t state = guestRead32(rdram, allocator + 8);
  const uint32_t start = guestRead32(rdram, state + 0x408), top = guestRead32(rdram, state + 0x40C);
  const uint32_t usable = guestRead32(rdram, state + 0x410), unit = guestRead32(rdram, state + 0x418);
  uint64_t inLists = 0;
  uint32_t blocks = 0;
  for (uint32_t k = 0; k < 257 && blocks < 400000; ++k) {
    uint32_t count = 0;
    for (uint32_t node = guestRead32(rdram, state + 4 + 4 * k); node != 0 && blocks < 400000;
         node = guestRead32(rdram, node)) {
      ++count;
      ++blocks;
    }
    // List k holds blocks of k units, so 5 blocks in list 3 with a unit of 16 are 240 bytes. The
    // cast makes the product 64-bit.
    inLists += static_cast<uint64_t>(count) * k * unit;
  }
  const uint32_t touched = top - start;
  // With 1000 usable, 600 touched and 150 in lists, 450 are in use and 400 untouched. Both
  // subtractions stop at 0, as inconsistent words would otherwise wrap to huge numbers.
  out << "[vexra:malloc-libre]   lua: bufer=0x" << std::hex << guestRead32(rdram, allocator) << std::dec
      << " tamano=" << guestRead32(rdram, allocator + 4) << " util=" << usable << " tocado=" << touched
      << " en_listas=" << inLists << " usado=" << (inLists >= touched ? 0 : touched - inLists)
      << " sin_tocar=" << (touched >= usable ? 0 : usable - touched) << '\n';
}

}  // namespace

void resetGuestHeapReport() { g_report = ReportState{}; }

void guestHeapReport(const uint8_t* rdram, std::ostream& out) {
  const uint32_t brk = guestRead32(rdram, kNewlibBreak);
  // Room newlib can still take at its end: the top chunk plus what lies between the break and the
  // limit. Free chunks further down are not counted.
  const uint32_t newlibFree = topSize(rdram) + (brk < kNewlibLimit ? kNewlibLimit - brk : 0);
  const uint32_t pools = guestRead32(rdram, kGameAllocator);
  uint32_t generalFree = 0;
  if (pools != 0) {
    const GuestListSum general = sumGuestList(rdram, pools);
    generalFree = general.sum > general.usedWord ? general.sum - general.usedWord : 0;
  }
  // Done before the once-a-second test, so a brief dip between two reports still shows in the next
  // one.
  g_report.newlibMinimum = std::min(g_report.newlibMinimum, newlibFree);
  g_report.generalMinimum = std::min(g_report.generalMinimum, generalFree);
  const double now = secondsSinceStart();
  if (now - g_report.lastReport < 1.0) return;
  if (!g_report.reported) {
    out << "[vexra:malloc-libre] tamanos iniciales: pequeno=" << guestRead32(rdram, kInitialSizes)
        << " general=" << guestRead32(rdram, kInitialSizes + 4) << " crecer=" << guestRead32(rdram, kInitialSizes + 8)
        << " otro=" << guestRead32(rdram, kInitialSizes + 12) << '\n';
    g_report.reported = true;
  }
  newlibLine(rdram, out);
  if (pools != 0) {
    // The three pools lie in one block, at +0, +128 and +260; only the first feeds the general
    // minimum.
    poolLine(rdram, pools, "general", out);
    poolLine(rdram, pools + 128, "pequeno", out);
    poolLine(rdram, pools + 260, "otro", out);
  }
  if (const uint32_t allocator = guestRead32(rdram, kScriptAllocator)) scriptLine(rdram, allocator, out);
  if (scriptHeapSwitches().highRam) {
    out << "[vexra:malloc-libre]   alta: ";
    highRamStats(out);
    out << '\n';
  }
  out << "[vexra:malloc-libre]   minimo desde la linea anterior: newlib(sin_usar+top)=" << g_report.newlibMinimum
      << " general(util-usados)=" << g_report.generalMinimum << '\n';
  // Cleared after printing, so each report covers just its own interval.
  g_report.newlibMinimum = g_report.generalMinimum = 0xFFFF'FFFF;
  g_report.lastReport = now;
}

}  // namespace velk::game
