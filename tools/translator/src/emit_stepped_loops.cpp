// Stepped loops: a second copy of simple loops without sign extensions on
// their steps and without RAM tests on their accesses.
//
// Most of what a tight guest loop costs on the host beyond its own work is
// the sign extension after every 32-bit ADDIU of a pointer or index (an add
// and a movslq on the loop-carried chain) and the inline RAM test of every
// access. Take a loop
//
//   head:  ...code that branches only forward...
//          b<cond> ..., head      (any conditional branch, likely or not)
//          <delay slot>
//
// and the registers its body writes only by one `addiu r, r, k` (the steps;
// each runs at most once per iteration). The emitter also writes a copy of
// the loop in which the steps are 64-bit adds and the plain accesses based on
// a stepped or unchanged register go straight into RAM. The copy is exact for
// n iterations when no step leaves the 32-bit range in n steps (a 32-bit add
// then equals a 64-bit one) and every such access stays in plain RAM for the
// base values n steps can reach (where the inline test would have passed);
// vx::stepsFit and vx::stepsInRam test that on the registers' values.
//
// Which n: when the back-edge is `bne counter, limit` with the counter stepped
// on every iteration and the limit not written, the whole run
// (vx::countedTrips), tested once where the code before the loop falls into
// it; the copy then runs to the end. Otherwise the stretch to the next ask of
// the kernel: a back-edge takes 32 cycles from the checkpoint credit and asks
// once it is spent, so from a given credit at most credit / 32 + 1 iterations
// run before the next ask (vx::stepsBeforeAsk); every ask of either form that
// lets the loop go on comes back to the test. The first stretch runs in the
// ordinary form, so a short run pays no test.
//
// A failed test runs the ordinary loop; a yield leaves with pc at the head and
// resumes in the ordinary form; exits leave the copy as they leave the loop.
// Accesses on other bases keep their tests and slow paths.
#include "emitter.h"

#include <cstdio>

namespace velk::translator {

using isa::Instruction;
using isa::Op;
namespace flag = isa::opflag;

const SteppedLoop::Step* SteppedLoop::stepOf(unsigned reg) const {
    for (const Step& s : steps)
        if (s.reg == reg)
            return &s;
    return nullptr;
}

namespace {

std::string label(const char* prefix, uint32_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "%s_%x", prefix, address);
    return text;
}

// Loads and stores the copy may make unchecked (plain widths, no 128-bit or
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

// What a copied body may hold besides its branches: nothing that transfers
// control, enters the kernel, raises an exception of its own or uses the
// 128-bit registers.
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

// A branch the body may hold: conditional, no link, forward past its slot.
bool forwardBranch(const Instruction& i) {
    return i.valid() && isa::isBranch(i) && !isa::isLink(i) && i.target >= i.address + 8;
}

std::string int64Literal(int64_t value) { return "INT64_C(" + std::to_string(value) + ")"; }

} // namespace

