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
// and follow, through the body, each register's value as some register's
// value at the start of the iteration plus a constant, as far as ADDIU and
// plain 64-bit moves keep it so (a compiler's `move t0, v0 ... addiu v0, t0,
// 1` included). The bases are the registers that end every iteration as their
// own start value plus a constant (0 for one the body leaves alone): at the
// start of iteration m they hold their first value plus m steps. The emitter
// also writes a copy of the loop in which the ADDIUs computed from a base are
// 64-bit adds and the plain accesses whose address is a base plus a constant
// go straight into RAM. The copy is exact for n iterations when no such add
// leaves the 32-bit range over n steps (a 32-bit add then equals a 64-bit
// one) and every such access stays in plain RAM for the values n steps reach
// (where the inline test would have passed); vx::stepsFit and vx::stepsInRam
// test that on the registers' values.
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

#include <algorithm>
#include <cstdio>

namespace velk::translator {

using isa::Instruction;
using isa::Op;
namespace flag = isa::opflag;

SteppedLoop::Base* SteppedLoop::baseOf(unsigned reg) {
    for (Base& b : bases)
        if (b.reg == reg)
            return &b;
    return nullptr;
}
const SteppedLoop::Base* SteppedLoop::baseOf(unsigned reg) const { return const_cast<SteppedLoop*>(this)->baseOf(reg); }

bool plainAccessOp(Op op) {
    switch (op) {
    case Op::LB: case Op::LBU: case Op::LH: case Op::LHU: case Op::LW: case Op::LWU: case Op::LD: case Op::LWC1:
    case Op::SB: case Op::SH: case Op::SW: case Op::SD: case Op::SWC1:
        return true;
    default:
        return false;
    }
}

bool steppedBodyOp(const Instruction& i) {
    if (!i.valid() || isa::isControlTransfer(i))
        return false;
    const isa::OpInfo& info = i.info();
    constexpr uint64_t refused = flag::kSyscall | flag::kBreak | flag::kEret | flag::kTrap | flag::kPrivileged |
                                 flag::kCop0 | flag::kCop2 | flag::kMmi | flag::kIs128Bit | flag::kUnaligned |
                                 flag::kOverflowTrap;
    if ((info.flags & refused) != 0)
        return false;
    if ((info.has(flag::kLoad) || info.has(flag::kStore)) && !plainAccessOp(i.op))
        return false;
    return true;
}

AffineValue affineResult(const Instruction& i, const AffineValue* value) {
    if (i.op == Op::ADDIU && value[i.rs].reg >= 0)
        return {value[i.rs].reg, value[i.rs].offset + i.simm};
    if ((i.op == Op::OR || i.op == Op::DADDU) && (i.rs == 0 || i.rt == 0))
        return value[i.rs == 0 ? i.rt : i.rs]; // a 64-bit move
    if (i.op == Op::DADDIU && i.simm == 0)
        return value[i.rs];
    return {};
}

namespace {
// A branch the body may hold: conditional, no link, forward past its slot.
bool forwardBranch(const Instruction& i) {
    return i.valid() && isa::isBranch(i) && !isa::isLink(i) && i.target >= i.address + 8;
}
} // namespace

std::string int64Literal(int64_t value) { return "INT64_C(" + std::to_string(value) + ")"; }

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
                simple = i->target != b + 4 && slot && steppedBodyOp(*slot);
                // what an inner branch skips; after an exit the rest runs on
                // every iteration that goes on
                for (uint32_t c = a + 8; c < i->target && i->target <= b; c += 4)
                    sometimes[index(c)] = true;
                if (isa::isLikely(*i))
                    sometimes[index(a + 4)] = true;
                body.push_back(i);
                body.push_back(slot);
                slots.push_back(a + 4);
                a += 4;
            } else {
                simple = i && steppedBodyOp(*i);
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

        // The value of every register, instruction by instruction, as a
        // register's value at the start of the iteration plus a constant, as
        // far as ADDIU and plain 64-bit moves keep it so; a write on some
        // iterations only, or by anything else, leaves it unknown.
        using Value = AffineValue;
        Value value[32];
        for (unsigned r = 0; r < 32; ++r)
            value[r] = {static_cast<int>(r), 0};
        bool written[32] = {};
        struct Use {
            uint32_t at;
            Value from;
            int64_t to;  // the result's offset (adds), the access's offset
            unsigned bytes;  // 0 for an add
        };
        std::vector<Use> uses;
        Value atBranch[32];
        for (const Instruction* i : body) {
            const uint32_t a = i->address;
            if (a == b + 4)
                std::copy(std::begin(value), std::end(value), atBranch);
            const isa::OpInfo& info = i->info();
            if (plainAccessOp(i->op) && value[i->rs].reg >= 0)
                uses.push_back({a, value[i->rs], value[i->rs].offset + i->simm, info.accessBytes});
            const Value result = affineResult(*i, value);
            if (i->op == Op::ADDIU && result.reg >= 0)
                uses.push_back({a, value[i->rs], result.offset, 0});
            auto wrote = [&](unsigned r) {
                if (r == 0)
                    return;
                written[r] = true;
                value[r] = sometimes[index(a)] ? Value{} : result;
            };
            if (info.has(flag::kWritesRt))
                wrote(i->rt);
            if (info.has(flag::kWritesRd) && !(info.has(flag::kWritesRt) && i->rd == i->rt))
                wrote(i->rd);
        }

        // The bases: registers that end the iteration as their own start value
        // plus a constant, so that at the start of iteration m they hold
        // their first value plus m times that constant.
        SteppedLoop loop;
        loop.head = head;
        loop.branch = b;
        for (unsigned r = 1; r < 32; ++r)
            if (value[r].reg == static_cast<int>(r) && value[r].offset == static_cast<int32_t>(value[r].offset))
                loop.bases.push_back({r, static_cast<int32_t>(value[r].offset)});
        for (const Use& u : uses) {
            SteppedLoop::Base* base = loop.baseOf(static_cast<unsigned>(u.from.reg));
            if (u.from.reg == 0 && u.bytes != 0) { // r0: an address the loop never changes
                loop.accesses.push_back({u.at, 0, u.to, u.bytes});
                continue;
            }
            if (!base)
                continue;
            if (u.bytes != 0) {
                loop.accesses.push_back({u.at, base->reg, u.to, u.bytes});
                continue;
            }
            loop.adds.push_back(u.at);
            const int64_t low = std::min(u.from.offset, u.to), high = std::max(u.from.offset, u.to);
            base->low = base->adds ? std::min(base->low, low) : low;
            base->high = base->adds ? std::max(base->high, high) : high;
            base->adds = true;
        }
        // Counted when the branch compares a base with a step with a register
        // the body does not write.
        if (branch->op == Op::BNE || branch->op == Op::BNEL) {
            for (const auto& [counter, limit] : {std::pair{branch->rs, branch->rt}, std::pair{branch->rt, branch->rs}}) {
                const SteppedLoop::Base* base = loop.baseOf(counter);
                if (loop.counted || !base || base->step == 0 || written[limit] || atBranch[counter].reg != static_cast<int>(counter))
                    continue;
                loop.counted = true;
                loop.counter = counter;
                loop.limit = limit;
                loop.counterOffset = atBranch[counter].offset;
            }
        }
        if (!loop.adds.empty() || !loop.accesses.empty())
            m_steppedLoops.push_back(std::move(loop));
    }
}

