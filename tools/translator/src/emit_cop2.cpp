// COP2: moves between the EE and VU0, VU0 control registers, and VU0 macro
// mode. Vector arithmetic is four host single-precision lanes followed by a
// blend under the instruction's destination mask; vf0 and vi0 are never
// written. Macro arithmetic does not update the MAC or status flags.
#include "emitter.h"

#include <cstring>

namespace velk::translator {

using isa::Instruction;
using isa::Op;

namespace {

std::string vf(unsigned r) { return "ctx->vf[" + std::to_string(r) + "]"; }
// Gives the register as four float lanes for arithmetic, where vf names the whole quadword and is
// also what generated code assigns to.
std::string vfv(unsigned r) { return "vx::vfLanes(" + vf(r) + ")"; }
// The mask keeps the index within the 16 integer registers, so a field value of 17 would name vi1.
std::string vi(unsigned r) { return "ctx->vi[" + std::to_string(r & 15) + "]"; }
std::string laneOf(unsigned r, unsigned lane) { return vf(r) + ".f32[" + std::to_string(lane & 3) + "]"; }
// VU0 data memory as the EE sees it, one quadword per vi step, wrapping at 4 KB.
std::string vuDataAddress(const std::string& index) { return "(0x11004000u + (static_cast<uint32_t>(" + index + ") & 0xFFu) * 16u)"; }

// The arithmetic families of the macro instruction set, by mnemonic stem.
struct Family {
    // A stem may be the start of another: "maddax" also begins with "madd", but that leaves "ax",
    // which is no operand, so emitCop2 goes on searching and the table's order does not matter.
    const char* stem;
    bool toAcc;
    const char* form;  // a and b are the operands, acc the accumulator
};
const Family kFamilies[] = {
    {"madda", true, "acc + a * b"}, {"msuba", true, "acc - a * b"}, {"mini", false, "vx::vuMin(a, b)"},
    {"madd", false, "acc + a * b"}, {"msub", false, "acc - a * b"}, {"adda", true, "a + b"},
    {"suba", true, "a - b"},         {"mula", true, "a * b"},         {"add", false, "a + b"},
    {"sub", false, "a - b"},         {"mul", false, "a * b"},         {"max", false, "vx::vuMax(a, b)"},
};

// Copies the form and puts operand texts in place of its names. Inserted text goes straight to the
// result and is not scanned again, so an operand may itself contain the letters a and b. "a * b"
// with vf1 and Q becomes "vx::vfLanes(ctx->vf[1]) * vx::splat(ctx->vuQ)".
std::string substitute(std::string form, const std::string& a, const std::string& b) {
    std::string out;
    for (size_t k = 0; k < form.size(); ++k) {
        // A letter counts as an operand only when no letter or digit touches it; this spares the a
        // inside "vuMax" and the first letter of "acc".
        const bool alone = (k == 0 || !std::isalnum(static_cast<unsigned char>(form[k - 1]))) &&
                           (k + 1 == form.size() || !std::isalnum(static_cast<unsigned char>(form[k + 1])));
        if (form[k] == 'a' && alone)
            out += a;
        else if (form[k] == 'b' && alone)
            out += b;
        else if (form.compare(k, 3, "acc") == 0) {
            out += "vx::accLanes(ctx)";
            // Together with the loop's own increment this passes the three characters of "acc".
            k += 2;
        } else
            out += form[k];
    }
    return out;
}

} // namespace

// Returns true once the instruction is dealt with, even if it needs no code (a write to vf0, for
// one). False must come before any line is written, because emitOperation then tries emitCop0 and
// finally emits a reserved-instruction exception.
bool FunctionEmitter::emitCop2(const Instruction& i) {
    // Mask bits run from x to w: 8 is x, 4 is y, 2 is z and 1 is w, as VILWR reads them below.
    const unsigned dest = i.dest;
    const std::string destText = std::to_string(dest) + "u";
    auto toVf = [&](unsigned r, const std::string& lanes) {
        if (r != 0)
            line(vf(r) + " = vx::blend(" + vf(r) + ", " + lanes + ", " + destText + ");");
    };
    // The counterpart of toVf for values that are quadwords, such as integer lanes or loaded data,
    // rather than float lanes.
    auto toVfQuad = [&](unsigned r, const std::string& value) {
        if (r != 0)
            line(vf(r) + " = vx::blendQuad(" + vf(r) + ", " + value + ", " + destText + ");");
    };
    // The cast keeps 16 bits with their sign, so sums wrap: 32767 + 1 is stored as -32768. The
    // test is on the masked number because vi() masks it too.
    auto toVi = [&](unsigned r, const std::string& value) {
        if ((r & 15) != 0)
            line(vi(r) + " = static_cast<int16_t>(" + value + ");");
    };
    // Leaves the quadword in a generated local named data, which callers then use by that name.
    // Use it once per instruction, or the name is declared twice; block() supplies the enclosing
    // braces.
    auto loadVuData = [&](const std::string& address) {
        line("GuestQuad data;");
        beginRuntimeCall(i.address);
        line("guestLoad128(runtime, &data, ram, ctx, " + address + ");");
        endRuntimeCall(false);
    };
    // The value is put in a local first because the store call takes its address.
    auto storeVuData = [&](const std::string& address, const std::string& value) {
        line("const GuestQuad stored = " + value + ";");
        beginRuntimeCall(i.address);
        line("guestStore128(runtime, ram, ctx, " + address + ", &stored);");
        endRuntimeCall(false);
    };

    switch (i.op) {
    // --- moves ----------------------------------------------------------------
    case Op::QMFC2:
        // Writes the context's quadword directly, so rt must not live in a host local;
        // analyseRegisters keeps the registers of 128-bit operations in the context.
        if (i.rt != 0)
            line(quad(i.rt) + " = " + vf(i.rd) + ";");
        return true;
    case Op::QMTC2:
        if (i.rd != 0)
            line(vf(i.rd) + " = " + quad(i.rt) + ";");
        return true;
    case Op::CFC2: {
        std::string value;
        switch (i.rd) {
        case 16: value = "static_cast<uint32_t>(ctx->vuStatusFlag)"; break;
        case 17: value = "ctx->vuMacFlag"; break;
        case 18: value = "ctx->vuClipFlag"; break;
        // All four lanes of vuR hold the same float, so lane 0 is enough; the mask removes the
        // exponent.
        case 20: value = "vx::asBits(ctx->vuR[0]) & 0x7FFFFFu"; break; // the 23 bits R holds
        case 21: value = "vx::asBits(ctx->vuI)"; break;
        case 22: value = "vx::asBits(ctx->vuQ)"; break;
        case 26: value = "ctx->vuTpc >> 3"; break; // held in bytes, read in instructions
        // CMSAR0 is a 16-bit register on the console: CFC2 reads the low 16
        // bits of what CTC2 wrote (the context keeps the whole word).
        case 27: value = "ctx->vuCmsar0 & 0xFFFFu"; break;
        case 28: value = "ctx->vuFbrst"; break;
        case 29: value = "ctx->vuVpuStat"; break;
        case 31: value = "ctx->vuCmsar1"; break;
        default:
            // Integer registers read zero-extended: a vi holding -1 gives 0x0000FFFF. The numbers
            // left over, such as 19 or 30, read as 0.
            value = i.rd < 16 ? "static_cast<uint32_t>(static_cast<uint16_t>(" + vi(i.rd) + "))" : "0u";
        }
        setGpr32(i.rt, value);
        return true;
    }
    case Op::CTC2: {
        const std::string v = gpr32(i.rt);
        switch (i.rd) {
        case 16: line("ctx->vuStatusFlag = static_cast<uint16_t>(" + v + " & 0xFC0u);"); break;
        // 24 bits hold the last four VCLIP judgements of six bits each.
        case 18: line("ctx->vuClipFlag = " + v + " & 0xFFFFFFu;"); break;
        case 20:
            // R is kept as a float from 1.0 up to but not including 2.0: the 23 bits become the
            // mantissa under a fixed exponent, so 0 gives 1.0 and 0x400000 gives 1.5. The text
            // carries its own braces because block() leaves a single line starting with a brace as
            // it is.
            line("{ const float r = vx::asFloat(0x3F800000u | (" + v + " & 0x7FFFFFu)); "
                 "for (float& lane : ctx->vuR) lane = r; }");
            break;
        case 21: line("ctx->vuI = vx::asFloat(" + v + ");"); break;
        case 22: line("ctx->vuQ = vx::asFloat(" + v + ");"); break;
        case 27: line("ctx->vuCmsar0 = " + v + ";"); break;
        // Of FBRST only the enable bits 2, 3, 10 and 11 are kept; the reset bits act and read as 0.
        case 28: line("ctx->vuFbrst = " + v + " & 0xC0Cu;"); break;
        case 31:
            // Writing CMSAR1 starts VU1 at that address.
            line("ctx->vuCmsar1 = " + v + " & 0xFFFFu;");
            beginRuntimeCall(i.address);
            line("vx::vu1StartFromCmsar1(runtime, ctx, ctx->vuCmsar1);");
            endRuntimeCall(false);
            break;
        default:
            // Writes to vi0 and to control numbers without a case above, such as the MAC flag (17)
            // or TPC (26), are dropped.
            if (i.rd >= 1 && i.rd < 16)
                toVi(i.rd, v + " & 0xFFFFu");
        }
        return true;
    }
    // --- division unit ------------------------------------------------------------
    case Op::VDIV: line("ctx->vuQ = vx::vuDiv(" + laneOf(i.fs, i.fsf) + ", " + laneOf(i.ft, i.ftf) + ");"); return true;
    case Op::VSQRT: line("ctx->vuQ = vx::vuSqrt(" + laneOf(i.ft, i.ftf) + ");"); return true;
    case Op::VRSQRT: line("ctx->vuQ = vx::vuRsqrt(" + laneOf(i.fs, i.fsf) + ", " + laneOf(i.ft, i.ftf) + ");"); return true;
    // Nothing to wait for: the generated division stores Q before the next statement runs.
    case Op::VWAITQ:
    case Op::VNOP:
        return true;
    // --- single-operand vector operations (destination ft) ------------------------------
    case Op::VABS: toVf(i.ft, "vx::vuAbs(" + vfv(i.fs) + ")"); return true;
    case Op::VMOVE: toVf(i.ft, vfv(i.fs)); return true;
    // Rotates the lanes down by one: (1, 2, 3, 4) becomes (2, 3, 4, 1). The new value is complete
    // before the assignment, so fs and ft may be the same register.
    case Op::VMR32: toVf(i.ft, "vx::F32x4{" + laneOf(i.fs, 1) + ", " + laneOf(i.fs, 2) + ", " + laneOf(i.fs, 3) + ", " + laneOf(i.fs, 0) + "}"); return true;
    case Op::VITOF0: toVf(i.ft, "vx::vuItof(" + vf(i.fs) + ", 1.0f)"); return true;
    // The factor is the weight of the integer's lowest bit: with 4 fraction bits, 24 stands for 24
    // / 16 = 1.5.
    case Op::VITOF4: toVf(i.ft, "vx::vuItof(" + vf(i.fs) + ", 1.0f / 16.0f)"); return true;
    case Op::VITOF12: toVf(i.ft, "vx::vuItof(" + vf(i.fs) + ", 1.0f / 4096.0f)"); return true;
    case Op::VITOF15: toVf(i.ft, "vx::vuItof(" + vf(i.fs) + ", 1.0f / 32768.0f)"); return true;
    case Op::VFTOI0: toVfQuad(i.ft, "vx::vuFtoi(" + vf(i.fs) + ", 1.0f)"); return true;
    // The opposite scaling, 1.5 x 16 = 24. The result is integer lanes, hence the quadword blend.
    case Op::VFTOI4: toVfQuad(i.ft, "vx::vuFtoi(" + vf(i.fs) + ", 16.0f)"); return true;
    case Op::VFTOI12: toVfQuad(i.ft, "vx::vuFtoi(" + vf(i.fs) + ", 4096.0f)"); return true;
    case Op::VFTOI15: toVfQuad(i.ft, "vx::vuFtoi(" + vf(i.fs) + ", 32768.0f)"); return true;
    // --- outer product ------------------------------------------------------------------
    case Op::VOPMULA: line("vx::setAcc(ctx, vx::outerProduct(" + vfv(i.fs) + ", " + vfv(i.ft) + "), " + destText + ");"); return true;
    case Op::VOPMSUB: toVf(i.fd, "vx::accLanes(ctx) - vx::outerProduct(" + vfv(i.fs) + ", " + vfv(i.ft) + ")"); return true;
    // --- clipping judgement: six new flag bits, the older ones shifted up -----------
    case Op::VCLIPw:
        // Judges against the magnitude of w. With fs = (5, -3, 0) and w = -2 the bound is 2: x
        // sets bit 0, y sets bit 3, z sets none, so judged is 9. A coordinate equal to the bound
        // sets no bit.
        line("{ const float w = std::fabs(" + laneOf(i.ft, 3) + ");");
        line("  uint32_t judged = 0;");
        line("  for (unsigned k = 0; k < 3; ++k) {");
        line("    if (" + vf(i.fs) + ".f32[k] > w) judged |= 1u << (2 * k);");
        line("    if (" + vf(i.fs) + ".f32[k] < -w) judged |= 2u << (2 * k);");
        line("  }");
        // The mask drops the oldest of the four judgements. Old flags of 1 and a judgement of 9
        // give 0x49.
        line("  ctx->vuClipFlag = ((ctx->vuClipFlag << 6) | judged) & 0xFFFFFFu; }");
        return true;
    // --- integer unit ----------------------------------------------------------------------
    case Op::VIADD: toVi(i.id, vi(i.is) + " + " + vi(i.it)); return true;
    case Op::VISUB: toVi(i.id, vi(i.is) + " - " + vi(i.it)); return true;
    case Op::VIAND: toVi(i.id, vi(i.is) + " & " + vi(i.it)); return true;
    case Op::VIOR: toVi(i.id, vi(i.is) + " | " + vi(i.it)); return true;
    case Op::VIADDI: toVi(i.it, vi(i.is) + " + " + std::to_string(static_cast<int>(i.vuImm5))); return true;
    case Op::VMTIR: toVi(i.it, "vx::asBits(" + laneOf(i.fs, i.fsf) + ") & 0xFFFFu"); return true;
    case Op::VMFIR:
        if (i.ft != 0) {
            // Each lane receives the sign-extended integer, so -1 fills a lane with 0xFFFFFFFF;
            // VISWR below zero-extends instead.
            line("{ GuestQuad value; for (auto& lane : value.s32) lane = " + vi(i.is) + ";");
            line("  " + vf(i.ft) + " = vx::blendQuad(" + vf(i.ft) + ", value, " + destText + "); }");
        }
        return true;
    // --- VU0 data memory through the runtime --------------------------------------------------
    case Op::VLQI:
    case Op::VLQD:
        // The decrement must precede the address: a vi of 0 becomes -1 and wraps to the last
        // quadword, 0x11004FF0. VLQI steps only after the load, so a vi of 3 reads 0x11004030 and
        // ends as 4.
        if (i.op == Op::VLQD)
            toVi(i.is, vi(i.is) + " - 1");
        loadVuData(vuDataAddress(vi(i.is)));
        toVfQuad(i.ft, "data");
        if (i.op == Op::VLQI)
            toVi(i.is, vi(i.is) + " + 1");
        return true;
    case Op::VSQI:
    case Op::VSQD:
        if (i.op == Op::VSQD)
            toVi(i.it, vi(i.it) + " - 1");
        // A masked store is a read, a blend and a write of the whole quadword; without the read,
        // lanes outside the mask would lose their contents.
        loadVuData(vuDataAddress(vi(i.it)));
        storeVuData(vuDataAddress(vi(i.it)), "vx::blendQuad(data, " + vf(i.fs) + ", " + destText + ")");
        // Steps last because both the load and the store compute their address from this register.
        if (i.op == Op::VSQI)
            toVi(i.it, vi(i.it) + " + 1");
        return true;
    case Op::VILWR:
        loadVuData(vuDataAddress(vi(i.is)));
        // Takes the first selected lane in the order x, y, z, w; a mask of 4 reads u32[1], and an
        // empty mask falls through to w.
        toVi(i.it, std::string("data.u32[") + (dest & 8 ? "0" : dest & 4 ? "1" : dest & 2 ? "2" : "3") + "] & 0xFFFFu");
        return true;
    case Op::VISWR:
        loadVuData(vuDataAddress(vi(i.is)));
        line("GuestQuad fresh;");
        line("for (auto& lane : fresh.u32) lane = static_cast<uint16_t>(" + vi(i.it) + ");");
        storeVuData(vuDataAddress(vi(i.is)), "vx::blendQuad(data, fresh, " + destText + ")");
        return true;
    // --- random numbers: a 23-bit shift register in R's mantissa -------------------------------------
    case Op::VRINIT:
        line("{ const float r = vx::asFloat(0x3F800000u | (vx::asBits(" + laneOf(i.fs, i.fsf) + ") & 0x7FFFFFu)); for (float& lane : ctx->vuR) lane = r; }");
        return true;
    case Op::VRXOR:
        // The XOR is confined to the mantissa and the exponent is set again, which keeps R in its
        // 1.0 to 2.0 range.
        line("{ const float r = vx::asFloat(0x3F800000u | ((vx::asBits(ctx->vuR[0]) ^ vx::asBits(" + laneOf(i.fs, i.fsf) + ")) & 0x7FFFFFu)); for (float& lane : ctx->vuR) lane = r; }");
        return true;
    case Op::VRNEXT:
        line("{ uint32_t r = vx::asBits(ctx->vuR[0]);");
        // The new low bit is bit 4 XOR bit 22. A mantissa of 0x10 gives feedback 1 and becomes
        // 0x21; a mantissa of 0 stays 0.
        line("  const uint32_t feedback = ((r >> 4) ^ (r >> 22)) & 1u;");
        line("  r = 0x3F800000u | (((r << 1) | feedback) & 0x7FFFFFu);");
        line("  for (float& lane : ctx->vuR) lane = vx::asFloat(r); }");
        // Reads R after the step above. R advances even when ft is vf0 and this emits nothing.
        toVf(i.ft, "vx::splat(ctx->vuR[0])");
        return true;
    case Op::VRGET: toVf(i.ft, "vx::splat(ctx->vuR[0])"); return true;
    // --- micro-programs --------------------------------------------------------------------------
    case Op::VCALLMS:
    case Op::VCALLMSR: {
        // Start addresses count 8-byte instructions and are masked to 512 of them, 4 KB of bytes:
        // an immediate of 0x10 gives 128. VCALLMS fixes the address at translation time, VCALLMSR
        // reads CMSAR0 when the code runs.
        const std::string start = i.op == Op::VCALLMS ? std::to_string((i.vuImm15 & 0x1FFu) * 8u) + "u"
                                                      : "(ctx->vuCmsar0 & 0x1FFu) * 8u";
        // Must come before the call, which passes ctx->vuTpc as its start address.
        line("ctx->vuTpc = " + start + ";");
        beginRuntimeCall(i.address);
        line("vx::vu0CallMicroprogram(runtime, ram, ctx, ctx->vuTpc);");
        // Unlike the memory accesses above, this call is followed by a reload of the cached
        // registers from the context.
        endRuntimeCall(true);
        return true;
    }
    default:
        break;
    }

    // The arithmetic families, from the mnemonic: v<stem><operand>, operand
    // "" (ft), x/y/z/w (broadcast lane of ft), q (Q) or i (I).
    if (!i.info().has(isa::opflag::kVuMacro))
        return false;
    const char* mnemonic = i.info().mnemonic;
    if (mnemonic[0] != 'v')
        return false;
    const std::string name = mnemonic + 1;
    for (const Family& family : kFamilies) {
        const size_t stemLength = std::strlen(family.stem);
        if (name.compare(0, stemLength, family.stem) != 0)
            continue;
        // What follows the stem decides the second operand: "maddaw" leaves "w", lane 3 of ft, and
        // "mini" leaves nothing, which means all of ft.
        const std::string operand = name.substr(stemLength);
        std::string b;
        if (operand.empty())
            b = vfv(i.ft);
        else if (operand == "x" || operand == "y" || operand == "z" || operand == "w")
            b = "vx::broadcast(" + vf(i.ft) + ", " + std::to_string(std::string("xyzw").find(operand[0])) + ")";
        else if (operand == "q")
            b = "vx::splat(ctx->vuQ)";
        else if (operand == "i")
            b = "vx::splat(ctx->vuI)";
        else
            continue;
        const std::string value = substitute(family.form, vfv(i.fs), b);
        if (family.toAcc)
            line("vx::setAcc(ctx, " + value + ", " + destText + ");");
        else
            toVf(i.fd, value);
        return true;
    }
    return false;
}

} // namespace velk::translator
