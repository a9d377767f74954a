#pragma once
// Differential runs of micro-programs: the same program and starting state
// run on the reference path and on the block engine (with or without
// generated code, under given switches), and everything the program can
// change is compared: the register block, the cycle count, data memory, the
// XGKICK packets and how each run ended. The corpus is generated from the
// instruction table: random pairs with random fields over a few registers,
// so that results, stalls and flags interact.

#include "hardware_test_support.h"
#include "vu_program.h"

#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/vu/vu_block_runner.h>
#include <velkRuntime/vu/vu_runner.h>
#include <velkRuntime/vu/vu_float.h>
#include <velkRuntime/vu/vu_pair_tables.h>
#include <velkRuntime/vu/vu_switches.h>

#include "../../guest/kit/include/kit/vu1_transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vudiff {

struct Start {
  uint8_t unit = 1;
  std::vector<uint32_t> micro;  // words
  std::vector<uint8_t> data;
  VuRegisterBlock regs{};
  uint32_t budgets[4] = {100000, 0, 0, 0};  // the first run's budget, then continuations
};

struct Outcome {
  std::vector<std::vector<uint8_t>> regs;  // after each run
  std::vector<uint64_t> cycles;
  std::vector<int> ends;
  std::vector<uint8_t> data;
  std::vector<std::vector<uint8_t>> packets;
  // What ran: pairs on the reference path and in blocks, block runs, runs of
  // generated code, chained exits, operand loads compiled to read the
  // clamped-input cache.
  VuBlockCounters counters{};
  uint64_t referencePairs = 0;
};

// Counts summed over a corpus.
struct Ran {
  uint64_t referencePairs = 0, blockPairs = 0, blocks = 0, compiledRuns = 0, chainedExits = 0, cacheLoads = 0;
  uint64_t formPairs = 0;
  void add(const Outcome& o) {
    referencePairs += o.referencePairs;
    blockPairs += o.counters.pairs;
    blocks += o.counters.blocks;
    compiledRuns += o.counters.compiledRuns;
    chainedExits += o.counters.chainedExits;
    cacheLoads += o.counters.clampCacheLoads;
    formPairs += o.counters.formPairs;
  }
};

// Runs a start on a fresh unit; `reference` keeps it off the block engine.
inline Outcome run(const Start& s, bool reference, const VuSwitches& switches) {
  setVuSwitchesForTest(&switches);
  // One guest memory for every run of the process (it is large to set up).
  struct Rig {
    PS2Memory memory;
    GifPacketQueue queue;
    hwtest::RecordingSink recorder;
    Rig() {
      EXPECT_TRUE(memory.initialize());
      queue.setSink(recorder.sink());
      memory.setGifPacketQueue(&queue);
    }
  };
  static Rig rig;
  PS2Memory& memory = rig.memory;
  hwtest::RecordingSink& recorder = rig.recorder;
  recorder.packets.clear();
  const uint32_t size = s.unit == 1 ? 0x4000 : 0x1000;
  const uint8_t* micro = s.unit == 1 ? memory.vu1Micro : memory.vu0Micro;
  uint8_t* data = s.unit == 1 ? memory.vu1Data : memory.vu0Data;
  std::vector<uint8_t> program(size);
  std::memcpy(program.data(), s.micro.data(), s.micro.size() * 4);
  memory.writeVuMicro(s.unit, 0, program.data(), size);
  std::memcpy(data, s.data.data(), size);
  const VuRunMemories memories{micro, size, data, size, nullptr, &memory};
  VuState vu(s.unit);
  vu.referenceOnly = reference;
  vu.regs = s.regs;
  vu.clipShift = vu.regs.clipFlag;
  Outcome out;
  for (unsigned k = 0; k < 4 && s.budgets[k]; ++k) {
    const VuRunEnd end = k == 0 ? vuStartProgram(vu, memories, 0, s.regs.top, s.regs.itop, s.budgets[k])
                                : vuContinueProgram(vu, memories, s.regs.top, s.regs.itop, s.budgets[k]);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&vu.regs);
    out.regs.emplace_back(bytes, bytes + kVuRegisterBlockBytes);
    out.cycles.push_back(vu.cycle);
    out.ends.push_back(static_cast<int>(end) * 2 + vu.stopRequested);
    if (end != VuRunEnd::Budget) break;
  }
  out.data.assign(data, data + size);
  out.packets = recorder.packets;
  if (vu.blocks) out.counters = vu.blocks->counters;
  out.referencePairs = vu.referencePairs;
  setVuSwitchesForTest(nullptr);
  return out;
}

