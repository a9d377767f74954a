// The frame of a translated function: register cache, entry switch, labels
// and the walk over the function's reachable instructions.
#include "emitter.h"

#include <algorithm>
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

std::string commentText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '?') { // '?': no trigraph can form
            out += c;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        }
    }
    return out;
}

std::string stringLiteral(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F && c != '?') { // '?': no trigraph can form
            out += c;
        } else {
            char code[8]; // three octal digits: the escape cannot run into the next character
            std::snprintf(code, sizeof code, "\\%03o", byte);
            out += code;
        }
    }
    return out + '"';
}

std::string guestLabel(uint32_t address, char kind) {
    char text[16];
    std::snprintf(text, sizeof text, "%c_%x", kind, address);
    return text;
}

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
        // LQ and SQ move all 128 bits of rt only: their base is read as an
        // address, and their rd bits belong to the offset. A mark is never
        // taken back, so that an LQ whose target is also its base
        // (`lq t4,0(t4)`), or a register that is the base of one access and
        // the data of another, stays in the context.
        if (i.op == Op::LQ || i.op == Op::SQ)
            wideGpr[i.rt] = true;
        else if (info.has(flag::kIs128Bit) || info.has(flag::kMmi))
            wideGpr[i.rs] = wideGpr[i.rt] = wideGpr[i.rd] = true;
    };
    for (uint32_t a = m_function.begin; a < m_function.end + 4; a += 4)
        if (const Instruction* i = m_program.at(a))
            visit(*i);
    // The outer target's first instruction of a transfer in a delay slot runs
    // here as that transfer's delay slot, wherever it lies.
    for (uint32_t a = m_function.begin; a < m_function.end; a += 4)
        if (const Instruction* inner = m_program.transferInSlot(m_function, a); inner && !takesOverInSlot(*inner))
            visit(*m_program.at(m_program.at(a)->target));
    usedGpr[31] = true; // JR ra and the return-point bookkeeping
    for (unsigned r = 1; r < 32; ++r)
        m_cachedGpr[r] = usedGpr[r] && !wideGpr[r];
    m_cacheHiLo = anyHiLo && !anyMmi; // else hi() and lo() name the context fields
}

namespace {
// The slots an instruction's code may read or write, by the operation table
// (the GPR fields it names as read or written, every FPR field and FCR31 of a
// COP1 instruction, HI/LO of one that uses them). The generated code of a
// loop region is also scanned for the locals it names (see namedSlots); a
// region's touched set is the union of both.
SlotSet touchedSlots(const Instruction& i) {
    SlotSet s;
    if (!i.valid())
        return s;
    const isa::OpInfo& info = i.info();
    const bool cop1 = info.has(flag::kCop1);
    const bool cop2 = info.has(flag::kCop2);
    if (cop1 || info.has(flag::kReadsFcc) || info.has(flag::kWritesFcc)) {
        s.set(kSlotFpr + i.fs).set(kSlotFpr + i.ft).set(kSlotFpr + i.fd);
        s.set(kSlotFcr31);
    }
    if (i.op == Op::LWC1 || i.op == Op::SWC1)
        s.set(kSlotFpr + i.rt);
    if (info.has(flag::kReadsHiLo) || info.has(flag::kWritesHiLo))
        s.set(kSlotHiLo);
    if (i.op == Op::LWC1 || i.op == Op::SWC1 || i.op == Op::LQC2 || i.op == Op::SQC2) {
        s.set(i.rs);
        return s;
    }
    if ((cop1 || cop2) && i.op != Op::MFC1 && i.op != Op::MTC1 && i.op != Op::CFC1 && i.op != Op::CTC1 &&
        i.op != Op::QMFC2 && i.op != Op::QMTC2 && i.op != Op::CFC2 && i.op != Op::CTC2)
        return s;
    if (info.has(flag::kReadsRs))
        s.set(i.rs);
    if (info.has(flag::kReadsRt) || info.has(flag::kWritesRt))
        s.set(i.rt);
    if (info.has(flag::kReadsRd) || info.has(flag::kWritesRd))
        s.set(i.rd);
    if (isa::isLink(i))
        s.set(isa::linkRegister(i));
    s.reset(0);
    return s;
}

// The slots an instruction's code may write, by the operation table: the
// GPRs it names as written (rt, rd, the link register), every FPR field and
// FCR31 of a COP1 instruction, HI/LO of one that uses them. The generated
// code of a loop region is also scanned for assignments to locals (see
// namedSlots); a region's written set is the union of both.
SlotSet writtenSlots(const Instruction& i) {
    SlotSet s;
    if (!i.valid())
        return s;
    const isa::OpInfo& info = i.info();
    const SlotSet touched = touchedSlots(i);
    for (unsigned f = 0; f < 32; ++f)
        if (touched.test(kSlotFpr + f) && i.op != Op::SWC1)
            s.set(kSlotFpr + f);
    s.set(kSlotFcr31, touched.test(kSlotFcr31));
    s.set(kSlotHiLo, touched.test(kSlotHiLo));
    if (isa::isLink(i))
        s.set(isa::linkRegister(i));
    if (info.has(flag::kWritesRt) && touched.test(i.rt))
        s.set(i.rt);
    if (info.has(flag::kWritesRd) && touched.test(i.rd))
        s.set(i.rd);
    s.reset(0);
    return s;
}

} // namespace

