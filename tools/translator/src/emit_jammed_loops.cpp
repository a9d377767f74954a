// Jammed loop nests: an outer loop around one counted stepped loop, run eight
// outer iterations at a time.
//
// A loop nest such as a matrix product,
//
//   head:  ...straight code (prologue)...
//   inner: ...straight code...            the inner loop: counted and stepped
//          bne counter, limit, inner      (see emit_stepped_loops.cpp)
//          <delay slot>
//          ...straight code (epilogue)...
//          bne outerCounter, outerLimit, head
//          <delay slot>
//
// spends its time in the inner loop, and there often on a chain of dependent
// operations (a sum of products: each add waits for the one before). A host
// core could start the adds of other outer iterations meanwhile, but only if
// it runs them side by side. So the emitter also writes the nest in which
// eight outer iterations ("lanes") run together: each lane has its own copy
// of every slot the nest writes, starting from the value the sequential run
// would give it (a register the nest reads first and writes must step by a
// constant per outer iteration); the lanes' prologues run, then the inner
// loop once with every instruction made for all lanes (the FPRs four lanes to
// a host vector, so that ADD.S, SUB.S, MUL.S and MOV.S are packed
// instructions, which round every lane as the scalar ones; LWC1 fills a
// vector from one address, from four adjacent words or lane by lane), then
// the lanes' epilogues in lane order, and the last lane's slots become the
// registers. Every lane computes exactly what the sequential iteration
// computes, in the same order of operations, so results are bit-identical.
//
// The form is exact when, tested before the lanes start their inner loops:
//   - at least eight outer iterations are left, and the checkpoint credit is
//     not spent;
//   - every lane's inner loop runs the same number of iterations (1 to 64),
//     with every add and access within the stepped copy's proven range, and
//     the bases a vector load reads through are equal or four bytes apart
//     from lane to lane, as the translation assumed;
//   - every epilogue access lies in plain RAM;
//   - no byte a lane's epilogue stores lies in a range any lane's inner loop
//     loads from (the only reordering of memory accesses between lanes: the
//     inner loop makes no stores, the prologue no accesses, and epilogues run
//     in lane order).
// Otherwise one iteration runs in the ordinary form and the test comes again
// at the next back-edge. When the translation knows how every register the
// test reads moves from lane to lane (lane 0's value plus n times a step, as
// the prologue computes it from registers that step per outer iteration or
// do not change), the test first checks that the lanes hold exactly that (no
// 32-bit wrap between the first and the last, vx::evenLanes) and then tests
// the first and the last lane only: every range it tests moves evenly with
// the lane. A nest whose inner counter and limit move apart is never
// grouped: its lanes could not run alike.
//
// The eight iterations cost the kernel's credit what their back-edges would,
// taken at once at their end, where the only ask is made (a yield there
// leaves with pc at the head); when they end the outer loop, the next
// checkpoint asks. The guest clock therefore stays exact, but an ask that the
// ordinary loop would make inside the group waits for its end: at most
// 8 * 64 back-edges (16 checkpoint batches, about 55 us of guest time at the
// model's 32 cycles per back-edge, well under a microsecond of host time),
// which the 64-iteration bound keeps short. Nothing in between can be
// observed by the guest: no guest code or interrupt runs between asks; what
// moves is the guest cycle at which a due event is taken, by at most that
// much. (Asking at lane 0's own back-edges and at every lane's end, which
// bounds the wait by one lane, was measured: it doubles the nest's cost, half
// of it in the asks.)
#include "emitter.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace velk::translator {

using isa::Instruction;
using isa::Op;
namespace flag = isa::opflag;

int64_t JammedLoop::stepOf(unsigned reg) const {
    for (const auto& [r, step] : entering)
        if (r == reg)
            return step;
    return 0;
}

