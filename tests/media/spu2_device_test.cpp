// The SPU2 as the IOP sees it: what registers read back while writes wait in
// the queue, DMA and the data port, and the interrupt from each of its roads.

#include "spu2_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace spu2_test;

TEST(Spu2Device, ResetLeavesIrqaAt0800AndEverythingElseZero) {
  Spu2Fixture f;
  for (int core = 0; core < 2; ++core) {
    EXPECT_EQ(f.read(0x400 * core + kSpu2IrqaHigh), 0);
    EXPECT_EQ(f.read(0x400 * core + kSpu2IrqaLow), 0x0800);
    EXPECT_EQ(f.read(0x400 * core + kSpu2Attr), 0);
    EXPECT_EQ(f.endx(core), 0u);
  }
  EXPECT_EQ(f.read(kSpu2IrqStatus), 0);
  EXPECT_EQ(*f.spu->iopCycles, 0u);
  EXPECT_EQ(f.spu->nextPollCycle, kSpu2Never);
}

// What KON and ENDX writes read back before the engine has applied them.
TEST(Spu2Device, QueuedKeyOnAndEndxClearReadBackAtOnce) {
  Spu2Fixture f;
  f.dmaWords(0x5000, squareBlock(0x01));
  f.setVoice(0, 3, 0x5000, 0x1000);
  f.advance(200);  // the voice plays nothing yet: no KON
  // End flags the engine has set: a voice keyed on and off runs to its end.
  f.keyOn(0, 3);
  f.advance(100);
  ASSERT_EQ(f.endx(0) & 8u, 8u) << "a loop-end block without repeat sets ENDX";
  EXPECT_EQ(f.envx(0, 3), 0) << "and switches the voice off";

  struct Case {
    const char* what;
    uint32_t offset;
  } cases[] = {{"KON", kSpu2Kon}, {"ENDX clear", kSpu2Endx}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.keyOn(0, 3);
    f.advance(100);
    ASSERT_EQ(f.endx(0) & 8u, 8u);
    // Nothing runs between the write and the reads: the queue holds it.
    f.write(c.offset, c.offset == kSpu2Kon ? 0x0008 : 0x1234);
    EXPECT_EQ(f.endx(0) & 8u, 0u);
    if (c.offset == kSpu2Kon) {
      EXPECT_EQ(f.envx(0, 3), 1) << "ENVX reads 1 while KON waits";
      EXPECT_EQ(f.nax(0, 3), 0x5000u) << "NAX reads SSA while KON waits";
    }
    f.advance(1);
    EXPECT_EQ(f.endx(0) & 8u, 0u) << "applied: still clear until the block ends again";
  }
  // ENDX's high word clears voices 16-23 only.
  f.setVoice(0, 20, 0x5000, 0x1000);
  f.keyOn(0, 20);
  f.keyOn(0, 3);
  f.advance(100);
  ASSERT_EQ(f.endx(0), (1u << 20) | 8u);
  f.write(kSpu2Endx + 2, 0);
  EXPECT_EQ(f.endx(0), 8u);
}

TEST(Spu2Device, NaxFollowsTheEngineThroughTheBlocks) {
  Spu2Fixture f;
  std::vector<uint16_t> words;
  for (int b = 0; b < 4; ++b) {
    const auto block = squareBlock(b == 3 ? 0x03 : 0x00);
    words.insert(words.end(), block.begin(), block.end());
  }
  f.dmaWords(0x6000, words);
  f.setVoice(0, 0, 0x6000, 0x1000);
  f.address(0, kSpu2VoiceAddresses + 4, 0x6008);  // LSAX: loop to the second block
  f.advance(10);
  f.keyOn(0, 0);
  f.advance(1);
  // Pitch 0x1000 uses one sample per output sample: 28 samples per block.
  EXPECT_EQ(f.nax(0, 0), 0x6000u);
  f.advance(28);
  EXPECT_EQ(f.nax(0, 0), 0x6008u);
  f.advance(56);
  EXPECT_EQ(f.nax(0, 0), 0x6018u);
  f.advance(28);
  EXPECT_EQ(f.nax(0, 0), 0x6008u) << "the last block loops to LSAX";
  EXPECT_EQ(f.endx(0), 1u);
  EXPECT_GT(f.envx(0, 0), 0x7000) << "a repeat block keeps the voice playing";
}

