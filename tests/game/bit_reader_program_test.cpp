// The native bit reader against the game's bit reader as R5900 code
// (guest/bit_reader_functions.S, at the game's addresses), translated and
// run on the real kernel: the 20,000 synthetic cases and three real calls of
// the verification, and a program's whole decode done both ways. The
// translated function itself is checked against a plain model of an
// MSB-first bit stream over the program's bytes and its refills.

#include "e2e_support.h"

#include <game/bit_reader.h>
#include <game/game_layer.h>

#include <cstdlib>
#include <deque>
#include <regex>

namespace velk::game::testing {
namespace {

struct ReaderRun {
  std::vector<int32_t> results;
  std::string log;
  BitReaderStatistics statistics;
};

ReaderRun runReader(const char* native, const char* verify) {
  installKernelRunHandlers();
  native ? ::setenv("VEXRA_LECTOR_BITS_NATIVO", native, 1) : ::unsetenv("VEXRA_LECTOR_BITS_NATIVO");
  verify ? ::setenv("VEXRA_LECTOR_BITS_VERIFICAR", verify, 1) : ::unsetenv("VEXRA_LECTOR_BITS_VERIFICAR");
  resetBitReader();
  ::testing::internal::CaptureStdout();
  // The function table is the process's: the translated reader goes back
  // in after the run, for the next installation to wrap.
  GuestFunction translated = nullptr;
  E2eRun run = runE2eProgram(TRANSLATED_ELF, 64, [&](PS2Runtime& runtime) {
    translated = runtime.lookupGuestFunction(kBitReader);
    installBitReaderHook(&runtime);
  });
  run.runtime->replaceGuestFunction(kBitReader, translated);
  ReaderRun out{run.results, ::testing::internal::GetCapturedStdout(), bitReaderStatistics()};
  ::unsetenv("VEXRA_LECTOR_BITS_NATIVO");
  ::unsetenv("VEXRA_LECTOR_BITS_VERIFICAR");
  return out;
}

// The reads bit_reader_program.c makes, from a queue of its stream's bits:
// bytes 1000..1023 of its buffer, then the refill's 1024 bytes.
std::vector<uint32_t> modelReads() {
  static const unsigned counts[48] = {1, 3, 8, 0, 17, 5,  32, 9, 2,  31, 16, 7,  24, 1,  0, 13,
                                      6, 8, 8, 8, 33, 12, 11, 4, 29, 3,  0,  15, 20, 21, 2, 9,
                                      0, 0, 0, 0, 0,  0,  0,  0, 0,  0,  0,  0,  0,  0,  0, 0};
  std::deque<int> bits;
  auto pushByte = [&](uint8_t byte) {
    for (int b = 7; b >= 0; --b) bits.push_back((byte >> b) & 1);
  };
  for (unsigned i = 1000; i < 1024; ++i) pushByte(static_cast<uint8_t>(i * 37 + 11));
  const unsigned state = 3;  // the file read's state word before its first call
  for (unsigned i = 0; i < 1024; ++i) pushByte(static_cast<uint8_t>(((i + state) & 63) * 13 + 5 + state));
  std::vector<uint32_t> reads;
  for (unsigned n : counts) {
    const unsigned width = ((n - 1) & 31) + 1;  // 0 reads 32, 33 reads 1
    uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      value = value << 1 | static_cast<uint32_t>(bits.front());
      bits.pop_front();
    }
    reads.push_back(value);
  }
  return reads;
}

TEST(BitReaderProgram, TheTranslatedFunctionReadsTheStreamThroughItsRefill) {
  const ReaderRun game = runReader("0", nullptr);
  ASSERT_EQ(game.results.size(), 64u);
  ASSERT_EQ(game.results[52], 0x600d) << "the program ran to its end";
  const std::vector<uint32_t> expected = modelReads();
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(static_cast<uint32_t>(game.results[i]), expected[i]) << "read " << i;
  EXPECT_EQ(game.results[51], 3 + 7 + 1) << "one refill: the state grew by the count + 1";
  EXPECT_EQ(game.statistics.calls, 0u) << "VEXRA_LECTOR_BITS_NATIVO=0: the game's function only";
  EXPECT_NE(game.log.find("[vexra:lector-bits] nativo = 0"), std::string::npos) << game.log;
}

TEST(BitReaderProgram, TheNativeReaderLeavesWhatTheTranslatedFunctionLeaves) {
  const ReaderRun game = runReader("0", nullptr);
  const ReaderRun native = runReader(nullptr, nullptr);
  ASSERT_EQ(native.results.size(), game.results.size());
  EXPECT_EQ(native.results, game.results) << "every read, the record's count, mask and byte, the refill's state";
  EXPECT_EQ(native.statistics.calls, 48u + 6u) << "the six of the record that is its own buffer too";
  EXPECT_EQ(native.statistics.handOvers, 1u) << "the one refill went on in the translated function";
  EXPECT_GT(native.statistics.bits, 900u);
}

TEST(BitReaderProgram, TwentyThousandSyntheticCasesAndThreeRealCallsAreEqual) {
  const ReaderRun run = runReader(nullptr, "3");
  ASSERT_EQ(run.results.size(), 64u);
  EXPECT_EQ(run.results[52], 0x600d);
  std::smatch m;
  const std::regex synthetic(
      R"(\[vexra:lector-bits\] sinteticos: casos=20000 iguales=(\d+) distintos=(\d+) conRelleno=(\d+) sinVolver=(\d+))");
  ASSERT_TRUE(std::regex_search(run.log, m, synthetic)) << run.log;
  EXPECT_EQ(m[1].str(), "20000") << run.log;
  EXPECT_EQ(m[2].str(), "0");
  EXPECT_GT(std::stoi(m[3].str()), 1000) << "many cases hand over at the refill";
  EXPECT_EQ(m[4].str(), "0");
  EXPECT_NE(run.log.find("[vexra:lector-bits] nativo = 1 (verificando)"), std::string::npos);
  // A real call that gives the thread back to the kernel (its checkpoints
  // decide) is counted as interrupted, not compared.
  const std::regex real(R"(\[vexra:lector-bits\] reales: iguales=(\d+) distintas=0 interrumpidas=(\d+))");
  ASSERT_TRUE(std::regex_search(run.log, m, real)) << run.log;
  EXPECT_EQ(std::stoi(m[1].str()) + std::stoi(m[2].str()), 3) << run.log;
  EXPECT_GE(std::stoi(m[1].str()), 1) << run.log;
  EXPECT_EQ(run.log.find("distint"), run.log.find("distintos=0")) << "no case printed as different";
}

}  // namespace
}  // namespace velk::game::testing