namespace {

constexpr int kLanes = 8;
constexpr int kVectors = kLanes / 4;  // vx::FloatLanes of four lanes each
constexpr int kMaxInnerTrips = 64;

// The slots an instruction of a jammed nest reads and writes. Only
// instructions whose reads and writes are exactly these are allowed in.
struct SlotUse {
    SlotSet reads, writes;
    bool allowed = false;
};
SlotUse slotUse(const Instruction& i) {
    SlotUse use;
    if (!steppedBodyOp(i))
        return use;
    const isa::OpInfo& info = i.info();
    constexpr uint64_t refused = flag::kReadsHiLo | flag::kWritesHiLo | flag::kReadsHiLo1 | flag::kWritesHiLo1 |
                                 flag::kReadsSa | flag::kWritesSa | flag::kReadsFcc | flag::kWritesFcc |
                                 flag::kReadsAcc | flag::kWritesAcc | flag::kVuMacro;
    if ((info.flags & refused) != 0)
        return use;
    auto fpr = [](unsigned f) { return kSlotFpr + f; };
    use.allowed = true;
    switch (i.op) {
    case Op::LWC1: use.reads.set(i.rs); use.writes.set(fpr(i.ft)); break;
    case Op::SWC1: use.reads.set(i.rs).set(fpr(i.ft)); break;
    case Op::MTC1: use.reads.set(i.rt); use.writes.set(fpr(i.fs)); break;
    case Op::MFC1: use.reads.set(fpr(i.fs)); use.writes.set(i.rt); break;
    case Op::ADD_S: case Op::SUB_S: case Op::MUL_S: case Op::MAX_S: case Op::MIN_S: case Op::RSQRT_S:
        use.reads.set(fpr(i.fs)).set(fpr(i.ft)); use.writes.set(fpr(i.fd)); break;
    case Op::SQRT_S: use.reads.set(fpr(i.ft)); use.writes.set(fpr(i.fd)); break;
    case Op::MOV_S: case Op::ABS_S: case Op::NEG_S: case Op::CVT_W_S: case Op::CVT_S_W:
        use.reads.set(fpr(i.fs)); use.writes.set(fpr(i.fd)); break;
    default:
        if (info.has(flag::kCop1)) {
            use.allowed = false; // the FCR31 and ACC forms
            break;
        }
        if (info.has(flag::kReadsRs)) use.reads.set(i.rs);
        if (info.has(flag::kReadsRt)) use.reads.set(i.rt);
        if (info.has(flag::kReadsRd)) use.reads.set(i.rd);
        if (info.has(flag::kWritesRt)) use.writes.set(i.rt);
        if (info.has(flag::kWritesRd)) use.writes.set(i.rd);
        break;
    }
    use.reads.reset(0);
    use.writes.reset(0);
    return use;
}

// The GPRs a branch compares.
SlotSet branchReads(const Instruction& i) {
    SlotSet s;
    s.set(i.rs).set(i.rt);
    s.reset(0);
    return s;
}

} // namespace

