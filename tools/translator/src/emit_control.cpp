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
void FunctionEmitter::emitSlot(uint32_t branchAddress) {
    const Instruction* slot = m_program.at(branchAddress + 4);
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

// A conditional branch in the delay slot of a conditional branch, run as the
// EE runs such a chain (recorded on the console):
//   - the slot holds BC1T or BC1F: a slot branch that is taken takes over,
//     and the outer one is forgotten: execution goes on with the branch in
//     the slot as an ordinary instruction (its own delay slot, its target);
//     one that is not taken leaves the outer branch to go on. Four taken
//     BC1Ts in a row end at the fourth target.
//   - any other slot branch: the outer target is fetched next, so its first
//     instruction runs as the slot branch's delay slot, and control then goes
//     to the slot branch's target; a slot branch not taken goes on at the
//     outer target (a likely one nullifies that first instruction: past it).
//     Four taken BEQs or BC1TLs in a row end at the second target.
// An outer branch not taken runs the slot's branch as an ordinary one; a
// likely outer branch not taken skips it.
void FunctionEmitter::emitBranchChain(const Instruction& outer, const Instruction& inner, uint32_t nextEmitted) {
    const uint32_t a = outer.address;
    line("{");
    ++m_indent;
    line("const bool taken = " + condition(outer) + ";");
    if (isa::isLikely(outer)) {
        line("if (!taken) {");
        ++m_indent;
        continueAt(a + 8, 0);
        --m_indent;
        line("}");
    }
    comment(inner);
    if (inner.op == Op::BC1T || inner.op == Op::BC1F) {
        line("if (taken && !(" + condition(inner) + ")) {");
        ++m_indent;
        emitTransfer(outer.target, a, "J");
        --m_indent;
        line("}");
    } else {
        line("if (taken) {");
        ++m_indent;
        line("if (" + condition(inner) + ") {");
        ++m_indent;
        // The outer target's first instruction, in the slot of the branch at a + 4.
        const Instruction& first = *m_program.at(outer.target);
        comment(first);
        if (!first.valid() || !isa::isControlTransfer(first)) {
            m_inSlot = true;
            m_slotBranch = a + 4;
            block([&] { emitOperation(first); });
            m_inSlot = false;
        } else {
            line("// a control transfer in this delay slot is not executed");
        }
        emitTransfer(inner.target, a + 4, "J");
        --m_indent;
        line("}");
        emitTransfer(isa::isLikely(inner) ? outer.target + 4 : outer.target, a, "J");
        --m_indent;
        line("}");
    }
    --m_indent;
    line("}");
    // Not taken, or taken over: the branch in the slot, as an ordinary instruction.
    emitControl(inner, nextEmitted);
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

    // After a call that returned inline, go on at the return point.
    auto afterCall = [&]() {
        if (m_function.isReachable(returnPoint)) {
            jumpTo(returnPoint, nextEmitted);
        } else {
            line("return;"); // pc already holds the return point
        }
    };
    auto dispatchCall = [&](const std::string& target, bool direct, const char* op) {
        line("ctx->pc = " + target + ";");
        line(flushMacro() + ";");
        line(std::string("if (!vx::dispatchBranch(runtime, ram, ctx, ") + target + ", " + hexLiteral(a) + ", " +
             hexLiteral(returnPoint) + ", " + (direct ? "DirectCall" : "IndirectCall") + ", \"" + op +
             "\")) return;");
        line(reloadMacro() + ";");
    };

    if ((flags & flag::kBranch) != 0) {
        if (const Instruction* inner = m_program.branchInSlot(m_function, a)) {
            emitBranchChain(i, *inner, nextEmitted);
            return;
        }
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
            dispatchCall(hexLiteral(i.target), true, "JAL");
            afterCall();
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
        dispatchCall(hexLiteral(i.target), true, "JAL");
        --m_indent;
        line("}");
        afterCall();
        return;
    case Op::JALR:
        line("{");
        ++m_indent;
        // The target is read before the link register is written and before
        // the delay slot runs.
        line("const uint32_t target = " + gpr32(i.rs) + ";");
        setGpr(i.rd, "UINT64_C(" + std::to_string(returnPoint) + ")");
        emitSlot(a);
        dispatchCall("target", false, "JALR");
        --m_indent;
        line("}");
        afterCall();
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
        if (i.rs == kRa) {
            line("ctx->pc = target;");
            line(flushMacro() + ";");
            line("return;");
        } else {
            auto table = m_function.jumpTables.find(a);
            if (table != m_function.jumpTables.end()) {
                std::set<uint32_t> seen;
                line("switch (target) {");
                for (uint32_t t : table->second.targets)
                    if (m_function.isReachable(t) && seen.insert(t).second)
                        line("case " + hexLiteral(t) + ": " + regionChange(t) + "goto " + guestLabel(t) + ";");
                line("default: break;");
                line("}");
            }
            line("ctx->pc = target;");
            line(flushMacro() + ";");
            line("vx::dispatchBranch(runtime, ram, ctx, target, " + hexLiteral(a) + ", 0u, IndirectJump, \"JR\");");
            line("return;");
        }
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
