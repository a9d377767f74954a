// Counted loops: a second, unchecked copy of simple loops.
//
// Most of what a tight guest loop costs on the host beyond its own work is
// the sign extension after every 32-bit ADDIU of a pointer or index (an add
// and a movslq on the loop-carried chain) and the inline RAM test of every
// access. For a loop of the form
//
//   head:  ...code that branches only forward, inside the loop...
//          bne   counter, limit, head     (or bnel)
//          <delay slot>
//
// where the body writes each of some registers only by one `addiu r, r, k`
// that runs on every iteration (the steps; `counter` is one of them) and
// `limit` not at all, the number of
// iterations and the range of every stepped register follow from their values
// at the way in. The code before the loop tests them (vx::countedTrips,
// vx::stepsFit, vx::stepsInRam): when no step leaves the 32-bit range and
// every access based on a stepped or unchanged register stays in plain RAM,
// it enters a copy of the loop in which those steps are 64-bit adds (equal to
// the sign-extended 32-bit ones there) and those accesses use RAM directly
// (where the inline test would have passed); otherwise it enters the ordinary
// loop. The copy has the same checkpoint at its back-edge; a yield leaves
// with pc at the head, so the loop resumes in its ordinary form, with the
// same registers. Other accesses keep their tests and slow paths.
#include "emitter.h"

#include <cstdio>

namespace velk::translator {

using isa::Instruction;
using isa::Op;
namespace flag = isa::opflag;

const CountedLoop::Step* CountedLoop::stepOf(unsigned reg) const {
    for (const Step& s : steps)
        if (s.reg == reg)
            return &s;
    return nullptr;
}

namespace {

std::string label(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "L_%x", address);
    return text;
}

// Loads and stores the copy may run unchecked (plain widths, no 128-bit or
// unaligned forms).
bool plainAccess(Op op) {
    switch (op) {
    case Op::LB: case Op::LBU: case Op::LH: case Op::LHU: case Op::LW: case Op::LWU: case Op::LD: case Op::LWC1:
    case Op::SB: case Op::SH: case Op::SW: case Op::SD: case Op::SWC1:
        return true;
    default:
        return false;
    }
}

// What a copied body may hold: no control transfer, nothing that enters the
// kernel, raises an exception of its own or uses the 128-bit registers.
bool allowedInBody(const Instruction& i) {
    if (!i.valid() || isa::isControlTransfer(i))
        return false;
    const isa::OpInfo& info = i.info();
    constexpr uint64_t refused = flag::kSyscall | flag::kBreak | flag::kEret | flag::kTrap | flag::kPrivileged |
                                 flag::kCop0 | flag::kCop2 | flag::kMmi | flag::kIs128Bit | flag::kUnaligned |
                                 flag::kOverflowTrap;
    if ((info.flags & refused) != 0)
        return false;
    if ((info.has(flag::kLoad) || info.has(flag::kStore)) && !plainAccess(i.op))
        return false;
    return true;
}

std::string int64Literal(int64_t value) { return "INT64_C(" + std::to_string(value) + ")"; }

} // namespace

