#pragma once
// The byte buffer a block is emitted into, and the small x86-64 instruction
// emitters the block compiler uses. Registers are the 3-bit numbers (rax 0,
// rcx 1, rdx 2, rbx 3, rsi 6, rdi 7; xmm0-xmm7); no REX-extended register is
// ever used. Memory operands are [base + disp32], or [base + index] where
// said. Forward jumps take a 32-bit displacement patched when the label is
// bound.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace vux {

enum Reg : uint8_t { RAX = 0, RCX = 1, RDX = 2, RBX = 3, RSP = 4, RBP = 5, RSI = 6, RDI = 7 };
enum Cond : uint8_t { JE = 0x84, JNE = 0x85, JB = 0x82, JAE = 0x83, JBE = 0x86, JA = 0x87, JL = 0x8C, JGE = 0x8D, JLE = 0x8E, JG = 0x8F };

class CodeBuffer {
 public:
  std::vector<uint8_t> bytes;

  size_t size() const { return bytes.size(); }
  void byte(uint8_t b) { bytes.push_back(b); }
  void bytesOf(std::initializer_list<uint8_t> list) { bytes.insert(bytes.end(), list); }
  void u32(uint32_t v) {
    for (int k = 0; k < 4; ++k) byte(static_cast<uint8_t>(v >> (8 * k)));
  }
  void u64(uint64_t v) {
    for (int k = 0; k < 8; ++k) byte(static_cast<uint8_t>(v >> (8 * k)));
  }
  // ModRM for [base + disp32] (base is never rsp).
  void mem(uint8_t reg, uint8_t base, int32_t disp) {
    byte(static_cast<uint8_t>(0x80 | ((reg & 7) << 3) | (base & 7)));
    u32(static_cast<uint32_t>(disp));
  }
  // ModRM + SIB for [base + index].
  void memIndexed(uint8_t reg, uint8_t base, uint8_t index) {
    byte(static_cast<uint8_t>(0x04 | ((reg & 7) << 3)));
    byte(static_cast<uint8_t>(((index & 7) << 3) | (base & 7)));
  }
  void rr(uint8_t reg, uint8_t rm) { byte(static_cast<uint8_t>(0xC0 | ((reg & 7) << 3) | (rm & 7))); }

  // Integer moves and arithmetic.
  void load32(uint8_t r, uint8_t base, int32_t disp) { byte(0x8B), mem(r, base, disp); }
  void store32(uint8_t base, int32_t disp, uint8_t r) { byte(0x89), mem(r, base, disp); }
  void load64(uint8_t r, uint8_t base, int32_t disp) { byte(0x48), byte(0x8B), mem(r, base, disp); }
  void store64(uint8_t base, int32_t disp, uint8_t r) { byte(0x48), byte(0x89), mem(r, base, disp); }
  void loadSx16(uint8_t r, uint8_t base, int32_t disp) { bytesOf({0x0F, 0xBF}), mem(r, base, disp); }
  void loadZx16(uint8_t r, uint8_t base, int32_t disp) { bytesOf({0x0F, 0xB7}), mem(r, base, disp); }
  void loadZx8(uint8_t r, uint8_t base, int32_t disp) { bytesOf({0x0F, 0xB6}), mem(r, base, disp); }
  void storeImm32(uint8_t base, int32_t disp, uint32_t imm) { byte(0xC7), mem(0, base, disp), u32(imm); }
  void storeImm8(uint8_t base, int32_t disp, uint8_t imm) { byte(0xC6), mem(0, base, disp), byte(imm); }
  void movImm64(uint8_t r, uint64_t imm) { byte(0x48), byte(static_cast<uint8_t>(0xB8 + r)), u64(imm); }
  void movImm32(uint8_t r, uint32_t imm) { byte(static_cast<uint8_t>(0xB8 + r)), u32(imm); }
  void mov64(uint8_t to, uint8_t from) { byte(0x48), byte(0x89), rr(from, to); }
  void mov32(uint8_t to, uint8_t from) { byte(0x89), rr(from, to); }
  void xor32(uint8_t to, uint8_t from) { byte(0x31), rr(from, to); }
  void sx16(uint8_t r) { bytesOf({0x0F, 0xBF}), rr(r, r); }  // movsx r32, r16
  // op r32, imm32: 0 add, 1 or, 4 and, 5 sub, 6 xor, 7 cmp.
  void aluImm32(uint8_t op, uint8_t r, uint32_t imm) { byte(0x81), rr(op, r), u32(imm); }
  void aluImm64(uint8_t op, uint8_t r, uint32_t imm) { byte(0x48), byte(0x81), rr(op, r), u32(imm); }
  // op r32, r32 (to = to op from): 0x01 add, 0x09 or, 0x21 and, 0x29 sub, 0x31 xor, 0x39 cmp, 0x85 test.
  void alu32(uint8_t opcode, uint8_t to, uint8_t from) { byte(opcode), rr(from, to); }
  void alu64(uint8_t opcode, uint8_t to, uint8_t from) { byte(0x48), byte(opcode), rr(from, to); }
  // op r32, [base + disp]: 0x03 add, 0x0B or, 0x23 and, 0x2B sub, 0x3B cmp.
  void aluMem32(uint8_t opcode, uint8_t r, uint8_t base, int32_t disp) { byte(opcode), mem(r, base, disp); }
  void aluMem64(uint8_t opcode, uint8_t r, uint8_t base, int32_t disp) { byte(0x48), byte(opcode), mem(r, base, disp); }
  // add qword [base + disp], imm32.
  void addMem64Imm(uint8_t base, int32_t disp, uint32_t imm) { byte(0x48), byte(0x81), mem(0, base, disp), u32(imm); }
  void subMem32Imm8(uint8_t base, int32_t disp, uint8_t imm) { byte(0x83), mem(5, base, disp), byte(imm); }
  void cmpMem8Imm(uint8_t base, int32_t disp, uint8_t imm) { byte(0x80), mem(7, base, disp), byte(imm); }
  void cmpMem32Imm(uint8_t base, int32_t disp, uint32_t imm) { byte(0x81), mem(7, base, disp), u32(imm); }
  void testMem8Reg(uint8_t base, int32_t disp, uint8_t r) { byte(0x84), mem(r, base, disp); }
  void shlImm(uint8_t r, uint8_t count) { byte(0xC1), rr(4, r), byte(count); }
  void shrImm(uint8_t r, uint8_t count) { byte(0xC1), rr(5, r), byte(count); }
  void imulImm(uint8_t to, uint8_t from, uint32_t imm) { byte(0x69), rr(to, from), u32(imm); }
  void cmp16(uint8_t a, uint8_t b) { byte(0x66), byte(0x39), rr(b, a); }
  void callRax() { bytesOf({0xFF, 0xD0}); }
  void jmpRax() { bytesOf({0xFF, 0xE0}); }
  void ret() { byte(0xC3); }

