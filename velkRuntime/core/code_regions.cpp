// Code regions: the guest ranges that hold translated code. A runtime store or
// DMA transfer into one cannot change what runs (the code was translated ahead
// of time), so each overwritten word is only marked for diagnosis.
//
// Logging is bounded: a word is named in the log the first time it is marked
// in its region; later writes to it set nothing new and stay silent. Programs
// built as one read-write-execute segment keep their data inside the code
// region, and a line per write would flood the log.

#include "ps2_memory.h"
#include "hex_text.h"
#include "runtime_log.h"

#include <cstdio>
#include <iostream>

namespace {

// Calls visit(region, bitIndex, wordAddress) for each word of [address,
// address + length) inside each region, in list order.
template <class Regions, class Visit>
void forEachWord(Regions& regions, uint32_t address, uint32_t length, Visit visit) {
  if (length == 0) return;
  uint64_t end = static_cast<uint64_t>(address) + length;
  for (auto& region : regions) {
    if (region.start >= end || address >= region.end) continue;
    uint64_t lo = address > region.start ? address : region.start;
    uint64_t hi = end < region.end ? end : region.end;
    for (uint64_t word = lo; word < hi; word += 4) {
      uint64_t index = (word - region.start) >> 2;
      if (index < region.modified.size()) {
        if (visit(region, static_cast<size_t>(index), static_cast<uint32_t>(word))) return;
      }
    }
  }
}

}  // namespace

bool PS2Memory::codeRegionContains(uint32_t address, const CodeRegion& region) {
  return region.start <= address && address < region.end;
}

void PS2Memory::registerCodeRegion(uint32_t start, uint32_t end) {
  if (end <= start) {
    std::cerr << "Ignoring invalid code region: start=0x" << hexText(start) << " end=0x" << hexText(end) << '\n';
    return;
  }
  if (end - start > kRdramSize) {
    std::cerr << "Ignoring oversized code region: start=0x" << hexText(start) << " end=0x" << hexText(end) << '\n';
    return;
  }
  for (const CodeRegion& region : codeRegions)
    if (region.start == start && region.end == end) return;
  size_t words = (static_cast<size_t>(end - start) + 3) >> 2;
  codeRegions.push_back(CodeRegion{start, end, std::vector<bool>(words), std::vector<bool>(words)});
  logRuntime("Registered code region: " + hexText(start) + " - " + hexText(end));
}

void PS2Memory::markModifiedCode(uint32_t address, uint32_t length) {
  if (codeRegions.empty()) return;
  forEachWord(codeRegions, address, length, [](CodeRegion& region, size_t index, uint32_t word) {
    region.modified[index] = true;
    if (!region.reported[index]) {
      region.reported[index] = true;
      logRuntime("Marked code at " + hexText(word) + " as modified");
    }
    return false;
  });
}

bool PS2Memory::isCodeAddress(uint32_t address) const {
  for (const CodeRegion& region : codeRegions)
    if (codeRegionContains(address, region)) return true;
  return false;
}

bool PS2Memory::isModifiedCode(uint32_t address, uint32_t length) const {
  bool found = false;
  forEachWord(codeRegions, address, length, [&](const CodeRegion& region, size_t index, uint32_t) {
    found = region.modified[index];
    return found;
  });
  return found;
}

void PS2Memory::clearModifiedCode(uint32_t address, uint32_t length) {
  forEachWord(codeRegions, address, length, [](CodeRegion& region, size_t index, uint32_t) {
    region.modified[index] = false;
    return false;
  });
}