TEST(Spu2Device, DmaMovesWordsAtTsaAndAdvancesIt) {
  Spu2Fixture f;
  std::vector<uint16_t> words = {0x1111, 0x2222, 0x3333, 0xABCD};
  f.dmaWords(0xFFFFE, words);
  EXPECT_EQ(f.spu->transferAddress(0), (0xFFFFEu + 4) & kSpu2AddressMask) << "TSA wraps at 2^20";
  EXPECT_EQ(f.spu->soundRam[0xFFFFE], 0x1111);
  EXPECT_EQ(f.spu->soundRam[1], 0xABCD);
  EXPECT_EQ(f.read(kSpu2Statx) & 0x80, 0x80) << "STATX bit 7 after a DMA";
  EXPECT_EQ(f.read(0x400 + kSpu2Statx) & 0x80, 0) << "the other core saw none";

  // Back out through channel 7's core, from its own TSA.
  f.write32(0x400 + kSpu2TsaHigh, 0xFFFFF);
  std::vector<uint8_t> iop(8, 0xEE);
  f.spu->dmaTransfer(1, iop.data(), 8, 0, 6, false);
  EXPECT_EQ(iop[0], 0x22);
  EXPECT_EQ(iop[1], 0x22);
  EXPECT_EQ(iop[2], 0x33);
  EXPECT_EQ(iop[4], 0xCD);
  EXPECT_EQ(iop[5], 0xAB);
  EXPECT_EQ(iop[6], 0xEE) << "three words only";
  EXPECT_EQ(f.spu->transferAddress(1), 2u);

  // MADR beyond IOP RAM: nothing moves, STATX still set.
  f.write32(kSpu2TsaHigh, 0x100);
  f.spu->dmaTransfer(0, iop.data(), 8, 0x10, 4, true);
  EXPECT_EQ(f.spu->transferAddress(0), 0x100u);
}

TEST(Spu2Device, DataPortWritesAtTsaAndItsIrqIsDueAtOnce) {
  Spu2Fixture f;
  f.address(0, kSpu2IrqaHigh, 0x3001);
  f.write(kSpu2Attr, 0x40);
  f.write32(kSpu2TsaHigh, 0x3000);
  f.write(kSpu2DataPort, 0xAAAA);
  EXPECT_FALSE(f.spu->pollInterrupts());
  f.write(kSpu2DataPort, 0xBBBB);
  EXPECT_EQ(f.spu->nextPollCycle, 0u) << "the poll is due at once";
  EXPECT_EQ(f.spu->soundRam[0x3001], 0xBBBB);
  EXPECT_EQ(f.spu->transferAddress(0), 0x3002u);
  EXPECT_TRUE(f.spu->pollInterrupts());
  EXPECT_EQ(f.read(kSpu2IrqStatus), 0x4);
  // The status stays until ATTR is written with bit 6 clear.
  f.write(kSpu2DataPort + 0, 0);
  EXPECT_FALSE(f.spu->pollInterrupts()) << "already set: no second raise";
  EXPECT_EQ(f.read(kSpu2IrqStatus), 0x4);
  f.write(kSpu2Attr, 0x00);
  EXPECT_EQ(f.read(kSpu2IrqStatus), 0);
}

TEST(Spu2Device, ATransferOfOneCoreHitsTheOtherCoresIrqa) {
  Spu2Fixture f;
  f.address(1, kSpu2IrqaHigh, 0x4002);
  f.write(0x400 + kSpu2Attr, 0x40);
  f.dmaWords(0x4000, {1, 2, 3, 4}, 0);
  EXPECT_TRUE(f.spu->pollInterrupts());
  EXPECT_EQ(f.read(kSpu2IrqStatus), 0x8) << "core 1's bit";
}

