// What the translator learns about a guest program before emitting code:
// every decoded instruction of the code ranges, the guest functions (where a
// host function starts and ends), their resume points, the jump tables it
// resolved and which instructions each function can reach.
//
// Function starts: the entry point, every JAL target, function symbols,
// code addresses formed by LUI/ADDIU (or ORI) pairs, and code addresses
// stored in data outside resolved jump tables. A function runs from its
// start to the next start (stretches never overlap).
//
// Resume points (addresses other than the start where the scheduler may enter
// the host function): the return point of every call, the address after every
// SYSCALL, every loop head (target of a backward branch or jump), every
// address that a branch or jump of another function targets (the word after
// a branch's or jump's target among them, where a likely branch in its delay
// slot that is not taken goes on), and, in a function holding a JALR or an
// unresolved JR, every instruction.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "elf_image.h"
#include "r5900_isa.h"

namespace velk::translator {

struct JumpTable {
    uint32_t jumpAddress = 0;   // the JR that reads the table
    uint32_t tableAddress = 0;  // first word of the table in guest memory
    std::vector<uint32_t> targets;
};

struct GuestFunctionPlan {
    uint32_t begin = 0;
    uint32_t end = 0;                    // exclusive
    std::string name;                    // symbol name, empty in a stripped ELF
    std::set<uint32_t> resumePoints;     // excludes begin
    bool everyInstructionResumes = false;
    std::map<uint32_t, JumpTable> jumpTables;  // by JR address, targets inside this function
    std::vector<bool> reachable;         // per word from begin: produces code
    std::vector<bool> delaySlot;         // per word: is the delay slot of the word before it

    bool contains(uint32_t address) const { return address >= begin && address < end; }
    size_t index(uint32_t address) const { return (address - begin) / 4; }
    bool isReachable(uint32_t address) const { return contains(address) && reachable[index(address)]; }
    bool isDelaySlot(uint32_t address) const { return contains(address) && delaySlot[index(address)]; }
    bool isEntry(uint32_t address) const { return address == begin || resumePoints.count(address) != 0; }
};

// A BC1T or BC1F in a delay slot that is taken takes over from the branch or
// jump before it, which is forgotten (recorded on the console; see
// emit_control.cpp).
inline bool takesOverInSlot(const isa::Instruction& i) { return i.op == isa::Op::BC1T || i.op == isa::Op::BC1F; }

struct TranslationWarning {
    uint32_t address;
    std::string text;
};

class Program {
public:
    explicit Program(const ElfImage& elf);

    const ElfImage& elf() const { return m_elf; }
    // The decoded instruction at a code address, or null outside the code.
    const isa::Instruction* at(uint32_t address) const;
    const std::vector<GuestFunctionPlan>& functions() const { return m_functions; }
    // The function whose stretch holds the address, or null.
    const GuestFunctionPlan* functionAt(uint32_t address) const;
    const GuestFunctionPlan* functionStartingAt(uint32_t address) const;
    const std::vector<TranslationWarning>& warnings() const { return m_warnings; }
    // A control transfer in the delay slot of the branch or jump at `branch`
    // (the slot a word of `f`), translated as the EE runs such a pair (see
    // emit_control.cpp): the outer one's target is known when translating (it
    // is no jump through a register) and is code, in `f` or not. Null for any
    // other pair, and for an ERET in a slot: that slot is not executed.
    const isa::Instruction* transferInSlot(const GuestFunctionPlan& f, uint32_t branch) const;
    // Lowest and highest+4 code address: the bounds of the function table.
    uint32_t tableBase() const { return m_tableBase; }
    uint32_t tableEnd() const { return m_tableEnd; }
    size_t instructionCount() const;

private:
    void decodeAll();
    void findJumpTables();
    void findFunctionStarts();
    void buildFunctions();
    void findResumePoints();
    void markReachable();
    void reachTransfer(GuestFunctionPlan& f, const isa::Instruction& transfer, std::vector<uint32_t>& work);
    bool constantBefore(uint32_t address, unsigned reg, uint32_t& value, unsigned depth) const;

    const ElfImage& m_elf;
    struct CodeRange {
        uint32_t begin;
        std::vector<isa::Instruction> instructions;
    };
    std::vector<CodeRange> m_code;
    std::map<uint32_t, JumpTable> m_tables;  // by JR address, all resolved tables
    std::set<uint32_t> m_tableWords;         // data words that belong to resolved tables
    std::set<uint32_t> m_unresolvedJumps;    // JR (not ra) without a table
    std::map<uint32_t, std::string> m_starts;  // start address -> symbol name ("" when none)
    std::vector<GuestFunctionPlan> m_functions;
    std::vector<TranslationWarning> m_warnings;
    uint32_t m_tableBase = 0;
    uint32_t m_tableEnd = 0;
};

} // namespace velk::translator
