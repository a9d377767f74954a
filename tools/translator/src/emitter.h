// Turns one planned guest function into the text of one C++ host function.
//
// Form of the output (see README.md): the function caches the guest
// registers it uses in host locals, loads them from the context on entry,
// selects its start by a switch on ctx->pc over its resume points, and writes
// the locals back (VX_FLUSH) before every runtime call and every exit, reading
// them again (VX_RELOAD) after calls that may change the context. Inside a
// loop region the write-back and reload cover only what the loop touches (see
// LoopRegion). Each guest instruction is preceded by a comment with its
// address and disassembly.
//
// Implementing files, by instruction group:
//   emit_function.cpp  frame, entry switch, labels (only where jumped to), register cache
//   emit_stepped_loops.cpp  the unchecked copy of stepped loops
//   emit_jammed_loops.cpp   loop nests run eight outer iterations at a time
//   emit_control.cpp   branches, jumps, calls, delay slots, loop checkpoints
//   emit_integer.cpp   integer, shifts, HI/LO, SA, conditional traps
//   emit_memory.cpp    loads and stores, unaligned forms
//   emit_mmi.cpp       the 128-bit multimedia instructions
//   emit_fpu.cpp       COP1
//   emit_cop2.cpp      COP2 moves and VU0 macro mode
//   emit_cop0.cpp      COP0, SYSCALL, BREAK, EI/DI, TLB, ERET
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "program.h"

