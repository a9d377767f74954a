// Every way micro memory can change moves its code-generation word, so that a
// VU start can trust the word alone: after each writer rewrites a program, the
// next start decodes (and compiles) it again and runs the new code, on the
// reference path, the block interpreter and generated code alike. Code written
// again unchanged keeps its blocks; a start whose word did not move does not
// read micro memory, and verification finds a change the word missed.

#include "vif_test_support.h"
#include "vu_program.h"

#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/core/r5900_context.h>
#include <velkRuntime/vu/vu_block_runner.h>
#include <velkRuntime/vu/vu_jit.h>
#include <velkRuntime/vu/vu_runner.h>
#include <velkRuntime/vu/vu_switches.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace vutest;

namespace {

constexpr uint32_t kVif1Fifo = 0x1000'5000u;

// vi1 = imm, stored to data memory word 0: the program's only visible effect.
VuProgram storeImmediate(int imm) {
  VuProgram p;
  p.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = imm})).lower(lo("ISW", {.dest = 8, .is = 0, .it = 1})).end();
  return p;
}

uint32_t firstWord(const VuProgram& p) { return p.words[0]; }

enum class Engine { Reference, Blocks, Generated };

VuSwitches switchesFor(Engine engine) {
  VuSwitches s;
  s.vu1Blocks = engine != Engine::Reference;
  s.jit = engine == Engine::Generated;
  return s;
}

const char* nameOf(Engine engine) {
  return engine == Engine::Reference ? "reference" : engine == Engine::Blocks ? "blocks" : "generated code";
}

// One writer of a 32-bit word at a byte offset of a unit's micro memory.
using Writer = std::function<void(PS2Memory&, uint32_t unit, uint32_t offset, uint32_t word)>;

uint32_t windowOf(uint32_t unit) { return unit == 1 ? 0x1100'8000u : 0x1100'0000u; }

void mpg(PS2Memory& memory, uint32_t unit, uint32_t offset, const void* bytes, uint32_t size) {
  viftest::Stream s;
  s.words({viftest::vifCode(0x4A, offset / 8, size / 8)});
  s.bytes.insert(s.bytes.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  unit == 1 ? viftest::runVif1(memory, s) : viftest::runVif0(memory, s);
}

// The pair holding the word, whole, the way MPG and the wider stores carry it.
struct Pair {
  uint32_t words[2];
};
Pair pairAt(PS2Memory& memory, uint32_t unit, uint32_t offset, uint32_t word) {
  const uint8_t* micro = unit == 1 ? memory.vu1Micro : memory.vu0Micro;
  Pair p;
  std::memcpy(p.words, micro + (offset & ~7u), 8);
  p.words[(offset / 4) & 1] = word;
  return p;
}

struct WriterRow {
  const char* name;
  Writer write;
};

const WriterRow kWriters[] = {
    {"VIF MPG",
     [](PS2Memory& m, uint32_t unit, uint32_t offset, uint32_t word) {
       const Pair p = pairAt(m, unit, offset, word);
       mpg(m, unit, offset & ~7u, p.words, 8);
     }},
    {"EE 32-bit store", [](PS2Memory& m, uint32_t unit, uint32_t offset,
                           uint32_t word) { m.write32(windowOf(unit) + offset, word); }},
    {"EE 64-bit store",
     [](PS2Memory& m, uint32_t unit, uint32_t offset, uint32_t word) {
       const Pair p = pairAt(m, unit, offset, word);
       m.write64(windowOf(unit) + (offset & ~7u), p.words[0] | uint64_t{p.words[1]} << 32);
     }},
    {"EE 128-bit store",
     [](PS2Memory& m, uint32_t unit, uint32_t offset, uint32_t word) {
       const uint8_t* micro = unit == 1 ? m.vu1Micro : m.vu0Micro;
       GuestQuad q;
       std::memcpy(&q, micro + (offset & ~15u), 16);
       std::memcpy(reinterpret_cast<uint8_t*>(&q) + (offset & 15), &word, 4);
       m.write128(windowOf(unit) + (offset & ~15u), q);
     }},
    {"EE 8-bit stores",
     [](PS2Memory& m, uint32_t unit, uint32_t offset, uint32_t word) {
       for (uint32_t k = 0; k < 4; ++k) m.write8(windowOf(unit) + offset + k, static_cast<uint8_t>(word >> (8 * k)));
     }},
    {"host write", [](PS2Memory& m, uint32_t unit, uint32_t offset,
                      uint32_t word) { EXPECT_TRUE(m.writeVuMicro(unit, offset, &word, 4)); }},
};

class VuMicroWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory.initialize());
    queue.setSink([](const uint8_t*, uint32_t) { return true; });
    memory.setGifPacketQueue(&queue);
  }
  void TearDown() override { setVuSwitchesForTest(nullptr); }

  VuRunMemories memories(uint32_t unit) {
    return unit == 1 ? VuRunMemories{memory.vu1Micro, 0x4000, memory.vu1Data, 0x4000, nullptr, &memory}
                     : VuRunMemories{memory.vu0Micro, 0x1000, memory.vu0Data, 0x1000, nullptr, &memory};
  }
  uint32_t result(uint32_t unit) {
    uint32_t word;
    std::memcpy(&word, unit == 1 ? memory.vu1Data : memory.vu0Data, 4);
    return word;
  }
  VuRunEnd start(VuState& vu) { return vuStartProgram(vu, memories(vu.unit), 0, 0, 0, 1000); }

  PS2Memory memory;
  GifPacketQueue queue;
};

