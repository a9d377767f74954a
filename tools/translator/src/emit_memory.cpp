// Loads and stores. Each access goes through vx::loadFast / vx::storeFast:
// plain RAM inline (one comparison; the mirrors through a masked offset into
// the 64 MB buffer, wrapping at its end); everything needsRuntimeAccess names
// calls the runtime's slow path, which records an address error in COP0 when
// the memory layer refuses the access.
#include "emitter.h"

namespace velk::translator {

using isa::Instruction;
using isa::Op;

namespace {
struct Width {
    const char* type;  // host type of the access
    const char* bits;  // suffix of guestLoadN / guestStoreN
};
Width widthOf(unsigned bytes) {
    switch (bytes) {
    case 1: return {"uint8_t", "8"};
    case 2: return {"uint16_t", "16"};
    case 4: return {"uint32_t", "32"};
    default: return {"uint64_t", "64"};
    }
}
} // namespace

bool FunctionEmitter::emitMemory(const Instruction& i) {
    const isa::OpInfo& info = i.info();
    if (!info.has(isa::opflag::kLoad) && !info.has(isa::opflag::kStore))
        return false;
    if (inCopyAccess(i)) {
        // In a stepped loop's copy: base + offset is proven inside RAM.
        const std::string at = gpr(i.rs) + ", " + std::to_string(i.simm);
        const Width w = widthOf(i.info().accessBytes);
        if (info.has(isa::opflag::kLoad)) {
            line(std::string(i.op == Op::LWC1 ? "float" : w.type) + " value;");
            line("vx::loadProven(ram, " + at + ", value);");
            switch (i.op) {
            case Op::LB: setGpr(i.rt, "vx::sext8(value)"); break;
            case Op::LH: setGpr(i.rt, "vx::sext16(value)"); break;
            case Op::LW: setGpr(i.rt, "vx::sext32(value)"); break;
            case Op::LWC1: setFprFloat(i.rt, "value"); break;
            default: setGpr(i.rt, "value"); break;
            }
        } else if (i.op == Op::SWC1) {
            line("vx::storeProven(ram, " + at + ", " + fprFloat(i.rt) + ");");
        } else {
            line(std::string("vx::storeProven(ram, ") + at + ", static_cast<" + w.type + ">(" + gpr(i.rt) + "));");
        }
        return true;
    }
    const std::string address = "const uint32_t address = " + gpr32(i.rs) +
                                (i.simm < 0 ? " - " + std::to_string(-static_cast<int64_t>(i.simm)) + "u;"
                                            : " + " + std::to_string(i.simm) + "u;");

    // The inline test of an access at `address` (a plain load or store: the
    // base register and offset, see loadFastAt; the aligned unit of an
    // unaligned form: the 32-bit address).
    const std::string at = gpr(i.rs) + ", " + std::to_string(i.simm);
    auto fastLoad = [&](const std::string& addressExpr, const std::string& into) {
        return addressExpr == "address" ? "vx::loadFastAt(ram, " + at + ", " + into + ")"
                                        : "vx::loadFast(ram, " + addressExpr + ", " + into + ")";
    };
    auto fastStore = [&](const std::string& addressExpr, const std::string& value) {
        return addressExpr == "address" ? "vx::storeFastAt(ram, " + at + ", " + value + ")"
                                        : "vx::storeFast(ram, " + addressExpr + ", " + value + ")";
    };

    // value = the unit at `addressExpr`: inline for RAM, else the runtime.
    auto load = [&](unsigned bytes, const std::string& addressExpr, const std::string& into) {
        const Width w = widthOf(bytes);
        line(std::string(w.type) + " " + into + ";");
        line("if (VX_UNLIKELY(!" + fastLoad(addressExpr, into) + ")) {");
        ++m_indent;
        beginRuntimeCall(i.address);
        line(into + " = guestLoad" + w.bits + "(runtime, ram, ctx, " + addressExpr + ");");
        endRuntimeCall(false);
        --m_indent;
        line("}");
    };
    auto store = [&](unsigned bytes, const std::string& addressExpr, const std::string& value) {
        const Width w = widthOf(bytes);
        line("const " + std::string(w.type) + " stored = static_cast<" + w.type + ">(" + value + ");");
        line("if (VX_UNLIKELY(!" + fastStore(addressExpr, "stored") + ")) {");
        ++m_indent;
        beginRuntimeCall(i.address);
        line(std::string("guestStore") + w.bits + "(runtime, ram, ctx, " + addressExpr + ", stored);");
        endRuntimeCall(false);
        --m_indent;
        line("}");
    };
    auto load128 = [&](const std::string& into) {
        line("GuestQuad " + into + ";");
        line("if (VX_UNLIKELY(!vx::loadFast(ram, address, " + into + "))) {");
        ++m_indent;
        beginRuntimeCall(i.address);
        line("guestLoad128(runtime, &" + into + ", ram, ctx, address);");
        endRuntimeCall(false);
        --m_indent;
        line("}");
    };
    auto store128 = [&](const std::string& value) {
        line("const GuestQuad stored = " + value + ";");
        line("if (VX_UNLIKELY(!vx::storeFast(ram, address, stored))) {");
        ++m_indent;
        beginRuntimeCall(i.address);
        line("guestStore128(runtime, ram, ctx, address, &stored);");
        endRuntimeCall(false);
        --m_indent;
        line("}");
    };

    line(address);
    switch (i.op) {
    case Op::LB: load(1, "address", "value"); setGpr(i.rt, "vx::sext8(value)"); return true;
    case Op::LBU: load(1, "address", "value"); setGpr(i.rt, "value"); return true;
    case Op::LH: load(2, "address", "value"); setGpr(i.rt, "vx::sext16(value)"); return true;
    case Op::LHU: load(2, "address", "value"); setGpr(i.rt, "value"); return true;
    case Op::LW: load(4, "address", "value"); setGpr(i.rt, "vx::sext32(value)"); return true;
    case Op::LWU: load(4, "address", "value"); setGpr(i.rt, "value"); return true;
    case Op::LD: load(8, "address", "value"); setGpr(i.rt, "value"); return true;
    // COP1 words move as floats, straight between memory and an SSE register.
    case Op::LWC1:
        line("float value;");
        line("if (VX_UNLIKELY(!" + fastLoad("address", "value") + ")) {");
        ++m_indent;
        beginRuntimeCall(i.address);
        line("value = vx::asFloat(guestLoad32(runtime, ram, ctx, address));");
        endRuntimeCall(false);
        --m_indent;
        line("}");
        setFprFloat(i.rt, "value");
        return true;
    case Op::SB: store(1, "address", gpr(i.rt)); return true;
    case Op::SH: store(2, "address", gpr(i.rt)); return true;
    case Op::SW: store(4, "address", gpr(i.rt)); return true;
    case Op::SD: store(8, "address", gpr(i.rt)); return true;
    case Op::SWC1:
        line("const float stored = " + fprFloat(i.rt) + ";");
        line("if (VX_UNLIKELY(!" + fastStore("address", "stored") + ")) {");
        ++m_indent;
        beginRuntimeCall(i.address);
        line("guestStore32(runtime, ram, ctx, address, vx::asBits(stored));");
        endRuntimeCall(false);
        --m_indent;
        line("}");
        return true;
    // LQ/SQ use the address as computed: the low four bits are not cleared.
    case Op::LQ:
        load128("value");
        if (i.rt != 0)
            line(quad(i.rt) + " = value;");
        return true;
    case Op::SQ: store128(quad(i.rt)); return true;
    case Op::LQC2:
        load128("value");
        if (i.rt != 0)
            line("ctx->vf[" + std::to_string(i.rt) + "] = value;"); // vf0 is constant
        return true;
    case Op::SQC2: store128("ctx->vf[" + std::to_string(i.rt) + "]"); return true;
    // Unaligned forms: the aligned unit is read through the same paths and merged.
    case Op::LWL:
    case Op::LWR:
        line("const uint32_t aligned = address & ~3u;");
        load(4, "aligned", "word");
        setGpr(i.rt, std::string(i.op == Op::LWL ? "vx::mergeLwl(" : "vx::mergeLwr(") + gpr(i.rt) + ", word, address & 3u)");
        return true;
    case Op::LDL:
    case Op::LDR:
        line("const uint32_t aligned = address & ~7u;");
        load(8, "aligned", "dword");
        setGpr(i.rt, std::string(i.op == Op::LDL ? "vx::mergeLdl(" : "vx::mergeLdr(") + gpr(i.rt) + ", dword, address & 7u)");
        return true;
    case Op::SWL:
    case Op::SWR:
        line("const uint32_t aligned = address & ~3u;");
        load(4, "aligned", "word");
        store(4, "aligned", std::string(i.op == Op::SWL ? "vx::mergeSwl(" : "vx::mergeSwr(") + "word, " + gpr(i.rt) + ", address & 3u)");
        return true;
    case Op::SDL:
    case Op::SDR:
        line("const uint32_t aligned = address & ~7u;");
        load(8, "aligned", "dword");
        store(8, "aligned", std::string(i.op == Op::SDL ? "vx::mergeSdl(" : "vx::mergeSdr(") + "dword, " + gpr(i.rt) + ", address & 7u)");
        return true;
    default:
        line("(void)address;");
        return false;
    }
}

} // namespace velk::translator