NamedSlots namedSlots(std::string_view code) {
    NamedSlots result;
    SlotSet& s = result.assigned;
    auto identifierChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    for (size_t at = 0; at < code.size();) {
        if (code.compare(at, 2, "//") == 0) {
            at = code.find('\n', at);
            if (at == std::string_view::npos)
                break;
            continue;
        }
        if (!identifierChar(code[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < code.size() && identifierChar(code[end]))
            ++end;
        const std::string_view name = code.substr(at, end - at);
        const char before = at == 0 ? ' ' : code[at - 1];
        const bool member = before == '.' || before == '>' || before == ':';
        at = end;
        if (member || name.size() > 5)
            continue;
        int slot = -1;
        auto number = [&](size_t from) {
            if (from >= name.size())
                return -1;
            int n = 0;
            for (size_t k = from; k < name.size(); ++k) {
                if (name[k] < '0' || name[k] > '9')
                    return -1;
                n = n * 10 + (name[k] - '0');
            }
            return n < 32 ? n : -1;
        };
        if (name[0] == 'r' && number(1) >= 0)
            slot = number(1);
        else if (name[0] == 'f' && number(1) >= 0)
            slot = static_cast<int>(kSlotFpr) + number(1);
        else if (name == "hi" || name == "lo")
            slot = kSlotHiLo;
        else if (name == "fcr31")
            slot = kSlotFcr31;
        if (slot < 0)
            continue;
        result.named.set(static_cast<size_t>(slot));
        if (name == "fcr31") { // also updated through references (fpuDiv)
            s.set(kSlotFcr31);
            continue;
        }
        size_t op = end;
        while (op < code.size() && code[op] == ' ')
            ++op;
        if (op >= code.size())
            continue;
        const char c = code[op];
        const char next = op + 1 < code.size() ? code[op + 1] : ' ';
        const char third = op + 2 < code.size() ? code[op + 2] : ' ';
        bool assigns = false;
        if (c == '=')
            assigns = next != '=';
        else if (std::string_view("+-*/%&|^").find(c) != std::string_view::npos)
            assigns = next == '=' || (c == '+' && next == '+') || (c == '-' && next == '-');
        else if ((c == '<' || c == '>') && next == c)
            assigns = third == '=';
        if (assigns)
            s.set(static_cast<size_t>(slot));
    }
    return result;
}

// Loop regions: one stretch per loop head, from the head to the delay slot of
// the furthest backward branch or J to it (the back-edges emitTransfer gives a
// checkpoint); overlapping stretches merge. Slots are limited to those the
// function caches.
void FunctionEmitter::analyseLoopRegions() {
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (uint32_t a = m_function.begin; a < m_function.end; a += 4) {
        if (!m_function.isReachable(a) || m_function.isDelaySlot(a))
            continue;
        const Instruction* i = m_program.at(a);
        if (!i || !i->valid() || isa::isLink(*i))
            continue;
        if (!isa::isBranch(*i) && i->op != Op::J)
            continue;
        if (i->target <= a && m_function.isReachable(i->target))
            spans.emplace_back(i->target, a + 4);
    }
    std::sort(spans.begin(), spans.end());
    for (const auto& span : spans) {
        if (!m_regions.empty() && span.first <= m_regions.back().end) {
            m_regions.back().end = std::max(m_regions.back().end, span.second);
            continue;
        }
        LoopRegion region;
        region.begin = span.first;
        region.end = span.second;
        m_regions.push_back(region);
    }
    SlotSet& cached = m_cached;
    for (unsigned r = 1; r < 32; ++r)
        cached.set(r, m_cachedGpr[r]);
    for (unsigned f = 0; f < 32; ++f)
        cached.set(kSlotFpr + f, m_cachedFpr[f]);
    cached.set(kSlotHiLo, m_cacheHiLo);
    cached.set(kSlotFcr31, m_cacheFcr31);
    for (LoopRegion& region : m_regions) {
        for (uint32_t a = region.begin; a <= region.end; a += 4)
            if (const Instruction* i = m_program.at(a)) {
                region.touched |= touchedSlots(*i);
                region.written |= writtenSlots(*i);
            }
        region.touched &= cached;
        region.written &= cached;
    }
}

int FunctionEmitter::regionOf(uint32_t address) const {
    for (size_t n = 0; n < m_regions.size(); ++n)
        if (address >= m_regions[n].begin && address <= m_regions[n].end)
            return static_cast<int>(n);
    return -1;
}

std::string FunctionEmitter::flushMacro() const {
    return m_region < 0 ? "VX_FLUSH" : "VX_FLUSH_" + std::to_string(m_region);
}
std::string FunctionEmitter::reloadMacro() const {
    return m_region < 0 ? "VX_RELOAD" : "VX_RELOAD_" + std::to_string(m_region);
}

std::string FunctionEmitter::regionChange(uint32_t target) const {
    const int to = regionOf(target);
    if (to == m_region)
        return "";
    std::string text;
    if (m_region >= 0)
        text += "VX_LEAVE_" + std::to_string(m_region) + "; ";
    if (to >= 0)
        text += "VX_ENTER_" + std::to_string(to) + "; ";
    return text;
}

void FunctionEmitter::jumpTo(uint32_t target, uint32_t nextEmitted) {
    std::string text = regionChange(target);
    if (target != nextEmitted)
        text += "goto " + guestLabel(target, m_copy && target >= m_copy->head && target <= m_copy->branch ? 'V' : 'L') + ";";
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (!text.empty())
        line(text);
}

std::string FunctionEmitter::local(unsigned slot) const {
    if (slot < kSlotFpr) {
        const std::string name = "r" + std::to_string(slot);
        return m_lane >= 0 && m_laneSlots.test(slot) ? name + "_j" + std::to_string(m_lane) : name;
    }
    const std::string name = "f" + std::to_string(slot - kSlotFpr);
    return m_lane >= 0 && m_laneSlots.test(slot)
               ? name + "_v" + std::to_string(m_lane / 4) + "[" + std::to_string(m_lane % 4) + "]"
               : name;
}

std::string FunctionEmitter::gpr(unsigned r) const {
    if (r == 0)
        return "UINT64_C(0)";
    if (m_cachedGpr[r])
        return local(r);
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
    return m_cachedFpr[f] ? "vx::asBits(" + local(kSlotFpr + f) + ")" : "ctx->fpr[" + std::to_string(f) + "]";
}
void FunctionEmitter::setFpr(unsigned f, const std::string& bits) {
    if (m_cachedFpr[f])
        line(local(kSlotFpr + f) + " = vx::asFloat(" + bits + ");");
    else
        line("ctx->fpr[" + std::to_string(f) + "] = " + bits + ";");
}
std::string FunctionEmitter::fprFloat(unsigned f) const {
    return m_cachedFpr[f] ? local(kSlotFpr + f) : "vx::asFloat(ctx->fpr[" + std::to_string(f) + "])";
}
void FunctionEmitter::setFprFloat(unsigned f, const std::string& value) {
    if (m_cachedFpr[f])
        line(local(kSlotFpr + f) + " = " + value + ";");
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
    line(flushMacro() + ";");
}
// Calls emitted without a reload (memory slow paths, exceptions recorded in
// COP0, TLB operations) change no guest register in the context: the locals
// are written back over it at the next write-back, inside a loop region or not.
void FunctionEmitter::endRuntimeCall(bool reload) {
    if (m_inSlot)
        line("ctx->inDelaySlot = 0;");
    if (reload)
        line(reloadMacro() + ";");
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
        jumpTo(target, nextEmitted);
        return;
    }
    line("ctx->pc = " + hexLiteral(target) + ";");
    line(flushMacro() + ";");
    line("return;");
}

namespace {
// True when a generated line may declare a name (a type followed by a name),
// so that it needs a scope of its own.
bool mayDeclare(std::string_view text) {
    size_t p = text.find_first_not_of(' ');
    if (p == std::string_view::npos || text.compare(p, 2, "//") == 0)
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
    const std::string_view content = std::string_view(m_out).substr(inner);
    size_t lines = 0;
    for (char c : content)
        if (c == '\n')
            ++lines;
    if (lines == 0) {
        m_out.resize(open);
        return;
    }
    if (lines == 1 && !mayDeclare(content)) {
        m_out.erase(open, inner - open + 2); // the brace line, and one level of the statement's indent
        return;
    }
    line("}");
}

void FunctionEmitter::emitAt(uint32_t address, uint32_t nextEmitted) {
    if (!m_copy) {
        if (const JammedLoop* nest = jammedLoopAt(address))
            emitJammedLoop(*nest);
        if (const SteppedLoop* loop = steppedLoopAt(address))
            emitSteppedLoopCopy(*loop);
    }
    m_region = regionOf(address);
    const size_t from = m_out.size();
    emitInstructionAt(address, nextEmitted);
    if (m_region >= 0) {
        const NamedSlots names = namedSlots(std::string_view(m_out).substr(from));
        m_regions[m_region].touched |= names.named & m_cached;
        m_regions[m_region].written |= names.assigned & m_cached;
    }
}

void FunctionEmitter::emitInstructionAt(uint32_t address, uint32_t nextEmitted) {
    const Instruction& i = *m_program.at(address);
    // The copy has labels of its own (its branches stay inside it); emit()
    // drops the ordinary ones nothing jumps to.
    m_out += guestLabel(address, m_copy ? 'V' : 'L') + ":;\n";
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
    analyseLoopRegions();
    analyseSteppedLoops();
    analyseJammedLoops();
    emitBody();
    std::string body = std::move(m_out);
    m_out.clear();

    // Per slot: its local, its write-back and its reload.
    struct Slot {
        std::string local, flush, reload;
    };
    std::vector<Slot> slots(kSlotCount);
    for (unsigned n = 0; n < kSlotCount; ++n) {
        if (!m_cached.test(n))
            continue;
        if (n < kSlotFpr) {
            const std::string r = std::to_string(n);
            slots[n] = {"  uint64_t r" + r + " = ctx->gpr[" + r + "].u64[0];\n", " ctx->gpr[" + r + "].u64[0] = r" + r + ";",
                        " r" + r + " = ctx->gpr[" + r + "].u64[0];"};
        } else if (n < kSlotHiLo) {
            const std::string f = std::to_string(n - kSlotFpr);
            slots[n] = {"  float f" + f + " = vx::asFloat(ctx->fpr[" + f + "]);\n",
                        " ctx->fpr[" + f + "] = vx::asBits(f" + f + ");",
                        " f" + f + " = vx::asFloat(ctx->fpr[" + f + "]);"};
        } else if (n == kSlotHiLo) {
            slots[n] = {"  uint64_t hi = ctx->hi, lo = ctx->lo;\n", " ctx->hi = hi; ctx->lo = lo;",
                        " hi = ctx->hi; lo = ctx->lo;"};
        } else {
            slots[n] = {"  uint32_t fcr31 = ctx->fcr31;\n", " ctx->fcr31 = fcr31;", " fcr31 = ctx->fcr31;"};
        }
    }
    auto statements = [&](const SlotSet& set, bool forFlush) {
        std::string text;
        for (unsigned n = 0; n < kSlotCount; ++n)
            if (set.test(n))
                text += forFlush ? slots[n].flush : slots[n].reload;
        return text;
    };

    // The checkpoint credit travels with the registers, held less one (see
    // spendLoopCycles); every write-back and reload carries it.
    const std::string creditFlush = " vx::storeCheckpointCredit(credit);";
    const std::string creditReload = " credit = vx::loadCheckpointCredit();";
    std::string locals = "  int32_t credit = vx::loadCheckpointCredit();\n";
    for (unsigned n = 0; n < kSlotCount; ++n)
        if (m_cached.test(n))
            locals += slots[n].local;
    std::string macros = "#define VX_FLUSH do {" + creditFlush + statements(m_cached, true) + " } while (0)\n";
    macros += "#define VX_RELOAD do {" + creditReload + statements(m_cached, false) + " } while (0)\n";
    std::string undefs = "#undef VX_FLUSH\n#undef VX_RELOAD\n";
    for (size_t k = 0; k < m_regions.size(); ++k) {
        const LoopRegion& region = m_regions[k];
        const std::string n = std::to_string(k);
        char range[64];
        std::snprintf(range, sizeof range, "// Loop region %u: %08x..%08x\n", static_cast<unsigned>(k), region.begin,
                      region.end);
        macros += range;
        macros += "#define VX_FLUSH_" + n + " do {" + creditFlush + statements(region.written, true) + " } while (0)\n";
        macros += "#define VX_RELOAD_" + n + " do {" + creditReload + statements(region.touched, false) +
                  " } while (0)\n";
        undefs += "#undef VX_FLUSH_" + n + "\n#undef VX_RELOAD_" + n + "\n";
        const SlotSet enter = m_cached & ~region.written, leave = m_cached & ~region.touched;
        macros += "#define VX_ENTER_" + n + " do {" + statements(enter, true) + " } while (0)\n";
        macros += "#define VX_LEAVE_" + n + " do {" + statements(leave, false) + " } while (0)\n";
        undefs += "#undef VX_ENTER_" + n + "\n#undef VX_LEAVE_" + n + "\n";
    }

    char range[40];
    std::snprintf(range, sizeof range, "// Guest function %08x..%08x", m_function.begin, m_function.end);
    std::string out = range;
    if (!m_function.name.empty())
        out += " " + commentText(m_function.name);
    out += "\n";
    out += macros;
    out += "void " + hostFunctionName(m_function.begin) +
           "(uint8_t* rdramBase, R5900Context* context, PS2Runtime* runtime) {\n";
    out += "  uint8_t* __restrict const ram = rdramBase;\n";
    out += "  R5900Context* __restrict const ctx = context;\n";
    out += "  (void)ram;\n";
    out += locals;
    if (!m_function.resumePoints.empty()) {
        out += "  switch (ctx->pc) {\n";
        for (uint32_t r : m_function.resumePoints)
            out += "  case " + hexLiteral(r) + ": goto " + guestLabel(r) + ";\n";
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
    out += "}\n" + undefs + "\n";
    return out;
}

} // namespace velk::translator
