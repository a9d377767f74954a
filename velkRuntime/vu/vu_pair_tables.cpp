// The per-pair tables of micro memory and their incremental refresh.

#include "vu_pair_tables.h"

#include <velkRuntime/core/neighbour_services.h>

#include <bit>
#include <cstring>

namespace {

// Encodes each register lane as reg * 4 + lane, x first: register 3 with field 10 (x and z)
// appends 12 and 14. Entries beyond the capacity are dropped.
void appendLanes(uint8_t* list, uint8_t& count, unsigned capacity, uint8_t reg, uint8_t fieldLanes) {
  for (unsigned lane = 0; lane < 4; ++lane)
    if ((fieldLanes & (8u >> lane)) && count < capacity) list[count++] = static_cast<uint8_t>(reg * 4 + lane);
}

// A result of 0 means no register, which is unambiguous because the write mask passed in has the
// bit of register 0 cleared.
uint8_t lowestVi(uint16_t mask) { return mask ? static_cast<uint8_t>(std::countr_zero(mask)) : 0; }

}  // namespace

bool isFlagReadingPair(uint32_t lowerWord, uint32_t upperWord) {
  if (upperWord & kVuBitI) return false;
  switch (lowerWord >> 25) {
    case 0x14: case 0x16: case 0x17: case 0x18: case 0x1A: case 0x1B: return true;
    default: return false;
  }
}

// Flattens the analysis of both halves into lane lists, register masks and latencies. Everything
// starts at zero, so a part the pair does not use shows as an empty list or a zero mask.
VuPairTiming buildVuPairTiming(const VuPairAnalysis& pair) {
  VuPairTiming t{};
  t.fmac = describeVuFmacOp(pair.upperWord);
  t.plain = classifyVuPlainOp(pair.upperWord);
  switch (pair.upperKind) {
    case VuUpperKind::Reserved: t.upperKind = 0; break;
    case VuUpperKind::Nop: t.upperKind = 1; break;
    // An FMAC operation on VF0 with a non-empty dest field still writes its
    // flags; only its value is dropped, so it runs in blocks like any other.
    case VuUpperKind::Fmac: t.upperKind = 2; break;
    case VuUpperKind::Plain: t.upperKind = 3; break;
    case VuUpperKind::Clip: t.upperKind = 4; break;
  }
  const VuOpAnalysis& lower = pair.lower;
  t.specialStall = lower.unitClass == kVuClassFdiv || lower.unitClass == kVuClassEfu ||
                   lower.unitClass == kVuClassXgkick || lower.waitsQ || lower.waitsP;
  // Reads of both halves share one list, without removing duplicates. Register 0 is left out, as
  // it is for the integer reads below.
  for (const VuOpAnalysis* half : {&pair.upper, &pair.lower}) {
    for (unsigned k = 0; k < half->readCount; ++k)
      if (half->reads[k].reg) appendLanes(t.vfReads, t.vfReadCount, 16, half->reads[k].reg, half->reads[k].lanes);
    t.viReads |= half->viReads;
  }
  t.viReads &= static_cast<uint16_t>(~1u);
  for (unsigned lane = 0; lane < 4; ++lane)
    if ((pair.upper.accReads & (8u >> lane)) && t.accReadCount < 4) t.accReadLanes[t.accReadCount++] = static_cast<uint8_t>(lane);
  // When both halves write the same register, the lower write is left out here and only the upper
  // one is listed with its latency. The pair entry keeps the lower write and marks it instead.
  if (lower.writeReg && lower.writeReg != pair.sameWriteReg && lower.writeReg != pair.upper.writeReg) {
    t.lowerLatency = lower.latency;
    appendLanes(t.lowerWrites, t.lowerWriteCount, 4, lower.writeReg, lower.writeLanes);
  }
  if (pair.upper.writeReg) {
    t.upperLatency = pair.upper.latency;
    appendLanes(t.upperWrites, t.upperWriteCount, 4, pair.upper.writeReg, pair.upper.writeLanes);
  }
  t.viWrites = static_cast<uint16_t>(lower.viWrites & ~1u);
  // A separate integer latency wins where there is one; zero means the operation's general latency
  // applies.
  t.viLatency = lower.viLatency ? lower.viLatency : lower.latency;
  for (unsigned lane = 0; lane < 4; ++lane)
    if (pair.upper.accWrites & (8u >> lane)) t.accWriteLanes[t.accWriteCount++] = static_cast<uint8_t>(lane);
  return t;
}

