// Integer arithmetic, logic, shifts, multiply and divide, HI/LO, SA, and the
// conditional traps. 32-bit results are sign-extended into bits 0-63; bits
// 64-127 of the destination are kept (setGpr writes only the low half).
#include "emitter.h"

namespace velk::translator {

using isa::Instruction;
using isa::Op;

namespace {
// Casting to unsigned before printing turns a negative immediate into its 64-bit two's complement
// value, so the literal in the generated code carries no minus sign. For example, -8 becomes
// UINT64_C(18446744073709551608), and adding that to a 64-bit register wraps round to a
// subtraction of 8.
std::string u64(int64_t value) { return "UINT64_C(" + std::to_string(static_cast<uint64_t>(value)) + ")"; }
std::string u32(uint32_t value) { return std::to_string(value) + "u"; }
// "a + 5u" or "a - 4u": a 32-bit add of a sign-extended immediate, written
// the way the guest code means it (the arithmetic wraps either way).
std::string plusImmediate(const std::string& a, int32_t imm) {
    // The value is widened to 64 bits before it is negated, because negating the lowest int32_t
    // would overflow in 32 bits. An imm of -4 gives "a - 4u".
    if (imm < 0)
        return a + " - " + std::to_string(-static_cast<int64_t>(imm)) + "u";
    return a + " + " + std::to_string(imm) + "u";
}
} // namespace

// Emits the C++ statements for one instruction and returns true, or returns false without emitting
// a line when the op is not one handled here. The strings built first are expressions in the
// generated code, not values: nothing is computed until that code runs. Several cases declare
// locals such as a, sum, q or product and open no block round them, so two such instructions need
// separate scopes in the output.
bool FunctionEmitter::emitInteger(const Instruction& i) {
    const std::string rs = gpr(i.rs), rt = gpr(i.rt);
    const std::string rs32 = gpr32(i.rs), rt32 = gpr32(i.rt);
    const std::string simm64 = u64(i.simm);
    const std::string simm32 = u32(static_cast<uint32_t>(i.simm));
    auto trapIf = [&](const std::string& cond) {
        // The condition is tested when the generated code runs, so the exception call and its
        // begin/end bracket belong inside the emitted block. The instruction's address goes to
        // beginRuntimeCall to tie the call to this guest instruction.
        line("if (" + cond + ") {");
        ++m_indent;
        beginRuntimeCall(i.address);
        line("raiseTrapException(runtime, ram, ctx);");
        endRuntimeCall(false);
        --m_indent;
        line("}");
    };
    // Signed overflow of a trapping add/subtract: the destination is left
    // unchanged and an overflow exception (code 12) is recorded.
    auto overflowing = [&](const std::string& type, const std::string& a, const std::string& b, bool subtract,
                           unsigned dest) {
        // Operands are copied into unsigned locals so that the sum wraps; signed overflow would be
        // undefined behaviour in the generated C++. The type string decides the width of both the
        // arithmetic and the sign bit tested below.
        line("const " + type + " a = " + a + ", b = " + b + ";");
        line("const " + type + " sum = a " + (subtract ? "-" : "+") + " b;");
        const std::string sign = type == "uint32_t" ? "0x80000000u" : "UINT64_C(0x8000000000000000)";
        // An add overflows when both operands have the same sign and the sum has the other one; a
        // subtract overflows when the operands differ in sign and the result differs from a. With
        // 32 bits, 0x7FFFFFFF + 1 gives 0x80000000: ~(a ^ b) is 0x80000001 and a ^ sum is
        // 0xFFFFFFFF, so the sign bit survives the mask and the exception branch is taken.
        const std::string test = subtract ? "((a ^ b) & (a ^ sum) & " + sign + ")" : "(~(a ^ b) & (a ^ sum) & " + sign + ")";
        line("if (" + test + ") {");
        ++m_indent;
        beginRuntimeCall(i.address);
        line("raiseGuestException(runtime, ctx, kExcOverflow);");
        endRuntimeCall(false);
        --m_indent;
        line("} else {");
        ++m_indent;
        // The 32-bit sum must be sign-extended into the 64-bit register, which setGpr32 does; the
        // 64-bit sum is stored as it is.
        if (type == "uint32_t")
            setGpr32(dest, "sum");
        else
            setGpr(dest, "sum");
        --m_indent;
        line("}");
    };
    auto divide = [&](const std::string& h, const std::string& l, bool isSigned) {
        // One helper call yields both results, held in q until LO and HI are written. Only the low
        // 32 bits of the operands take part.
        line(std::string("const vx::Quotient q = vx::") + (isSigned ? "divideSigned(" : "divideUnsigned(") + rs32 +
             ", " + rt32 + ");");
        line(l + " = q.lo;");
        line(h + " = q.hi;");
    };
    auto multiply = [&](const std::string& h, const std::string& l, bool isSigned, bool accumulate) {
        // The signed form widens through int32_t to int64_t so that the sign reaches the upper
        // half. For 0xFFFFFFFF times 2, the signed product is -2, giving HI all ones; the unsigned
        // product is 0x1FFFFFFFE, giving HI 1. LO is 0xFFFFFFFFFFFFFFFE in both cases.
        if (isSigned)
            line("uint64_t product = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(" + rs32 +
                 ")) * static_cast<int64_t>(static_cast<int32_t>(" + rt32 + ")));");
        else
            line("uint64_t product = static_cast<uint64_t>(" + rs32 + ") * static_cast<uint64_t>(" + rt32 + ");");
        // The old HI and LO have to be read here, before the two lines below overwrite them. The
        // accumulation is modulo 2^64 for signed and unsigned forms alike.
        if (accumulate)
            line("product += vx::joinHiLo(" + h + ", " + l + ");");
        line(l + " = vx::sext32(static_cast<uint32_t>(product));");
        line(h + " = vx::sext32(static_cast<uint32_t>(product >> 32));");
        // The low word also goes to rd when one is named. This comes last, so rd may be the same
        // register as rs or rt without disturbing the product.
        if (i.rd != 0)
            setGpr(i.rd, l);
    };

    switch (i.op) {
    // --- 32-bit arithmetic -----------------------------------------------
    case Op::ADDU: setGpr32(i.rd, rs32 + " + " + rt32); return true;
    case Op::SUBU: setGpr32(i.rd, rs32 + " - " + rt32); return true;
    case Op::ADDIU:
        if (inCopyAdd(i)) { // in a stepped loop's copy, proven not to leave the 32-bit range
            // A plain 64-bit add, with no truncation and sign extension afterwards. It matches the
            // 32-bit form only while the register holds a sign-extended value and the result stays
            // in range, which is what inCopyAdd has to guarantee. A negative immediate works by
            // wrapping: 0x1000 plus -16 gives 0xFF0.
            setGpr(i.rt, gpr(i.rs) + " + static_cast<uint64_t>(INT64_C(" + std::to_string(i.simm) + "))");
            return true;
        }
        // With rs as register zero the sum is just the immediate, so a constant is emitted instead
        // of an addition.
        setGpr32(i.rt, i.rs == 0 ? std::string("static_cast<uint32_t>(") + std::to_string(i.simm) + ")" : plusImmediate(rs32, i.simm)); return true;
    case Op::ADD: overflowing("uint32_t", rs32, rt32, false, i.rd); return true;
    case Op::SUB: overflowing("uint32_t", rs32, rt32, true, i.rd); return true;
    case Op::ADDI: overflowing("uint32_t", rs32, simm32, false, i.rt); return true;
    // --- 64-bit arithmetic -----------------------------------------------
    case Op::DADDU: setGpr(i.rd, rs + " + " + rt); return true;
    case Op::DSUBU: setGpr(i.rd, rs + " - " + rt); return true;
    case Op::DADDIU: setGpr(i.rt, rs + " + " + simm64); return true;
    case Op::DADD: overflowing("uint64_t", rs, rt, false, i.rd); return true;
    case Op::DSUB: overflowing("uint64_t", rs, rt, true, i.rd); return true;
    case Op::DADDI: overflowing("uint64_t", rs, simm64, false, i.rt); return true;
    // --- logic ---------------------------------------------------------------
    case Op::AND: setGpr(i.rd, rs + " & " + rt); return true;
    case Op::OR: setGpr(i.rd, rs + " | " + rt); return true;
    case Op::XOR: setGpr(i.rd, rs + " ^ " + rt); return true;
    case Op::NOR: setGpr(i.rd, "~(" + rs + " | " + rt + ")"); return true;
    // The logical immediates use uimm, not simm, so they are not sign-extended: ANDI with 0xFFFF
    // keeps the low 16 bits and clears bits 16-63.
    case Op::ANDI: setGpr(i.rt, rs + " & " + u64(i.uimm)); return true;
    case Op::ORI: setGpr(i.rt, rs + " | " + u64(i.uimm)); return true;
    case Op::XORI: setGpr(i.rt, rs + " ^ " + u64(i.uimm)); return true;
    // The int32_t cast makes bit 31 spread upwards: an immediate of 0x8000 loads
    // 0xFFFFFFFF80000000.
    case Op::LUI: setGpr(i.rt, u64(static_cast<int32_t>(i.uimm << 16))); return true;
    // --- compares ------------------------------------------------------------
    case Op::SLT: setGpr(i.rd, "(" + gprS64(i.rs) + " < " + gprS64(i.rt) + ") ? 1u : 0u"); return true;
    // Same test as SLT but on the unsigned text. With rs all ones and rt 1, SLT gives 1 because rs
    // is -1, while SLTU gives 0.
    case Op::SLTU: setGpr(i.rd, "(" + rs + " < " + rt + ") ? 1u : 0u"); return true;
    case Op::SLTI: setGpr(i.rt, "(" + gprS64(i.rs) + " < INT64_C(" + std::to_string(i.simm) + ")) ? 1u : 0u"); return true;
    // The immediate is sign-extended, then compared unsigned.
    case Op::SLTIU: setGpr(i.rt, "(" + rs + " < " + simm64 + ") ? 1u : 0u"); return true;
    // --- conditional moves (64-bit test and copy) ------------------------------
    case Op::MOVZ: line("if (" + rt + " == 0) { " + (i.rd ? gpr(i.rd) + " = " + rs + ";" : "") + " }"); return true;
    case Op::MOVN: line("if (" + rt + " != 0) { " + (i.rd ? gpr(i.rd) + " = " + rs + ";" : "") + " }"); return true;
    // --- shifts ---------------------------------------------------------------
    case Op::SLL: setGpr32(i.rd, rt32 + " << " + std::to_string(i.sa)); return true;
    case Op::SRL: setGpr32(i.rd, rt32 + " >> " + std::to_string(i.sa)); return true;
    // The int32_t cast makes the shift arithmetic: 0x80000000 shifted by 4 gives 0xF8000000, where
    // SRL gives 0x08000000.
    case Op::SRA: setGpr32(i.rd, "static_cast<uint32_t>(static_cast<int32_t>(" + rt32 + ") >> " + std::to_string(i.sa) + ")"); return true;
    // The mask keeps the count in 0-31, so a count of 33 shifts by 1. Without it, a count of 32 or
    // more would be undefined in C++.
    case Op::SLLV: setGpr32(i.rd, rt32 + " << (" + rs32 + " & 31u)"); return true;
    case Op::SRLV: setGpr32(i.rd, rt32 + " >> (" + rs32 + " & 31u)"); return true;
    case Op::SRAV: setGpr32(i.rd, "static_cast<uint32_t>(static_cast<int32_t>(" + rt32 + ") >> (" + rs32 + " & 31u))"); return true;
    case Op::DSLL: setGpr(i.rd, rt + " << " + std::to_string(i.sa)); return true;
    case Op::DSRL: setGpr(i.rd, rt + " >> " + std::to_string(i.sa)); return true;
    case Op::DSRA: setGpr(i.rd, "static_cast<uint64_t>(" + gprS64(i.rt) + " >> " + std::to_string(i.sa) + ")"); return true;
    // The "32" forms add 32 to the encoded amount while translating, so an sa of 4 shifts by 36.
    case Op::DSLL32: setGpr(i.rd, rt + " << " + std::to_string(i.sa + 32)); return true;
    case Op::DSRL32: setGpr(i.rd, rt + " >> " + std::to_string(i.sa + 32)); return true;
    case Op::DSRA32: setGpr(i.rd, "static_cast<uint64_t>(" + gprS64(i.rt) + " >> " + std::to_string(i.sa + 32) + ")"); return true;
    // The 64-bit variable shifts keep six bits of the count, for a range of 0-63.
    case Op::DSLLV: setGpr(i.rd, rt + " << (" + rs32 + " & 63u)"); return true;
    case Op::DSRLV: setGpr(i.rd, rt + " >> (" + rs32 + " & 63u)"); return true;
    case Op::DSRAV: setGpr(i.rd, "static_cast<uint64_t>(" + gprS64(i.rt) + " >> (" + rs32 + " & 63u))"); return true;
    // --- multiply and divide ----------------------------------------------------
    case Op::MULT: multiply(hi(), lo(), true, false); return true;
    case Op::MULTU: multiply(hi(), lo(), false, false); return true;
    // The forms ending in 1 share the same lambdas but work on the second pair, hi1 and lo1, and
    // leave the first pair alone.
    case Op::MULT1: multiply("ctx->hi1", "ctx->lo1", true, false); return true;
    case Op::MULTU1: multiply("ctx->hi1", "ctx->lo1", false, false); return true;
    case Op::MADD: multiply(hi(), lo(), true, true); return true;
    case Op::MADDU: multiply(hi(), lo(), false, true); return true;
    case Op::MADD1: multiply("ctx->hi1", "ctx->lo1", true, true); return true;
    case Op::MADDU1: multiply("ctx->hi1", "ctx->lo1", false, true); return true;
    case Op::DIV: divide(hi(), lo(), true); return true;
    case Op::DIVU: divide(hi(), lo(), false); return true;
    case Op::DIV1: divide("ctx->hi1", "ctx->lo1", true); return true;
    case Op::DIVU1: divide("ctx->hi1", "ctx->lo1", false); return true;
    // --- HI/LO moves -------------------------------------------------------------
    case Op::MFHI: setGpr(i.rd, hi()); return true;
    case Op::MFLO: setGpr(i.rd, lo()); return true;
    case Op::MFHI1: setGpr(i.rd, "ctx->hi1"); return true;
    case Op::MFLO1: setGpr(i.rd, "ctx->lo1"); return true;
    case Op::MTHI: line(hi() + " = " + rs + ";"); return true;
    case Op::MTLO: line(lo() + " = " + rs + ";"); return true;
    case Op::MTHI1: line("ctx->hi1 = " + rs + ";"); return true;
    case Op::MTLO1: line("ctx->lo1 = " + rs + ";"); return true;
    // --- shift amount register (held as a bit count) ---------------------------
    // MFSA reads what the console's register holds: the count in bytes
    // (MTSAB 15 gives 15, MTSAH 7 gives 14). MTSA takes the same byte count
    // back, so code that saves SA with MFSA and restores it with MTSA (an
    // interrupt handler, a thread switch) gets the shift it had.
    case Op::MTSA: line("ctx->sa = (" + rs32 + " & 0xFu) * 8u;"); return true;
    case Op::MFSA: setGpr(i.rd, "ctx->sa >> 3"); return true;
    // The register and the immediate are combined by XOR before masking: 3 with an immediate of 5
    // gives 6 bytes, stored as 48 bits.
    case Op::MTSAB: line("ctx->sa = ((" + rs32 + " ^ " + u32(i.uimm) + ") & 0xFu) * 8u;"); return true;
    // Here the count is in halfwords, so three bits are kept and each unit is 16 bits: 2 with an
    // immediate of 7 gives 5, stored as 80, which MFSA reads as 10.
    case Op::MTSAH: line("ctx->sa = ((" + rs32 + " ^ " + u32(i.uimm) + ") & 0x7u) * 16u;"); return true;
    // --- conditional traps ---------------------------------------------------------
    case Op::TGE: trapIf(gprS64(i.rs) + " >= " + gprS64(i.rt)); return true;
    case Op::TGEU: trapIf(rs + " >= " + rt); return true;
    case Op::TLT: trapIf(gprS64(i.rs) + " < " + gprS64(i.rt)); return true;
    case Op::TLTU: trapIf(rs + " < " + rt); return true;
    case Op::TEQ: trapIf(rs + " == " + rt); return true;
    case Op::TNE: trapIf(rs + " != " + rt); return true;
    case Op::TGEI: trapIf(gprS64(i.rs) + " >= INT64_C(" + std::to_string(i.simm) + ")"); return true;
    // The immediate is sign-extended and then compared unsigned, so -1 stands for the largest
    // 64-bit value and this trap then fires only when rs is all ones.
    case Op::TGEIU: trapIf(rs + " >= " + simm64); return true;
    case Op::TLTI: trapIf(gprS64(i.rs) + " < INT64_C(" + std::to_string(i.simm) + ")"); return true;
    case Op::TLTIU: trapIf(rs + " < " + simm64); return true;
    case Op::TEQI: trapIf(rs + " == " + simm64); return true;
    case Op::TNEI: trapIf(rs + " != " + simm64); return true;
    // --- no state the translation keeps ----------------------------------------------
    case Op::SYNC:
    case Op::SYNC_P:
    case Op::PREF:
    case Op::CACHE:
        // Returning true with nothing emitted marks the instruction as handled; false would report
        // it as an op this function does not know.
        return true;
    default:
        return false;
    }
}

} // namespace velk::translator