// Program A runs, one writer turns it into program B, and the next start on
// the same unit runs B: its blocks are decoded again as a new variant of the
// same place, and generated code is compiled for it.
TEST_F(VuMicroWriters, EveryWriterMakesTheNextStartRunTheNewCode) {
  for (const WriterRow& writer : kWriters) {
    for (uint32_t unit : {1u, 0u}) {
      for (Engine engine : {Engine::Reference, Engine::Blocks, Engine::Generated}) {
        const std::string what = std::string(writer.name) + ", VU" + std::to_string(unit) + ", " + nameOf(engine);
        const VuSwitches sw = switchesFor(engine);
        setVuSwitchesForTest(&sw);
        storeImmediate(5).writeTo(memory, unit);
        VuState vu(static_cast<uint8_t>(unit));
        ASSERT_EQ(start(vu), VuRunEnd::Ended) << what;
        ASSERT_EQ(result(unit), 5u) << what;
        ASSERT_EQ(start(vu), VuRunEnd::Ended) << what;  // the blocks of A are in place
        const uint64_t variants = vu.blocks ? vu.blocks->counters.newVariants : 0;
        const size_t code = vu.blocks && vu.blocks->arena ? vu.blocks->arena->used : 0;
        const uint64_t word = (unit == 1 ? memory.vu1CodeGeneration : memory.vu0CodeGeneration).load();

        writer.write(memory, unit, 0, firstWord(storeImmediate(9)));
        EXPECT_NE((unit == 1 ? memory.vu1CodeGeneration : memory.vu0CodeGeneration).load(), word) << what;
        ASSERT_EQ(start(vu), VuRunEnd::Ended) << what;
        EXPECT_EQ(result(unit), 9u) << what << ": the rewritten program runs";
        if (engine != Engine::Reference) {
          ASSERT_TRUE(vu.blocks) << what;
          EXPECT_EQ(vu.blocks->counters.newVariants, variants + 1) << what << ": decoded again";
        }
        if (engine == Engine::Generated) {
          ASSERT_TRUE(vu.blocks->arena) << what;
          EXPECT_GT(vu.blocks->arena->used, code) << what << ": compiled again";
        }
        if (HasFailure()) return;
      }
    }
  }
}

// The same bytes sent again leave the word, the tables and the blocks alone.
TEST_F(VuMicroWriters, CodeSentAgainUnchangedKeepsItsBlocks) {
  const VuSwitches sw = switchesFor(Engine::Generated);
  setVuSwitchesForTest(&sw);
  const VuProgram a = storeImmediate(5);
  mpg(memory, 1, 0, a.words.data(), a.size());
  VuState vu(1);
  ASSERT_EQ(start(vu), VuRunEnd::Ended);
  const uint64_t word = memory.vu1CodeGeneration.load(), tables = vu.pairs.generation;
  const uint64_t keys = vu.blocks->counters.newKeys, variants = vu.blocks->counters.newVariants;
  mpg(memory, 1, 0, a.words.data(), a.size());
  EXPECT_TRUE(memory.writeVuMicro(1, 0, a.words.data(), a.size()));
  EXPECT_EQ(memory.vu1CodeGeneration.load(), word);
  ASSERT_EQ(start(vu), VuRunEnd::Ended);
  EXPECT_EQ(vu.pairs.generation, tables);
  EXPECT_EQ(vu.blocks->counters.newKeys, keys);
  EXPECT_EQ(vu.blocks->counters.newVariants, variants);
}

// A VIF1 MPG that arrives through the FIFO, 128 bits per store.
TEST_F(VuMicroWriters, AnMpgThroughTheVif1FifoIsSeenByTheNextStart) {
  storeImmediate(5).writeTo(memory, 1);
  VuState vu(1);
  ASSERT_EQ(start(vu), VuRunEnd::Ended);
  const VuProgram b = storeImmediate(7);
  viftest::Stream s;
  s.words({0, 0, 0, viftest::vifCode(0x4A, 0, 2)}).words({b.words[0], b.words[1], b.words[2], b.words[3]});
  for (uint32_t at = 0; at < s.size(); at += 16) {
    GuestQuad q;
    std::memcpy(&q, s.bytes.data() + at, 16);
    memory.write128(kVif1Fifo, q);
  }
  ASSERT_EQ(start(vu), VuRunEnd::Ended);
  EXPECT_EQ(result(1), 7u);
}

