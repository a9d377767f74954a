// A VIF1 command whose data runs past the end of its block goes on with the
// next block: FIFO stores of 16 bytes, a scratchpad transfer wrapping at its
// end, a DIRECT cut by the end of a normal-mode transfer. Randomised streams
// of every command kind, cut at every word and into FIFO stores, must leave
// VU1's memories and the VIF1 registers as the whole stream does, call VU1
// alike, and give the GS the same packets (IMAGE data may arrive in more
// pieces behind tags of their own). Then the cases one by one.

#include "vif_fixture.h"

#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/core/r5900_context.h>
#include <velkRuntime/vu/vif_commands.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using hwtest::gifTag;
using viftest::Stream;
using viftest::vifCode;

constexpr uint32_t kVif1Fbrst = 0x1000'3C10;

// What the GS makes of the packets: PACKED and REGLIST packets as they are,
// IMAGE data joined whatever tags it came behind.
struct GifItem {
  bool image = false;
  uint64_t tagLow = 0, tagHigh = 0;
  std::vector<uint8_t> data;
  bool operator==(const GifItem&) const = default;
};

std::vector<GifItem> gsView(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<GifItem> items;
  for (const auto& packet : packets) {
    size_t o = 0;
    while (o + 16 <= packet.size()) {
      uint64_t low, high;
      std::memcpy(&low, packet.data() + o, 8);
      std::memcpy(&high, packet.data() + o + 8, 8);
      o += 16;
      const uint32_t flg = (low >> 58) & 3;
      const uint64_t nloop = low & 0x7FFF;
      uint64_t nreg = low >> 60;
      if (nreg == 0) nreg = 16;
      const uint64_t bytes = flg == 0 ? nreg * nloop * 16 : flg == 1 ? (nreg * nloop * 8 + 15) / 16 * 16 : nloop * 16;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes, packet.size() - o));
      if (flg == 2) {
        if (items.empty() || !items.back().image) items.push_back({true, 0, 0, {}});
      } else {
        items.push_back({false, low, high, {}});
      }
      items.back().data.insert(items.back().data.end(), packet.begin() + o, packet.begin() + o + take);
      o += take;
    }
  }
  return items;
}

struct Outcome {
  std::vector<uint8_t> vu1Data, vu1Micro;
  std::array<uint32_t, kVifRegisterCount> registers{};
  std::vector<GifItem> gif;
  std::vector<std::array<uint32_t, 4>> calls;  // start (or ~0 for MSCNT), TOP, ITOP
  uint64_t generations = 0;
  std::vector<uint32_t> interrupts;
};

class Vif1CarryTest : public VifFixture {
 protected:
  void SetUp() override {
    VifFixture::SetUp();
    memory.vu1StartCallback = [this](uint32_t start, uint32_t top, uint32_t itop) {
      calls.push_back({start, top, itop, 0});
    };
    memory.vu1ContinueCallback = [this](uint32_t top, uint32_t itop) { calls.push_back({~0u, top, itop, 0}); };
  }
  // The stream handed over in pieces that end at `cuts`.
  Outcome run(const std::vector<uint8_t>& stream, const std::vector<size_t>& cuts) {
    memory.write32(kVif1Fbrst, 1);
    std::memset(memory.vu1Data, 0, kVu1DataSize);
    const std::vector<uint8_t> zeros(kVu1MicroSize);
    memory.writeVuMicro(1, 0, zeros.data(), kVu1MicroSize);
    memory.takePendingInterrupts();
    recorder.packets.clear();
    calls.clear();
    const uint64_t generation = memory.vu1CodeGeneration.load();
    size_t from = 0;
    for (size_t cut : cuts) {
      memory.processVif1(stream.data() + from, static_cast<uint32_t>(cut - from));
      from = cut;
    }
    memory.processVif1(stream.data() + from, static_cast<uint32_t>(stream.size() - from));
    queue.flush();
    Outcome o;
    o.vu1Data.assign(memory.vu1Data, memory.vu1Data + kVu1DataSize);
    o.vu1Micro.assign(memory.vu1Micro, memory.vu1Micro + kVu1MicroSize);
    for (uint32_t i = 0; i < kVifRegisterCount; ++i) o.registers[i] = memory.readVifRegister(1, i);
    o.gif = gsView(recorder.packets);
    o.calls = calls;
    o.generations = memory.vu1CodeGeneration.load() - generation;
    o.interrupts = memory.takePendingInterrupts();
    return o;
  }
  std::vector<std::array<uint32_t, 4>> calls;
};

