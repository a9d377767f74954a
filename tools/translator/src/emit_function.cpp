// The frame of a translated function: register cache, entry switch, labels
// and the walk over the function's reachable instructions.
#include "emitter.h"

#include <cstdio>
#include <functional>

namespace velk::translator {

using isa::Instruction;
using isa::Op;
namespace flag = isa::opflag;

std::string hostFunctionName(uint32_t guestAddress) {
    char name[32];
    std::snprintf(name, sizeof name, "guest_%08x", guestAddress);
    return name;
}

std::string hexLiteral(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%xu", value);
    return text;
}

namespace {
std::string label(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "L_%x", address);
    return text;
}
} // namespace

FunctionEmitter::FunctionEmitter(const Program& program, const GuestFunctionPlan& function)
    : m_program(program), m_function(function) {}

void FunctionEmitter::line(const std::string& text) {
    m_out.append(static_cast<size_t>(m_indent) * 2, ' ');
    m_out += text;
    m_out += '\n';
}

void FunctionEmitter::comment(const Instruction& i) {
    char head[32];
    std::snprintf(head, sizeof head, "// %08x: ", i.address);
    std::string text = isa::disassemble(i);
    for (char& c : text)
        if (c == '\t')
            c = ' ';
    line(head + text);
}

// Which registers the function touches and which of them can live in host
// locals: a GPR that any 128-bit operation reads or writes stays in the
// context (its upper half must stay exact); HI/LO are cached only in a
// function that uses them and has no multimedia instructions (which use
// their upper halves).
void FunctionEmitter::analyseRegisters() {
    bool usedGpr[32] = {};
    bool wideGpr[32] = {};
    bool anyMmi = false, anyHiLo = false;
    auto visit = [&](const Instruction& i) {
        if (!i.valid())
            return;
        const isa::OpInfo& info = i.info();
        const bool cop1 = info.has(flag::kCop1);
        const bool cop2 = info.has(flag::kCop2);
        if (info.has(flag::kMmi))
            anyMmi = true;
        if (info.has(flag::kReadsHiLo) || info.has(flag::kWritesHiLo))
            anyHiLo = true;
        if (cop1) {
            m_cachedFpr[i.fs] = m_cachedFpr[i.ft] = m_cachedFpr[i.fd] = true;
            m_cacheFcr31 = true;
        }
        if (i.op == Op::LWC1 || i.op == Op::SWC1)
            m_cachedFpr[i.rt] = true;
        bool gprFields = true;
        if ((cop1 || cop2) && i.op != Op::MFC1 && i.op != Op::MTC1 && i.op != Op::CFC1 && i.op != Op::CTC1 &&
            i.op != Op::QMFC2 && i.op != Op::QMTC2 && i.op != Op::CFC2 && i.op != Op::CTC2)
            gprFields = false;
        if (i.op == Op::LWC1 || i.op == Op::SWC1 || i.op == Op::LQC2 || i.op == Op::SQC2) {
            usedGpr[i.rs] = true;
            return;
        }
        if (!gprFields)
            return;
        usedGpr[i.rs] = usedGpr[i.rt] = usedGpr[i.rd] = true;
        if (isa::isLink(i))
            usedGpr[isa::linkRegister(i)] = true;
        if (info.has(flag::kIs128Bit) || info.has(flag::kMmi)) {
            wideGpr[i.rs] = wideGpr[i.rt] = wideGpr[i.rd] = true;
            if (i.op == Op::LQ || i.op == Op::SQ)
                wideGpr[i.rs] = false; // the base register is only read as 32 bits
        }
    };
    for (uint32_t a = m_function.begin; a < m_function.end + 4; a += 4)
        if (const Instruction* i = m_program.at(a))
            visit(*i);
    usedGpr[31] = true; // JR ra and the return-point bookkeeping
    for (unsigned r = 1; r < 32; ++r)
        m_cachedGpr[r] = usedGpr[r] && !wideGpr[r];
    m_cacheHiLo = anyHiLo && !anyMmi; // else hi() and lo() name the context fields
}

