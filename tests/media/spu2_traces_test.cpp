// The SPU2's switches, traces and statistics line. The switches are read
// once per process, so every case runs in a child process of its own with its
// variables set, standard error going to a file the parent reads. The
// expected lines and caps are the switches' own rules (trace limits, clamps,
// the forms the values parse in) and the statistics line's formulas applied
// to the period's counts, on a clock the test moves.

#include "spu2_fixture.h"

#include <velkRuntime/media/spu2_synth.h>
#include <velkRuntime/media/spu2_traces.h>

#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace spu2_test;

namespace {

struct ChildRun {
  int exitCode = -1;
  std::string err;
};

// Runs `body` in a child with the variables set; its exit code is what the
// body returns (0..255).
ChildRun inChild(const std::vector<std::pair<const char*, const char*>>& variables, const std::function<int()>& body) {
  const test_support::TempFolder folder("vexra-spu2-traces-");
  const std::string errPath = (folder.path() / "stderr.txt").string();
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(254);
    dup2(fd, 2);
    for (const auto& [name, value] : variables) setenv(name, value, 1);
    const int code = body();
    std::fflush(stderr);
    _exit(code);
  }
  ChildRun run;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::ifstream in(errPath);
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

std::vector<std::string> linesStarting(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, start.size(), start) == 0) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

size_t countLines(const std::string& text, const std::string& start) { return linesStarting(text, start).size(); }

// A voice of core 1 keyed on at sample 0.
void keyOnVoice(Spu2Fixture& f, int v) {
  f.dmaWords(0x5000, squareBlock(0x07));
  f.openCore1Output();
  f.setVoice(1, v, 0x5000, 0x1000);
  f.mixVoice(1, v);
  f.keyOn(1, v);
  f.advance(64);
}

}  // namespace

TEST(Spu2Switches, WavInputCoreIsClampedToZeroOrOne) {
  const std::pair<const char*, int> cases[] = {{"5", 1}, {"1", 1}, {"0", 0}, {"-2", 0}};
  for (const auto& [text, core] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(inChild({{"VELK_SPU2_WAV_ENTRADA", text}}, [] { return velk::media::spu2WavInputCore() + 1; }).exitCode,
              core + 1);
  }
  EXPECT_EQ(inChild({}, [] { return velk::media::spu2WavInputCore() + 1; }).exitCode, 0) << "unset: the mix";
}