void expectSame(const Outcome& a, const Outcome& b, const std::string& what) {
  EXPECT_TRUE(a.vu1Data == b.vu1Data) << what << ": VU1 data memory";
  EXPECT_TRUE(a.vu1Micro == b.vu1Micro) << what << ": VU1 micro memory";
  EXPECT_EQ(a.registers, b.registers) << what;
  EXPECT_TRUE(a.gif == b.gif) << what << ": GS view, " << a.gif.size() << " against " << b.gif.size() << " items";
  EXPECT_EQ(a.calls, b.calls) << what;
  EXPECT_EQ(a.generations, b.generations) << what;
  EXPECT_EQ(a.interrupts, b.interrupts) << what;
}

// One GIF packet for a DIRECT: PACKED, REGLIST or IMAGE with random data.
void appendGifPacket(Stream& s, std::mt19937& rng, uint32_t& quadwords) {
  const uint32_t kind = rng() % 3;
  const uint32_t nloop = 1 + rng() % 4;
  const uint32_t nreg = 1 + rng() % 3;
  const uint32_t data = kind == 0 ? nloop * nreg : kind == 1 ? (nloop * nreg + 1) / 2 : nloop;
  s.quad(gifTag(nloop, kind, nreg, rng() % 2) | (static_cast<uint64_t>(rng() % 0x100) << 47), rng());
  for (uint32_t i = 0; i < data; ++i) s.quad(static_cast<uint64_t>(rng()) << 32 | rng(), rng());
  quadwords += 1 + data;
}

// A stream of every command kind but V3 UNPACKs (whose w element, when their
// data ends exactly at a block end, is not in the block).
std::vector<uint8_t> randomStream(std::mt19937& rng, uint32_t commands) {
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  Stream s;
  uint32_t cycle = 0x0101;
  for (uint32_t i = 0; i < commands; ++i) {
    switch (pick(14)) {
      case 0: s.words({vifCode(0x00)}); break;
      case 1:
        cycle = (1 + pick(4)) | (1 + pick(4)) << 8;
        s.words({vifCode(0x01, cycle)});
        break;
      case 2: s.words({vifCode(0x05, pick(4))}); break;
      case 3: s.words({vifCode(0x20), static_cast<uint32_t>(rng())}); break;
      case 4: s.words({vifCode(pick(2) ? 0x30 : 0x31), static_cast<uint32_t>(rng()), 7, 8, 9}); break;
      case 5: s.words({vifCode(0x07, pick(0x10000)), vifCode(0x03, pick(0x400)), vifCode(0x02, pick(0x400))}); break;
      case 6: {
        const uint32_t num = 1 + pick(6);
        s.words({vifCode(0x4A, pick(0x800), num)});
        for (uint32_t k = 0; k < num * 2; ++k) s.words({static_cast<uint32_t>(rng())});
        break;
      }
      case 7:
      case 8:
      case 9: {
        uint32_t cmd;
        do cmd = 0x60 | pick(32);
        while (((cmd >> 2) & 3) == 2 && (cmd & 3) != 3);
        const uint32_t code = vifCode(cmd, pick(0x10000), 1 + pick(20));
        s.words({code});
        std::vector<uint8_t> data(vifDataBytes(code, cycle));
        for (auto& byte : data) byte = static_cast<uint8_t>(rng());
        s.append(data);
        break;
      }
      case 10:
      case 11: {
        Stream packets;
        uint32_t quadwords = 0;
        for (uint32_t k = 1 + pick(3); k > 0; --k) appendGifPacket(packets, rng, quadwords);
        s.words({vifCode(pick(2) ? 0x50 : 0x51, quadwords)}).append(packets.bytes);
        break;
      }
      case 12: s.words({vifCode(pick(2) ? 0x14 : 0x17, pick(0x800)), vifCode(0x04, pick(0x400))}); break;
      default: s.words({vifCode(0x10 + pick(2) * 3), vifCode(0x06, pick(2) << 15), vifCode(0x06, 0)}); break;
    }
  }
  while (s.size() % 16) s.words({vifCode(0x00)});
  return s.bytes;
}

