// COP0 moves, EI/DI, SYSCALL, BREAK and the TLB instructions. Guest
// exceptions are recorded in the context's COP0 registers by the runtime and
// translated code goes on with the next instruction; it never enters an
// exception vector.
#include "emitter.h"

namespace velk::translator {

using isa::Instruction;
using isa::Op;

namespace {
// Hardware COP0 register numbers and the R5900Context::cop0 slots (the
// context leaves out the reserved numbers).
int cop0Slot(unsigned reg) {
    static const int slots[32] = {0, 1, 2, 3, 4, 5, 6, -1, 7, 8, 9, 10, 11, 12, 13, 14,
                                  15, -1, -1, -1, -1, -1, -1, 16, 17, 18, -1, -1, 19, 20, 21, -1};
    return slots[reg & 31];
}
constexpr unsigned kStatus = 12, kEpc = 14, kWired = 6;
} // namespace

bool FunctionEmitter::emitCop0(const Instruction& i) {
    switch (i.op) {
    case Op::MFC0: {
        const int slot = cop0Slot(i.rd);
        setGpr32(i.rt, slot < 0 ? std::string("0u") : "ctx->cop0[" + std::to_string(slot) + "]");
        return true;
    }
    case Op::MTC0: {
        const int slot = cop0Slot(i.rd);
        if (slot < 0)
            return true;
        const std::string target = "ctx->cop0[" + std::to_string(slot) + "]";
        if (i.rd == kStatus) {
            line(target + " = " + gpr32(i.rt) + " & 0xFF57FFFFu; // bits 19, 21 and 23 read as 0");
        } else if (i.rd == kWired) {
            line(target + " = " + gpr32(i.rt) + " & 0x3Fu;");
            line("ctx->cop0[kCop0Random] = 47u;");
        } else if (i.rd == kEpc) {
            line(target + " = " + gpr32(i.rt) + ";");
        } else {
            line(target + " = " + gpr32(i.rt) + ";");
        }
        return true;
    }
    case Op::EI: line("ctx->cop0[kCop0Status] |= 0x10000u; // EIE"); return true;
    case Op::DI: line("ctx->cop0[kCop0Status] &= ~0x10000u; // EIE"); return true;
    case Op::SYSCALL:
        // pc names the instruction after the SYSCALL: a thread that blocks in
        // the kernel resumes there and the SYSCALL is not executed again.
        beginRuntimeCall(i.address + 4);
        line("vx::executeSyscall(runtime, ram, ctx, 0);");
        endRuntimeCall(true);
        return true;
    case Op::BREAK:
        beginRuntimeCall(i.address);
        line("raiseBreakpointException(runtime, ram, ctx);");
        endRuntimeCall(false);
        return true;
    case Op::TLBR:
    case Op::TLBWI:
    case Op::TLBWR:
    case Op::TLBP: {
        const char* fn = i.op == Op::TLBR ? "guestTlbRead" : i.op == Op::TLBWI ? "guestTlbWriteIndexed"
                         : i.op == Op::TLBWR ? "guestTlbWriteRandom" : "guestTlbProbe";
        beginRuntimeCall(i.address);
        line(std::string(fn) + "(runtime, ram, ctx);");
        endRuntimeCall(false);
        return true;
    }
    // Breakpoint and performance-counter registers: reads give 0, writes are dropped.
    case Op::MFBPC: case Op::MFIAB: case Op::MFIABM: case Op::MFDAB: case Op::MFDABM: case Op::MFDVB:
    case Op::MFDVBM: case Op::MFPS: case Op::MFPC:
        setGpr(i.rt, "UINT64_C(0)");
        return true;
    case Op::MTBPC: case Op::MTIAB: case Op::MTIABM: case Op::MTDAB: case Op::MTDABM: case Op::MTDVB:
    case Op::MTDVBM: case Op::MTPS: case Op::MTPC:
        return true;
    default:
        return false;
    }
}

} // namespace velk::translator