void FunctionEmitter::analyseSteppedLoops() {
    for (uint32_t b = m_function.begin; b < m_function.end; b += 4) {
        if (!m_function.isReachable(b) || m_function.isDelaySlot(b))
            continue;
        const Instruction* branch = m_program.at(b);
        if (!branch || !branch->valid() || !isa::isBranch(*branch) || isa::isLink(*branch))
            continue;
        const uint32_t head = branch->target;
        if (head > b || !m_function.isReachable(head) || m_function.isDelaySlot(head))
            continue;
        bool taken = false;
        for (const SteppedLoop& other : m_steppedLoops)
            taken |= other.head == head;
        if (taken)
            continue;

        // The body: head .. branch - 4 and the delay slot. Its branches go
        // forward, to an instruction of the body that is no delay slot or out
        // of the loop past its delay slot.
        std::vector<const Instruction*> body;
        std::vector<uint32_t> slots;
        // What runs on some iterations only: what an inner branch may skip,
        // the slots of likely branches.
        std::vector<bool> sometimes((b + 8 - head) / 4, false);
        auto index = [&](uint32_t a) { return (a - head) / 4; };
        bool simple = true;
        for (uint32_t a = head; a <= b + 4 && simple; a += 4) {
            if (a == b)
                continue;
            const Instruction* i = m_program.at(a);
            if (i && a + 4 < b && forwardBranch(*i)) {
                const Instruction* slot = m_program.at(a + 4);
                simple = i->target != b + 4 && slot && allowedInBody(*slot);
                for (uint32_t c = a + 8; c < i->target && c <= b + 4; c += 4)
                    sometimes[index(c)] = true;
                if (isa::isLikely(*i))
                    sometimes[index(a + 4)] = true;
                body.push_back(i);
                body.push_back(slot);
                slots.push_back(a + 4);
                a += 4;
            } else {
                simple = i && allowedInBody(*i);
                body.push_back(i);
            }
        }
        if (!simple)
            continue;
        if (isa::isLikely(*branch))
            sometimes[index(b + 4)] = true;
        slots.push_back(b + 4);
        for (const Instruction* j : body)
            if (isa::isBranch(*j))
                for (uint32_t s : slots)
                    simple = simple && j->target != s;
        if (!simple)
            continue;

        // Writes per GPR; a register written once, by `addiu r, r, k`, steps.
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
        SteppedLoop loop;
        loop.head = head;
        loop.branch = b;
        for (unsigned r = 1; r < 32; ++r) {
            const Instruction* w = lastWrite[r];
            if (writes[r] == 1 && w->op == Op::ADDIU && w->rs == r && w->rt == r && w->simm != 0)
                loop.steps.push_back({r, w->simm});
        }
        // Counted when the branch compares a register stepped on every
        // iteration with one the body does not write.
        if (branch->op == Op::BNE || branch->op == Op::BNEL) {
            for (const auto& [counter, limit] : {std::pair{branch->rs, branch->rt}, std::pair{branch->rt, branch->rs}}) {
                if (loop.counted || !loop.stepOf(counter) || writes[limit] != 0 || sometimes[index(lastWrite[counter]->address)])
                    continue;
                loop.counted = true;
                loop.counter = counter;
                loop.limit = limit;
                loop.counterFirst = lastWrite[counter]->address < b;
            }
        }
        for (const Instruction* i : body)
            if (plainAccess(i->op) && (loop.stepOf(i->rs) || writes[i->rs] == 0))
                loop.accesses.push_back({i->address, i->rs, i->simm, i->info().accessBytes});
        if (!loop.steps.empty() || !loop.accesses.empty())
            m_steppedLoops.push_back(std::move(loop));
    }
}

const SteppedLoop* FunctionEmitter::steppedLoopAt(uint32_t head) const {
    for (const SteppedLoop& loop : m_steppedLoops)
        if (loop.head == head)
            return &loop;
    return nullptr;
}

bool FunctionEmitter::inCopyStep(const Instruction& i) const {
    return m_copy && i.op == Op::ADDIU && i.rs == i.rt && m_copy->stepOf(i.rt) != nullptr;
}

bool FunctionEmitter::inCopyAccess(const Instruction& i) const {
    if (!m_copy)
        return false;
    for (const SteppedLoop::Access& a : m_copy->accesses)
        if (a.at == i.address)
            return true;
    return false;
}

// The test, then the copy, where the code before the head falls into it.
void FunctionEmitter::emitSteppedLoopCopy(const SteppedLoop& loop) {
    char head[112];
    std::snprintf(head, sizeof head, "// Stepped loop %08x..%08x: unchecked copy when %s allows", loop.head,
                  loop.branch + 4, loop.counted ? "the whole run" : "the stretch to the next ask");
    line(head);
    // A loop without a count runs its first stretch in the ordinary form: a
    // short run then pays no test, a long one is in the copy from its first
    // ask on.
    if (!loop.counted)
        line("goto " + label("L", loop.head) + ";");
    m_out += label("P", loop.head) + ":;\n";
    line("{");
    ++m_indent;
    // The copy is exact for `trips` iterations when these hold.
    auto fits = [&](const std::string& trips) {
        std::string test = trips + " > 0";
        for (const SteppedLoop::Step& s : loop.steps)
            test += " && vx::stepsFit(" + gpr(s.reg) + ", " + int64Literal(s.step) + ", " + trips + ")";
        for (const SteppedLoop::Access& a : loop.accesses) {
            const SteppedLoop::Step* s = loop.stepOf(a.base);
            test += " && vx::stepsInRam(" + gpr(a.base) + ", " + int64Literal(s ? s->step : 0) + ", " +
                    (s ? trips : std::string("0")) + ", " + std::to_string(a.offset) + ", " + std::to_string(a.bytes) +
                    "u)";
        }
        return test;
    };
    if (loop.counted) {
        const int64_t step = loop.stepOf(loop.counter)->step;
        line("const int64_t whole = vx::countedTrips(static_cast<int64_t>(" + gpr(loop.counter) + ") + " +
             int64Literal(loop.counterFirst ? step : 0) + ", " + gpr(loop.limit) + ", " + int64Literal(step) + ");");
        line("if (!(" + fits("whole") + ")) goto " + label("L", loop.head) + ";");
    } else {
        line("const int64_t stretch = vx::stepsBeforeAsk(credit, 32);");
        line("if (!(" + fits("stretch") + ")) goto " + label("L", loop.head) + ";");
    }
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
