// The engine's statistics line, every ten seconds of steady-clock time while
// the engine runs: its pace, voices heard, how far it lags the IOP, the
// ring's fill, underruns and overflows, the resampler's ratio, the audio
// callback's request sizes; then the mix state, and on request the voices
// and the stream-input statistics.

#include "spu2_synth.h"

#include "spu2_traces.h"

#include <cstdio>

namespace velk::media {

// Called at the end of each runPass, idle passes included, on the thread that renders, so the
// engine's own counters need no locking here. Target is the IOP's time in samples, the unit of
// sampleTime.
void Spu2Synth::reportStats(uint64_t target) {
  const uint64_t now = clockNanoseconds();
  const double elapsed = static_cast<double>(now - statsClock) / 1e9;
  // Nothing is consumed before this return, so the counters keep adding up until a line is due. A
  // window of 10.4 s is divided by 10.4, not by 10.
  if (elapsed < 10.0) return;
  Spu2OutputRing& ring = *owner.options.ring;
  // Exchange reads and resets in one atomic step, so a value stored by another thread meanwhile
  // falls into this window or the next. All ones means no request was recorded, and prints as 0.
  uint32_t minRequest = ring.minRequest.exchange(0xFFFF'FFFF);
  if (minRequest == 0xFFFF'FFFF) minRequest = 0;
  const uint32_t maxRequest = ring.maxRequest.exchange(0);
  const uint64_t samples = sampleTime - statsSampleTime;
  const uint64_t inputs = resampler.inputs - statsInputs;
  // Parts per million: 480,000 inputs and 480,480 outputs give +1000. The steering ratio is
  // printed inverted below, so 0.999 shows as about +1001, with the same sign.
  const double measured =
      inputs > 0 ? (static_cast<double>(resampler.outputs - statsOutputs) / static_cast<double>(inputs) - 1.0) * 1e6
                 : 0.0;
  // Underruns, drops and overflows are running totals, unlike the rates. The lag subtracts
  // doubles, so an engine ahead of target shows a negative value instead of a wrapped one; 480
  // samples behind is 10.0 ms.
  std::fprintf(stderr,
               "[spu2] muestras/s=%.0f kon/s=%.1f vocesOidas=%.1f irqVoz=%llu retraso=%.1fms anillo=%.0fms "
               "vaciados=%llu (marcos %llu) descartes=%llu (desbordes %llu) ratio=%+.0fppm (media %+.0f) "
               "pedido=%u-%u objetivo=%.0fms\n",
               static_cast<double>(samples) / elapsed, static_cast<double>(konCount) / elapsed,
               static_cast<double>(renderedVoiceSamples) / static_cast<double>(samples > 0 ? samples : 1),
               static_cast<unsigned long long>(voiceIrqCount),
               (static_cast<double>(target) - static_cast<double>(sampleTime)) / 48.0,
               static_cast<double>(ring.writeIndex.load() - ring.readIndex.load()) / 48.0,
               static_cast<unsigned long long>(ring.underrunEvents.load()),
               static_cast<unsigned long long>(ring.underrunFrames.load()),
               static_cast<unsigned long long>(resampler.dropped), static_cast<unsigned long long>(resampler.overflows),
               (1.0 / resampler.ratio - 1.0) * 1e6, measured, minRequest, maxRequest, ring.target.load() / 48.0);
  statsInputs = resampler.inputs;
  statsOutputs = resampler.outputs;
  if (spu2VoiceStatsEnabled()) {
    for (int c = 0; c < 2; ++c) {
      for (int v = 0; v < kSpu2Voices; ++v) {
        const Spu2Voice& voice = cores[c].voices[v];
        if (voice.adsrPhase == kPhaseOff) continue;
        // Sixteen bytes of registers per voice: voice 3 of core 0 starts at byte 48, its pitch at
        // 52.
        const uint32_t base = kSpu2CoreStride * static_cast<uint32_t>(c) + 16u * v;
        std::fprintf(stderr, "[spu2]   voz %d:%d fase=%u nivel=%d nax=%x lsa=%x vol=%x/%x pitch=%x adsr=%x/%x mix=%x\n",
                     c, v, voice.adsrPhase, voice.envLevel, voice.nax, voice.lsa, reg(base), reg(base + 2),
                     reg(base + 4), reg(base + 6), reg(base + 8), (voiceMask(c, kSpu2VmixL) >> v) & 1);
      }
    }
  }
  // Core 1's volumes lie at this stride, but its MMIX and ATTR at kSpu2CoreStride.
  const uint32_t volumes1 = kSpu2CoreVolumeStride;
  // The output peak is taken before the DC filter and the master volume, so it still shows sound
  // when that volume is 0. Input peaks are taken after BVOL.
  std::fprintf(stderr,
               "[spu2]   pico=%d mvol=%x/%x %x/%x mmix=%x/%x attr=%x/%x bvol=%x/%x %x/%x entrada=%u/%u "
               "picoEntrada=%d/%d\n",
               outputPeak, reg(kSpu2MvolL), reg(kSpu2MvolR), reg(kSpu2MvolL + volumes1), reg(kSpu2MvolR + volumes1),
               reg(kSpu2Mmix), reg(kSpu2Mmix + kSpu2CoreStride), reg(kSpu2Attr), reg(kSpu2Attr + kSpu2CoreStride),
               reg(kSpu2BvolL), reg(kSpu2BvolR), reg(kSpu2BvolL + volumes1), reg(kSpu2BvolR + volumes1),
               owner.inputDmaCount[0].exchange(0), owner.inputDmaCount[1].exchange(0), inputPeak[0], inputPeak[1]);
  if (streamInputLines() >= 0) {
    Spu2StreamStats& stream = owner.streamStats;
    std::fprintf(stderr,
                 "[spu2]   entradaDma=%u adelantadas=%u (palabras %u) retrasoHiloMax=%u "
                 "adelanto/64=%u,%u,%u,%u,%u,%u,%u,%u\n",
                 stream.blocks.exchange(0), stream.overtaken.exchange(0), stream.overtakenWords.exchange(0),
                 stream.maxLag.exchange(0), stream.lead[0].exchange(0), stream.lead[1].exchange(0),
                 stream.lead[2].exchange(0), stream.lead[3].exchange(0), stream.lead[4].exchange(0),
                 stream.lead[5].exchange(0), stream.lead[6].exchange(0), stream.lead[7].exchange(0));
  }
  outputPeak = 0;
  inputPeak[0] = inputPeak[1] = 0;
  statsSampleTime = sampleTime;
  // The time taken at entry, so time spent printing counts towards the next window.
  statsClock = now;
  konCount = 0;
  voiceIrqCount = 0;
  renderedVoiceSamples = 0;
}

}  // namespace velk::media