std::string FunctionEmitter::gpr(unsigned r) const {
    if (r == 0)
        return "UINT64_C(0)";
    if (m_cachedGpr[r])
        return "r" + std::to_string(r);
    return "ctx->gpr[" + std::to_string(r) + "].u64[0]";
}
std::string FunctionEmitter::gpr32(unsigned r) const {
    if (r == 0)
        return "0u";
    return "static_cast<uint32_t>(" + gpr(r) + ")";
}
std::string FunctionEmitter::gprS64(unsigned r) const { return "static_cast<int64_t>(" + gpr(r) + ")"; }
void FunctionEmitter::setGpr(unsigned r, const std::string& value) {
    if (r == 0)
        return; // r0 is never written
    line(gpr(r) + " = " + value + ";");
}
void FunctionEmitter::setGpr32(unsigned r, const std::string& value32) {
    setGpr(r, "vx::sext32(" + value32 + ")");
}
std::string FunctionEmitter::quad(unsigned r) const { return "ctx->gpr[" + std::to_string(r) + "]"; }
// A cached FPR lives in a float local (the host keeps it in an SSE register;
// moving a float is bit-exact, NaN payloads included); the context holds the
// raw bits.
std::string FunctionEmitter::fpr(unsigned f) const {
    return m_cachedFpr[f] ? "vx::asBits(f" + std::to_string(f) + ")" : "ctx->fpr[" + std::to_string(f) + "]";
}
void FunctionEmitter::setFpr(unsigned f, const std::string& bits) {
    if (m_cachedFpr[f])
        line("f" + std::to_string(f) + " = vx::asFloat(" + bits + ");");
    else
        line("ctx->fpr[" + std::to_string(f) + "] = " + bits + ";");
}
std::string FunctionEmitter::fprFloat(unsigned f) const {
    return m_cachedFpr[f] ? "f" + std::to_string(f) : "vx::asFloat(ctx->fpr[" + std::to_string(f) + "])";
}
void FunctionEmitter::setFprFloat(unsigned f, const std::string& value) {
    if (m_cachedFpr[f])
        line("f" + std::to_string(f) + " = " + value + ";");
    else
        line("ctx->fpr[" + std::to_string(f) + "] = vx::asBits(" + value + ");");
}
std::string FunctionEmitter::hi() const { return m_cacheHiLo ? "hi" : "ctx->hi"; }
std::string FunctionEmitter::lo() const { return m_cacheHiLo ? "lo" : "ctx->lo"; }
std::string FunctionEmitter::fcr31() const { return m_cacheFcr31 ? "fcr31" : "ctx->fcr31"; }

void FunctionEmitter::beginRuntimeCall(uint32_t pc) {
    line("ctx->pc = " + hexLiteral(pc) + ";");
    if (m_inSlot) {
        line("ctx->inDelaySlot = 1;");
        line("ctx->branchPc = " + hexLiteral(m_slotBranch) + ";");
    }
    line("VX_FLUSH;");
}
void FunctionEmitter::endRuntimeCall(bool reload) {
    if (m_inSlot)
        line("ctx->inDelaySlot = 0;");
    if (reload)
        line("VX_RELOAD;");
}

void FunctionEmitter::emitReserved(const Instruction& i, const std::string& why) {
    m_warnings.push_back({i.address, why});
    line("// " + why + ": reserved-instruction exception");
    beginRuntimeCall(i.address);
    line("vx::raiseReservedInstruction(runtime, ctx);");
    endRuntimeCall(false);
}

void FunctionEmitter::emitOperation(const Instruction& i) {
    if (!i.valid()) {
        char why[64];
        std::snprintf(why, sizeof why, "word 0x%08x is no EE instruction", i.word);
        emitReserved(i, why);
        return;
    }
    if (emitInteger(i) || emitMemory(i) || emitMmi(i) || emitFpu(i) || emitCop2(i) || emitCop0(i))
        return;
    emitReserved(i, std::string("instruction '") + i.info().mnemonic + "' is not translated");
}

// Goes on at `target` after the current code: nothing when it is the next
// code emitted, a goto inside the function, else leaving the function with pc
// at the target (falling off its end).
void FunctionEmitter::continueAt(uint32_t target, uint32_t nextEmitted) {
    if (m_function.isReachable(target)) {
        if (target != nextEmitted)
            line("goto " + label(target) + ";");
        return;
    }
    line("ctx->pc = " + hexLiteral(target) + ";");
    line("VX_FLUSH;");
    line("return;");
}

namespace {
// True when a generated line may declare a name (a type followed by a name),
// so that it needs a scope of its own.
bool mayDeclare(const std::string& text) {
    size_t p = text.find_first_not_of(' ');
    if (p == std::string::npos || text.compare(p, 2, "//") == 0)
        return false;
    auto nameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
               c == '<' || c == '>';
    };
    size_t q = p;
    while (q < text.size() && nameChar(text[q]))
        ++q;
    if (q == p || q >= text.size() || text[q] != ' ')
        return false;
    ++q;
    return q < text.size() && (nameChar(text[q]) || text[q] == '*' || text[q] == '&');
}
} // namespace

// The code `body` emits, in braces when it needs a scope: an empty body emits
// nothing, a single statement that declares nothing stands alone.
void FunctionEmitter::block(const std::function<void()>& body) {
    const size_t open = m_out.size();
    line("{");
    ++m_indent;
    const size_t inner = m_out.size();
    body();
    --m_indent;
    const std::string content = m_out.substr(inner);
    size_t lines = 0;
    for (char c : content)
        if (c == '\n')
            ++lines;
    if (lines == 0) {
        m_out.resize(open);
        return;
    }
    if (lines == 1 && !mayDeclare(content)) {
        m_out.resize(open);
        m_out += content.substr(2); // one level less indented
        return;
    }
    line("}");
}