namespace velk::translator {

std::string hostFunctionName(uint32_t guestAddress);
std::string hexLiteral(uint32_t value);  // "0x100000u"
std::string int64Literal(int64_t value);  // "INT64_C(-4)"
// Text from the ELF (symbol and file names) as generated code carries it, of
// any length: in a // comment, printable ASCII as it is and every other
// byte, the backslash and '?' as \xNN, so that no line ends in a backslash
// or a trigraph of one (which would continue the comment on the next line);
// in a string literal, in quotes with every byte the same as in the text.
std::string commentText(const std::string& text);
std::string stringLiteral(const std::string& text);
// The label of a guest address in a function: 'L' for the ordinary code
// ("L_100578"), 'V' for the unchecked copy of a stepped loop, 'P' for the
// test before that copy, 'J' for the test before a jammed loop nest.
std::string guestLabel(uint32_t address, char kind = 'L');

// The cached state of a function, one slot each: GPRs 0-31, FPRs 32-63,
// HI and LO together, FCR31.
inline constexpr unsigned kSlotFpr = 32;
inline constexpr unsigned kSlotHiLo = 64;
inline constexpr unsigned kSlotFcr31 = 65;
inline constexpr unsigned kSlotCount = 66;
using SlotSet = std::bitset<kSlotCount>;

// A stretch of code holding loops (from a loop head to the delay slot of the
// last backward branch to it; overlapping stretches merged). Inside it:
//   - a slot the stretch never writes holds the same value in its local and in
//     the context, so write-backs (checkpoints, runtime calls, exits) store
//     only the written slots: the stores left out would write values the
//     context already holds;
//   - a slot the stretch never touches lives only in the context, so reloads
//     after calls read only the touched slots, and the host compiler sees the
//     untouched locals dead across the loops.
// Every way in from outside writes back the slots the stretch does not write
// (`VX_ENTER_n`); every way out reloads the slots it does not touch
// (`VX_LEAVE_n`). Function entry (the resume switch) needs neither: the locals
// have just been read from the context. A runtime call that may change guest
// registers is followed by a reload of the touched slots or by a return; the
// others (memory slow paths, exceptions recorded in COP0, TLB operations)
// change none, so no call leaves a local and the context apart.
struct LoopRegion {
    uint32_t begin = 0;
    uint32_t end = 0;  // inclusive: the last delay slot
    SlotSet touched;
    SlotSet written;
};

// A loop the emitter also translates as an unchecked copy (see
// emit_stepped_loops.cpp): from `head` to the delay slot of the conditional
// branch at `branch` that jumps back to it, with forward branches only.
struct SteppedLoop {
    uint32_t head = 0;
    uint32_t branch = 0;
    // A register whose value at the start of iteration m is its value at the
    // start of the loop plus m * step (0: a register the body does not
    // change), with the offsets from that value that the copy's 64-bit adds
    // based on it reach.
    struct Base {
        unsigned reg;
        int32_t step;
        bool adds = false;  // some 64-bit add is based on it
        int64_t low = 0, high = 0;
    };
    std::vector<Base> bases;
    struct Access {
        uint32_t at;  // the load or store, unchecked in the copy
        unsigned base;
        int64_t offset;  // from the base's value at the start of the iteration
        unsigned bytes;
    };
    std::vector<Access> accesses;
    std::vector<uint32_t> adds;  // ADDIUs the copy makes 64-bit adds
    // Counted: the branch is `bne`/`bnel counter, limit`, the counter a base
    // with a step (counterOffset from its start value at the test) and limit a
    // register the body does not write.
    bool counted = false;
    unsigned counter = 0;
    unsigned limit = 0;
    int64_t counterOffset = 0;
    Base* baseOf(unsigned reg);
    const Base* baseOf(unsigned reg) const;
};

// A loop nest the emitter also runs eight outer iterations at a time (see
// emit_jammed_loops.cpp): the outer loop from `head` to the delay slot of the
// `bne` at `branch`, holding one counted stepped loop and straight code.
struct JammedLoop {
    uint32_t head = 0;
    uint32_t branch = 0;
    const SteppedLoop* inner = nullptr;
    // The slots the nest writes, each held once per iteration in flight; of
    // them, the GPRs it also reads first step by a constant per iteration.
    SlotSet lanes;
    std::vector<std::pair<unsigned, int64_t>> entering;
    // The outer back-edge `bne counter, limit`: the counter's step, and its
    // offset at the test from its value at the head.
    unsigned counter = 0;
    unsigned limit = 0;
    int64_t counterOffset = 0;
    std::vector<uint32_t> prologue;  // head .. the inner head
    std::vector<uint32_t> epilogue;  // after the inner loop, the outer slot included
    struct Access {
        uint32_t at;
        unsigned base;
        int32_t offset;
        unsigned bytes;
        bool store;
    };
    // Those of the epilogue, each at a register's value before the inner
    // loop plus a constant.
    std::vector<Access> edgeAccesses;
    // How the inner loop's LWC1s fill a vector of four lanes: from one
    // address (the base the same in every lane), from four adjacent words
    // (the base four bytes apart from lane to lane), or one lane at a time.
    enum class Fill { Same, Adjacent, Each };
    std::vector<std::pair<uint32_t, Fill>> fills;
    // The registers the entry test reads, with what lane n holds when the
    // translation knows it: lane 0's value plus n times the step (0 for a
    // register equal in all lanes). When every one is known, the test checks
    // that the lanes hold exactly that and then tests the first and the last
    // lane only: every range it tests moves evenly from lane to lane.
    std::vector<std::pair<unsigned, int64_t>> laneSteps;
    bool allStepsKnown = false;
    int64_t stepOf(unsigned reg) const;
};

// Shared by the loop forms. What a copied loop body may hold besides its
// branches (nothing that transfers control, enters the kernel, raises an
// exception of its own or uses the 128-bit registers); the loads and stores
// it may make unchecked (plain widths); the value an instruction writes as a
// register's value plus a constant, as far as ADDIU and plain 64-bit moves
// keep it so (reg -1: anything else).
bool steppedBodyOp(const isa::Instruction& i);
bool plainAccessOp(isa::Op op);
struct AffineValue {
    int reg = -1;
    int64_t offset = 0;
};
AffineValue affineResult(const isa::Instruction& i, const AffineValue* gprValues);

// The cached locals that generated code names, and those it assigns
// (`r6 = ...`, `lo += ...`, `f2 = ...`) or may update through a reference
// (`fcr31`, passed to fpuDiv). Comments are skipped; a lane's copies
// ("r6_j1") are no slot's local.
struct NamedSlots {
    SlotSet named;
    SlotSet assigned;
};
NamedSlots namedSlots(std::string_view code);

class FunctionEmitter {
public:
    FunctionEmitter(const Program& program, const GuestFunctionPlan& function);
    // The definition of the host function (and its register-cache macros).
    std::string emit();
    // Functions this one calls directly (J to a first address): need declarations.
    const std::set<uint32_t>& directCallees() const { return m_directCallees; }
    // Words translated as reserved-instruction exceptions, for the warning list.
    const std::vector<TranslationWarning>& warnings() const { return m_warnings; }

private:
    friend struct EmitGroups;

    // emit_function.cpp
    void analyseRegisters();
    void analyseLoopRegions();
    int regionOf(uint32_t address) const;
    void emitBody();
    void emitAt(uint32_t address, uint32_t nextEmitted);
    void emitInstructionAt(uint32_t address, uint32_t nextEmitted);
    void continueAt(uint32_t target, uint32_t nextEmitted);
    void line(const std::string& text);
    void comment(const isa::Instruction& i);
    void block(const std::function<void()>& body);

