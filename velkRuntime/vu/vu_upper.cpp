// Upper instructions on the reference path: FMAC operations with their flags,
// the plain operations, CLIP and NOP.

#include "vu_interpreter.h"

// Decodes one upper word and works out its result without writing a VF register or ACC itself.
// evaluateUpperWord fills the outcome, queueUpperFlags queues its MAC and status results, and
// executeUpperWord calls both before merging the value into the chosen lanes. CLIP and reserved
// words act on the unit at once and leave no value to write.
void evaluateUpperWord(VuState& vu, uint32_t word, VuUpperOutcome& out) {
  vu.currentUpper = word;
  out = {};
  out.kind = vuUpperKind(word);
  const uint8_t dest = static_cast<uint8_t>(vufield::dest(word));
  switch (out.kind) {
    case VuUpperKind::Reserved: reportVuFault(vu, 1, word); return;
    case VuUpperKind::Nop: return;
    case VuUpperKind::Clip: {
      const VuVector& fs = vu.regs.vf[vufield::fs(word)];
      vu.pushClipJudgement(vuClipJudge(fs.u[0], fs.u[1], fs.u[2], vu.regs.vf[vufield::ft(word)].u[3]));
      return;
    }
    case VuUpperKind::Plain: {
      const VuPlainOp plain = classifyVuPlainOp(word);
      out.result.value = evaluateVuPlainOp(plain, vu.regs.vf, vu.regs.i);
      out.destReg = plain.destReg;
      out.lanes = dest;
      return;
    }
    case VuUpperKind::Fmac: {
      const VuFmacOp op = describeVuFmacOp(word);
      executeUpperOp(op, vu.regs.vf, vu.regs.acc, vu.regs.q, vu.regs.i, out.result);
      out.lanes = dest;
      out.toAcc = op.toAcc != 0;
      // Zero means no VF write: executeUpperWord skips the merge, which also drops writes aimed at
      // the constant vf0.
      out.destReg = op.toAcc ? 0 : op.fd;
      // With no destination lane selected, no flags are queued.
      out.flags = dest != 0;
      return;
    }
  }
}

void queueUpperFlags(VuState& vu, const VuUpperOutcome& o) {
  if (!o.flags) return;
  if (!vu.queueFlagWrite(4, o.result.mac, o.result.status, o.result.stickyExtra))
    reportVuFault(vu, 1, static_cast<uint32_t>(vufault::kFlagTableFull));
}

void executeUpperWord(VuState& vu, uint32_t word) {
  VuUpperOutcome o;
  evaluateUpperWord(vu, word, o);
  queueUpperFlags(vu, o);
  if (o.toAcc) vu.regs.acc = mergeLanes(vu.regs.acc, o.result.value, o.lanes);
  if (o.destReg) vu.regs.vf[o.destReg] = mergeLanes(vu.regs.vf[o.destReg], o.result.value, o.lanes);
}