// Which of the register block's fields differ (for the failure message).
inline std::string differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::string out;
  VuRegisterBlock x, y;
  std::memcpy(&x, a.data(), kVuRegisterBlockBytes);
  std::memcpy(&y, b.data(), kVuRegisterBlockBytes);
  for (unsigned r = 0; r < 32; ++r)
    if (std::memcmp(&x.vf[r], &y.vf[r], 16)) out += " vf" + std::to_string(r);
  for (unsigned r = 0; r < 16; ++r)
    if (x.vi[r] != y.vi[r]) out += " vi" + std::to_string(r);
  if (std::memcmp(&x.acc, &y.acc, 16)) out += " acc";
  if (x.q != y.q || x.p != y.p || x.i != y.i || x.r != y.r) out += " q/p/i/r";
  if (x.macFlag != y.macFlag) out += " mac";
  if (x.statusFlag != y.statusFlag) out += " status";
  if (x.clipFlag != y.clipFlag) out += " clip";
  if (x.tpc != y.tpc) out += " tpc";
  if (x.cycleMirror != y.cycleMirror) out += " cycle";
  if (out.empty()) out = " (other bytes)";
  return out;
}

// Whether the block engine may run the flag-tracking variant on this start:
// then MAC and the status flag apart from I, D and their sticky bits are not
// kept, and the comparison leaves them out as verification does.
inline bool deadFlagsApply(const Start& s, const VuSwitches& switches) {
  if (s.unit != 1 || !switches.deadFlags || !switches.jit) return false;
  for (size_t n = 0; n + 1 < s.micro.size(); n += 2)
    if (isFlagReadingPair(s.micro[n], s.micro[n + 1])) return false;
  return true;
}

inline std::vector<uint8_t> withoutDeadFlags(const std::vector<uint8_t>& bytes) {
  VuRegisterBlock r;
  std::memcpy(&r, bytes.data(), kVuRegisterBlockBytes);
  r.macFlag = 0;
  r.statusFlag &= 0xC30;
  std::vector<uint8_t> out = bytes;
  std::memcpy(out.data(), &r, kVuRegisterBlockBytes);
  return out;
}

inline void expectSame(const Outcome& want, const Outcome& got, const std::string& what, bool deadFlags = false) {
  ASSERT_EQ(want.regs.size(), got.regs.size()) << what << ": number of runs";
  for (size_t k = 0; k < want.regs.size(); ++k) {
    EXPECT_EQ(want.ends[k], got.ends[k]) << what << ": end of run " << k;
    EXPECT_EQ(want.cycles[k], got.cycles[k]) << what << ": cycles of run " << k;
    const std::vector<uint8_t> a = deadFlags ? withoutDeadFlags(want.regs[k]) : want.regs[k];
    const std::vector<uint8_t> b = deadFlags ? withoutDeadFlags(got.regs[k]) : got.regs[k];
    EXPECT_TRUE(a == b) << what << ": registers of run " << k << ":" << differences(a, b);
  }
  EXPECT_TRUE(want.data == got.data) << what << ": data memory";
  EXPECT_TRUE(want.packets == got.packets) << what << ": packets (" << want.packets.size() << " against "
                                           << got.packets.size() << ")";
}

// --- the generated corpus --------------------------------------------------------------

inline uint32_t randomFloat(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 19);
  std::uniform_real_distribution<float> value(-300.0f, 300.0f);
  switch (kind(rng)) {
    case 0: return 0;
    case 1: return 0x80000000u;
    case 2: return 0x00000001u | (rng() & 0x807FFFFFu);           // denormal
    case 3: return 0x7F800000u | (rng() & 0x807FFFFFu);           // exponent 255
    case 4: return (rng() & 0x80000000u) | 0x7E000000u | (rng() & 0x7FFFFF);  // huge
    case 5: return (rng() & 0x80000000u) | 0x01000000u | (rng() & 0x7FFFFF);  // tiny
    case 6: return asBits(1.0f);
    default: return asBits(value(rng));
  }
}

