// Writes R5900 ELFs of shapes the kit's toolchain does not make, for the
// translator's tests to translate, compile, link and run:
//   odd-elf-maker names <out.elf>  functions named 130 and 400 characters
//       long, one ending in a backslash, one holding quotes and "*/", one
//       holding a line break and a tab; main calls each (they answer 1 to 5)
//       and makes the Exit call with the sum, 15.
//   odd-elf-maker size <out.elf>   a load segment whose file size (0x2A) is
//       not a multiple of 4 and ends inside .text (0x40 bytes), with function
//       symbols in the cut-off word and past it and a JAL into the tail;
//       main calls the function before the cut (it answers 9) and makes the
//       Exit call with its answer.
// Code at 0x100000, file offset 0x100; sections .text, .symtab, .strtab,
// .shstrtab.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBase = 0x10'0000;
constexpr uint32_t kCodeOffset = 0x100;
enum : uint32_t { kZero = 0, kV0 = 2, kV1 = 3, kA0 = 4, kS0 = 16, kRa = 31 };

uint32_t addiu(uint32_t rt, uint32_t rs, int16_t imm) { return 0x2400'0000u | rs << 21 | rt << 16 | static_cast<uint16_t>(imm); }
uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rs << 21 | rt << 16 | rd << 11 | 0x21; }
uint32_t jal(uint32_t target) { return 0x0C00'0000u | ((target >> 2) & 0x03FF'FFFFu); }
constexpr uint32_t kJrRa = 0x03E0'0008u;
constexpr uint32_t kSyscall = 0x0000'000Cu;
constexpr uint32_t kNop = 0;

struct Symbol {
  std::string name;
  uint32_t address;
  uint32_t size;
};

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One PT_LOAD (RWX) at kBase holding `fileBytes` of the code, `textSize`
// bytes of .text in memory, and the symbols.
std::vector<uint8_t> makeElf(const std::vector<uint32_t>& code, uint32_t fileBytes, uint32_t textSize,
                             const std::vector<Symbol>& symbols) {
  std::vector<uint8_t> b(kCodeOffset, 0);
  for (size_t i = 0; i < code.size(); ++i) put32(b, kCodeOffset + 4 * i, code[i]);
  b.resize(kCodeOffset + fileBytes);

  std::string strtab(1, '\0');
  std::vector<uint8_t> symtab(16, 0);
  for (const Symbol& s : symbols) {
    const size_t at = symtab.size();
    put32(symtab, at, static_cast<uint32_t>(strtab.size()));
    put32(symtab, at + 4, s.address);
    put32(symtab, at + 8, s.size);
    symtab.resize(at + 16);
    symtab[at + 12] = 0x12;  // global function
    put16(symtab, at + 14, 1);  // .text
    strtab += s.name;
    strtab += '\0';
  }
  const std::string shstrtab = std::string("\0.text\0.symtab\0.strtab\0.shstrtab\0", 34);
  auto append = [&](const void* data, size_t size) {
    while (b.size() % 4) b.push_back(0);
    const size_t at = b.size();
    b.insert(b.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return static_cast<uint32_t>(at);
  };
  const uint32_t symOffset = append(symtab.data(), symtab.size());
  const uint32_t strOffset = append(strtab.data(), strtab.size());
  const uint32_t shstrOffset = append(shstrtab.data(), shstrtab.size());
  while (b.size() % 4) b.push_back(0);
  const uint32_t shoff = static_cast<uint32_t>(b.size());
  struct Section {
    uint32_t name, type, flags, address, offset, size, link, info, align, entsize;
  };
  const Section sections[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {1, 1, 6, kBase, kCodeOffset, textSize, 0, 0, 16, 0},
      {7, 2, 0, 0, symOffset, static_cast<uint32_t>(symtab.size()), 3, 1, 4, 16},
      {15, 3, 0, 0, strOffset, static_cast<uint32_t>(strtab.size()), 0, 0, 1, 0},
      {23, 3, 0, 0, shstrOffset, static_cast<uint32_t>(shstrtab.size()), 0, 0, 1, 0},
  };
  for (const Section& s : sections) {
    const size_t at = b.size();
    const uint32_t words[] = {s.name, s.type, s.flags, s.address, s.offset, s.size, s.link, s.info, s.align, s.entsize};
    for (size_t i = 0; i < 10; ++i) put32(b, at + 4 * i, words[i]);
  }

  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(b.data(), ident, sizeof ident);
  put16(b, 16, 2);       // executable
  put16(b, 18, 8);       // MIPS
  put32(b, 20, 1);
  put32(b, 24, kBase);   // entry
  put32(b, 28, 52);      // program headers
  put32(b, 32, shoff);
  put16(b, 40, 52);
  put16(b, 42, 32);
  put16(b, 44, 1);
  put16(b, 46, 40);
  put16(b, 48, 5);
  put16(b, 50, 4);
  put32(b, 52, 1);             // PT_LOAD
  put32(b, 56, kCodeOffset);
  put32(b, 60, kBase);
  put32(b, 64, kBase);
  put32(b, 68, fileBytes);
  put32(b, 72, textSize);
  put32(b, 76, 7);             // RWX
  put32(b, 80, 0x10);
  return b;
}

std::vector<uint8_t> namesElf() {
  const std::vector<std::string> names = {
      "f_" + std::string(128, 'a'),
      "g_" + std::string(398, 'b'),
      "h_ends_in_a_backslash\\",
      "i_\"quoted\"_*/_and_?\?/",
      "j_line\nbreak\tand_tab",
  };
  std::vector<uint32_t> code;
  const uint32_t callees = kBase + 4 * (3 * 5 + 4);
  for (uint32_t k = 0; k < 5; ++k) {
    code.push_back(jal(callees + 8 * k));
    code.push_back(kNop);
    code.push_back(k == 0 ? addu(kS0, kZero, kV0) : addu(kS0, kS0, kV0));
  }
  code.insert(code.end(), {addu(kA0, kS0, kZero), addiu(kV1, kZero, 4), kSyscall, kNop});
  std::vector<Symbol> symbols = {{"main", kBase, 4 * static_cast<uint32_t>(code.size())}};
  for (uint32_t k = 0; k < 5; ++k) {
    symbols.push_back({names[k], callees + 8 * k, 8});
    code.push_back(kJrRa);
    code.push_back(addiu(kV0, kZero, static_cast<int16_t>(k + 1)));
  }
  const uint32_t bytes = 4 * static_cast<uint32_t>(code.size());
  return makeElf(code, bytes, bytes, symbols);
}

std::vector<uint8_t> sizeElf() {
  const std::vector<uint32_t> code = {
      jal(kBase + 0x18), kNop, addu(kA0, kV0, kZero), addiu(kV1, kZero, 4), kSyscall, kNop,
      kJrRa, addiu(kV0, kZero, 9),                 // 0x18: answers 9
      jal(kBase + 0x30), kNop,                     // 0x20: unreachable, a JAL into the tail
      0x2402'0063u,                                // 0x28: half of it in the file
  };
  return makeElf(code, 0x2A, 0x40,
                 {{"main", kBase, 0x18}, {"answer", kBase + 0x18, 8}, {"cut", kBase + 0x28, 4}, {"tail", kBase + 0x30, 8}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: odd-elf-maker names|size <out.elf>\n");
    return 2;
  }
  const std::string kind = argv[1];
  std::vector<uint8_t> elf;
  if (kind == "names")
    elf = namesElf();
  else if (kind == "size")
    elf = sizeElf();
  else
    return 2;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(elf.data()), static_cast<std::streamsize>(elf.size()));
  return out ? 0 : 1;
}