// Condenses the pair into flags and write descriptions. The timing must come from the same
// analysis, because the kind, integer writes and FMAC description are taken from it.
VuPairEntry buildVuPairEntry(const VuPairAnalysis& pair, const VuPairTiming& timing) {
  VuPairEntry e{};
  e.lowerWord = pair.lowerWord;
  e.upperWord = pair.upperWord;
  e.blockable = !pair.lower.reserved && !pair.upper.reserved && timing.upperKind != 0;
  e.iBit = pair.iBit;
  e.eBit = pair.eBit;
  e.dBit = pair.dBit;
  e.tBit = pair.tBit;
  e.noLower = pair.iBit || pair.lowerWord == 0 || pair.lowerWord == 0x8000033Cu;
  const VuOpAnalysis& lower = pair.lower;
  if (!pair.iBit) {
    e.isBranch = lower.unitClass == kVuClassBranch;
    // The opcode fills the top seven bits, so one unsigned compare splits the branch class at
    // opcode 0x28.
    e.isCondBranch = e.isBranch && pair.lowerWord >= 0x50000000u;
    e.isKick = lower.unitClass == kVuClassXgkick;
    e.isFdiv = lower.unitClass == kVuClassFdiv;
    e.isEfu = lower.unitClass == kVuClassEfu;
    e.isFsset = pair.lowerOp == VuLowerOp::FSSET;
    e.isFcset = pair.lowerOp == VuLowerOp::FCSET;
  }
  e.waitsQ = lower.waitsQ;
  e.waitsP = lower.waitsP;
  // An operation that waits for Q leaves the latency at 0, even when it belongs to the divider
  // class. P is treated likewise.
  if (e.isFdiv && !lower.waitsQ) e.qLatency = lower.latency;
  if (e.isEfu && !lower.waitsP) e.pLatency = lower.latency;
  // Holds a single register: if the mask had several bits, only the lowest would be kept.
  e.viReg = lowestVi(timing.viWrites);
  e.viLatency = timing.viLatency;
  e.viFromAlu = lower.viFromAlu;
  if (lower.writeReg) {
    e.lowerWriteReg = lower.writeReg;
    e.lowerWriteLanes = lower.writeLanes;
    e.lowerSameAsUpper = lower.writeReg == pair.upper.writeReg || lower.writeReg == pair.sameWriteReg;
  }
  e.upperWriteReg = pair.upper.writeReg;
  e.upperWriteLanes = pair.upper.writeLanes;
  e.accWriteLanes = pair.upper.accWrites;
  // OPMULA and OPMSUB read fs rotated (x from y, y from z, z from x): the
  // lanes beyond the dest field's are extra reads.
  const VuFmacOp& f = timing.fmac;
  if (f.operation == kFmacOpmsub || f.operation == kFmacOpmula) {
    const uint8_t d = f.dest;
    // Moves the dest lanes to the lanes they read: x only (8) gives y (4), y gives z (2) and z
    // gives x (8). For xyz (14) the result is 14 again, so removing the dest lanes leaves no extra
    // read.
    const uint8_t rotated = static_cast<uint8_t>((((d >> 2) & 3) << 1) | ((d & 2) ? 8 : 0));
    e.crossReadReg[0] = f.fs;
    e.crossReadLanes[0] = static_cast<uint8_t>(rotated & ~d);
    // The rotation covers x, y and z only; a w in the dest field of OPMSUB is recorded as an extra
    // read of ft's w.
    if (f.operation == kFmacOpmsub && (d & 1)) {
      e.crossReadReg[1] = f.ft;
      e.crossReadLanes[1] = 1;
    }
  }
  return e;
}