// IRQA in the areas the chip reads or writes every sample: the interrupt
// comes when the sample time's low 9 bits reach IRQA's, every 512 samples.
TEST(Spu2Device, IrqInTheStreamedAreasIsPredictedEvery512Samples) {
  struct Case {
    uint32_t irqa;
    bool predicted;
  } cases[] = {{0x2010, true}, {0x0C00, true}, {0x27FF, true}, {0x1000, false}, {0x2800, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.irqa);
    Spu2Fixture f;
    f.cycles = 1000 * kIopCyclesPerSample;
    f.address(0, kSpu2IrqaHigh, c.irqa);
    f.write(kSpu2Attr, 0x40);
    const uint64_t first = (1000 & ~uint64_t{0x1FF}) + (c.irqa & 0x1FF) + ((c.irqa & 0x1FF) <= (1000 & 0x1FF) ? 512 : 0);
    if (!c.predicted) {
      EXPECT_EQ(f.spu->nextPollCycle, 1004 * kIopCyclesPerSample) << "only the regular check";
      f.cycles = 3000 * kIopCyclesPerSample;
      EXPECT_FALSE(f.spu->pollInterrupts());
      continue;
    }
    EXPECT_EQ(f.spu->nextPollCycle, std::min<uint64_t>(first, 1004) * kIopCyclesPerSample);
    f.cycles = (first - 1) * kIopCyclesPerSample;
    EXPECT_FALSE(f.spu->pollInterrupts());
    f.cycles = first * kIopCyclesPerSample;
    EXPECT_TRUE(f.spu->pollInterrupts());
    f.write(kSpu2Attr, 0x00);
    f.write(kSpu2Attr, 0x40);
    f.cycles = (first + 511) * kIopCyclesPerSample;
    EXPECT_FALSE(f.spu->pollInterrupts());
    f.cycles = (first + 512) * kIopCyclesPerSample;
    EXPECT_TRUE(f.spu->pollInterrupts()) << "512 samples later";
  }
}

TEST(Spu2Device, AVoiceFetchingTheBlockAtIrqaRaisesTheInterrupt) {
  Spu2Fixture f;
  std::vector<uint16_t> words = squareBlock(0);
  const auto last = squareBlock(0x01);
  words.insert(words.end(), last.begin(), last.end());
  f.dmaWords(0x7000, words);
  f.address(0, kSpu2IrqaHigh, 0x7008);
  f.write(kSpu2Attr, 0x40);
  // A silent voice (no mix bits, no volume) walks sound RAM all the same.
  f.setVoice(0, 5, 0x7000, 0x1000, 0x00FF, 0x1FC0, 0, 0);
  f.keyOn(0, 5);
  f.advance(10);
  EXPECT_FALSE(f.spu->pollInterrupts());
  f.advance(30);
  EXPECT_TRUE(f.spu->pollInterrupts());
  EXPECT_EQ(f.endx(0), 0u);
  f.advance(30);
  EXPECT_EQ(f.endx(0), 1u << 5) << "the silent voice's loop end sets ENDX";
}

TEST(Spu2Device, AVoiceHitSeenBeforeTheLatestAttrWriteIsDropped) {
  Spu2Fixture f;
  f.dmaWords(0x7000, squareBlock(0x07));  // loops on itself: a fetch every 28 samples
  f.address(0, kSpu2IrqaHigh, 0x7000);
  f.write(kSpu2Attr, 0x40);
  f.setVoice(0, 0, 0x7000, 0x1000);
  f.keyOn(0, 0);
  f.advance(40);
  // The engine saw a hit; the IOP re-arms before it polls.
  f.write(kSpu2Attr, 0x40);
  EXPECT_FALSE(f.spu->pollInterrupts()) << "the hit predates the ATTR write";
  f.advance(40);
  EXPECT_TRUE(f.spu->pollInterrupts());
}

TEST(Spu2Device, DisabledDeviceAnswersTheIopAndNeverStartsItsEngine) {
  setenv("VELK_SPU2", "0", 1);
  Spu2Fixture f;
  unsetenv("VELK_SPU2");
  EXPECT_FALSE(f.spu->enabled);
  f.dmaWords(0x5000, squareBlock(0x01));
  f.setVoice(0, 0, 0x5000, 0x1000);
  f.keyOn(0, 0);
  EXPECT_EQ(f.envx(0, 0), 0) << "no queued KON while disabled";
  EXPECT_EQ(f.read(4), 0x1000) << "written registers are stored";
  EXPECT_EQ(f.spu->soundRam[0x5000], squareBlock(0x01)[0]);
  f.address(0, kSpu2IrqaHigh, 0x5002);
  f.write(kSpu2Attr, 0x40);
  f.dmaWords(0x5000, {1, 2, 3, 4});
  EXPECT_TRUE(f.spu->pollInterrupts()) << "the interrupt still works";
  f.advance(100);
  EXPECT_EQ(f.spu->synth, nullptr);
  EXPECT_TRUE(f.left.empty());
}
