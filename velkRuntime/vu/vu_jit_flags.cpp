// Which flag work a block's code leaves out. A MAC/status write whose
// entry the block's next MAC/status write replaces before anything can read
// the flags keeps only its sticky part. In the flag-tracking variants (the
// program never reads MAC or status), writes that land inside the block are
// left out with their retire events, and in variant 1000 the rest are
// written as empty entries; flag entries from before the block are then
// applied by their kinds at run time, so that FSSET's sticky bits and the
// clip flag stay exact.

#include "vu_jit_emit.h"

namespace vux {

namespace {

constexpr uint32_t kFsset = 0x15, kFcset = 0x11;  // bits 31-25 of the lower word

const VuInstruction* issuedAt(const VuBlock& b, int32_t cycle) {
  for (const VuInstruction& r : b.records)
    if (r.issueCycle == cycle) return &r;
  return nullptr;
}

}  // namespace

uint8_t flagCodeOf(const VuBlock& b, const VuRetireEvent& ev, const VuInstruction** writerOut) {
  const VuInstruction* writer = issuedAt(b, static_cast<int32_t>(ev.cycle) - 4);
  if (writerOut) *writerOut = writer;
  if (!writer) return 0;
  const uint32_t lowerOp = writer->lower >> 25;
  if (ev.a == 0 && writer->flagWrites == 3 && !(writer->setsFlagsDirectly && lowerOp == kFsset)) return 3;
  if (ev.a == 0 && writer->flagWrites == 8 && !(writer->setsFlagsDirectly && lowerOp == kFcset)) return 8;
  if (ev.a == 1 && lowerOp == kFcset) return 8;
  return 0;
}

void analyseFlagWrites(Emit& e) {
  const VuBlock& b = e.block;
  const VuJitOptions& o = e.options;
  e.recordFlags.assign(b.records.size(), kFlagWriteFull);
  e.eventForms.assign(b.events.size(), kEventStatic);
  auto indexOf = [&](const VuInstruction* r) { return static_cast<size_t>(r - b.records.data()); };
  const bool tracking = o.flagMode != VuJitFlagMode::Full && o.sse41;
  const bool dead = tracking && o.flagMode == VuJitFlagMode::Dead;
  for (size_t k = 0; k < b.events.size(); ++k) {
    const VuRetireEvent& ev = b.events[k];
    if (ev.kind != kRetireFlag) continue;
    const VuInstruction* writer = nullptr;
    const uint8_t code = flagCodeOf(b, ev, &writer);
    if (tracking && ev.a == 0 && code == 3 && !writer->setsFlagsDirectly) {
      e.eventForms[k] = kEventSkip;
      e.recordFlags[indexOf(writer)] = kFlagWriteNone;
    } else if (dead && (ev.a == 1 || code == 0)) {
      e.eventForms[k] = kEventRuntime;
    }
  }
  if (dead)
    for (size_t j = 0; j < b.records.size(); ++j)
      if (b.records[j].flagWrites == 3 && !b.records[j].setsFlagsDirectly && e.recordFlags[j] == kFlagWriteFull)
        e.recordFlags[j] = kFlagWriteDead;
  if (!o.flags || !o.sticky || !o.sse41 || tracking) return;
  for (const VuInstruction& r : b.records)
    if (r.lowerMode == kLowerGeneral || r.setsFlagsDirectly) return;
  for (size_t k = 0; k < b.events.size(); ++k) {
    const VuRetireEvent& ev = b.events[k];
    const VuInstruction* writer = nullptr;
    if (ev.kind != kRetireFlag || ev.a != 0 || flagCodeOf(b, ev, &writer) != 3) continue;
    for (size_t m = k + 1; m < b.events.size(); ++m) {
      const VuRetireEvent& later = b.events[m];
      if (later.kind != kRetireFlag) continue;
      const uint8_t code = flagCodeOf(b, later);
      if (later.a == 0 && code == 8) continue;
      if (later.a == 0 && code == 3) {
        e.eventForms[k] = kEventSticky;
        e.recordFlags[indexOf(writer)] = kFlagWriteSticky;
      }
      break;
    }
  }
}

}  // namespace vux