void FunctionEmitter::analyseCountedLoops() {
    for (uint32_t b = m_function.begin; b < m_function.end; b += 4) {
        if (!m_function.isReachable(b) || m_function.isDelaySlot(b))
            continue;
        const Instruction* branch = m_program.at(b);
        if (!branch || !branch->valid() || (branch->op != Op::BNE && branch->op != Op::BNEL))
            continue;
        const uint32_t head = branch->target;
        if (head > b || !m_function.isReachable(head) || m_function.isDelaySlot(head))
            continue;
        bool taken = false;
        for (const CountedLoop& other : m_countedLoops)
            taken |= other.head == head;
        if (taken)
            continue;

        // The body: head .. branch - 4, then the delay slot. Inside it only
        // branches forward to an instruction of the body (not a delay slot);
        // what they may skip, and the slots of likely branches, run on some
        // iterations only.
        std::vector<const Instruction*> body;
        std::vector<bool> sometimes((b + 8 - head) / 4, false);
        auto index = [&](uint32_t a) { return (a - head) / 4; };
        bool simple = true;
        for (uint32_t a = head; a <= b + 4 && simple; a += 4) {
            if (a == b)
                continue;
            const Instruction* i = m_program.at(a);
            if (!i || !i->valid()) {
                simple = false;
            } else if (isa::isBranch(*i) && !isa::isLink(*i) && a + 4 < b) {
                const uint32_t t = i->target;
                const Instruction* slot = m_program.at(a + 4);
                simple = t >= a + 8 && t <= b && slot && allowedInBody(*slot);
                if (simple) {
                    for (uint32_t c = a + 8; c < t; c += 4)
                        sometimes[index(c)] = true;
                    if (isa::isLikely(*i))
                        sometimes[index(a + 4)] = true;
                    body.push_back(i);
                    body.push_back(slot);
                    a += 4;
                }
            } else {
                simple = allowedInBody(*i);
                if (simple)
                    body.push_back(i);
            }
        }
        if (!simple)
            continue;
        if (isa::isLikely(*branch))
            sometimes[index(b + 4)] = true;
        for (const Instruction* i : body) // no target may be a branch's delay slot
            if (isa::isBranch(*i))
                for (const Instruction* j : body)
                    if (isa::isBranch(*j) && j->address + 4 == i->target)
                        simple = false;
        if (!simple)
            continue;

        // Writes per GPR; a register written once, by `addiu r, r, k` on
        // every iteration, steps.
        unsigned writes[32] = {};
        const Instruction* lastWrite[32] = {};
        for (const Instruction* i : body) {
            const isa::OpInfo& info = i->info();
            auto wrote = [&](unsigned r) {
                if (r != 0) {
                    ++writes[r];
                    lastWrite[r] = i;
                }
            };
            if (info.has(flag::kWritesRt))
                wrote(i->rt);
            if (info.has(flag::kWritesRd) && !(info.has(flag::kWritesRt) && i->rd == i->rt))
                wrote(i->rd);
        }
        CountedLoop loop;
        loop.head = head;
        loop.branch = b;
        for (unsigned r = 1; r < 32; ++r) {
            const Instruction* w = lastWrite[r];
            if (writes[r] == 1 && w->op == Op::ADDIU && w->rs == r && w->rt == r && w->simm != 0 &&
                !sometimes[index(w->address)])
                loop.steps.push_back({r, w->simm, w->address});
        }
        const bool rsSteps = loop.stepOf(branch->rs) != nullptr, rtSteps = loop.stepOf(branch->rt) != nullptr;
        if (rsSteps && writes[branch->rt] == 0) {
            loop.counter = branch->rs;
            loop.limit = branch->rt;
        } else if (rtSteps && writes[branch->rs] == 0) {
            loop.counter = branch->rt;
            loop.limit = branch->rs;
        } else {
            continue;
        }
        // An access on some iterations only sees a part of the range the
        // test on the way in covers.
        for (const Instruction* i : body)
            if (plainAccess(i->op) && (loop.stepOf(i->rs) || writes[i->rs] == 0))
                loop.accesses.push_back({i->address, i->rs, i->simm, i->info().accessBytes});
        if (!loop.accesses.empty())
            m_countedLoops.push_back(std::move(loop));
    }
}

bool FunctionEmitter::inCopyStep(const Instruction& i) const {
    if (!m_copy || i.op != Op::ADDIU)
        return false;
    const CountedLoop::Step* s = m_copy->stepOf(i.rt);
    return s && s->at == i.address;
}

bool FunctionEmitter::inCopyAccess(const Instruction& i) const {
    if (!m_copy)
        return false;
    for (const CountedLoop::Access& a : m_copy->accesses)
        if (a.at == i.address)
            return true;
    return false;
}

// The test on the way in, then the copy. Emitted where the code before the
// head falls into it; every other way in (jumps, the resume switch) reaches
// the ordinary loop at its label.
void FunctionEmitter::emitCountedLoopCopy(const CountedLoop& loop) {
    const CountedLoop::Step& counter = *loop.stepOf(loop.counter);
    // 1 when the step comes before the test: then its multiples at the test,
    // and at an access after it, start from 1.
    auto before = [](const CountedLoop::Step& s, uint32_t at) { return s.at < at ? 1 : 0; };
    char head[96];
    std::snprintf(head, sizeof head, "// Counted loop %08x..%08x: unchecked copy when its registers allow", loop.head,
                  loop.branch + 4);
    line(head);
    line("{");
    ++m_indent;
    line("const int64_t trips = vx::countedTrips(static_cast<int64_t>(" + gpr(loop.counter) + ") + " +
         int64Literal(static_cast<int64_t>(counter.step) * before(counter, loop.branch)) + ", " + gpr(loop.limit) +
         ", " + int64Literal(counter.step) + ");");
    std::string test = "trips > 0";
    for (const CountedLoop::Step& s : loop.steps)
        test += " && vx::stepsFit(" + gpr(s.reg) + ", " + int64Literal(s.step) + ", trips)";
    for (const CountedLoop::Access& a : loop.accesses) {
        const CountedLoop::Step* s = loop.stepOf(a.base);
        const int first = s ? before(*s, a.at) : 0;
        test += " && vx::stepsInRam(" + gpr(a.base) + ", " + int64Literal(s ? s->step : 0) + ", " +
                int64Literal(first) + ", " + (s ? "trips - " + int64Literal(1 - first) : int64Literal(0)) + ", " +
                std::to_string(a.offset) + ", " + std::to_string(a.bytes) + "u)";
    }
    line("if (!(" + test + ")) goto " + label(loop.head) + ";");
    --m_indent;
    line("}");
    // The body's instructions in order; a branch emits its own delay slot.
    std::vector<uint32_t> order;
    for (uint32_t a = loop.head; a <= loop.branch; a += 4) {
        order.push_back(a);
        const Instruction* i = m_program.at(a);
        if (a != loop.branch && isa::isBranch(*i))
            a += 4;
    }
    m_copy = &loop;
    for (size_t n = 0; n < order.size(); ++n)
        emitAt(order[n], n + 1 < order.size() ? order[n + 1] : 0);
    m_copy = nullptr;
}

} // namespace velk::translator
