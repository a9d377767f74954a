// The SPU2's traces (see spu2_traces.h) and the stream-input statistics.

#include "spu2_traces.h"

#include "spu2.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace velk::media {
namespace {

// Limits for printCapped. The input-block trace has no constant here, because streamInput takes
// its limit from the environment.
constexpr uint64_t kVoiceLineCap = 40'000;
constexpr uint64_t kEventLineCap = 20'000;

// These count attempts, not printed lines: each is raised before its limit is checked and keeps
// growing after printing stops.
std::atomic<uint64_t> g_voiceLines{0};
std::atomic<uint64_t> g_eventLines{0};
std::atomic<uint64_t> g_inputLines{0};
// The register trace: armed by the first DMA at its address, then counting down.
std::atomic<bool> g_regsArmed{false};
// Signed, because regsLine goes on subtracting after the last line and takes it below zero; the
// tests are therefore "<= 0" and "> 0", not equality.
std::atomic<int64_t> g_regsLeft{0};

// fetch_add gives every caller its own number, so exactly cap lines print even when both threads
// trace at once. Text longer than 255 characters is cut off. The caller keeps ownership of args
// and must call va_end.
void printCapped(const char* prefix, std::atomic<uint64_t>& lines, uint64_t cap, const char* format, va_list args) {
  if (lines.fetch_add(1, std::memory_order_relaxed) >= cap) return;
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  std::fprintf(stderr, "%s %s\n", prefix, text);
}

// The IOP clock in samples, the time base of the "iop" lines; a null iopCycles gives sample 0.
unsigned long long sampleOf(const Spu2& spu) {
  return static_cast<unsigned long long>((spu.iopCycles ? *spu.iopCycles : 0) / kIopCyclesPerSample);
}

// Word addresses 0x2000 to 0x27FF. The register and event traces leave transfers there out, so
// streaming does not use up their lines.
bool inInputAreas(uint32_t address) { return address >= 0x2000 && address < 0x2800; }

bool eventsOn(const Spu2& spu) {
  const int64_t start = eventWindowStart();
  return start >= 0 && sampleOf(spu) >= static_cast<unsigned long long>(start);
}

// One register line while the register trace is armed and has lines left.
void regsLine(const Spu2& spu, char kind, uint32_t offset, uint16_t value) {
  // Testing the armed flag first keeps accesses before the triggering DMA from using up the count.
  if (!g_regsArmed.load(std::memory_order_relaxed)) return;
  if (g_regsLeft.fetch_sub(1, std::memory_order_relaxed) <= 0) return;
  std::fprintf(stderr, "[spu2:reg] s=%llu %c %03x=%04x\n", sampleOf(spu), kind, offset, value);
}

}  // namespace

const VoiceTraceConfig& voiceTraceConfig() {
  // The lambda runs on the first call only, and the language makes that initialisation
  // thread-safe, which matters because the IOP's thread and the engine's both ask. Later changes
  // of the environment have no effect.
  static const VoiceTraceConfig config = [] {
    VoiceTraceConfig parsed;
    if (const char* text = std::getenv("VEXRA_SPU2_VOZ")) {
      int core = -1, voice = -1;
      // Both numbers are required: "1:5" selects core 1, voice 5, while "1" alone leaves the trace
      // off.
      if (std::sscanf(text, "%d:%d", &core, &voice) == 2) {
        parsed.core = core;
        parsed.voice = voice;
      }
    }
    return parsed;
  }();
  return config;
}

const RegsTraceConfig& regsTraceConfig() {
  static const RegsTraceConfig config = [] {
    RegsTraceConfig parsed;
    if (const char* text = std::getenv("VEXRA_SPU2_REGS")) {
      unsigned address = 0, count = 3000;
      const int fields = std::sscanf(text, "%x:%u", &address, &count);
      // "5000:100" arms at word 0x5000 for 100 lines; "5000" alone keeps the default count. The
      // mask brings the address into the range that traceDma compares with tsa.
      if (fields >= 1) {
        parsed.enabled = true;
        parsed.address = address & kSpu2AddressMask;
        parsed.count = fields == 2 ? count : 3000;
      }
    }
    return parsed;
  }();
  return config;
}