    // Register access (emit_function.cpp). The host local of a cached slot:
    // "r5", "f2", or while a lane of a jammed nest is emitted the lane's own
    // copy ("r5_j6", "f2_v1[2]": FPR lanes four to a vector).
    std::string local(unsigned slot) const;
    std::string gpr(unsigned r) const;       // low 64 bits, as uint64_t
    std::string gpr32(unsigned r) const;     // low 32 bits, as uint32_t
    std::string gprS64(unsigned r) const;    // low 64 bits, as int64_t
    void setGpr(unsigned r, const std::string& value);      // scalar write (bits 64-127 kept)
    void setGpr32(unsigned r, const std::string& value32);  // sign-extended 32-bit result
    std::string quad(unsigned r) const;      // ctx->gpr[r] (whole register)
    std::string fpr(unsigned f) const;       // raw bits, uint32_t
    void setFpr(unsigned f, const std::string& bits);
    std::string fprFloat(unsigned f) const;  // the value, as float
    void setFprFloat(unsigned f, const std::string& value);
    std::string hi() const;
    std::string lo() const;
    std::string fcr31() const;

    // Runtime calls: pc store, delay-slot flags, register write-back.
    void beginRuntimeCall(uint32_t pc);
    void endRuntimeCall(bool reload);
    // The write-back and reload of the code being emitted ("VX_FLUSH",
    // "VX_FLUSH_2", ...), and the statements that move from the code being
    // emitted to `target`: region exit and entry, then a goto unless `target`
    // is the next code emitted.
    std::string flushMacro() const;
    std::string reloadMacro() const;
    std::string regionChange(uint32_t target) const;
    void jumpTo(uint32_t target, uint32_t nextEmitted = 0);

    // emit_stepped_loops.cpp
    void analyseSteppedLoops();
    const SteppedLoop* steppedLoopAt(uint32_t head) const;
    void emitSteppedLoopCopy(const SteppedLoop& loop);
    // In the copy being emitted: the ADDIUs proven not to leave the 32-bit
    // range, and the accesses proven inside RAM.
    bool inCopyAdd(const isa::Instruction& i) const;
    bool inCopyAccess(const isa::Instruction& i) const;
    // The test that the copy is exact for `trips` iterations (on the
    // registers of the lane being emitted, see m_lane).
    std::string steppedCopyTest(const SteppedLoop& loop, const std::string& trips) const;

    // emit_jammed_loops.cpp
    void analyseJammedLoops();
    const JammedLoop* jammedLoopAt(uint32_t head) const;
    void emitJammedLoop(const JammedLoop& loop);
    bool emitPackedLanes(const JammedLoop& loop, const isa::Instruction& i);

    // emit_control.cpp
    void emitControl(const isa::Instruction& i, uint32_t nextEmitted);
    void emitSlot(uint32_t branchAddress);
    void emitDelaySlot(uint32_t address, uint32_t branchAddress);
    void emitSlotTransfer(const isa::Instruction& outer, const isa::Instruction& inner, uint32_t nextEmitted);
    void emitTransferOf(const isa::Instruction& i, const std::string& target);
    void emitTransfer(uint32_t target, uint32_t from, const char* op);
    void emitCall(const std::string& target, uint32_t from, bool direct, const char* op);
    void emitAfterCall(uint32_t returnPoint, uint32_t nextEmitted);
    void emitJumpThrough(const isa::Instruction& i, const std::string& target);
    std::string condition(const isa::Instruction& i) const;

    // Non-control instructions; false when the op is not one of the group's.
    bool emitInteger(const isa::Instruction& i);
    bool emitMemory(const isa::Instruction& i);
    bool emitMmi(const isa::Instruction& i);
    bool emitFpu(const isa::Instruction& i);
    bool emitCop2(const isa::Instruction& i);
    bool emitCop0(const isa::Instruction& i);
    void emitOperation(const isa::Instruction& i);
    void emitReserved(const isa::Instruction& i, const std::string& why);

    const Program& m_program;
    const GuestFunctionPlan& m_function;
    std::string m_out;
    int m_indent = 1;
    bool m_cachedGpr[32] = {};
    bool m_cachedFpr[32] = {};
    bool m_cacheHiLo = false;
    bool m_cacheFcr31 = false;
    SlotSet m_cached;
    std::vector<LoopRegion> m_regions;
    std::vector<SteppedLoop> m_steppedLoops;
    const SteppedLoop* m_copy = nullptr;  // the stepped loop whose copy is being emitted
    std::vector<JammedLoop> m_jammedLoops;
    int m_lane = -1;            // the lane of a jammed nest being emitted, -1 for none
    SlotSet m_laneSlots;        // the slots held per lane there
    bool m_provenAccesses = false;  // every access being emitted is proven inside RAM
    int m_region = -1;  // region of the instruction being emitted, -1 for none
    // Set while the delay slot of the branch at m_slotBranch is emitted.
    bool m_inSlot = false;
    uint32_t m_slotBranch = 0;
    std::set<uint32_t> m_directCallees;
    std::vector<TranslationWarning> m_warnings;
};

} // namespace velk::translator
