#include "program.h"

#include <algorithm>
#include <sstream>

namespace velk::translator {
namespace {

using isa::Instruction;
using isa::Op;
using isa::opflag::kBranch;
using isa::opflag::kJump;

constexpr unsigned kRa = 31;
constexpr unsigned kMaxTableEntries = 4096;

std::string hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// The GPR an instruction writes in its low 64 bits, or -1 (r0 counts as none).
int writtenGpr(const Instruction& i) {
    const isa::OpInfo& info = i.info();
    int reg = -1;
    if (info.has(isa::opflag::kWritesRd))
        reg = i.rd;
    else if (info.has(isa::opflag::kWritesRt))
        reg = i.rt;
    else if (isa::isLink(i))
        reg = isa::linkRegister(i);
    return reg == 0 ? -1 : reg;
}

} // namespace

Program::Program(const ElfImage& elf) : m_elf(elf) {
    decodeAll();
    findJumpTables();
    findFunctionStarts();
    buildFunctions();
    findResumePoints();
    markReachable();
}

void Program::decodeAll() {
    for (const ElfImage::Range& range : m_elf.codeRanges()) {
        CodeRange code;
        code.begin = range.begin;
        for (uint32_t a = range.begin; a < range.end; a += 4) {
            const std::optional<uint32_t> word = m_elf.word(a);
            if (!word) // the image's code ranges hold whole words only
                throw TranslatorError("code word at " + hex(a) + " is outside the file bytes");
            code.instructions.push_back(isa::decode(*word, a));
        }
        m_code.push_back(std::move(code));
    }
    m_tableBase = m_code.front().begin;
    const CodeRange& last = m_code.back();
    m_tableEnd = last.begin + static_cast<uint32_t>(last.instructions.size()) * 4;
}

const Instruction* Program::at(uint32_t address) const {
    if (address % 4 != 0)
        return nullptr;
    for (const CodeRange& code : m_code)
        if (address >= code.begin && (address - code.begin) / 4 < code.instructions.size())
            return &code.instructions[(address - code.begin) / 4];
    return nullptr;
}

size_t Program::instructionCount() const {
    size_t count = 0;
    for (const CodeRange& code : m_code)
        count += code.instructions.size();
    return count;
}

// The value of a register just before `address`, when straight-line code a
// few instructions back forms it from LUI, ADDIU, ORI or a copy of r0.
bool Program::constantBefore(uint32_t address, unsigned reg, uint32_t& value, unsigned depth) const {
    if (reg == 0) {
        value = 0;
        return true;
    }
    if (depth > 4)
        return false;
    for (unsigned back = 1; back <= 24; ++back) {
        const Instruction* i = at(address - 4 * back);
        if (!i || !i->valid())
            return false;
        if (writtenGpr(*i) != static_cast<int>(reg)) {
            if ((i->info().flags & kJump) != 0 && !isa::isLink(*i))
                return false; // straight-line flow ends here
            continue;
        }
        switch (i->op) {
        case Op::LUI:
            value = i->uimm << 16;
            return true;
        case Op::ADDIU:
        case Op::DADDIU:
            if (!constantBefore(i->address, i->rs, value, depth + 1))
                return false;
            value += static_cast<uint32_t>(i->simm);
            return true;
        case Op::ORI:
            if (!constantBefore(i->address, i->rs, value, depth + 1))
                return false;
            value |= i->uimm;
            return true;
        default:
            return false;
        }
    }
    return false;
}

// Jump tables as GCC emits them for a switch:
//   sltiu t, index, N ; beqz t, default ; sll x, index, 2
//   lui b, %hi(table) ; (addiu b, b, %lo(table)) ; addu x, x, b ; lw x, off(x) ; jr x
void Program::findJumpTables() {
    for (const CodeRange& code : m_code) {
        for (const Instruction& jr : code.instructions) {
            if (jr.op != Op::JR || jr.rs == kRa)
                continue;
            bool resolved = false;
            // The LW that formed the target register.
            const Instruction* load = nullptr;
            for (unsigned back = 1; back <= 8 && !load; ++back) {
                const Instruction* i = at(jr.address - 4 * back);
                if (!i)
                    break;
                if (writtenGpr(*i) == jr.rs) {
                    if (i->op == Op::LW)
                        load = i;
                    break;
                }
            }
            if (load) {
                const Instruction* add = nullptr;
                for (unsigned back = 1; back <= 8 && !add; ++back) {
                    const Instruction* i = at(load->address - 4 * back);
                    if (!i)
                        break;
                    if (writtenGpr(*i) == load->rs) {
                        if (i->op == Op::ADDU || i->op == Op::DADDU)
                            add = i;
                        break;
                    }
                }
                uint32_t base = 0;
                bool haveBase = false;
                if (add) {
                    if (constantBefore(add->address, add->rs, base, 0) || constantBefore(add->address, add->rt, base, 0))
                        haveBase = true;
                }
                uint32_t count = 0;
                for (unsigned back = 1; back <= 16 && haveBase && count == 0; ++back) {
                    const Instruction* i = at(jr.address - 4 * back);
                    if (!i)
                        break;
                    if (i->op == Op::SLTIU)
                        count = static_cast<uint32_t>(i->simm) & 0xFFFF'FFFFu;
                }
                if (haveBase && count > 0 && count <= kMaxTableEntries) {
                    JumpTable table;
                    table.jumpAddress = jr.address;
                    table.tableAddress = base + static_cast<uint32_t>(load->simm);
                    bool ok = true;
                    for (uint32_t e = 0; e < count && ok; ++e) {
                        auto word = m_elf.word(table.tableAddress + 4 * e);
                        ok = word && *word % 4 == 0 && m_elf.isCode(*word);
                        if (ok)
                            table.targets.push_back(*word);
                    }
                    if (ok) {
                        for (uint32_t e = 0; e < count; ++e)
                            m_tableWords.insert(table.tableAddress + 4 * e);
                        m_tables[jr.address] = std::move(table);
                        resolved = true;
                    }
                }
            }
            if (!resolved)
                m_unresolvedJumps.insert(jr.address);
        }
    }
}

void Program::findFunctionStarts() {
    auto addStart = [&](uint32_t address, const std::string& name) {
        if (address % 4 != 0 || !at(address) || !at(address)->valid())
            return;
        auto [it, inserted] = m_starts.emplace(address, name);
        if (!inserted && it->second.empty())
            it->second = name;
    };
    addStart(m_elf.entry(), "");
    // Function symbols, in symbol-table order; the first name at an address wins.
    for (const ElfSymbol& symbol : m_elf.symbols())
        if (symbol.kind == ElfSymbolKind::Function)
            addStart(symbol.address, symbol.name);
    for (const CodeRange& code : m_code) {
        for (const Instruction& i : code.instructions) {
            if (!i.valid())
                continue;
            if (i.op == Op::JAL || (isa::isLink(i) && (i.info().flags & kBranch) != 0))
                addStart(i.target, "");
            // LUI/ADDIU and LUI/ORI pairs that form a code address (function pointers).
            if ((i.op == Op::ADDIU || i.op == Op::DADDIU || i.op == Op::ORI) && i.rs != 0) {
                uint32_t value = 0;
                if (constantBefore(i.address + 4, i.rt, value, 0) && value % 4 == 0 && m_elf.isCode(value))
                    addStart(value, "");
            }
        }
    }
    // Code addresses stored in data (function-pointer tables, vtables, callbacks).
    for (const ElfSegment& segment : m_elf.segments()) {
        for (uint32_t offset = (4 - segment.address % 4) % 4; offset + 4 <= segment.bytes.size(); offset += 4) {
            const uint32_t address = segment.address + offset;
            if (m_elf.isCode(address) || m_tableWords.count(address))
                continue;
            const uint32_t value = *m_elf.word(address);
            if (value % 4 == 0 && m_elf.isCode(value))
                addStart(value, "");
        }
    }
}

void Program::buildFunctions() {
    // Every word of a function gets a reachability mark (filled in later) and
    // a delay-slot mark: whether the word before it is a branch or jump.
    const auto sizeWordMarks = [this](GuestFunctionPlan& f) {
        const size_t words = (f.end - f.begin) / 4;
        f.reachable.assign(words, false);
        f.delaySlot.assign(words, false);
        for (size_t w = 1; w < words; ++w) {
            const Instruction* previous = at(f.begin + 4 * static_cast<uint32_t>(w - 1));
            f.delaySlot[w] = previous->valid() && isa::hasDelaySlot(*previous);
        }
    };
    for (auto it = m_starts.begin(); it != m_starts.end(); ++it) {
        GuestFunctionPlan f;
        f.begin = it->first;
        f.name = it->second;
        // The stretch ends at the next start or at the end of the code range.
        uint32_t rangeEnd = f.begin;
        for (const CodeRange& code : m_code)
            if (f.begin >= code.begin && (f.begin - code.begin) / 4 < code.instructions.size())
                rangeEnd = code.begin + static_cast<uint32_t>(code.instructions.size()) * 4;
        auto next = std::next(it);
        f.end = (next != m_starts.end() && next->first < rangeEnd) ? next->first : rangeEnd;
        sizeWordMarks(f);
        for (const auto& [jr, table] : m_tables)
            if (f.contains(jr))
                f.jumpTables[jr] = table;
        m_functions.push_back(std::move(f));
    }
    // Code before the first start (nothing calls it) still needs a home so that
    // resume points there have a function: it becomes a function of its own.
    for (const CodeRange& code : m_code) {
        const uint32_t end = code.begin + static_cast<uint32_t>(code.instructions.size()) * 4;
        uint32_t firstStart = end;
        for (const GuestFunctionPlan& f : m_functions)
            if (f.begin >= code.begin && f.begin < end)
                firstStart = std::min(firstStart, f.begin);
        if (firstStart > code.begin) {
            GuestFunctionPlan f;
            f.begin = code.begin;
            f.end = firstStart;
            sizeWordMarks(f);
            m_functions.push_back(std::move(f));
        }
    }
    std::sort(m_functions.begin(), m_functions.end(),
              [](const GuestFunctionPlan& a, const GuestFunctionPlan& b) { return a.begin < b.begin; });
}

const GuestFunctionPlan* Program::functionAt(uint32_t address) const {
    auto it = std::upper_bound(m_functions.begin(), m_functions.end(), address,
                               [](uint32_t a, const GuestFunctionPlan& f) { return a < f.begin; });
    if (it == m_functions.begin())
        return nullptr;
    --it;
    return it->contains(address) ? &*it : nullptr;
}

const GuestFunctionPlan* Program::functionStartingAt(uint32_t address) const {
    const GuestFunctionPlan* f = functionAt(address);
    return f && f->begin == address ? f : nullptr;
}

void Program::findResumePoints() {
    auto addResume = [&](uint32_t address) {
        GuestFunctionPlan* f = const_cast<GuestFunctionPlan*>(functionAt(address));
        if (f && address != f->begin)
            f->resumePoints.insert(address);
    };
    for (GuestFunctionPlan& f : m_functions) {
        for (uint32_t a = f.begin; a < f.end; a += 4) {
            const Instruction& i = *at(a);
            if (!i.valid())
                continue;
            const uint64_t flags = i.info().flags;
            if (isa::isLink(i) && a + 8 < f.end)
                f.resumePoints.insert(a + 8);
            if (i.op == Op::SYSCALL && a + 4 < f.end)
                f.resumePoints.insert(a + 4);
            if (i.op == Op::JALR)
                f.everyInstructionResumes = true;
            if (i.op == Op::JR && i.rs != kRa && m_unresolvedJumps.count(a))
                f.everyInstructionResumes = true;
            if ((flags & (kBranch | kJump)) != 0 && !isa::isIndirect(i) && i.op != Op::JAL && !isa::isLink(i)) {
                const uint32_t t = i.target;
                if (f.contains(t)) {
                    if (t <= a)
                        f.resumePoints.insert(t); // loop head
                } else {
                    addResume(t); // enters another function in its middle (or its start)
                }
            }
            // A likely branch in the delay slot of a taken branch or jump
            // that is itself not taken skips the outer target's first
            // instruction: control goes on (or, after a call's outer
            // transfer, the call goes) to the word after it.
            if (const Instruction* inner = transferInSlot(f, a);
                inner && isa::isBranch(*inner) && isa::isLikely(*inner) && !takesOverInSlot(*inner)) {
                const uint32_t past = i.target + 4;
                if (isa::isLink(i) || !f.contains(past))
                    addResume(past);
                else if (past <= a)
                    f.resumePoints.insert(past); // loop head
            }
            if (i.op == Op::JR) {
                auto table = m_tables.find(a);
                if (table != m_tables.end())
                    for (uint32_t t : table->second.targets) {
                        if (!f.contains(t))
                            addResume(t);
                        else if (t <= a)
                            f.resumePoints.insert(t);
                    }
            }
        }
    }
    for (GuestFunctionPlan& f : m_functions)
        if (f.everyInstructionResumes)
            for (uint32_t a = f.begin + 4; a < f.end; a += 4)
                f.resumePoints.insert(a);
}

const Instruction* Program::transferInSlot(const GuestFunctionPlan& f, uint32_t branch) const {
    const Instruction* outer = at(branch);
    const Instruction* inner = at(branch + 4);
    if (!outer || !inner || !outer->valid() || !inner->valid() || !f.contains(branch + 4))
        return nullptr;
    if (!isa::hasDelaySlot(*outer) || !isa::hasDelaySlot(*inner) || isa::isIndirect(*outer))
        return nullptr;
    return at(outer->target) ? inner : nullptr;
}

// Queues what the code of a branch or jump goes on at: its target and what
// follows it, or for a call its return point. With a transfer in its delay
// slot (transferInSlot), the outer one taken: the slot's transfer, taken,
// has the outer target's first instruction as its own delay slot and then
// goes to its own target; not taken, control goes to the outer target (past
// its first instruction when the slot's branch is a likely one), or for an
// outer call to the call's return point once the call came back. The slot's
// transfer also runs as an ordinary one at its own address when the outer
// branch is not taken (not for a likely one, which skips its slot) and when
// a BC1T or BC1F takes over. Every link of a chain of transfers in delay
// slots so reaches its own target, which nothing else need reach.
void Program::reachTransfer(GuestFunctionPlan& f, const Instruction& x, std::vector<uint32_t>& work) {
    auto push = [&](uint32_t address) {
        if (f.contains(address) && !f.reachable[f.index(address)])
            work.push_back(address);
    };
    auto warn = [&](uint32_t address, const char* text) {
        for (const TranslationWarning& w : m_warnings)
            if (w.address == address && w.text == text)
                return;
        m_warnings.push_back({address, text});
    };
    const uint32_t a = x.address;
    const Instruction* inner = transferInSlot(f, a);
    if (!inner) {
        if (isa::hasDelaySlot(x) && a + 4 < f.end) {
            const Instruction& slot = *at(a + 4);
            if (slot.valid() && isa::isControlTransfer(slot))
                warn(a + 4, "control transfer in a delay slot: not executed");
        }
        if (isa::isLink(x)) {
            push(a + 8);
        } else if (isa::isBranch(x)) {
            push(x.target);
            push(a + 8);
        } else if (x.op == Op::J) {
            push(x.target);
        } else if (x.op == Op::JR) {
            auto table = f.jumpTables.find(a);
            if (table != f.jumpTables.end())
                for (uint32_t t : table->second.targets)
                    push(t);
        }
        return;
    }
    const uint32_t outerTarget = x.target;
    auto outerGoesTo = [&](uint32_t target) { push(isa::isLink(x) ? a + 8 : target); };
    if (isa::isLikely(x))
        push(a + 8);
    if (takesOverInSlot(*inner)) {
        outerGoesTo(outerTarget);
    } else {
        const Instruction& first = *at(outerTarget);
        if (first.valid() && isa::isControlTransfer(first))
            warn(outerTarget, "control transfer in a delay slot: not executed");
        if (isa::isLink(*inner)) {
            push(a + 12);
        } else if (isa::isBranch(*inner) || inner->op == Op::J) {
            push(inner->target);
        } else if (inner->op == Op::JR) {
            auto table = f.jumpTables.find(a + 4);
            if (table != f.jumpTables.end())
                for (uint32_t t : table->second.targets)
                    push(t);
        }
        if (isa::isBranch(*inner))
            outerGoesTo(isa::isLikely(*inner) ? outerTarget + 4 : outerTarget);
    }
    if ((isa::isBranch(x) && !isa::isLikely(x)) || takesOverInSlot(*inner))
        reachTransfer(f, *inner, work);
}

void Program::markReachable() {
    for (GuestFunctionPlan& f : m_functions) {
        std::vector<uint32_t> work;
        work.push_back(f.begin);
        for (uint32_t r : f.resumePoints)
            work.push_back(r);
        auto push = [&](uint32_t address) {
            if (f.contains(address) && !f.reachable[f.index(address)])
                work.push_back(address);
        };
        while (!work.empty()) {
            const uint32_t a = work.back();
            work.pop_back();
            if (!f.contains(a) || f.reachable[f.index(a)])
                continue;
            f.reachable[f.index(a)] = true;
            const Instruction& i = *at(a);
            if (!i.valid()) {
                std::ostringstream text;
                text << "word " << hex(i.word) << " is no EE instruction: reserved-instruction exception at run time";
                m_warnings.push_back({a, text.str()});
                push(a + 4);
                continue;
            }
            const uint64_t flags = i.info().flags;
            if (f.isDelaySlot(a)) {
                // Entered directly (a resume point): the slot runs, then the next address.
                push(a + 4);
                continue;
            }
            if ((flags & (kBranch | kJump)) == 0) {
                if (i.op != Op::ERET)
                    push(a + 4);
                continue;
            }
            reachTransfer(f, i, work);
        }
    }
    std::sort(m_warnings.begin(), m_warnings.end(),
              [](const TranslationWarning& a, const TranslationWarning& b) { return a.address < b.address; });
}

} // namespace velk::translator