TEST(Spu2Switches, VoiceStatisticsAndTheSoloFilterForms) {
  EXPECT_EQ(inChild({{"VELK_SPU2_VOCES", ""}}, [] { return velk::media::spu2VoiceStatsEnabled() ? 1 : 0; }).exitCode,
            1)
      << "set, even empty";
  EXPECT_EQ(inChild({}, [] { return velk::media::spu2VoiceStatsEnabled() ? 1 : 0; }).exitCode, 0);
  using Kind = velk::media::Spu2Solo::Kind;
  struct Case {
    const char* text;
    Kind kind;
    uint32_t address;
    int core, voice;
  };
  const Case cases[] = {{"ssa=5000", Kind::Address, 0x5000, 0, 0},
                        {"1:3", Kind::Voice, 0, 1, 3},
                        {"-1:3", Kind::None, 0, 0, 0},
                        {"voz", Kind::None, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ChildRun run = inChild({{"VELK_SPU2_SOLO", c.text}}, [&] {
      const velk::media::Spu2Solo& solo = velk::media::parseSpu2Solo();
      return solo.kind == c.kind && solo.address == c.address && solo.core == c.core && solo.voice == c.voice ? 0 : 1;
    });
    EXPECT_EQ(run.exitCode, 0);
  }
  // The solo voice is the only one heard.
  const ChildRun heard = inChild({{"VELK_SPU2_SOLO", "1:4"}}, [] {
    Spu2Fixture f;
    keyOnVoice(f, 3);
    const bool otherSilent = peak(f.left, 0, 64) == 0;
    Spu2Fixture g;
    keyOnVoice(g, 4);
    return otherSilent && peak(g.left, 0, 64) > 20'000 ? 0 : 1;
  });
  EXPECT_EQ(heard.exitCode, 0);
}

TEST(Spu2Traces, EventTraceStartsAtItsSecond) {
  const auto keyOn = [] {
    Spu2Fixture f;
    keyOnVoice(f, 3);
    return 0;
  };
  const ChildRun fromStart = inChild({{"VEXRA_SPU2_EVENTOS", "0"}}, keyOn);
  EXPECT_EQ(fromStart.exitCode, 0);
  EXPECT_NE(fromStart.err.find("[spu2:ev] s=0 kon 1:3 ssa=5000 pitch=1000"), std::string::npos) << fromStart.err;
  EXPECT_NE(fromStart.err.find("[spu2:ev] s=0 dma 0 ->spu tsa=5000 palabras=8"), std::string::npos) << fromStart.err;
  const ChildRun later = inChild({{"VEXRA_SPU2_EVENTOS", "30"}}, keyOn);
  EXPECT_EQ(countLines(later.err, "[spu2:ev]"), 0u) << "second 30 is not reached";
  const ChildRun off = inChild({}, keyOn);
  EXPECT_EQ(countLines(off.err, "[spu2:"), 0u) << off.err;
}

TEST(Spu2Traces, VoiceTraceStopsAfterFortyThousandLines) {
  const ChildRun run = inChild({{"VEXRA_SPU2_VOZ", "1:3"}}, [] {
    Spu2Fixture f;
    for (int i = 0; i < 40'010; ++i) f.write(0x400 + 16 * 3, static_cast<uint16_t>(i & 0x3FFF));  // VOLL
    f.write(0x400 + 16 * 4, 0x1234);  // another voice: not traced
    return 0;
  });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(countLines(run.err, "[spu2:voz]"), 40'000u);
  EXPECT_NE(run.err.find("[spu2:voz] iop s=0 w 030=0000"), std::string::npos) << run.err.substr(0, 200);
}

TEST(Spu2Traces, RegisterTraceArmsAtItsDmaAndCountsItsLines) {
  const ChildRun run = inChild({{"VEXRA_SPU2_REGS", "2800"}}, [] {
    Spu2Fixture f;
    f.write(0x760, 0x1111);  // before the DMA: not traced
    f.dmaWords(0x2800, squareBlock(0x07));
    for (int i = 0; i < 3'010; ++i) f.write(0x760, static_cast<uint16_t>(i));
    return 0;
  });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(countLines(run.err, "[spu2:reg] s=0 w 760="), 3'000u) << "the count when none is given";
  EXPECT_EQ(run.err.find("w 760=1111"), std::string::npos);
  EXPECT_NE(run.err.find("[spu2:reg] s=0 dma 0 ->spu tsa=2800 palabras=8"), std::string::npos);
}

TEST(Spu2Traces, InputTracePrintsItsFirstNBlocks) {
  const auto fiveBlocks = [] {
    Spu2Fixture f;
    for (int i = 0; i < 5; ++i) f.dmaWords(0x2000 + 0x100 * static_cast<uint32_t>(i), std::vector<uint16_t>(256, 7));
    return 0;
  };
  const ChildRun three = inChild({{"VEXRA_SPU2_ENTRADA", "3"}}, fiveBlocks);
  EXPECT_EQ(countLines(three.err, "[spu2:entrada] "), 3u) << three.err;
  EXPECT_NE(three.err.find("[spu2:entrada] #0 s=0 tsa=2000 palabras=100"), std::string::npos) << three.err;
  EXPECT_EQ(three.err.find("[spu2:entrada] #3 "), std::string::npos);
  const ChildRun negative = inChild({{"VEXRA_SPU2_ENTRADA", "-4"}}, fiveBlocks);
  EXPECT_EQ(countLines(negative.err, "[spu2:entrada]"), 0u) << "a negative count prints no block";
}

namespace {

// What the statistics lines must say after the pass that printed them, from
// the period's own counts (samples the probe saw, KONs the test wrote, the
// clock it set) and the ring's and resampler's state: printed to standard
// error as "[expect] ..." for the parent to compare.
struct StatsExpectation {
  uint64_t lineSample = 0;   // engine samples at the last line
  uint64_t lineInputs = 0, lineOutputs = 0;

  void expect(Spu2Fixture& f, double elapsed, uint64_t target, int kons, int voices, uint32_t minRequest,
              uint32_t maxRequest, uint16_t mvol1) {
    const Spu2OutputResampler& r = f.spu->synth->resampler;
    const uint64_t samples = f.left.size() - lineSample;
    const uint64_t inputs = r.inputs - lineInputs;
    const double media =
        inputs > 0 ? (static_cast<double>(r.outputs - lineOutputs) / static_cast<double>(inputs) - 1.0) * 1e6 : 0.0;
    std::fprintf(stderr,
                 "[expect] [spu2] muestras/s=%.0f kon/s=%.1f vocesOidas=%.1f irqVoz=0 retraso=%.1fms anillo=%.0fms "
                 "vaciados=%llu (marcos %llu) descartes=%llu (desbordes %llu) ratio=%+.0fppm (media %+.0f) "
                 "pedido=%u-%u objetivo=%.0fms\n",
                 static_cast<double>(samples) / elapsed, kons / elapsed, static_cast<double>(voices),
                 static_cast<double>(target - f.left.size()) / 48.0,
                 static_cast<double>(f.ring.writeIndex.load() - f.ring.readIndex.load()) / 48.0,
                 static_cast<unsigned long long>(f.ring.underrunEvents.load()),
                 static_cast<unsigned long long>(f.ring.underrunFrames.load()),
                 static_cast<unsigned long long>(r.dropped), static_cast<unsigned long long>(r.overflows),
                 (1.0 / r.ratio - 1.0) * 1e6, media, minRequest, maxRequest, f.ring.target.load() / 48.0);
    int peakOut = 0;
    for (uint64_t i = lineSample; i < f.left.size(); ++i)
      peakOut = std::max({peakOut, std::abs(int{f.left[i]}), std::abs(int{f.right[i]})});
    std::fprintf(stderr,
                 "[expect] [spu2]   pico=%d mvol=0/0 %x/%x mmix=0/c00 attr=0/0 bvol=0/0 0/0 entrada=0/0 "
                 "picoEntrada=0/0\n",
                 peakOut, mvol1, mvol1);
    lineSample = f.left.size();
    lineInputs = r.inputs;
    lineOutputs = r.outputs;
  }
};

// Publishes the IOP time `sample` and runs one pass of the engine.
void onePass(Spu2Fixture& f, uint64_t sample) {
  f.cycles = sample * kIopCyclesPerSample;
  f.read(0x7C2);
  f.spu->runSynthesisPass();
}

}  // namespace

TEST(Spu2Statistics, ALineGroupEveryTenSecondsOfTheClock) {
  const ChildRun run = inChild({}, [] {
    constexpr uint64_t kSecond = 1'000'000'000;
    Spu2Fixture f;
    f.clockNs = 1 * kSecond;  // the engine starts at second 1 of its clock
    f.dmaWords(0x5000, squareBlock(0x07));
    f.openCore1Output();
    for (int v : {3, 4}) {
      f.setVoice(1, v, 0x5000, 0x1000);
      f.mixVoice(1, v);
      f.keyOn(1, v);
    }
    // What the audio callback and the reader leave in the ring.
    f.ring.minRequest = 256;
    f.ring.maxRequest = 1024;
    f.ring.underrunEvents = 3;
    f.ring.underrunFrames = 300;
    f.advanceTo(1936);
    f.clockNs = 11 * kSecond - 1;  // a nanosecond short of ten seconds
    f.advanceTo(2000);
    StatsExpectation expected;
    f.clockNs = 11 * kSecond;
    onePass(f, 2000);  // nothing to render; the line is due
    expected.expect(f, 10.0, 2000, 2, 2, 256, 1024, 0x3FFF);
    // The next period is 12.5 s long, quieter, without KON or requests; its
    // line comes from a pass that stops at its 2,048 samples with 952 due.
    f.write(kSpu2MvolL + kSpu2CoreVolumeStride, 0x1FFF);
    f.write(kSpu2MvolR + kSpu2CoreVolumeStride, 0x1FFF);
    f.clockNs = 23 * kSecond + kSecond / 2;
    onePass(f, 5000);
    expected.expect(f, 12.5, 5000, 0, 2, 0, 0, 0x1FFF);
    f.advanceTo(5000);  // the same period: no line
    f.clockNs = 33 * kSecond + kSecond / 2 - 1;
    f.advance(64);
    return 0;
  });
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> expected = linesStarting(run.err, "[expect] ");
  for (std::string& line : expected) line.erase(0, 9);
  EXPECT_EQ(linesStarting(run.err, "[spu2]"), expected) << run.err;
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_NE(expected[0].find("muestras/s=200 kon/s=0.2 vocesOidas=2.0"), std::string::npos) << expected[0];
  EXPECT_NE(expected[2].find("muestras/s=164 kon/s=0.0 vocesOidas=2.0 irqVoz=0 retraso=19.8ms"), std::string::npos)
      << expected[2];
}

TEST(Spu2Statistics, VoiceLinesForThePlayingVoicesWithTheirSwitch) {
  const ChildRun run = inChild({{"VELK_SPU2_VOCES", ""}}, [] {
    Spu2Fixture f;
    f.dmaWords(0x5000, squareBlock(0x07));
    f.openCore1Output();
    for (int v : {3, 4}) f.setVoice(1, v, 0x5000, 0x1000);
    f.mixVoice(1, 3);  // voice 4 plays unmixed
    f.keyOn(1, 3);
    f.keyOn(1, 4);
    f.advanceTo(480);
    f.clockNs = 10'000'000'000;
    onePass(f, 480);
    return 0;
  });
  ASSERT_EQ(run.exitCode, 0);
  const std::vector<std::string> lines = linesStarting(run.err, "[spu2]");
  ASSERT_EQ(lines.size(), 4u) << run.err;
  EXPECT_EQ(lines[0].rfind("[spu2] muestras/s=48 kon/s=0.2 ", 0), 0u) << lines[0];
  const std::pair<const char*, const char*> voices[] = {{"[spu2]   voz 1:3 fase=", " mix=1"},
                                                        {"[spu2]   voz 1:4 fase=", " mix=0"}};
  for (size_t i = 0; i < 2; ++i) {
    const std::string& line = lines[1 + i];
    EXPECT_EQ(line.rfind(voices[i].first, 0), 0u) << line;
    const std::string tail = std::string(" vol=3fff/3fff pitch=1000 adsr=ff/1fc0") + voices[i].second;
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << line;
  }
  EXPECT_EQ(lines[3].rfind("[spu2]   pico=", 0), 0u) << lines[3];
}

TEST(Spu2Traces, EventTraceStopsAfterTwentyThousandLines) {
  const ChildRun run = inChild({{"VEXRA_SPU2_EVENTOS", "0"}}, [] {
    Spu2Fixture f;
    f.setVoice(1, 3, 0x5000, 0x1000);
    f.setVoice(1, 5, 0x5000, 0x1000);
    for (int i = 0; i < 19'999; ++i) f.write(kSpu2Attr, 0x8000);
    f.keyOn(1, 3);  // line 20,000
    // Each of these is an event, and none is printed.
    f.write(kSpu2Attr, 0x8001);
    f.dmaWords(0x5000, squareBlock(0x07));
    f.keyOn(1, 5);
    return 0;
  });
  ASSERT_EQ(run.exitCode, 0);
  const std::vector<std::string> lines = linesStarting(run.err, "[spu2:ev]");
  ASSERT_EQ(lines.size(), 20'000u);
  EXPECT_EQ(lines.front(), "[spu2:ev] s=0 attr 0=8000 irqa=800");
  EXPECT_EQ(lines.back().rfind("[spu2:ev] s=0 kon 1:3 ssa=5000", 0), 0u) << lines.back();
  EXPECT_EQ(countLines(run.err, "[spu2:"), 20'000u) << "nothing after the cap";
}