namespace {

int32_t experimentMode() { return abExperimentMode.load(std::memory_order_relaxed); }

}  // namespace

// Experiment 25 searches only the first four ways of a set. The sets stay kWays apart in memory,
// so the other ways keep their contents.
unsigned vuPairCacheWays() { return experimentMode() == 25 ? 4u : VuPairCache::kWays; }

// Returns null in experiment 9 and also until refresh has created the cache, so callers have to
// test it.
VuPairCache* VuPairTables::enabledCache() const { return experimentMode() == 9 ? nullptr : cache.get(); }

// Fills only the analysis of slot n, with the lower word in the low half of words. A miss adds
// nothing to the cache; buildSlot does that.
void VuPairTables::analyseSlot(uint8_t unit, uint32_t n, uint64_t words, bool throughCache) {
  if (VuPairCache* const cache = throughCache ? enabledCache() : nullptr) {
    VuPairCache::Way* set = &cache->ways[n * VuPairCache::kWays];
    for (unsigned w = 0, ways = vuPairCacheWays(); w < ways; ++w)
      if (set[w].key == words) {
        info[n] = set[w].analysis;
        ++fromCache;
        return;
      }
  }
  info[n] = analyseVuPair(unit, static_cast<uint32_t>(words), static_cast<uint32_t>(words >> 32));
  ++analysed;
}

// Needs info[n] to be current. It reuses cached tables when the slot has held the same code
// before, and otherwise builds them and stores them in the cache.
void VuPairTables::buildSlot(uint32_t n) {
  const VuPairAnalysis& pair = info[n];
  // Must have the same layout as the words that analyseSlot looks up, or cached pairs would not be
  // found.
  const uint64_t key = (static_cast<uint64_t>(pair.upperWord) << 32) | pair.lowerWord;
  VuPairCache::Way* way = nullptr;
  if (VuPairCache* const cache = enabledCache()) {
    VuPairCache::Way* set = &cache->ways[n * VuPairCache::kWays];
    const unsigned ways = vuPairCacheWays();
    for (unsigned w = 0; w < ways && !way; ++w)
      if (set[w].key == key) way = &set[w];
    if (way && way->tablesPresent) {
      timings[n] = way->timing;
      entries[n] = way->entry;
      return;
    }
    if (!way) {
      // Each slot replaces its ways in turn: with four ways, a counter of 5 picks way 1. The old
      // tables in that way are overwritten further down, before anyone can read them under the new
      // key.
      way = &set[cache->counters[n]++ % ways];
      way->key = key;
      way->analysis = pair;
    }
  }
  // The entry is derived from the timing, so the timing has to be built first.
  timings[n] = buildVuPairTiming(pair);
  entries[n] = buildVuPairEntry(pair, timings[n]);
  if (way) {
    way->timing = timings[n];
    way->entry = entries[n];
    way->tablesPresent = 1;
  }
}

