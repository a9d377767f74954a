#pragma once
// The SPU2's traces on standard error and their switches, read once per
// process the first time they are needed:
//   "[spu2:reg]"     VEXRA_SPU2_REGS "<hex address>[:count]" (count 3000): register accesses,
//                    armed by the first DMA at that sound-RAM address, count lines
//   "[spu2:ev]"      VEXRA_SPU2_EVENTOS N: DMA, ATTR/IRQA set-up and KON from IOP second N (20,000 lines)
//   "[spu2:voz]"     VEXRA_SPU2_VOZ "<core>:<voice>": one voice seen from the IOP ("iop")
//                    and from the engine ("hilo"), every DMA (40,000 lines)
//   "[spu2:entrada]" VEXRA_SPU2_ENTRADA N: the first N blocks streamed into the input areas
// The engine's ten-second statistics line is in spu2_stats.cpp.
//
// The "iop" lines come from the IOP's thread, the "hilo" lines from the
// engine's. Line caps are atomic counters; formatting happens only for lines
// that print.

#include <cstdint>

class Spu2;

namespace velk::media {

struct VoiceTraceConfig {
  int core = -1;  // -1: off
  int voice = -1;
};
const VoiceTraceConfig& voiceTraceConfig();
inline bool voiceTraced(int core, int voice) {
  const VoiceTraceConfig& config = voiceTraceConfig();
  return config.core == core && config.voice == voice;
}

struct RegsTraceConfig {
  bool enabled = false;
  uint32_t address = 0;
  uint32_t count = 3000;
};
const RegsTraceConfig& regsTraceConfig();
// First sample of the event trace; -1: off.
int64_t eventWindowStart();
// VELK_SPU2_WAV_ENTRADA: the core whose raw input the dump records; -1: the mix.
int spu2WavInputCore();
// VELK_SPU2_VOCES: per-voice lines in the statistics.
bool spu2VoiceStatsEnabled();
// VEXRA_SPU2_ENTRADA: lines of input blocks to print; -1: off.
int64_t streamInputLines();

void spu2VoiceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void spu2EventLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The device's trace points (IOP thread); offsets after & 0x7FE.
void traceRegisterRead(const Spu2& spu, uint32_t offset, uint16_t value);
void traceRegisterWrite(const Spu2& spu, uint32_t offset, uint16_t value);
void traceIrqSetup(const Spu2& spu, int core, const char* kind, uint16_t value);
void traceKeyOn(const Spu2& spu, int core, int voice);
// Before the words move; `source` is IOP RAM at madr.
void traceDma(const Spu2& spu, int core, bool toSpu, uint32_t tsa, uint32_t words, uint32_t madr,
              const uint8_t* source);

}  // namespace velk::media