void FunctionEmitter::analyseJammedLoops() {
    for (uint32_t b = m_function.begin; b < m_function.end; b += 4) {
        if (!m_function.isReachable(b) || m_function.isDelaySlot(b))
            continue;
        const Instruction* branch = m_program.at(b);
        if (!branch || !branch->valid() || branch->op != Op::BNE)
            continue;
        const uint32_t head = branch->target;
        if (head >= b || !m_function.isReachable(head) || m_function.isDelaySlot(head) || jammedLoopAt(head))
            continue;
        // Exactly one loop inside, counted and stepped, without branches of
        // its own; nothing else that branches.
        const SteppedLoop* inner = nullptr;
        int inside = 0;
        for (const SteppedLoop& s : m_steppedLoops)
            if (s.head > head && s.branch + 4 < b) {
                inner = &s;
                ++inside;
            }
        if (inside != 1 || !inner->counted || m_program.at(inner->branch)->op != Op::BNE)
            continue;

        JammedLoop nest;
        nest.head = head;
        nest.branch = b;
        nest.inner = inner;
        // In the order one iteration runs them: prologue, inner body (its
        // branch stands for itself), epilogue, the outer branch and its slot.
        std::vector<uint32_t> order;
        for (uint32_t a = head; a <= b + 4; a += 4)
            order.push_back(a);
        bool simple = true;
        SlotSet written, liveIn, prologueWritten, innerWritten, cached;
        for (unsigned r = 1; r < 32; ++r)
            cached.set(r, m_cachedGpr[r]);
        for (unsigned f = 0; f < 32; ++f)
            cached.set(kSlotFpr + f, m_cachedFpr[f]);
        AffineValue value[32];
        for (unsigned r = 0; r < 32; ++r)
            value[r] = {static_cast<int>(r), 0};
        AffineValue atOuterTest[32], atInner[32];
        for (uint32_t a : order) {
            if (!simple)
                break;
            const Instruction* i = m_program.at(a);
            const bool slot = a == inner->branch + 4 || a == b + 4;
            simple = i && i->valid() && (m_function.isReachable(a) || slot);
            if (!simple)
                break;
            const bool inInner = a >= inner->head && a <= inner->branch + 4;
            if (a == inner->branch || a == b) {
                liveIn |= branchReads(*i) & ~written;
                if (a == b)
                    std::copy(std::begin(value), std::end(value), atOuterTest);
                continue;
            }
            const SlotUse use = slotUse(*i);
            simple = use.allowed && (use.reads & ~cached).none() && (use.writes & ~cached).none();
            if (!simple)
                break;
            const bool access = i->info().has(flag::kLoad) || i->info().has(flag::kStore);
            if (access) {
                const bool store = i->info().has(flag::kStore);
                if (a < inner->head) {
                    simple = false; // the prologue makes no accesses
                } else if (inInner) {
                    bool listed = false;
                    for (const SteppedLoop::Access& x : inner->accesses)
                        listed |= x.at == a;
                    // Loads at a base plus a small constant: the lanes' 32-bit
                    // address sums then cannot wrap inside plain RAM.
                    simple = !store && listed;
                    for (const SteppedLoop::Access& x : inner->accesses)
                        if (x.at == a)
                            simple = simple && x.offset >= -0x100000 && x.offset <= 0x100000;
                } else if (!innerWritten.test(i->rs) || i->rs == 0) {
                    // Its base keeps the value the prologue left.
                    nest.edgeAccesses.push_back({a, i->rs, i->simm, i->info().accessBytes, store});
                } else {
                    // Its base is a register the prologue leaves alone, plus a
                    // small constant (a pointer the epilogue steps before the
                    // access): the test reads that register before the inner
                    // loop.
                    const AffineValue v = value[i->rs];
                    const int64_t offset = v.offset + i->simm;
                    simple = v.reg >= 0 && !prologueWritten.test(static_cast<unsigned>(v.reg)) &&
                             offset >= -0x100000 && offset <= 0x100000;
                    if (simple)
                        nest.edgeAccesses.push_back({a, static_cast<unsigned>(v.reg), static_cast<int32_t>(offset),
                                                     i->info().accessBytes, store});
                }
            }
            liveIn |= use.reads & ~written;
            written |= use.writes;
            if (inInner || a > inner->branch)
                innerWritten |= use.writes;
            else
                prologueWritten |= use.writes;
            if (inInner)
                continue; // the inner loop's effect on the values is taken below
            if (a < inner->head)
                nest.prologue.push_back(a);
            else
                nest.epilogue.push_back(a);
            const AffineValue result = affineResult(*i, value);
            for (unsigned r = 1; r < 32; ++r)
                if (use.writes.test(r))
                    value[r] = result;
            if (a + 4 == inner->head) {
                std::copy(std::begin(value), std::end(value), atInner);
                // After the inner loop, the registers it writes are unknown but
                // for its counter, which stopped at the limit (then moved on by
                // whatever the rest of its last iteration adds).
                const SteppedLoop::Base* counter = inner->baseOf(inner->counter);
                const AffineValue limit = value[inner->limit];
                for (uint32_t c = inner->head; c <= inner->branch + 4; c += 4)
                    if (c != inner->branch)
                        for (unsigned r = 1; r < 32; ++r)
                            if (slotUse(*m_program.at(c)).writes.test(r))
                                value[r] = {};
                if (limit.reg >= 0)
                    value[inner->counter] = {limit.reg, limit.offset + counter->step - inner->counterOffset};
            }
        }
        if (!simple)
            continue;
        // A slot both read first and written: a GPR that steps by a constant
        // per outer iteration (through at least one 32-bit add: a non-zero
        // step), so lane n starts at its value plus n steps.
        for (unsigned s = 0; s < kSlotCount && simple; ++s) {
            if (!written.test(s) || !liveIn.test(s))
                continue;
            simple = s < kSlotFpr && value[s].reg == static_cast<int>(s) && value[s].offset != 0 &&
                     value[s].offset == static_cast<int32_t>(value[s].offset);
            if (simple)
                nest.entering.push_back({s, value[s].offset});
        }
        if (!simple)
            continue;
        // The outer back-edge compares a stepping register with one the nest
        // does not write.
        for (const auto& [counter, limit] : {std::pair{branch->rs, branch->rt}, std::pair{branch->rt, branch->rs}}) {
            if (nest.counter != 0 || counter == 0 || nest.stepOf(counter) == 0 || written.test(limit) ||
                atOuterTest[counter].reg != static_cast<int>(counter))
                continue;
            nest.counter = counter;
            nest.limit = limit;
            nest.counterOffset = atOuterTest[counter].offset;
        }
        if (nest.counter == 0)
            continue;
        nest.lanes = written;
        for (const SteppedLoop::Access& x : inner->accesses) {
            if (m_program.at(x.at)->op != Op::LWC1)
                continue;
            const AffineValue v = atInner[x.base];
            JammedLoop::Fill fill = JammedLoop::Fill::Each;
            if (x.base == 0 || !written.test(x.base))
                fill = JammedLoop::Fill::Same;
            else if (v.reg >= 0 && !written.test(static_cast<unsigned>(v.reg)))
                fill = JammedLoop::Fill::Same;
            else if (v.reg >= 0 && nest.stepOf(static_cast<unsigned>(v.reg)) == 4)
                fill = JammedLoop::Fill::Adjacent;
            nest.fills.push_back({x.at, fill});
        }
        // What each register the entry test reads steps by from lane to lane.
        std::vector<unsigned> tested = {inner->counter, inner->limit};
        for (const SteppedLoop::Base& base : inner->bases)
            if (base.adds)
                tested.push_back(base.reg);
        for (const SteppedLoop::Access& x : inner->accesses)
            tested.push_back(x.base);
        for (const JammedLoop::Access& x : nest.edgeAccesses)
            tested.push_back(x.base);
        nest.allStepsKnown = true;
        for (unsigned r : tested) {
            bool listed = false;
            for (const auto& [reg, step] : nest.laneSteps)
                listed |= reg == r;
            if (listed || r == 0 || !written.test(r))
                continue;
            const AffineValue v = atInner[r];
            if (v.reg >= 0 && !written.test(static_cast<unsigned>(v.reg)))
                nest.laneSteps.push_back({r, 0});
            else if (v.reg >= 0 && nest.stepOf(static_cast<unsigned>(v.reg)) != 0)
                nest.laneSteps.push_back({r, nest.stepOf(static_cast<unsigned>(v.reg))});
            else
                nest.allStepsKnown = false;
        }
        // An inner loop whose counter and limit step apart runs a different
        // number of times in every lane: never grouped.
        auto stepIn = [&](unsigned r) {
            for (const auto& [reg, step] : nest.laneSteps)
                if (reg == r)
                    return std::optional<int64_t>(step);
            return r == 0 || !written.test(r) ? std::optional<int64_t>(0) : std::nullopt;
        };
        const std::optional<int64_t> counterStep = stepIn(inner->counter), limitStep = stepIn(inner->limit);
        if (counterStep && limitStep && *counterStep != *limitStep)
            continue;
        m_jammedLoops.push_back(std::move(nest));
    }
}