// Brings the tables up to date and returns whether they changed, raising generation if so. A
// different memory pointer or size, or tables not yet valid, forces a full rebuild.
bool VuPairTables::refresh(uint8_t unit, const uint8_t* microMemory, uint32_t size,
                           const std::atomic<uint64_t>* codeWord, bool verify) {
  // The cache key holds no unit number, which works because the cache is created for unit 1 alone.
  if (unit == 1 && !cache) cache = std::make_unique<VuPairCache>();
  const bool full = !valid || microMemory != micro || size != microSize;
  // The word is read before the memory: a write after this point moves it
  // again and is found at the next start.
  const uint64_t word = codeWord ? codeWord->load(std::memory_order_acquire) : 0;
  // An unmoved code word vouches for the tables only if an earlier refresh recorded one; without a
  // code word the memory is always compared.
  const bool vouched = !full && codeWord && codeWordKnown && word == codeWordSeen;
  if (vouched && !verify) return false;
  codeWordSeen = word;
  codeWordKnown = codeWord != nullptr;
  micro = microMemory;
  microSize = size;
  const bool changed = full ? rebuildAll(unit) : refreshChanged(unit, microMemory);
  if (changed) ++generation;
  // Reached only with verify: the memory differed although the code word had not moved.
  if (changed && vouched) ++unannouncedChanges;
  return changed;
}

// Reads micro, so refresh has to set it first. The dirty bits are cleared because every slot is
// built right in the loop.
bool VuPairTables::rebuildAll(uint8_t unit) {
  const uint32_t count = pairCount();
  std::memset(flagReads, 0, sizeof flagReads);
  std::memset(dirty, 0, sizeof dirty);
  flagReadCount = 0;
  for (uint32_t n = 0; n < count; ++n) {
    uint64_t words;
    std::memcpy(&words, micro + 8 * n, 8);
    code[n] = words;
    analyseSlot(unit, n, words, false);  // a full rebuild analyses every pair afresh
    buildSlot(n);
    if (isFlagReadingPair(static_cast<uint32_t>(words), static_cast<uint32_t>(words >> 32))) {
      flagReads[n / 64] |= 1ull << (n % 64);
      ++flagReadCount;
    }
  }
  valid = timingsValid = true;
  return true;
}

// Works in two passes: the first compares, re-analyses and marks changed slots dirty, the second
// builds the tables of the marked slots.
bool VuPairTables::refreshChanged(uint8_t unit, const uint8_t* microMemory) {
  const uint32_t count = pairCount();
  bool changed = false;
  // Without a code-generation word (or to verify it), one comparison of the
  // whole micro memory (a few hundred nanoseconds for 16 KB) settles it.
  // Experiments 65 and 69 compare pair by pair, without the shortcuts.
  const bool groups = experimentMode() != 65 && experimentMode() != 69;
  if (groups && std::memcmp(microMemory, code.data(), size_t{count} * 8) == 0) return false;
  for (uint32_t n = 0; n < count;) {
    // Unchanged code costs one 64-byte comparison per 8 pairs.
    if (groups && n % 8 == 0 && n + 8 <= count && std::memcmp(microMemory + 8 * n, &code[n], 64) == 0) {
      n += 8;
      continue;
    }
    uint64_t words;
    std::memcpy(&words, microMemory + 8 * n, 8);
    if (words != code[n]) {
      code[n] = words;
      const bool reads = isFlagReadingPair(static_cast<uint32_t>(words), static_cast<uint32_t>(words >> 32));
      const bool had = (flagReads[n / 64] >> (n % 64)) & 1;
      // Toggling the bit only on a real change keeps flagReadCount equal to the number of bits
      // set.
      if (reads != had) {
        flagReads[n / 64] ^= 1ull << (n % 64);
        flagReadCount += reads ? 1 : -1;
      }
      analyseSlot(unit, n, words, true);
      dirty[n / 64] |= 1ull << (n % 64);
      changed = true;
    }
    ++n;
  }
  for (uint32_t word = 0; word < kSlots / 64; ++word) {
    // Each step clears the lowest set bit: 0b1010 in word 1 builds slots 65 and 67.
    for (uint64_t bits = dirty[word]; bits; bits &= bits - 1) {
      const uint32_t n = word * 64 + static_cast<uint32_t>(std::countr_zero(bits));
      // Guards against bits past the current pair count; the whole word is cleared afterwards
      // either way.
      if (n < count) buildSlot(n);
    }
    dirty[word] = 0;
  }
  return changed;
}
