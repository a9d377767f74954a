// The 48-entry TLB of the address space. Only the COP0 TLB instructions and
// the InitTLB kernel call change it.

#include "ps2_memory.h"

bool PS2Memory::setTlbEntry(uint32_t index, uint32_t vpn, uint32_t pfn, uint32_t pageMask, bool valid) {
  if (index >= tlb.size()) return false;
  tlb[index] = TlbEntry{vpn & 0xFFFF'F000u, pfn & 0xF'FFFFu, pageMask & 0x1FF'E000u, valid};
  return true;
}

bool PS2Memory::readTlbEntry(uint32_t index, uint32_t& vpn, uint32_t& pfn, uint32_t& pageMask,
                             bool& valid) const {
  if (index >= tlb.size()) return false;
  const TlbEntry& entry = tlb[index];
  vpn = entry.vpn;
  pfn = entry.pfn;
  pageMask = entry.pageMask;
  valid = entry.valid;
  return true;
}

uint32_t PS2Memory::probeTlb(uint32_t address) const {
  for (uint32_t i = 0; i < tlb.size(); ++i) {
    const TlbEntry& entry = tlb[i];
    if (!entry.valid) continue;
    uint32_t mask = (entry.pageMask & 0x1FF'E000u) | 0xFFFu;
    if ((address & ~mask) == (entry.vpn & ~mask)) return i;
  }
  return 0xFFFF'FFFFu;
}