const JammedLoop* FunctionEmitter::jammedLoopAt(uint32_t head) const {
    for (const JammedLoop& nest : m_jammedLoops)
        if (nest.head == head)
            return &nest;
    return nullptr;
}

// An inner-loop instruction on FPRs as statements for all lanes, four a vector:
// LWC1 by its fill, and the arithmetic whose packed form rounds each lane as
// the scalar one (ADD.S, SUB.S, MUL.S, MOV.S). False for any other.
bool FunctionEmitter::emitPackedLanes(const JammedLoop& nest, const Instruction& i) {
    // The vector of lanes 4v..4v+3 of an FPR (its one value in all of them
    // when the nest does not write it).
    auto packed = [&](unsigned f, int v) {
        const unsigned slot = kSlotFpr + f;
        return nest.lanes.test(slot) ? local(slot) + "_v" + std::to_string(v) : "vx::splatLanes(" + local(slot) + ")";
    };
    const char* op = nullptr;
    switch (i.op) {
    case Op::ADD_S: op = " + "; break;
    case Op::SUB_S: op = " - "; break;
    case Op::MUL_S: op = " * "; break;
    case Op::MOV_S: op = ""; break;
    case Op::LWC1: break;
    default: return false;
    }
    comment(i);
    if (i.op != Op::LWC1) {
        for (int v = 0; v < kVectors; ++v)
            line(packed(i.fd, v) + " = " + packed(i.fs, v) + (*op ? op + packed(i.ft, v) : std::string()) + ";");
        return true;
    }
    JammedLoop::Fill fill = JammedLoop::Fill::Each;
    for (const auto& [at, f] : nest.fills)
        if (at == i.address)
            fill = f;
    line("{");
    ++m_indent;
    auto address = [&](int n, int64_t extra) {
        m_lane = n;
        const std::string text = gpr(i.rs) + ", " + std::to_string(i.simm + extra);
        m_lane = -1;
        return text;
    };
    switch (fill) {
    case JammedLoop::Fill::Same:
        line("float value;");
        line("vx::loadProven(ram, " + address(0, 0) + ", value);");
        for (int v = 0; v < kVectors; ++v)
            line(packed(i.ft, v) + " = vx::splatLanes(value);");
        break;
    case JammedLoop::Fill::Adjacent:
        for (int v = 0; v < kVectors; ++v)
            line(packed(i.ft, v) + " = vx::loadLanesProven(ram, " + address(0, 16 * v) + ");");
        break;
    case JammedLoop::Fill::Each:
        for (int n = 0; n < kLanes; ++n) {
            line("float value" + std::to_string(n) + ";");
            line("vx::loadProven(ram, " + address(n, 0) + ", value" + std::to_string(n) + ");");
        }
        for (int v = 0; v < kVectors; ++v) {
            std::string lanes;
            for (int n = 4 * v; n < 4 * v + 4; ++n)
                lanes += (n > 4 * v ? ", value" : "value") + std::to_string(n);
            line(packed(i.ft, v) + " = vx::FloatLanes{" + lanes + "};");
        }
        break;
    }
    --m_indent;
    line("}");
    return true;
}