int64_t eventWindowStart() {
  static const int64_t start = [] {
    const char* text = std::getenv("VEXRA_SPU2_EVENTOS");
    if (!text) return int64_t{-1};
    // Seconds become samples: at 48,000 per second, "3" opens the window at sample 144,000.
    // Negative numbers and text that is no number open it at 0; only an unset variable gives -1.
    return std::max<int64_t>(0, std::atoll(text)) * kSpu2SampleRate;
  }();
  return start;
}

int spu2WavInputCore() {
  static const int core = [] {
    const char* text = std::getenv("VELK_SPU2_WAV_ENTRADA");
    return text ? std::clamp(std::atoi(text), 0, 1) : -1;
  }();
  return core;
}

bool spu2VoiceStatsEnabled() {
  // Only the variable's presence counts, so even "0" switches the lines on.
  static const bool on = std::getenv("VELK_SPU2_VOCES") != nullptr;
  return on;
}

int64_t streamInputLines() {
  static const int64_t lines = [] {
    const char* text = std::getenv("VEXRA_SPU2_ENTRADA");
    // 0 and -1 differ: with 0, streamInput still gathers its statistics but prints nothing; with
    // -1 it returns before counting.
    return text ? std::max<int64_t>(0, std::atoll(text)) : int64_t{-1};
  }();
  return lines;
}

void spu2VoiceLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  printCapped("[spu2:voz]", g_voiceLines, kVoiceLineCap, format, args);
  va_end(args);
}

void spu2EventLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  printCapped("[spu2:ev]", g_eventLines, kEventLineCap, format, args);
  va_end(args);
}

void traceRegisterRead(const Spu2& spu, uint32_t offset, uint16_t value) {
  if (regsTraceConfig().enabled) {
    const uint32_t r = offset & 0x3FF;
    const bool core = offset < kSpu2CoreVolumes;
    // Reads skipped here never reach regsLine, so they do not use up the trace's line count.
    const bool skipped = core ? (r < 0x180 || (r >= 0x1C0 && r < 0x2E0) || r == kSpu2Endx || r == kSpu2Endx + 2 ||
                                 (r >= kSpu2Attr && r <= kSpu2IrqaLow) || r == kSpu2Statx)
                              : offset == kSpu2IrqStatus;
    if (!skipped) regsLine(spu, 'r', offset, value);
  }
  const VoiceTraceConfig& voice = voiceTraceConfig();
  if (voice.core < 0 || offset >= kSpu2CoreVolumes || static_cast<int>(offset >> 10) != voice.core) return;
  const uint32_t r = offset & 0x3FF;
  // Each voice has 12 bytes of address registers with NAX in the last four, so voice 5 has its
  // halves at 68 and 70 past the base.
  const uint32_t nax = kSpu2VoiceAddresses + 12u * voice.voice + 8;
  const uint32_t endx = voice.voice < 16 ? kSpu2Endx : kSpu2Endx + 2;
  if (r == 16u * voice.voice + 0xA || r == nax || r == nax + 2 || r == endx)
    spu2VoiceLine("iop s=%llu r %03x=%04x", sampleOf(spu), r, value);
}