inline const std::vector<std::string>& upperNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const char* stem : {"ADD", "SUB", "MUL", "MADD", "MSUB"}) {
      for (const char* suffix : {"", "x", "y", "z", "w", "q", "i"}) {
        n.push_back(std::string(stem) + suffix);
        std::string acc = std::string(stem) + "A" + suffix;
        n.push_back(acc);
      }
    }
    for (const char* name : {"OPMULA", "OPMSUB", "MAX", "MAXx", "MAXw", "MAXi", "MINI", "MINIy", "MINIi", "ITOF0",
                             "ITOF4", "ITOF12", "ITOF15", "FTOI0", "FTOI4", "FTOI12", "FTOI15", "ABS", "CLIP", "NOP",
                             "NOP", "NOP"})
      n.push_back(name);
    return n;
  }();
  return names;
}

inline const std::vector<std::string>& lowerNames(uint8_t unit) {
  static const std::vector<std::string> vu1 = [] {
    std::vector<std::string> n;
    for (unsigned op = static_cast<unsigned>(VuLowerOp::LQ); op < static_cast<unsigned>(VuLowerOp::Count); ++op)
      n.push_back(vuLowerInfoOf(static_cast<VuLowerOp>(op)).name);
    for (const char* common : {"LQ", "SQ", "LQI", "SQI", "IADDIU", "ISUBIU", "IADD", "MOVE", "DIV", "IBNE", "NOP",
                               "NOP", "NOP", "NOP", "NOP", "NOP"})
      n.push_back(common);
    return n;
  }();
  static const std::vector<std::string> vu0 = [] {
    std::vector<std::string> n;
    for (const std::string& name : vu1) {
      uint32_t word = 0;
      if (name == "NOP" || (encodeVuLower(name, {}, word) && vuLowerInfo(word, 0).op != VuLowerOp::Reserved))
        n.push_back(name);
    }
    return n;
  }();
  return unit == 1 ? vu1 : vu0;
}

inline VuOperandFields randomFields(std::mt19937& rng, bool branch) {
  VuOperandFields f;
  f.dest = static_cast<uint8_t>(rng() % 16);
  f.fd = static_cast<uint8_t>(rng() % 9);
  f.fs = static_cast<uint8_t>(rng() % 9);
  f.ft = static_cast<uint8_t>(rng() % 9);
  f.id = static_cast<uint8_t>(rng() % 7);
  f.is = static_cast<uint8_t>(rng() % 7);
  f.it = static_cast<uint8_t>(rng() % 7);
  f.fsf = static_cast<uint8_t>(rng() % 4);
  f.ftf = static_cast<uint8_t>(rng() % 4);
  f.imm = branch ? static_cast<int32_t>(rng() % 9) - 3 : static_cast<int32_t>(rng() % 64) - 16;
  return f;
}

