// Writes the generated word sample for the objdump comparison as an assembler
// file of .word directives: uniform random words (which find encodings the
// table lacks) and, for every table row, words with that row's fixed bits and
// random other fields (which reach every row's operand forms). Fixed seed.
#include "r5900_isa.h"

#include <cstdint>
#include <cstdio>
#include <random>

using velk::translator::isa::kOpCount;
using velk::translator::isa::Op;
using velk::translator::isa::opInfo;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output.s\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::mt19937 random(0x5900'2024u);
  std::fprintf(out, "\t.text\n");
  constexpr int kUniform = 200'000;
  constexpr int kPerRow = 160;
  for (int i = 0; i < kUniform; ++i) std::fprintf(out, "\t.word\t0x%08x\n", static_cast<unsigned>(random()));
  for (unsigned op = 0; op < static_cast<unsigned>(Op::Invalid); ++op) {
    const auto& info = opInfo(static_cast<Op>(op));
    for (int i = 0; i < kPerRow; ++i) {
      uint32_t free = static_cast<uint32_t>(random()) & ~info.mask;
      // Every fourth word also gets one neighbouring fixed bit flipped, to
      // probe which fields objdump requires to be zero.
      if (i % 4 == 3) free ^= 1u << (random() % 32);
      std::fprintf(out, "\t.word\t0x%08x\n", info.match | free);
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