TEST_F(Vif1CarryTest, EveryCutGivesTheWholeStreamsResult) {
  std::mt19937 rng(77);
  for (int round = 0; round < 6; ++round) {
    const std::vector<uint8_t> stream = randomStream(rng, 40);
    const Outcome whole = run(stream, {});
    ASSERT_FALSE(whole.gif.empty());
    for (size_t cut = 4; cut < stream.size(); cut += 4) {
      expectSame(whole, run(stream, {cut}), "round " + std::to_string(round) + " cut at " + std::to_string(cut));
      if (HasFailure()) return;
    }
    std::vector<size_t> fifo;
    for (size_t at = 16; at < stream.size(); at += 16) fifo.push_back(at);
    expectSame(whole, run(stream, fifo), "round " + std::to_string(round) + " as FIFO stores");
    std::vector<size_t> uneven;
    for (size_t at = 4 * (1 + rng() % 40); at < stream.size(); at += 4 * (1 + rng() % 40)) uneven.push_back(at);
    expectSame(whole, run(stream, uneven), "round " + std::to_string(round) + " uneven pieces");
  }
}

// STROW whose words arrive in two blocks: R0-R3 change once all are there,
// and the next block's words after them are commands again.
TEST_F(Vif1CarryTest, RegisterDataCompletesInTheNextBlock) {
  viftest::runVif1(memory, Stream().words({vifCode(0x30), 1, 2}));
  EXPECT_EQ(viftest::vif1(memory, kVifR0), 0u) << "not yet complete";
  viftest::runVif1(memory, Stream().words({3, 4, vifCode(0x07, 5)}));
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(viftest::vif1(memory, kVifR0 + j), j + 1);
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 5u);
}

// An UNPACK through 16-byte FIFO stores: a V3 vector whose data ends inside a
// store finds its w in the next word of that store.
TEST_F(Vif1CarryTest, UnpackThroughTheFifo) {
  const Stream stream = Stream().words({vifCode(0x00), vifCode(0x01, 0x0101), vifCode(0x68, 0, 2), 1, 2, 3, 4, 5, 6,
                                        vifCode(0x07, 9), vifCode(0x00), vifCode(0x00)});
  for (uint32_t at = 0; at < stream.size(); at += 16) {
    GuestQuad quad;
    std::memcpy(quad.u8, stream.bytes.data() + at, 16);
    memory.write128(0x1000'5000, quad);
  }
  uint32_t q[8];
  std::memcpy(q, memory.vu1Data, 32);
  EXPECT_EQ(q[0], 1u);
  EXPECT_EQ(q[3], 4u) << "w: the next element";
  EXPECT_EQ(q[4], 4u);
  EXPECT_EQ(q[7], vifCode(0x07, 9)) << "the last vector's w: the next word";
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 9u);
}

// A DIRECT word as the last word of a block: its quadwords are the next
// block's first bytes, sent as PATH2, not read as commands.
TEST_F(Vif1CarryTest, DirectWordAtTheBlockEnd) {
  viftest::runVif1(memory, Stream().words({vifCode(0x00), vifCode(0x50, 2)}));
  EXPECT_TRUE(recorder.packets.empty());
  const Stream data = Stream().quad(gifTag(1, 0, 1), 0xE).quad(0x1234, 0x61).words({vifCode(0x07, 3)});
  viftest::runVif1(memory, data);
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], std::vector<uint8_t>(data.bytes.begin(), data.bytes.begin() + 32));
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 3u);
}