  // SSE: prefix (0 none), two- or three-byte opcode, xmm reg, memory or register.
  void sseMem(uint8_t prefix, std::initializer_list<uint8_t> op, uint8_t x, uint8_t base, int32_t disp) {
    if (prefix) byte(prefix);
    bytesOf(op);
    mem(x, base, disp);
  }
  void sseIndexed(uint8_t prefix, std::initializer_list<uint8_t> op, uint8_t x, uint8_t base, uint8_t index) {
    if (prefix) byte(prefix);
    bytesOf(op);
    memIndexed(x, base, index);
  }
  void sseReg(uint8_t prefix, std::initializer_list<uint8_t> op, uint8_t x, uint8_t y) {
    if (prefix) byte(prefix);
    bytesOf(op);
    rr(x, y);
  }
  void movupsLoad(uint8_t x, uint8_t base, int32_t disp) { sseMem(0, {0x0F, 0x10}, x, base, disp); }
  void movupsStore(uint8_t base, int32_t disp, uint8_t x) { sseMem(0, {0x0F, 0x11}, x, base, disp); }
  void movssLoad(uint8_t x, uint8_t base, int32_t disp) { sseMem(0xF3, {0x0F, 0x10}, x, base, disp); }
  void movaps(uint8_t x, uint8_t y) { sseReg(0, {0x0F, 0x28}, x, y); }
  void shufps(uint8_t x, uint8_t y, uint8_t imm) { sseReg(0, {0x0F, 0xC6}, x, y), byte(imm); }
  void blendps(uint8_t x, uint8_t y, uint8_t imm) { sseReg(0x66, {0x0F, 0x3A, 0x0C}, x, y), byte(imm); }
  void movmskps(uint8_t r, uint8_t x) { sseReg(0, {0x0F, 0x50}, r, x); }
  void psrld(uint8_t x, uint8_t count) { sseReg(0x66, {0x0F, 0x72}, 2, x), byte(count); }
  void psrad(uint8_t x, uint8_t count) { sseReg(0x66, {0x0F, 0x72}, 4, x), byte(count); }
  void pshufd(uint8_t x, uint8_t y, uint8_t imm) { sseReg(0x66, {0x0F, 0x70}, x, y), byte(imm); }
  void movssStore(uint8_t base, int32_t disp, uint8_t x) { sseMem(0xF3, {0x0F, 0x11}, x, base, disp); }
  void movdToXmm(uint8_t x, uint8_t r) { sseReg(0x66, {0x0F, 0x6E}, x, r); }
  void movdFromXmm(uint8_t r, uint8_t x) { sseReg(0x66, {0x0F, 0x7E}, x, r); }

  // Labels: a forward jump's patch position, bound later.
  size_t jcc(Cond c) {
    byte(0x0F), byte(c), u32(0);
    return size();
  }
  size_t jmp() {
    byte(0xE9), u32(0);
    return size();
  }
  void bind(size_t at) {
    const uint32_t distance = static_cast<uint32_t>(size() - at);
    std::memcpy(&bytes[at - 4], &distance, 4);
  }
};

}  // namespace vux
