#pragma once
// The per-pair descriptions of a unit's micro memory that every execution
// path works from: the analysis of each pair (what it reads, writes and waits
// for), its timing record (operand lanes, latencies, the upper operation) and
// its entry (what the block decoder asks of it). Micro memory changes rarely
// but programs run thousands of times a frame, so the tables cover the whole
// micro memory and are brought up to date at the start of each run. A start
// whose micro memory belongs to a PS2Memory asks only its code-generation
// word: every write into micro memory moves it, so the value seen last time
// means nothing changed and the memory is not read at all. Otherwise only the
// pairs whose 8 bytes changed are looked at again, and for VU1 a cache keyed
// by the pair's 64-bit value keeps code that comes back after being
// overwritten from being analysed again. The same pass counts the pairs that
// read the MAC or status flag.

#include "vu_instruction_table.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Lane numbers: VF register x 4 + lane (x 0 ... w 3).
struct VuPairTiming {
  VuFmacOp fmac;
  VuPlainOp plain;
  uint8_t upperKind;  // 0 not in blocks, 1 NOP, 2 FMAC, 3 plain, 4 CLIP
  uint8_t specialStall;
  uint8_t vfReadCount, accReadCount, upperWriteCount, lowerWriteCount, accWriteCount;
  uint8_t upperLatency, lowerLatency, viLatency;
  uint16_t viReads, viWrites;  // VI 0 removed
  uint8_t vfReads[16];
  uint8_t accReadLanes[4];
  uint8_t upperWrites[4];
  uint8_t lowerWrites[4];  // none when the upper half writes the same register
  uint8_t accWriteLanes[4];
};

struct VuPairEntry {
  uint32_t lowerWord, upperWord;
  uint8_t blockable;
  uint8_t iBit, eBit, dBit, tBit;
  uint8_t noLower;
  uint8_t isBranch, isCondBranch, isKick, isFdiv, isEfu, waitsQ, waitsP, isFsset, isFcset;
  uint8_t qLatency, pLatency;
  uint8_t viReg, viLatency, viFromAlu;
  uint8_t lowerWriteReg, lowerWriteLanes, lowerSameAsUpper;
  uint8_t upperWriteReg, upperWriteLanes, accWriteLanes;
  uint8_t crossReadReg[2], crossReadLanes[2];  // OPMULA/OPMSUB's rotated reads
};

VuPairTiming buildVuPairTiming(const VuPairAnalysis& pair);
VuPairEntry buildVuPairEntry(const VuPairAnalysis& pair, const VuPairTiming& timing);
// Reads the MAC or status flag (FSEQ, FSAND, FSOR, FMEQ, FMAND, FMOR).
bool isFlagReadingPair(uint32_t lowerWord, uint32_t upperWord);

// VU1's cache of pair descriptions by value: a set per pair slot, 8 ways.
struct VuPairCache {
  struct Way {
    uint64_t key = ~0ull;
    uint8_t tablesPresent = 0;
    VuPairAnalysis analysis{};
    VuPairTiming timing{};
    VuPairEntry entry{};
  };
  static constexpr unsigned kWays = 8;
  std::vector<Way> ways = std::vector<Way>(2048 * kWays);
  uint8_t counters[2048] = {};
};

struct VuPairTables {
  static constexpr uint32_t kSlots = 2048;
  std::vector<VuPairAnalysis> info = std::vector<VuPairAnalysis>(kSlots);
  std::vector<VuPairTiming> timings = std::vector<VuPairTiming>(kSlots);
  std::vector<VuPairEntry> entries = std::vector<VuPairEntry>(kSlots);
  std::vector<uint64_t> code = std::vector<uint64_t>(kSlots);  // micro memory as last analysed
  uint64_t dirty[kSlots / 64] = {};
  uint64_t flagReads[kSlots / 64] = {};
  int32_t flagReadCount = 0;
  // The key of the tables: the memories they describe.
  const uint8_t* micro = nullptr;
  uint32_t microSize = 0;
  bool valid = false;
  bool timingsValid = false;
  // Bumped whenever a refresh finds changed code: blocks decoded for another
  // generation are checked word by word before they run again.
  uint64_t generation = 0;
  std::unique_ptr<VuPairCache> cache;  // VU1 only
  uint64_t analysed = 0, fromCache = 0;  // pairs analysed again, pairs taken from the cache
  // The code-generation word's value when the tables were last brought up to
  // date (meaningful while codeWordKnown), and how many times a full
  // comparison found code that changed under an unchanged word.
  uint64_t codeWordSeen = 0;
  bool codeWordKnown = false;
  uint64_t unannouncedChanges = 0;

  uint32_t pairCount() const { return microSize / 8 < kSlots ? microSize / 8 : kSlots; }
  // Brings the analyses, the timing records and the entries up to date with
  // micro memory; returns true when anything changed. `codeWord` is the
  // code-generation word of the memory that owns the micro memory, or null
  // (the micro memory is then compared each time). With `verify` the memory
  // is compared even when the word vouches for it, and a change found that
  // way counts in unannouncedChanges.
  bool refresh(uint8_t unit, const uint8_t* microMemory, uint32_t size,
               const std::atomic<uint64_t>* codeWord = nullptr, bool verify = false);
  void invalidate() { valid = timingsValid = false; }

 private:
  bool rebuildAll(uint8_t unit);
  bool refreshChanged(uint8_t unit, const uint8_t* microMemory);
  void analyseSlot(uint8_t unit, uint32_t n, uint64_t words, bool throughCache);
  void buildSlot(uint32_t n);
  // The cache, unless experiment 9 keeps it out.
  VuPairCache* enabledCache() const;
};
// The ways of a cache set in use: 8, or 4 under experiment 25.
unsigned vuPairCacheWays();