// A PACKED packet cut by the block end reaches the GS whole once its last
// quadword arrives; the packets before it in the block go at once.
TEST_F(Vif1CarryTest, CutPackedPacketIsGathered) {
  const Stream before = Stream().quad(gifTag(1, 0, 1, false), 0xE).quad(0x1111, 0x61);
  const Stream cut = Stream().quad(gifTag(2, 0, 1), 0xE).quad(0x2222, 0x61).quad(0x3333, 0x62);
  viftest::runVif1(memory, Stream().words({vifCode(0x50, 5)}).append(before.bytes).append(
                               std::vector<uint8_t>(cut.bytes.begin(), cut.bytes.begin() + 32)));
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], before.bytes);
  viftest::runVif1(memory, Stream().append(std::vector<uint8_t>(cut.bytes.begin() + 32, cut.bytes.end()))
                               .words({vifCode(0x07, 4)}));
  ASSERT_EQ(recorder.packets.size(), 2u);
  EXPECT_EQ(recorder.packets[1], cut.bytes);
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 4u);
}

// A DIRECT whose IMMEDIATE ends inside its PACKED packet sends what it holds
// and the stream goes on with commands.
TEST_F(Vif1CarryTest, DirectEndingInsideItsPacket) {
  viftest::runVif1(memory, Stream().words({vifCode(0x50, 2)}).quad(gifTag(3, 0, 1), 0xE).quad(0x1111, 0x61));
  viftest::runVif1(memory, Stream().words({vifCode(0x07, 6)}));
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0].size(), 32u);
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 6u);
}

// A DIRECT with the interrupt bit cut by the block end: the stall waits
// until its last quadword has been sent.
TEST_F(Vif1CarryTest, InterruptOnACarriedDirect) {
  const Stream packet = Stream().quad(gifTag(1, 0, 1), 0xE).quad(0x1234, 0x61);
  viftest::runVif1(memory, Stream().words({vifCode(0x50, 2, 0, true)}).append(
                               std::vector<uint8_t>(packet.bytes.begin(), packet.bytes.begin() + 16)));
  EXPECT_FALSE(isVif1Stalled());
  viftest::runVif1(memory, Stream().append(std::vector<uint8_t>(packet.bytes.begin() + 16, packet.bytes.end()))
                               .words({vifCode(0x07, 8)}));
  EXPECT_TRUE(isVif1Stalled());
  ASSERT_EQ(recorder.packets.size(), 1u);
  EXPECT_EQ(recorder.packets[0], packet.bytes);
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0u) << "the MARK waits behind the stall";
  EXPECT_EQ(memory.takePendingInterrupts(), std::vector<uint32_t>{0x8000'0005});
}

// FBRST.RST drops a command still gathering its data.
TEST_F(Vif1CarryTest, ResetDropsTheCarriedCommand) {
  viftest::runVif1(memory, Stream().words({vifCode(0x30), 1, 2}));
  memory.write32(kVif1Fbrst, 1);
  viftest::runVif1(memory, Stream().words({vifCode(0x07, 7), vifCode(0x30), 5, 6, 7, 8}));
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 7u);
  EXPECT_EQ(viftest::vif1(memory, kVifR0), 5u);
}

// A normal-mode VIF1 transfer from the scratchpad wraps at its end: the
// command cut there goes on with the piece from the scratchpad's start.
TEST_F(Vif1CarryTest, ScratchpadTransferWrapping) {
  const Stream stream = Stream().words({vifCode(0x00), vifCode(0x00), vifCode(0x01, 0x0101), vifCode(0x6C, 5, 2), 1,
                                        2, 3, 4, 5, 6, 7, 8, vifCode(0x07, 0x99), vifCode(0x00), vifCode(0x00),
                                        vifCode(0x00)});
  // 16 bytes at the scratchpad's last quadword, the other 48 at its start.
  for (uint32_t i = 0; i < 16; ++i) memory.write8(0x7000'3FF0 + i, stream.bytes[i]);
  for (uint32_t i = 16; i < stream.size(); ++i) memory.write8(0x7000'0000 + i - 16, stream.bytes[i]);
  memory.write32(0x1000'9010, 0x7000'3FF0);
  memory.write32(0x1000'9020, stream.size() / 16);
  memory.write32(0x1000'9000, 0x101);
  uint32_t q[8];
  std::memcpy(q, memory.vu1Data + 16 * 5, 32);
  EXPECT_EQ(q[0], 1u);
  EXPECT_EQ(q[7], 8u);
  EXPECT_EQ(viftest::vif1(memory, kVifMark), 0x99u);
}

}  // namespace
