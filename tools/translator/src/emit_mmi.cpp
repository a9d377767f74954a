// The 128-bit multimedia instructions: each becomes one call of the lane
// function of the same name in translated_support.h (vx::mmi), which replaces
// the whole destination register. r0 is never written.
#include "emitter.h"

#include <cctype>
#include <map>

namespace velk::translator {

using isa::Instruction;
using isa::Op;

namespace {
// The shape of a helper call: which operands go in, in what order, and whether a result comes back
// for rd. emitMmi writes the call from this alone, so an op filed under the wrong form yields
// generated code that passes the wrong arguments or drops a result.
enum class Form {
    Binary,     // rd = f(rs, rt)
    Unary,      // rd = f(rt)
    Shift,      // rd = f(rt, sa)
    HiLoRead,   // rd = f(ctx)
    HiLoWrite,  // f(ctx, rs)
    Multiply,   // rd = f(ctx, rs, rt), HI/LO written
    Divide,     // f(ctx, rs, rt), HI/LO written
};
// Built on the first call and shared by reference afterwards. An op absent from the table, other
// than the two emitMmi handles before the lookup, is reported as not belonging to this group.
const std::map<Op, Form>& forms() {
    static const std::map<Op, Form> table = {
        {Op::PADDW, Form::Binary}, {Op::PADDH, Form::Binary}, {Op::PADDB, Form::Binary},
        {Op::PSUBW, Form::Binary}, {Op::PSUBH, Form::Binary}, {Op::PSUBB, Form::Binary},
        {Op::PADDSW, Form::Binary}, {Op::PADDSH, Form::Binary}, {Op::PADDSB, Form::Binary},
        {Op::PSUBSW, Form::Binary}, {Op::PSUBSH, Form::Binary}, {Op::PSUBSB, Form::Binary},
        {Op::PADDUW, Form::Binary}, {Op::PADDUH, Form::Binary}, {Op::PADDUB, Form::Binary},
        {Op::PSUBUW, Form::Binary}, {Op::PSUBUH, Form::Binary}, {Op::PSUBUB, Form::Binary},
        {Op::PCGTW, Form::Binary}, {Op::PCGTH, Form::Binary}, {Op::PCGTB, Form::Binary},
        {Op::PCEQW, Form::Binary}, {Op::PCEQH, Form::Binary}, {Op::PCEQB, Form::Binary},
        {Op::PMAXW, Form::Binary}, {Op::PMAXH, Form::Binary}, {Op::PMINW, Form::Binary},
        {Op::PMINH, Form::Binary}, {Op::PAND, Form::Binary}, {Op::POR, Form::Binary},
        {Op::PXOR, Form::Binary}, {Op::PNOR, Form::Binary}, {Op::PADSBH, Form::Binary},
        {Op::PEXTLW, Form::Binary}, {Op::PEXTUW, Form::Binary}, {Op::PEXTLH, Form::Binary},
        {Op::PEXTUH, Form::Binary}, {Op::PEXTLB, Form::Binary}, {Op::PEXTUB, Form::Binary},
        {Op::PINTH, Form::Binary}, {Op::PINTEH, Form::Binary}, {Op::PPACW, Form::Binary},
        {Op::PPACH, Form::Binary}, {Op::PPACB, Form::Binary}, {Op::PCPYLD, Form::Binary},
        {Op::PCPYUD, Form::Binary}, {Op::PSLLVW, Form::Binary}, {Op::PSRLVW, Form::Binary},
        {Op::PSRAVW, Form::Binary},
        {Op::PABSW, Form::Unary}, {Op::PABSH, Form::Unary}, {Op::PCPYH, Form::Unary},
        {Op::PEXEW, Form::Unary}, {Op::PEXCW, Form::Unary}, {Op::PROT3W, Form::Unary},
        {Op::PEXEH, Form::Unary}, {Op::PEXCH, Form::Unary}, {Op::PREVH, Form::Unary},
        {Op::PEXT5, Form::Unary}, {Op::PPAC5, Form::Unary},
        {Op::PSLLH, Form::Shift}, {Op::PSRLH, Form::Shift}, {Op::PSRAH, Form::Shift},
        {Op::PSLLW, Form::Shift}, {Op::PSRLW, Form::Shift}, {Op::PSRAW, Form::Shift},
        {Op::PMFHI, Form::HiLoRead}, {Op::PMFLO, Form::HiLoRead}, {Op::PMFHL_LW, Form::HiLoRead},
        {Op::PMFHL_UW, Form::HiLoRead}, {Op::PMFHL_SLW, Form::HiLoRead}, {Op::PMFHL_LH, Form::HiLoRead},
        {Op::PMFHL_SH, Form::HiLoRead},
        {Op::PMTHI, Form::HiLoWrite}, {Op::PMTLO, Form::HiLoWrite}, {Op::PMTHL_LW, Form::HiLoWrite},
        {Op::PMULTW, Form::Multiply}, {Op::PMULTUW, Form::Multiply}, {Op::PMADDW, Form::Multiply},
        {Op::PMADDUW, Form::Multiply}, {Op::PMSUBW, Form::Multiply}, {Op::PMULTH, Form::Multiply},
        {Op::PMADDH, Form::Multiply}, {Op::PMSUBH, Form::Multiply}, {Op::PHMADH, Form::Multiply},
        {Op::PHMSBH, Form::Multiply},
        {Op::PDIVW, Form::Divide}, {Op::PDIVUW, Form::Divide}, {Op::PDIVBW, Form::Divide},
    };
    return table;
}
// The helper's name: the instruction's own upper-case mnemonic.
std::string helperName(const Instruction& i) {
    // A copy, since the loop below rewrites it in place.
    std::string name = i.info().mnemonic;
    // A dot cannot stand in a C++ name, so it becomes an underscore: pmfhl.lw gives
    // vx::mmi::PMFHL_LW. The cast to unsigned char is needed because std::toupper is undefined for
    // negative values other than EOF.
    for (char& c : name)
        c = c == '.' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "vx::mmi::" + name;
}
} // namespace

bool FunctionEmitter::emitMmi(const Instruction& i) {
    // Kept out of the table because it takes a third operand, the shift amount held in ctx->sa,
    // which no form passes. With rd 0 nothing is emitted, yet the op still counts as handled.
    if (i.op == Op::QFSRV) {
        if (i.rd != 0)
            line(quad(i.rd) + " = vx::mmi::QFSRV(" + quad(i.rs) + ", " + quad(i.rt) + ", ctx->sa);");
        return true;
    }
    // Also outside the table: the result goes through setGpr, a scalar write that keeps bits
    // 64-127 of rd, whereas assign below replaces the whole register.
    if (i.op == Op::PLZCW) {
        setGpr(i.rd, "vx::mmi::PLZCW(" + quad(i.rs) + ")");
        return true;
    }
    auto it = forms().find(i.op);
    if (it == forms().end())
        return false;
    const std::string f = helperName(i);
    // With rd 0 the call is still emitted and its result discarded, because a Multiply helper also
    // writes HI/LO through ctx: PMULTW with rd 0, rs 4, rt 5 becomes (void)vx::mmi::PMULTW(ctx,
    // ctx->gpr[4], ctx->gpr[5]);
    auto assign = [&](const std::string& value) {
        if (i.rd != 0)
            line(quad(i.rd) + " = " + value + ";");
        else
            line("(void)" + value + ";");
    };
    // There is no default: a form added without a case here would emit nothing and still return
    // true, losing the instruction silently.
    switch (it->second) {
    case Form::Binary: assign(f + "(" + quad(i.rs) + ", " + quad(i.rt) + ")"); break;
    case Form::Unary: assign(f + "(" + quad(i.rt) + ")"); break;
    // The shift amount is known at translation time and goes in as an unsigned literal: PSLLH with
    // rd 3, rt 4, sa 5 becomes ctx->gpr[3] = vx::mmi::PSLLH(ctx->gpr[4], 5u);
    case Form::Shift: assign(f + "(" + quad(i.rt) + ", " + std::to_string(i.sa) + "u)"); break;
    case Form::HiLoRead: assign(f + "(ctx)"); break;
    // No destination register here or in Divide: the helper's whole effect is on the context, so
    // the call stands as a statement and rd is ignored.
    case Form::HiLoWrite: line(f + "(ctx, " + quad(i.rs) + ");"); break;
    case Form::Multiply: assign(f + "(ctx, " + quad(i.rs) + ", " + quad(i.rt) + ")"); break;
    case Form::Divide: line(f + "(ctx, " + quad(i.rs) + ", " + quad(i.rt) + ");"); break;
    }
    return true;
}

} // namespace velk::translator