void FunctionEmitter::emitJammedLoop(const JammedLoop& nest) {
    const size_t start = m_out.size();
    m_region = regionOf(nest.head);
    const std::string ordinary = guestLabel(nest.head);
    m_laneSlots = nest.lanes;
    auto lane = [&](unsigned slot, int n) {
        m_lane = n;
        const std::string name = local(slot);
        m_lane = -1;
        return name;
    };
    char title[112];
    std::snprintf(title, sizeof title, "// Jammed loop nest %08x..%08x: %d outer iterations at a time when they allow",
                  nest.head, nest.branch + 4, kLanes);
    line(title);
    m_out += guestLabel(nest.head, 'J') + ":;\n";
    line("{");
    ++m_indent;
    line("const int64_t rounds = vx::countedTrips(static_cast<int64_t>(" + gpr(nest.counter) + ") + " +
         int64Literal(nest.counterOffset) + ", " + gpr(nest.limit) + ", " + int64Literal(nest.stepOf(nest.counter)) +
         ");");
    line("if (!(credit >= 0 && rounds >= " + std::to_string(kLanes) + ")) goto " + ordinary + ";");
    // Each lane's slots, as the sequential run would hold them at its head
    // (an FPR's four lanes in one vector).
    for (unsigned s = 0; s < kSlotCount; ++s) {
        if (!nest.lanes.test(s))
            continue;
        if (s >= kSlotFpr) {
            const std::string f = local(s);
            std::string text = "vx::FloatLanes ";
            for (int v = 0; v < kVectors; ++v)
                text += (v ? ", " : "") + f + "_v" + std::to_string(v) + " = vx::splatLanes(" + f + ")";
            line(text + ";");
            continue;
        }
        const int64_t step = nest.stepOf(s);
        std::string text = "uint64_t ";
        for (int n = 0; n < kLanes; ++n) {
            std::string init = local(s);
            if (step != 0 && n > 0)
                init = "vx::sext32(static_cast<uint32_t>(" + init + ") + " +
                       std::to_string(static_cast<uint32_t>(step * n)) + "u)";
            text += (n ? ", " : "") + lane(s, n) + " = " + init;
        }
        line(text + ";");
    }
    const size_t laneCode = m_out.size();
    auto forLanes = [&](const Instruction& i) {
        comment(i);
        for (int n = 0; n < kLanes; ++n) {
            m_lane = n;
            block([&] { emitOperation(i); });
        }
        m_lane = -1;
    };
    for (uint32_t a : nest.prologue)
        forLanes(*m_program.at(a));
    // The inner loops: one count for all lanes, every lane inside the
    // stepped copy's proven range.
    const SteppedLoop& inner = *nest.inner;
    const int64_t innerStep = inner.baseOf(inner.counter)->step;
    std::string test = "trips > 0 && trips <= " + std::to_string(kMaxInnerTrips);
    // With every tested register stepping evenly from lane to lane, the
    // first and the last lane bound every range; else each lane is tested.
    std::vector<int> testedLanes;
    for (int n = 0; n < kLanes; ++n)
        if (!nest.allStepsKnown || n == 0 || n == kLanes - 1)
            testedLanes.push_back(n);
    if (nest.allStepsKnown)
        for (const auto& [reg, step] : nest.laneSteps) {
            m_lane = 0;
            const std::string first = gpr(reg);
            m_lane = kLanes - 1;
            test += " && vx::evenLanes(" + first + ", " + gpr(reg) + ", " + int64Literal(step * (kLanes - 1)) + ")";
        }
    for (int n : testedLanes) {
        m_lane = n;
        const std::string first = "static_cast<int64_t>(" + gpr(inner.counter) + ") + " +
                                  int64Literal(inner.counterOffset) + ", " + gpr(inner.limit) + ", " +
                                  int64Literal(innerStep);
        if (n == 0)
            line("const int64_t trips = vx::countedTrips(" + first + ");");
        else
            test += " && vx::sameTrips(" + first + ", trips)";
        test += steppedCopyTest(inner, "trips").substr(std::string("trips > 0").size());
        for (const JammedLoop::Access& x : nest.edgeAccesses)
            test += " && vx::stepsInRam(" + gpr(x.base) + ", 0, 0, " + int64Literal(x.offset) + ", " +
                    std::to_string(x.bytes) + "u)";
    }
    // The lanes' bases where loads fill a vector's four lanes at once (known
    // already when every step is).
    for (const auto& [at, fill] : nest.fills) {
        const SteppedLoop::Access* x = nullptr;
        for (const SteppedLoop::Access& candidate : inner.accesses)
            if (candidate.at == at)
                x = &candidate;
        if (fill == JammedLoop::Fill::Each || !nest.lanes.test(x->base) || nest.allStepsKnown)
            continue;
        m_lane = 0;
        const std::string first = gpr(x->base);
        for (int n = 1; n < kLanes; ++n) {
            m_lane = n;
            test += " && " + gpr(x->base) + " == " + first +
                    (fill == JammedLoop::Fill::Adjacent ? " + " + std::to_string(4 * n) : std::string());
        }
    }
    m_lane = -1;
    line("if (VX_UNLIKELY(!(" + test + "))) goto " + ordinary + ";");
    // The bytes the epilogues store against those the inner loops load.
    bool anyStore = false;
    for (const JammedLoop::Access& x : nest.edgeAccesses)
        anyStore |= x.store;
    if (anyStore && !inner.accesses.empty()) {
        auto span = [&](const std::string& name, unsigned base, int64_t step, const std::string& last, int64_t offset,
                        unsigned bytes) {
            line("int64_t " + name + "Low = INT64_MAX, " + name + "High = INT64_MIN;");
            for (int n : testedLanes) {
                m_lane = n;
                line("vx::widenSpan(" + name + "Low, " + name + "High, " + gpr(base) + ", " + int64Literal(step) + ", " +
                     last + ", " + int64Literal(offset) + ", " + std::to_string(bytes) + "u);");
            }
            m_lane = -1;
        };
        std::string apart;
        for (size_t k = 0; k < nest.edgeAccesses.size(); ++k) {
            const JammedLoop::Access& x = nest.edgeAccesses[k];
            if (x.store)
                span("stored" + std::to_string(k), x.base, 0, "0", x.offset, x.bytes);
        }
        for (size_t k = 0; k < inner.accesses.size(); ++k) {
            const SteppedLoop::Access& x = inner.accesses[k];
            const SteppedLoop::Base* b = inner.baseOf(x.base);
            const bool moves = b && b->step != 0;
            span("loaded" + std::to_string(k), x.base, moves ? b->step : 0, moves ? "trips - 1" : "0", x.offset,
                 x.bytes);
            for (size_t j = 0; j < nest.edgeAccesses.size(); ++j)
                if (nest.edgeAccesses[j].store) {
                    const std::string l = "loaded" + std::to_string(k), s = "stored" + std::to_string(j);
                    apart += std::string(apart.empty() ? "" : " && ") + "vx::spansApart(" + l + "Low, " + l +
                             "High, " + s + "Low, " + s + "High)";
                }
        }
        line("if (VX_UNLIKELY(!(" + apart + "))) goto " + ordinary + ";");
    }
    // The inner loops side by side, in the stepped copy's form.
    line("for (int64_t left = trips; left > 0; --left) {");
    ++m_indent;
    m_copy = &inner;
    std::vector<uint32_t> body;
    for (uint32_t a = inner.head; a < inner.branch; a += 4)
        body.push_back(a);
    body.push_back(inner.branch + 4);
    for (uint32_t a : body)
        if (!emitPackedLanes(nest, *m_program.at(a)))
            forLanes(*m_program.at(a));
    m_copy = nullptr;
    --m_indent;
    line("}");
    // The epilogues in lane order (their stores keep the sequential order).
    m_provenAccesses = true;
    for (int n = 0; n < kLanes; ++n)
        for (uint32_t a : nest.epilogue) {
            const Instruction& i = *m_program.at(a);
            comment(i);
            m_lane = n;
            block([&] { emitOperation(i); });
            m_lane = -1;
        }
    m_provenAccesses = false;
    // The lanes' code must name no register but through its lane copies, and
    // call nothing; a nest whose code does is left to the ordinary form.
    std::string code;
    for (size_t at = laneCode; at < m_out.size();) {
        size_t end = m_out.find('\n', at);
        end = end == std::string::npos ? m_out.size() : end + 1;
        const std::string text = m_out.substr(at, end - at);
        if (text.find("//") == std::string::npos)
            code += text;
        at = end;
    }
    if (namedSlots(code).assigned.any() || code.find("ctx") != std::string::npos ||
        code.find("runtime") != std::string::npos) {
        m_out.resize(start);
        m_laneSlots.reset();
        m_jammedLoops.erase(m_jammedLoops.begin() + (&nest - m_jammedLoops.data()));
        return;
    }
    for (unsigned s = 0; s < kSlotCount; ++s)
        if (nest.lanes.test(s))
            line(local(s) + " = " + lane(s, kLanes - 1) + ";");
    // What the eight iterations' back-edges cost, taken at once: the ask at
    // the last one when the loop goes on, else at the next checkpoint.
    const std::string cost = "static_cast<int32_t>(trips) * " + std::to_string(32 * kLanes);
    line("if (rounds > " + std::to_string(kLanes) + ") {");
    line("  if (vx::spendLoopCycles(credit, " + cost + ")) {");
    line("    vx::storeCheckpointCredit(credit);");
    line("    const bool yield = vx::loopCheckpointSlow(runtime);");
    line("    credit = vx::loadCheckpointCredit();");
    line("    if (VX_UNLIKELY(yield)) {");
    line("      ctx->pc = " + hexLiteral(nest.head) + ";");
    line("      " + flushMacro() + ";");
    line("      return;");
    line("    }");
    line("  }");
    line("  goto " + guestLabel(nest.head, 'J') + ";");
    line("}");
    line("credit -= " + cost + " - 32;");
    continueAt(nest.branch + 8, 0);
    m_laneSlots.reset();
    --m_indent;
    line("}");
}

} // namespace velk::translator
