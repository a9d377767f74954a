// COP1, the single-precision FPU. Addition, subtraction and multiplication
// take the host's IEEE results; division, square roots and CVT.W.S follow the
// clamping rules of the helpers in translated_support.h. Multiply-adds round
// twice (the generated code is compiled with -ffp-contract=off). ADDA.S,
// SUBA.S, MSUB.S and MSUBA.S, MAX.S and MIN.S and the control registers
// follow the console (translated_support.h says how).
#include "emitter.h"

namespace velk::translator {

using isa::Instruction;
using isa::Op;

bool FunctionEmitter::emitFpu(const Instruction& i) {
    const std::string fs = fprFloat(i.fs);
    const std::string ft = fprFloat(i.ft);
    auto result = [&](const std::string& floatExpr) { setFprFloat(i.fd, floatExpr); };
    // ACC - fs x ft as the console's multiplier and adder give it (MSUB.S, MSUBA.S).
    const std::string msub = "vx::fpuMsub(ctx->fpuAcc, " + fpr(i.fs) + ", " + fpr(i.ft) + ")";
    auto compare = [&](const std::string& cond) {
        line(fcr31() + " = vx::fpuCondition(" + fcr31() + ", " + cond + ");");
    };
    switch (i.op) {
    case Op::MFC1: setGpr32(i.rt, fpr(i.fs)); return true;
    case Op::MTC1: setFpr(i.fs, gpr32(i.rt)); return true;
    case Op::CFC1: setGpr32(i.rt, "vx::fpuControlRead(" + std::to_string(i.fs) + "u, " + fcr31() + ")"); return true;
    case Op::CTC1:
        if (i.fs == 31)
            line(fcr31() + " = " + gpr32(i.rt) + " & vx::kFcr31Writable;");
        return true;
    case Op::ADD_S: result(fs + " + " + ft); return true;
    case Op::SUB_S: result(fs + " - " + ft); return true;
    case Op::MUL_S: result(fs + " * " + ft); return true;
    case Op::DIV_S: setFpr(i.fd, "vx::fpuDiv(" + fpr(i.fs) + ", " + fpr(i.ft) + ", " + fcr31() + ")"); return true;
    case Op::SQRT_S: setFpr(i.fd, "vx::fpuSqrt(" + fpr(i.ft) + ")"); return true;
    case Op::RSQRT_S: setFpr(i.fd, "vx::fpuRsqrt(" + fpr(i.fs) + ", " + fpr(i.ft) + ")"); return true;
    case Op::ABS_S: setFpr(i.fd, fpr(i.fs) + " & 0x7FFFFFFFu"); return true;
    case Op::NEG_S: setFpr(i.fd, fpr(i.fs) + " ^ 0x80000000u"); return true;
    case Op::MOV_S: setFprFloat(i.fd, fprFloat(i.fs)); return true;
    // The console's own arithmetic (vx::consoleAdd and the others) for the
    // accumulator forms whose results follow it; MULA.S, MADDA.S and MADD.S
    // take the host's IEEE results as ADD.S and MUL.S do.
    case Op::ADDA_S: line("ctx->fpuAcc = vx::asFloat(vx::consoleAdd(" + fpr(i.fs) + ", " + fpr(i.ft) + "));"); return true;
    case Op::SUBA_S: line("ctx->fpuAcc = vx::asFloat(vx::consoleSub(" + fpr(i.fs) + ", " + fpr(i.ft) + "));"); return true;
    case Op::MULA_S: line("ctx->fpuAcc = " + fs + " * " + ft + ";"); return true;
    case Op::MADDA_S: line("ctx->fpuAcc = ctx->fpuAcc + " + fs + " * " + ft + ";"); return true;
    case Op::MSUBA_S: line("ctx->fpuAcc = vx::asFloat(" + msub + ");"); return true;
    case Op::MADD_S: result("ctx->fpuAcc + " + fs + " * " + ft); return true;
    case Op::MSUB_S: setFpr(i.fd, msub); return true;
    case Op::MAX_S: setFpr(i.fd, "vx::fpuMax(" + fpr(i.fs) + ", " + fpr(i.ft) + ")"); return true;
    case Op::MIN_S: setFpr(i.fd, "vx::fpuMin(" + fpr(i.fs) + ", " + fpr(i.ft) + ")"); return true;
    case Op::CVT_W_S: setFpr(i.fd, "vx::fpuCvtWS(" + fpr(i.fs) + ")"); return true;
    case Op::CVT_S_W: setFpr(i.fd, "vx::fpuCvtSW(" + fpr(i.fs) + ")"); return true;
    // Ordered comparisons: a NaN operand makes every condition false.
    case Op::C_F_S: compare("false"); return true;
    case Op::C_EQ_S: compare(fs + " == " + ft); return true;
    case Op::C_LT_S: compare(fs + " < " + ft); return true;
    case Op::C_LE_S: compare(fs + " <= " + ft); return true;
    default:
        return false;
    }
}

} // namespace velk::translator