void traceRegisterWrite(const Spu2& spu, uint32_t offset, uint16_t value) {
  if (regsTraceConfig().enabled) {
    const uint32_t r = offset & 0x3FF;
    bool shown = offset >= kSpu2CoreVolumes || (r >= 0x180 && r < kSpu2Attr) || r > kSpu2IrqaLow;
    if (shown && offset < kSpu2CoreVolumes && (r == kSpu2TsaHigh || r == kSpu2TsaLow)) {
      const int core = static_cast<int>(offset >> 10);
      const uint32_t base = kSpu2CoreStride * static_cast<uint32_t>(core);
      // The half being written comes from value and the other half from the registers, so the
      // address is right whether or not the register has been stored yet.
      const uint32_t tsa = r == kSpu2TsaHigh ? spu2Address(value, spu.reg(base + kSpu2TsaLow))
                                             : spu2Address(spu.reg(base + kSpu2TsaHigh), value);
      shown = !inInputAreas(tsa);
    }
    if (shown) regsLine(spu, 'w', offset, value);
  }
  const VoiceTraceConfig& voice = voiceTraceConfig();
  if (voice.core < 0 || offset >= kSpu2CoreVolumes || static_cast<int>(offset >> 10) != voice.core) return;
  const uint32_t r = offset & 0x3FF;
  const uint32_t registers = 16u * voice.voice;
  const uint32_t addresses = kSpu2VoiceAddresses + 12u * voice.voice;
  // The 24-voice masks span two registers: voice 18 is bit 2 of the second one.
  const uint32_t bit = voice.voice < 16 ? 1u << voice.voice : 1u << (voice.voice - 16);
  const bool maskWord = voice.voice < 16 ? (r == kSpu2Kon || r == kSpu2Koff || r == kSpu2Endx)
                                         : (r == kSpu2Kon + 2 || r == kSpu2Koff + 2 || r == kSpu2Endx + 2);
  // A key-on, key-off or ENDX write is shown only if it has this voice's bit set; the reverb
  // address and ATTR writes of the voice's core are shown regardless of voice.
  if ((r >= registers && r < registers + 16) || (r >= addresses && r < addresses + 12) || (maskWord && (value & bit)) ||
      r == kSpu2Attr || r == kSpu2EsaHigh || r == kSpu2EsaLow || r == kSpu2Eea)
    spu2VoiceLine("iop s=%llu w %03x=%04x", sampleOf(spu), r, value);
}

void traceIrqSetup(const Spu2& spu, int core, const char* kind, uint16_t value) {
  if (!eventsOn(spu)) return;
  const uint32_t base = kSpu2CoreStride * static_cast<uint32_t>(core);
  const uint32_t irqa = spu2Address(spu.reg(base + kSpu2IrqaHigh), spu.reg(base + kSpu2IrqaLow));
  if (!inInputAreas(irqa)) spu2EventLine("s=%llu %s %d=%04x irqa=%x", sampleOf(spu), kind, core, value, irqa);
}

void traceKeyOn(const Spu2& spu, int core, int voice) {
  if (!eventsOn(spu)) return;
  const uint32_t base = kSpu2CoreStride * static_cast<uint32_t>(core) + 16u * voice;
  const uint32_t ssa = kSpu2CoreStride * static_cast<uint32_t>(core) + kSpu2VoiceAddresses + 12u * voice;
  spu2EventLine("s=%llu kon %d:%d ssa=%x pitch=%x adsr=%x/%x vol=%x/%x", sampleOf(spu), core, voice,
                spu2Address(spu.reg(ssa), spu.reg(ssa + 2)), spu.reg(base + 4), spu.reg(base + 6),
                spu.reg(base + 8), spu.reg(base), spu.reg(base + 2));
}