const SteppedLoop* FunctionEmitter::steppedLoopAt(uint32_t head) const {
    for (const SteppedLoop& loop : m_steppedLoops)
        if (loop.head == head)
            return &loop;
    return nullptr;
}

bool FunctionEmitter::inCopyAdd(const Instruction& i) const {
    return m_copy && i.op == Op::ADDIU && std::find(m_copy->adds.begin(), m_copy->adds.end(), i.address) != m_copy->adds.end();
}

bool FunctionEmitter::inCopyAccess(const Instruction& i) const {
    if (m_provenAccesses)
        return true;
    if (!m_copy)
        return false;
    for (const SteppedLoop::Access& a : m_copy->accesses)
        if (a.at == i.address)
            return true;
    return false;
}

std::string FunctionEmitter::steppedCopyTest(const SteppedLoop& loop, const std::string& trips) const {
    std::string test = trips + " > 0";
    for (const SteppedLoop::Base& b : loop.bases)
        if (b.adds)
            test += " && vx::stepsFit(" + gpr(b.reg) + ", " + int64Literal(b.step) + ", " + trips + ", " +
                    int64Literal(b.low) + ", " + int64Literal(b.high) + ")";
    for (const SteppedLoop::Access& a : loop.accesses) {
        const SteppedLoop::Base* b = loop.baseOf(a.base);
        const bool moves = b && b->step != 0;
        test += " && vx::stepsInRam(" + gpr(a.base) + ", " + int64Literal(moves ? b->step : 0) + ", " +
                (moves ? trips : std::string("0")) + ", " + int64Literal(a.offset) + ", " + std::to_string(a.bytes) +
                "u)";
    }
    return test;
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
        line("goto " + guestLabel(loop.head) + ";");
    m_out += guestLabel(loop.head, 'P') + ":;\n";
    line("{");
    ++m_indent;
    if (loop.counted) {
        const int64_t step = loop.baseOf(loop.counter)->step;
        line("const int64_t whole = vx::countedTrips(static_cast<int64_t>(" + gpr(loop.counter) + ") + " +
             int64Literal(loop.counterOffset) + ", " + gpr(loop.limit) + ", " + int64Literal(step) + ");");
        line("if (!(" + steppedCopyTest(loop, "whole") + ")) goto " + guestLabel(loop.head) + ";");
    } else {
        line("const int64_t stretch = vx::stepsBeforeAsk(credit, 32);");
        line("if (!(" + steppedCopyTest(loop, "stretch") + ")) goto " + guestLabel(loop.head) + ";");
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
