// Branches, jumps, calls and returns: delay slots, likely branches, calls
// through the dispatcher, jumps inside and between functions, jump tables and
// loop checkpoints.
#include "emitter.h"

#include <cstdio>

namespace velk::translator {

using isa::Instruction;
using isa::Op;
namespace flag = isa::opflag;

namespace {
constexpr unsigned kRa = 31;
} // namespace

std::string FunctionEmitter::condition(const Instruction& i) const {
    switch (i.op) {
    case Op::BEQ:
    case Op::BEQL:
        return gpr(i.rs) + " == " + gpr(i.rt);
    case Op::BNE:
    case Op::BNEL:
        return gpr(i.rs) + " != " + gpr(i.rt);
    case Op::BLEZ:
    case Op::BLEZL:
        return gprS64(i.rs) + " <= 0";
    case Op::BGTZ:
    case Op::BGTZL:
        return gprS64(i.rs) + " > 0";
    case Op::BLTZ:
    case Op::BLTZL:
    case Op::BLTZAL:
    case Op::BLTZALL:
        return gprS64(i.rs) + " < 0";
    case Op::BGEZ:
    case Op::BGEZL:
    case Op::BGEZAL:
    case Op::BGEZALL:
        return gprS64(i.rs) + " >= 0";
    case Op::BC1F:
    case Op::BC1FL:
        return "(" + fcr31() + " & vx::kFcrCondition) == 0";
    case Op::BC1T:
    case Op::BC1TL:
        return "(" + fcr31() + " & vx::kFcrCondition) != 0";
    // CPCOND0 reads as set: DMA transfers complete when they are started.
    case Op::BC0T:
    case Op::BC0TL:
        return "true";
    case Op::BC0F:
    case Op::BC0FL:
        return "false";
    // The COP2 condition reads VU0's running state: micro-programs finish
    // inside VCALLMS, so VU0 is never seen running.
    case Op::BC2F:
    case Op::BC2FL:
        return "true";
    case Op::BC2T:
    case Op::BC2TL:
        return "false";
    default:
        return "false";
    }
}

// The delay-slot instruction of the branch at branchAddress, in place.
void FunctionEmitter::emitSlot(uint32_t branchAddress) { emitDelaySlot(branchAddress + 4, branchAddress); }

// The instruction at `address`, run as the delay slot of the branch or jump
// at branchAddress (the word after it, or in a chain the outer target).
void FunctionEmitter::emitDelaySlot(uint32_t address, uint32_t branchAddress) {
    const Instruction* slot = m_program.at(address);
    if (!slot)
        return;
    if (slot->valid() && slot->info().has(flag::kNoEffect))
        return;
    if (slot->valid() && slot->word == 0)
        return; // NOP: no code, no delay-slot bookkeeping
    comment(*slot);
    if (slot->valid() && isa::isControlTransfer(*slot)) {
        line("// a control transfer in this delay slot is not executed");
        return;
    }
    m_inSlot = true;
    m_slotBranch = branchAddress;
    block([&] { emitOperation(*slot); });
    m_inSlot = false;
}

// A control transfer in the delay slot of a branch or jump whose target is
// known (Program::transferInSlot), run as the EE runs such a pair. The EE
// fetches the outer target after the slot, so when the outer transfer is
// taken:
//   - the slot holds BC1T or BC1F (recorded on the console): a slot branch
//     that is taken takes over, and the outer one is forgotten: execution goes
//     on with the branch in the slot as an ordinary instruction (its own
//     delay slot, its target); one that is not taken leaves the outer
//     transfer to go on. Four taken BC1Ts in a row end at the fourth target.
//   - any other transfer in the slot: taken, it has the outer target's first
//     instruction as its own delay slot (in this function or in another one,
//     or this function's last word) and then goes to its own target, as a
//     call when it links (its return point is 8 bytes past it); not taken,
//     control goes to the outer target (a likely one nullifies that first
//     instruction: past it). Four taken BEQs or BC1TLs in a row end at the
//     second target.
// The link register of an outer JAL or linking branch is written first, that
// of a linking transfer in the slot after it (its return point wins); an
// outer call whose slot branch is not taken is a call to the outer target.
// An outer branch not taken runs the slot's transfer as an ordinary one; a
// likely outer branch not taken skips it.
void FunctionEmitter::emitSlotTransfer(const Instruction& outer, const Instruction& inner, uint32_t nextEmitted) {
    const uint32_t a = outer.address;
    const bool conditional = isa::isBranch(outer);
    // Where the outer transfer goes when the slot's does not take it elsewhere.
    auto outerGoesTo = [&](uint32_t target) {
        if (isa::isLink(outer)) {
            emitCall(hexLiteral(target), a, true, "JAL");
            emitAfterCall(a + 8, 0);
        } else {
            emitTransfer(target, a, "J");
        }
    };
    line("{");
    ++m_indent;
    if (conditional)
        line("const bool taken = " + condition(outer) + ";");
    if (isa::isLink(outer))
        setGpr(isa::linkRegister(outer), "UINT64_C(" + std::to_string(a + 8) + ")");
    if (isa::isLikely(outer)) {
        line("if (!taken) {");
        ++m_indent;
        continueAt(a + 8, 0);
        --m_indent;
        line("}");
    }
    // Whether the slot's transfer also runs as an ordinary instruction.
    const bool ordinary = (conditional && !isa::isLikely(outer)) || takesOverInSlot(inner);
    comment(inner);
    if (takesOverInSlot(inner)) {
        line(std::string("if (") + (conditional ? "taken && " : "") + "!(" + condition(inner) + ")) {");
        ++m_indent;
        outerGoesTo(outer.target);
        --m_indent;
        line("}");
    } else {
        const bool guarded = conditional && !isa::isLikely(outer);
        if (guarded) {
            line("if (taken) {");
            ++m_indent;
        }
        // The slot's transfer reads its operands, then writes its link register.
        if (isa::isBranch(inner))
            line("const bool slotTaken = " + condition(inner) + ";");
        if (isa::isIndirect(inner))
            line("const uint32_t slotTarget = " + gpr32(inner.rs) + ";");
        if (isa::isLink(inner))
            setGpr(isa::linkRegister(inner), "UINT64_C(" + std::to_string(a + 12) + ")");
        if (isa::isBranch(inner)) {
            line("if (slotTaken) {");
            ++m_indent;
        }
        emitDelaySlot(outer.target, a + 4);
        emitTransferOf(inner, "slotTarget");
        if (isa::isBranch(inner)) {
            --m_indent;
            line("}");
            outerGoesTo(isa::isLikely(inner) ? outer.target + 4 : outer.target);
        }
        if (guarded) {
            --m_indent;
            line("}");
        }
    }
    --m_indent;
    line("}");
    // Not taken, or taken over: the transfer in the slot, as an ordinary instruction.
    if (ordinary)
        emitControl(inner, nextEmitted);
}

// A branch or jump, its delay slot run, goes to its target: `target` names
// the one read before the slot for a jump through a register.
void FunctionEmitter::emitTransferOf(const Instruction& i, const std::string& target) {
    const uint32_t a = i.address;
    if (i.op == Op::JR) {
        emitJumpThrough(i, target);
    } else if (i.op == Op::JALR) {
        emitCall(target, a, false, "JALR");
        emitAfterCall(a + 8, 0);
    } else if (isa::isLink(i)) {
        emitCall(hexLiteral(i.target), a, true, "JAL");
        emitAfterCall(a + 8, 0);
    } else {
        emitTransfer(i.target, a, "J");
    }
}

// A call through the dispatcher, its delay slot run: the caller goes on only
// when the callee came back to the return point (8 bytes past the call).
void FunctionEmitter::emitCall(const std::string& target, uint32_t from, bool direct, const char* op) {
    line("ctx->pc = " + target + ";");
    line(flushMacro() + ";");
    line(std::string("if (!vx::dispatchBranch(runtime, ram, ctx, ") + target + ", " + hexLiteral(from) + ", " +
         hexLiteral(from + 8) + ", " + (direct ? "DirectCall" : "IndirectCall") + ", \"" + op + "\")) return;");
    line(reloadMacro() + ";");
}

// After a call that returned inline, go on at the return point.
void FunctionEmitter::emitAfterCall(uint32_t returnPoint, uint32_t nextEmitted) {
    if (m_function.isReachable(returnPoint))
        jumpTo(returnPoint, nextEmitted);
    else
        line("return;"); // pc already holds the return point
}

// A JR, its delay slot run, to `target` (read before the slot).
void FunctionEmitter::emitJumpThrough(const Instruction& i, const std::string& target) {
    if (i.rs == kRa) {
        line("ctx->pc = " + target + ";");
        line(flushMacro() + ";");
        line("return;");
        return;
    }
    auto table = m_function.jumpTables.find(i.address);
    if (table != m_function.jumpTables.end()) {
        std::set<uint32_t> seen;
        line("switch (" + target + ") {");
        for (uint32_t t : table->second.targets)
            if (m_function.isReachable(t) && seen.insert(t).second)
                line("case " + hexLiteral(t) + ": " + regionChange(t) + "goto " + guestLabel(t) + ";");
        line("default: break;");
        line("}");
    }
    line("ctx->pc = " + target + ";");
    line(flushMacro() + ";");
    line("vx::dispatchBranch(runtime, ram, ctx, " + target + ", " + hexLiteral(i.address) +
         ", 0u, IndirectJump, \"JR\");");
    line("return;");
}

// Control goes to a static target after the delay slot ran.
void FunctionEmitter::emitTransfer(uint32_t target, uint32_t from, const char* op) {
    (void)op;
    if (m_function.isReachable(target)) {
        if (target > from) {
            jumpTo(target);
            return;
        }
        // A loop back-edge: the loop head is a resume point. The kernel is
        // asked out of line with only the credit written back: a checkpoint
        // that lets the loop go on has neither read nor written a guest
        // register (it counts cycles, ticks timers and paces the IOP; what it
        // raises is delivered after the function returned), so nothing needs
        // reloading. Only a yield writes the loop region's registers back.
        line("if (vx::spendLoopCycles(credit, 32)) {");
        line("  vx::storeCheckpointCredit(credit);");
        line("  const bool yield = vx::loopCheckpointSlow(runtime);");
        line("  credit = vx::loadCheckpointCredit();");
        line("  if (VX_UNLIKELY(yield)) {");
        line("    ctx->pc = " + hexLiteral(target) + ";");
        line("    " + flushMacro() + ";");
        line("    return;");
        line("  }");
        if (const SteppedLoop* loop = steppedLoopAt(target); loop && !loop->counted)
            line("  goto " + guestLabel(target, 'P') + ";"); // the next stretch may run in the unchecked copy
        line("}");
        if (jammedLoopAt(target) && !m_copy) {
            line("goto " + guestLabel(target, 'J') + ";"); // the next iterations may run jammed
            return;
        }
        jumpTo(target);
        return;
    }
    const GuestFunctionPlan* callee = m_program.functionStartingAt(target);
    line("ctx->pc = " + hexLiteral(target) + ";");
    line(flushMacro() + ";");
    if (callee && callee->begin != m_function.begin) {
        // J to another function's first address: a direct host call, bounded.
        m_directCallees.insert(target);
        line("if (vx::directJumpAllowed()) {");
        line("  vx::DirectJumpScope scope;");
        if (callee->name.empty())
            line("  " + hostFunctionName(target) + "(ram, ctx, runtime);");
        else // a named function may have been replaced by a host handler
            line("  vx::jumpTarget(" + hexLiteral(target) + ", &" + hostFunctionName(target) + ")(ram, ctx, runtime);");
        line("  return;");
        line("}");
    }
    line("vx::dispatchBranch(runtime, ram, ctx, " + hexLiteral(target) + ", " + hexLiteral(from) +
         ", 0u, DirectJump, \"J\");");
    line("return;");
}

void FunctionEmitter::emitControl(const Instruction& i, uint32_t nextEmitted) {
    const uint32_t a = i.address;
    const uint32_t returnPoint = a + 8;
    comment(i);
    const uint64_t flags = i.info().flags;

    if (i.op == Op::ERET) {
        line("{");
        line("  ctx->pc = " + hexLiteral(a) + ";");
        line("  " + flushMacro() + ";");
        line("  vx::exceptionReturn(runtime, ctx);");
        line("  return;");
        line("}");
        return;
    }

    if (const Instruction* inner = m_program.transferInSlot(m_function, a)) {
        emitSlotTransfer(i, *inner, nextEmitted);
        return;
    }

    if ((flags & flag::kBranch) != 0) {
        const bool link = isa::isLink(i);
        const bool likely = isa::isLikely(i);
        line("{");
        ++m_indent;
        line("const bool taken = " + condition(i) + ";");
        if (link)
            setGpr(kRa, "UINT64_C(" + std::to_string(returnPoint) + ")");
        if (likely) {
            line("if (taken) {");
            ++m_indent;
            emitSlot(a);
        } else {
            emitSlot(a);
            line("if (taken) {");
            ++m_indent;
        }
        if (link) {
            emitCall(hexLiteral(i.target), a, true, "JAL");
            emitAfterCall(returnPoint, nextEmitted);
        } else {
            emitTransfer(i.target, a, "J");
        }
        --m_indent;
        line("}");
        --m_indent;
        line("}");
        continueAt(returnPoint, nextEmitted);
        return;
    }

    switch (i.op) {
    case Op::J:
        line("{");
        ++m_indent;
        emitSlot(a);
        emitTransfer(i.target, a, "J");
        --m_indent;
        line("}");
        return;
    case Op::JAL:
        line("{");
        ++m_indent;
        setGpr(kRa, "UINT64_C(" + std::to_string(returnPoint) + ")");
        emitSlot(a);
        emitCall(hexLiteral(i.target), a, true, "JAL");
        --m_indent;
        line("}");
        emitAfterCall(returnPoint, nextEmitted);
        return;
    case Op::JALR:
        line("{");
        ++m_indent;
        // The target is read before the link register is written and before
        // the delay slot runs.
        line("const uint32_t target = " + gpr32(i.rs) + ";");
        setGpr(i.rd, "UINT64_C(" + std::to_string(returnPoint) + ")");
        emitSlot(a);
        emitCall("target", a, false, "JALR");
        --m_indent;
        line("}");
        emitAfterCall(returnPoint, nextEmitted);
        return;
    case Op::JR: {
        const Instruction* slot = m_program.at(a + 4);
        if (i.rs == kRa && (!slot || (slot->valid() && (slot->word == 0 || slot->info().has(flag::kNoEffect))))) {
            // The return with nothing in its delay slot.
            line("ctx->pc = " + gpr32(i.rs) + ";");
            line(flushMacro() + ";");
            line("return;");
            return;
        }
        line("{");
        ++m_indent;
        line("const uint32_t target = " + gpr32(i.rs) + ";");
        emitSlot(a);
        emitJumpThrough(i, "target");
        --m_indent;
        line("}");
        return;
    }
    default:
        emitReserved(i, std::string("control transfer '") + i.info().mnemonic + "' is not translated");
        continueAt(a + 4, nextEmitted);
        return;
    }
}

} // namespace velk::translator