// initialize starts over with zeroed memories: the program of the last life
// is gone, so the next start finds no end and runs out of its budget.
TEST_F(VuMicroWriters, AStartAfterInitializeDoesNotRunTheOldProgram) {
  for (uint32_t unit : {1u, 0u}) {
    storeImmediate(5).writeTo(memory, unit);
    VuState vu(static_cast<uint8_t>(unit));
    ASSERT_EQ(start(vu), VuRunEnd::Ended);
    const uint64_t word = (unit == 1 ? memory.vu1CodeGeneration : memory.vu0CodeGeneration).load();
    ASSERT_TRUE(memory.initialize());
    EXPECT_GT((unit == 1 ? memory.vu1CodeGeneration : memory.vu0CodeGeneration).load(), word);
    EXPECT_EQ(start(vu), VuRunEnd::Budget) << "VU" << unit;
    EXPECT_EQ(result(unit), 0u) << "VU" << unit;
  }
}

TEST_F(VuMicroWriters, HostWritesOutsideMicroMemoryAreRefused) {
  const uint32_t word = 0x1234'5678u;
  const uint64_t before = memory.vu1CodeGeneration.load();
  EXPECT_FALSE(memory.writeVuMicro(1, 0x3FFE, &word, 4));
  EXPECT_FALSE(memory.writeVuMicro(1, 0xFFFF'FFFEu, &word, 4));
  EXPECT_FALSE(memory.writeVuMicro(0, 0x1000, &word, 4));
  EXPECT_FALSE(memory.writeVuMicro(2, 0, &word, 4));
  EXPECT_TRUE(memory.writeVuMicro(1, 0x3FFC, &word, 4));
  EXPECT_EQ(memory.vu1CodeGeneration.load(), before + 1);
  EXPECT_EQ(std::memcmp(memory.vu1Micro + 0x3FFC, &word, 4), 0);
}

// --- the start's check -----------------------------------------------------------

// Micro memory changed behind the word's back (the const cast stands for a
// writer that bypasses PS2Memory): a start trusts the word and does not
// read the memory; with verification on it compares anyway, counts the change
// and runs the new code.
TEST_F(VuMicroWriters, AnUnchangedWordSparesTheComparisonAndVerificationStillMakesIt) {
  const VuProgram a = storeImmediate(5), b = storeImmediate(9);
  a.writeTo(memory, 1);
  VuPairTables tables;
  EXPECT_TRUE(tables.refresh(1, memory.vu1Micro, 0x4000, &memory.vu1CodeGeneration));
  std::memcpy(const_cast<uint8_t*>(memory.vu1Micro), b.words.data(), 4);
  EXPECT_FALSE(tables.refresh(1, memory.vu1Micro, 0x4000, &memory.vu1CodeGeneration)) << "the word vouches";
  EXPECT_EQ(tables.unannouncedChanges, 0u);
  EXPECT_TRUE(tables.refresh(1, memory.vu1Micro, 0x4000, &memory.vu1CodeGeneration, true));
  EXPECT_EQ(tables.unannouncedChanges, 1u);
  std::memcpy(const_cast<uint8_t*>(memory.vu1Micro), a.words.data(), 4);
  EXPECT_TRUE(tables.refresh(1, memory.vu1Micro, 0x4000)) << "without a word every start compares";

  VuSwitches verifying;
  verifying.verifyVu1 = 1;
  setVuSwitchesForTest(&verifying);
  resetVuVerificationForTest();
  a.writeTo(memory, 1);
  VuState vu(1);
  ASSERT_EQ(start(vu), VuRunEnd::Ended);
  std::memcpy(const_cast<uint8_t*>(memory.vu1Micro), b.words.data(), 4);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(start(vu), VuRunEnd::Ended);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result(1), 9u);
  EXPECT_EQ(vu.pairs.unannouncedChanges, 1u);
  EXPECT_NE(log.find("[vu1] micro memory changed without a new code generation"), std::string::npos) << log;
  resetVuVerificationForTest();
}

// A buffer that is not the memory object's own micro memory has no word to
// vouch for it: every start compares it.
TEST_F(VuMicroWriters, AForeignBufferIsComparedAtEveryStart) {
  std::vector<uint8_t> micro(0x4000);
  storeImmediate(5).copyTo(micro.data());
  const VuRunMemories run{micro.data(), 0x4000, memory.vu1Data, 0x4000, nullptr, &memory};
  VuState vu(1);
  ASSERT_EQ(vuStartProgram(vu, run, 0, 0, 0, 1000), VuRunEnd::Ended);
  storeImmediate(6).copyTo(micro.data());
  ASSERT_EQ(vuStartProgram(vu, run, 0, 0, 0, 1000), VuRunEnd::Ended);
  EXPECT_EQ(result(1), 6u);
}

}  // namespace