// A program of `pairs` random pairs, then the end, and a starting state;
// without `flagReads`, no pair reads the MAC or status flag.
inline Start generate(uint32_t seed, uint8_t unit, unsigned pairs, bool flagReads = true) {
  std::mt19937 rng(seed);
  Start s;
  s.unit = unit;
  vutest::VuProgram p;
  const auto& uppers = upperNames();
  const auto& lowers = lowerNames(unit);
  for (unsigned n = 0; n < pairs; ++n) {
    uint32_t bits = 0;
    const unsigned roll = rng() % 100;
    if (roll < 2) bits |= kVuBitE;
    if (roll >= 2 && roll < 4) bits |= kVuBitD;
    if (roll >= 4 && roll < 6) bits |= kVuBitT;
    uint32_t upper = 0, lower = 0;
    encodeVuUpper(uppers[rng() % uppers.size()], randomFields(rng, false), upper);
    if (rng() % 100 < 5) {
      bits |= kVuBitI;
      lower = randomFloat(rng);
    } else {
      const std::string& name = lowers[rng() % lowers.size()];
      uint32_t probe = 0;
      encodeVuLower(name, {}, probe);
      const bool branch = vuLowerInfo(probe, unit).unitClass == kVuClassBranch;
      VuOperandFields fields = randomFields(rng, branch);
      // Kicks send from a region the program's own stores rarely reach (VI7
      // is never written), so that packets stay well formed.
      if (name == "XGKICK") fields.is = 7;
      const bool readsFlags = name == "FSEQ" || name == "FSAND" || name == "FSOR" || name == "FMEQ" ||
                              name == "FMAND" || name == "FMOR";
      if (name == "NOP" || (readsFlags && !flagReads))
        lower = vutest::kLowerNop;
      else
        encodeVuLower(name, fields, lower);
    }
    p.pair(lower, upper | bits);
  }
  p.end();
  s.micro = p.words;
  const uint32_t size = unit == 1 ? 0x4000 : 0x1000;
  s.data.resize(size);
  for (uint32_t q = 0; q < size / 16; ++q) {
    // Every quadword starts like a small GIFtag so that kicks mostly send.
    const uint64_t tag = (rng() % 3) | (1ull << 15) | (static_cast<uint64_t>(rng() % 3) << 58) |
                         (static_cast<uint64_t>(1 + rng() % 3) << 60);
    const uint32_t high[2] = {randomFloat(rng), randomFloat(rng)};
    std::memcpy(&s.data[q * 16], &tag, 8);
    std::memcpy(&s.data[q * 16 + 8], high, 8);
  }
  VuRegisterBlock& r = s.regs;
  for (unsigned reg = 1; reg < 32; ++reg)
    for (uint32_t& lane : r.vf[reg].u) lane = randomFloat(rng);
  r.vf[0].u[3] = 0x3F800000u;
  for (unsigned reg = 1; reg < 16; ++reg) r.vi[reg] = static_cast<int16_t>(static_cast<int>(rng() % 40) - 8);
  r.vi[7] = static_cast<int32_t>((size / 16) * 7 / 8 + rng() % 16);
  for (uint32_t& lane : r.acc.u) lane = randomFloat(rng);
  r.q = randomFloat(rng) & 0x7FFFFFFF;
  r.p = randomFloat(rng);
  r.i = vuClampFloat(randomFloat(rng));
  r.r = 0x3F800000u | (rng() & 0x7FFFFF);
  r.statusFlag = rng() & 0xFFF;
  r.macFlag = rng() & 0xFFFF;
  r.clipFlag = rng() & 0xFFFFFF;
  r.dBitEnable = rng() % 2;
  r.tBitEnable = rng() % 2;
  r.top = rng() & 0x3FF;
  r.itop = rng() & 0x3FF;
  const uint32_t budgets[3][4] = {{4000, 0, 0, 0}, {60, 45, 300, 4000}, {7, 13, 29, 4000}};
  std::memcpy(s.budgets, budgets[rng() % 3], sizeof s.budgets);
  return s;
}

// The kit's transform program over `vertices` vertices, with its packet tag.
inline Start transformStart(uint32_t vertices) {
  Start s;
  s.micro.assign(std::begin(vu1_transform_program), std::end(vu1_transform_program));
  s.data.assign(0x4000, 0);
  const float matrix[16] = {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 320, 224, 0, 0};
  std::memcpy(&s.data[VU1_TRANSFORM_MATRIX * 16], matrix, 64);
  const uint32_t count[4] = {vertices, 0, 0, 0};
  std::memcpy(&s.data[VU1_TRANSFORM_COUNT * 16], count, 16);
  for (uint32_t v = 0; v < vertices; ++v) {
    const float position[4] = {float(v % 17) * 1.5f - 4.0f, float(v % 5) - 2.0f, 0.25f, 1};
    const uint32_t colour[4] = {v & 0xFF, 0x40, 0x80, 0x80};
    std::memcpy(&s.data[(VU1_TRANSFORM_INPUT + 2 * v) * 16], position, 16);
    std::memcpy(&s.data[(VU1_TRANSFORM_INPUT + 2 * v + 1) * 16], colour, 16);
  }
  const uint64_t tag[2] = {vertices | (1ull << 15) | (2ull << 60), 0x51};
  std::memcpy(&s.data[VU1_TRANSFORM_OUTPUT * 16], tag, 16);
  s.regs.vf[0].u[3] = 0x3F800000u;
  s.regs.q = s.regs.r = 0x3F800000u;
  return s;
}

}  // namespace vudiff