void traceDma(const Spu2& spu, int core, bool toSpu, uint32_t tsa, uint32_t words, uint32_t madr,
              const uint8_t* source) {
  const RegsTraceConfig& regs = regsTraceConfig();
  // exchange returns the earlier state, so only the first matching DMA loads the count; later ones
  // at the same address do not restart it.
  if (regs.enabled && tsa == regs.address && !g_regsArmed.exchange(true)) g_regsLeft.store(regs.count);
  const char* direction = toSpu ? "->spu" : "<-spu";
  const bool inputBlock = inInputAreas(tsa);
  if (!inputBlock && g_regsArmed.load(std::memory_order_relaxed) && g_regsLeft.load(std::memory_order_relaxed) > 0)
    std::fprintf(stderr, "[spu2:reg] s=%llu dma %d %s tsa=%x palabras=%x\n", sampleOf(spu), core, direction, tsa,
                 words);
  if (!inputBlock && eventsOn(spu))
    spu2EventLine("s=%llu dma %d %s tsa=%x palabras=%x", sampleOf(spu), core, direction, tsa, words);
  // Only a transfer wholly inside the input areas is left out here. One from 0x27F0 with 0x20
  // words ends at 0x2810 and is traced, although inputBlock, which looks at the start alone, is
  // true for it.
  if (voiceTraceConfig().core >= 0 && !(tsa >= 0x2000 && tsa + words <= 0x2800)) {
    uint32_t sum = 0, nonZero = 0;
    for (uint32_t i = 0; i < words; ++i) {
      // IOP RAM is put together byte by byte, low byte first; sound RAM is read as words and wraps
      // at its end.
      const uint16_t word = toSpu ? static_cast<uint16_t>(source[2 * i] | (source[2 * i + 1] << 8))
                                  : spu.soundRam[(tsa + i) & kSpu2AddressMask];
      // The sum depends on order: words 1, 2 give 33 and words 2, 1 give 63.
      sum = sum * 31 + word;
      nonZero += word != 0;
    }
    spu2VoiceLine("iop s=%llu dma nucleo=%d %s tsa=%x palabras=%x madr=%x suma=%08x noCero=%x", sampleOf(spu), core,
                  direction, tsa, words, madr, sum, nonZero);
  }
}

}  // namespace velk::media

// Measures whether a streamed block lands on ring positions the engine has yet to play, judging by
// the IOP's sample time and the engine's.
void Spu2::streamInput(uint32_t tsa, uint32_t words) {
  using namespace velk::media;
  const int64_t lines = streamInputLines();
  if (lines < 0) return;
  const uint64_t c = now() / kIopCyclesPerSample;
  const uint64_t d = synthSampleTime.load(std::memory_order_relaxed);
  // An engine level with or ahead of the IOP counts as lag 0; the plain unsigned difference would
  // wrap to a huge number.
  const uint64_t lag = c > d ? c - d : 0;
  uint32_t overwritten = 0;
  // Positions repeat every 512 words, and those the engine still owes are the next lag ones after
  // d. With d = 1000, c = 1100 and a 256-word block at position 0, word 0 lies 24 ahead of the
  // engine, so words 0 to 75 count as overwritten.
  for (uint32_t i = 0; i < std::min<uint32_t>(words, 512); ++i)
    if (lag > 511 || (((tsa & 0xFFFF) + i - d) % 512) < lag) ++overwritten;
  const uint32_t n = streamStats.blocks.fetch_add(1, std::memory_order_relaxed);
  if (overwritten > 0) {
    streamStats.overtaken.fetch_add(1, std::memory_order_relaxed);
    streamStats.overtakenWords.fetch_add(overwritten, std::memory_order_relaxed);
  }
  uint32_t seen = streamStats.maxLag.load(std::memory_order_relaxed);
  const uint32_t lag32 = static_cast<uint32_t>(std::min<uint64_t>(lag, 0xFFFF'FFFF));
  // A failed exchange reloads seen, so the loop ends once this lag is stored or a value at least
  // as large is already there.
  while (lag32 > seen && !streamStats.maxLag.compare_exchange_weak(seen, lag32)) {
  }
  // Eight buckets of 64 samples for how far the block starts ahead of the IOP's position, modulo
  // 512: a lead of 130 falls in bucket 2.
  streamStats.lead[(((tsa & 0xFFFF) - c) >> 6) & 7].fetch_add(1, std::memory_order_relaxed);
  if (g_inputLines.fetch_add(1, std::memory_order_relaxed) < static_cast<uint64_t>(lines))
    std::fprintf(stderr,
                 "[spu2:entrada] #%u s=%llu tsa=%x palabras=%x pos=%u posIop=%u adelanto=%u retrasoHilo=%llu "
                 "pisadas=%u\n",
                 n, static_cast<unsigned long long>(c), tsa, words, tsa & 0x1FF, static_cast<unsigned>(c & 0x1FF),
                 static_cast<unsigned>((tsa - c) & 0x1FF), static_cast<unsigned long long>(lag), overwritten);
}