void FunctionEmitter::emitAt(uint32_t address, uint32_t nextEmitted) {
    const Instruction& i = *m_program.at(address);
    m_out += label(address) + ":;\n"; // dropped by emit() when nothing jumps here
    if (m_function.isDelaySlot(address)) {
        // Entered at a delay slot (a resume point): the slot runs with the
        // delay-slot bookkeeping, the branch itself does not.
        comment(i);
        if (!(i.valid() && isa::isControlTransfer(i))) {
            m_inSlot = true;
            m_slotBranch = address - 4;
            block([&] { emitOperation(i); });
            m_inSlot = false;
        }
        continueAt(address + 4, nextEmitted);
        return;
    }
    if (i.valid() && isa::isControlTransfer(i)) {
        emitControl(i, nextEmitted);
        return;
    }
    comment(i);
    block([&] { emitOperation(i); });
    continueAt(address + 4, nextEmitted);
}

void FunctionEmitter::emitBody() {
    std::vector<uint32_t> order;
    for (uint32_t a = m_function.begin; a < m_function.end; a += 4)
        if (m_function.isReachable(a))
            order.push_back(a);
    for (size_t n = 0; n < order.size(); ++n)
        emitAt(order[n], n + 1 < order.size() ? order[n + 1] : 0);
}

std::string FunctionEmitter::emit() {
    analyseRegisters();
    emitBody();
    std::string body = std::move(m_out);
    m_out.clear();

    // The checkpoint credit travels with the registers (see spendCheckpointCycles).
    std::string flush = " guestCheckpointCredit = credit;", reload = " credit = guestCheckpointCredit;";
    std::string locals = "  int32_t credit = guestCheckpointCredit;\n";
    for (unsigned r = 1; r < 32; ++r) {
        if (!m_cachedGpr[r])
            continue;
        const std::string n = std::to_string(r);
        locals += "  uint64_t r" + n + " = ctx->gpr[" + n + "].u64[0];\n";
        flush += " ctx->gpr[" + n + "].u64[0] = r" + n + ";";
        reload += " r" + n + " = ctx->gpr[" + n + "].u64[0];";
    }
    if (m_cacheHiLo) {
        locals += "  uint64_t hi = ctx->hi, lo = ctx->lo;\n";
        flush += " ctx->hi = hi; ctx->lo = lo;";
        reload += " hi = ctx->hi; lo = ctx->lo;";
    }
    for (unsigned f = 0; f < 32; ++f) {
        if (!m_cachedFpr[f])
            continue;
        const std::string n = std::to_string(f);
        locals += "  float f" + n + " = vx::asFloat(ctx->fpr[" + n + "]);\n";
        flush += " ctx->fpr[" + n + "] = vx::asBits(f" + n + ");";
        reload += " f" + n + " = vx::asFloat(ctx->fpr[" + n + "]);";
    }
    if (m_cacheFcr31) {
        locals += "  uint32_t fcr31 = ctx->fcr31;\n";
        flush += " ctx->fcr31 = fcr31;";
        reload += " fcr31 = ctx->fcr31;";
    }

    std::string out;
    char head[160];
    std::snprintf(head, sizeof head, "// Guest function %08x..%08x%s%s\n", m_function.begin, m_function.end,
                  m_function.name.empty() ? "" : " ", m_function.name.c_str());
    out += head;
    out += "#define VX_FLUSH do {" + flush + " } while (0)\n";
    out += "#define VX_RELOAD do {" + reload + " } while (0)\n";
    out += "void " + hostFunctionName(m_function.begin) +
           "(uint8_t* rdramBase, R5900Context* context, PS2Runtime* runtime) {\n";
    out += "  uint8_t* __restrict const ram = rdramBase;\n";
    out += "  R5900Context* __restrict const ctx = context;\n";
    out += "  (void)ram;\n";
    out += locals;
    if (!m_function.resumePoints.empty()) {
        out += "  switch (ctx->pc) {\n";
        for (uint32_t r : m_function.resumePoints)
            out += "  case " + hexLiteral(r) + ": goto " + label(r) + ";\n";
        out += "  default: break;\n  }\n";
    }
    // Labels nothing jumps to are left out; every resume point and jump
    // target keeps its label.
    std::set<std::string> used;
    for (const std::string* text : {&body, &out})
        for (size_t at = text->find("goto L_"); at != std::string::npos; at = text->find("goto L_", at + 5)) {
            const size_t end = text->find(';', at);
            used.insert(text->substr(at + 5, end - at - 5));
        }
    for (size_t at = 0; at < body.size();) {
        const size_t end = body.find('\n', at);
        if (end == std::string::npos)
            break;
        const bool isLabel = body.compare(at, 2, "L_") == 0 && body.compare(end - 2, 2, ":;") == 0;
        if (!isLabel || used.count(body.substr(at, end - 2 - at)))
            out.append(body, at, end + 1 - at);
        at = end + 1;
    }
    out += "}\n#undef VX_FLUSH\n#undef VX_RELOAD\n\n";
    return out;
}

} // namespace velk::translator
