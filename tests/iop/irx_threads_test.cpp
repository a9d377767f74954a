// The IOP thread manager seen from tests/iop/irx/thread_probe.c, built with
// tools/iop-cc: a thread suspended while it waits keeps its wait (the wait's
// release leaves it suspended, ResumeThread lets it go on with the wait's
// answer), and a thread that deletes itself, from its own code or from a
// nested call, is gone at the end of its slice with its stack freed. Then
// the diagnostics of a run, each in a test entry of its own with its
// switches set (they are read once per process): the import trace
// (VEXRA_IOP_TRAZA, also with its libsd filter), the thread report
// (VEXRA_IOP_HILOS) and the rate report (VEXRA_IOP_PERFIL, on even when set
// to "0"), and experiment mode 107, whose loop sends
// every instruction through the trap path, so the probe answers alike while
// nothing is sampled or verified.
#include "irx_probe_host.h"

#include "core/neighbour_services.h"
#include "support/test_time.h"

#include <cstdlib>
#include <regex>

namespace {

constexpr uint32_t kDone = 0x7B0B'E000u + 51;

Probe loadedThreadProbe() { return Probe("thread_probe.irx", THREAD_PROBE_IRX, 0x7A02); }

bool switchSet(const char* name) { return std::getenv(name) != nullptr; }

void expectThreadAnswers(const std::vector<uint32_t>& r) {
  const auto answer = [&](int i) { return static_cast<int32_t>(r[i]); };
  EXPECT_EQ(answer(1), 4) << "waiting";
  EXPECT_EQ(answer(2), 12) << "suspended, still waiting";
  EXPECT_EQ(answer(3), 3) << "on its semaphore";
  EXPECT_EQ(answer(4), 0) << "the signal does not let a suspended thread run";
  EXPECT_EQ(answer(5), 8) << "suspended, the wait over";
  EXPECT_EQ(answer(6), -419) << "the signal's unit went to the waiter";
  EXPECT_EQ(answer(7), 1) << "it runs on once resumed";
  EXPECT_EQ(answer(8), 0) << "with the wait's answer";
  EXPECT_EQ(answer(9), 0) << "resumed before the signal, it goes back to its wait";
  EXPECT_EQ(answer(10), 4);
  EXPECT_EQ(answer(11), 1);
  EXPECT_EQ(answer(12), 0);
  EXPECT_EQ(answer(13), 0) << "a delay that ends while suspended does not let it run";
  EXPECT_EQ(answer(14), 8);
  EXPECT_EQ(answer(15), 1);
  EXPECT_EQ(answer(16), -418) << "a released wait answers so once the thread is resumed";
  for (int first : {20, 23, 27}) {
    EXPECT_EQ(answer(first), 0) << "nothing runs after the call, " << first;
    EXPECT_EQ(answer(first + 1), -1) << "the thread is gone, " << first;
    EXPECT_EQ(answer(first + 2), 0) << "its stack went with it, " << first;
  }
  EXPECT_EQ(answer(26), 1) << "the nested call that deleted its thread ran on to its end";
  EXPECT_EQ(answer(49), 4) << "a wait made as the entry's tail call is a wait, not the thread's end";
}

// The import trace is limited to 4,000 lines for the whole process: the
// lines of every probe run in it (a repeated run's, another test's) add up.
const std::regex kImportLine(R"(\[iop:imp\] [a-z]+:\d+ a0=[0-9a-f]+ a1=[0-9a-f]+ a2=[0-9a-f]+ a3=[0-9a-f]+ -> )"
                             R"(v0=[0-9a-f]+ \((hle|guest|FALTA)\) ra=[0-9a-f]+ pc=[0-9a-f]+\n)");
std::string g_importLines;

// Loads the probe and runs it to its end; what it wrote to standard error.
bool runThreadProbe(Probe& p, std::string& err) {
  ::testing::internal::CaptureStderr();
  const int32_t id = p.iop->loadModule("host0:thread_probe.irx", nullptr, 0).moduleId;
  const bool done = id == 1 && p.runUntil(kDone);
  err = ::testing::internal::GetCapturedStderr();
  for (auto it = std::sregex_iterator(err.begin(), err.end(), kImportLine); it != std::sregex_iterator(); ++it)
    g_importLines += it->str();
  EXPECT_EQ(id, 1) << (p.host.logs.empty() ? "" : p.host.logs.back().second);
  return done;
}

TEST(IopIrxThreads, SuspendedWaitsKeepTheirWaitAndSelfDeletedThreadsGo) {
  Probe p = loadedThreadProbe();
  std::string err;
  ASSERT_TRUE(runThreadProbe(p, err)) << "the probe finished";
  EXPECT_EQ(err.find("[iop:verificar] DISTINTA"), std::string::npos) << err;
  expectThreadAnswers(p.report);
}

// Advances the machine a few steps at a time, adding what it writes to
// standard error to `err`, until `seen` holds for it (at most two minutes).
template <typename Seen>
bool advanceUntil(Probe& p, std::string& err, Seen seen) {
  return vexra_test::waitFor(
      [&] {
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 8; ++i) p.iop->advance(velk::iop::kIopFrameCycles);
        err += ::testing::internal::GetCapturedStderr();
        return seen(err);
      },
      120);
}

size_t countOf(const std::string& text, const std::regex& line) {
  return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), line), {}));
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// The first "[iop:ritmo]" report in `err`: its lines, up to the next line
// of another kind.
std::string firstRateReport(const std::string& err) {
  const size_t start = err.find("[iop:ritmo] instr/s=");
  if (start == std::string::npos) return {};
  size_t end = start;
  while (end < err.size() && err.compare(end, 11, "[iop:ritmo]") == 0) end = err.find('\n', end) + 1;
  return err.substr(start, end - start);
}

TEST(IopIrxTraces, ImportThreadAndRateReportsOfARun) {
  if (!switchSet("VEXRA_IOP_TRAZA") || !switchSet("VEXRA_IOP_HILOS") || !switchSet("VEXRA_IOP_PERFIL"))
    GTEST_SKIP() << "run by the entry that sets VEXRA_IOP_TRAZA, VEXRA_IOP_HILOS and VEXRA_IOP_PERFIL";
  Probe p = loadedThreadProbe();
  std::string err;
  ASSERT_TRUE(runThreadProbe(p, err)) << "the probe finished";
  expectThreadAnswers(p.report);
  const auto& r = p.report;

  // The import trace: one line per routed call, the arguments and ra and pc
  // as the call found them, v0 as it left it, until 4,000 lines.
  EXPECT_EQ(countOf(g_importLines, kImportLine), 4000u) << "the probe made more than 4,000 calls";
  const std::regex anyImport(R"(\[iop:imp\][^\n]*\n)");
  EXPECT_EQ(countOf(err, anyImport), countOf(err, kImportLine)) << "every trace line has the form";
  EXPECT_TRUE(std::regex_search(g_importLines, std::regex(R"(\[iop:imp\] thsemap:6 a0=7777 a1=[0-9a-f]+ a2=[0-9a-f]+ )"
                                                         R"(a3=[0-9a-f]+ -> v0=ffffffff \(hle\) ra=[0-9a-f]+ pc=)" +
                                                         hex(r[46]) + "\n")))
      << "SignalSema of an unknown id";
  EXPECT_TRUE(std::regex_search(g_importLines, std::regex(R"(\[iop:imp\] thbase:42 a0=4242 a1=[0-9a-f]+ a2=[0-9a-f]+ )"
                                                         R"(a3=[0-9a-f]+ -> v0=[0-9a-f]+ \(FALTA\) ra=[0-9a-f]+ pc=)" +
                                                         hex(r[47]) + "\n")))
      << "an index thbase does not serve";
  EXPECT_TRUE(std::regex_search(g_importLines, std::regex(R"(\[iop:imp\] libsd:5 a0=5d05 a1=[0-9a-f]+ a2=[0-9a-f]+ )"
                                                         R"(a3=[0-9a-f]+ -> v0=0 \(FALTA\) ra=[0-9a-f]+ pc=)" +
                                                         hex(r[50]) + "\n")))
      << "a library nobody serves: v0 = 0";
  EXPECT_TRUE(std::regex_search(g_importLines, std::regex(R"(\[iop:imp\] thbase:20 a0=[0-9a-f]+ a1=[0-9a-f]+ )"
                                                         R"(a2=[0-9a-f]+ a3=[0-9a-f]+ -> v0=[1-9a-f][0-9a-f]* \(hle\))")))
      << "GetThreadId answers the thread's id";

  // The thread report, once the probe has left its state behind, and the
  // first rate report (ten seconds after the first advance).
  const size_t probeEnd = err.size();
  const std::string reportEnd = "[iop:hilos]   callbacks pendientes=";
  ASSERT_TRUE(advanceUntil(p, err, [&](const std::string& text) {
    return text.find(reportEnd, probeEnd) != std::string::npos && !firstRateReport(text).empty();
  })) << err.substr(0, 4000);
  const size_t dumpStart = err.find("[iop:hilos] ciclo=", probeEnd);
  ASSERT_NE(dumpStart, std::string::npos);
  const std::string dump = err.substr(dumpStart, err.find('\n', err.find(reportEnd, dumpStart)) + 1 - dumpStart);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(dump, m, std::regex(R"(^\[iop:hilos\] ciclo=\d+ hilos=(\d+)\n)"))) << dump;
  const std::regex threadLine(R"(\[iop:hilos\]   id=\d+ pri=\d+ [A-Za-z]+ espera=-?\d+ bits=0x[0-9a-f]+ )"
                              R"(despertar=-?\d+ entrada=0x[0-9a-f]+ pc=0x[0-9a-f]+ ra=0x[0-9a-f]+ sp=0x[0-9a-f]+ )"
                              R"(wake=\d+\n)");
  EXPECT_EQ(countOf(dump, threadLine), std::stoul(m[1].str())) << "one line per thread\n" << dump;
  EXPECT_TRUE(std::regex_search(dump, std::regex(R"(\[iop:hilos\]   id=)" + std::to_string(r[40]) + " pri=33 Sema espera=" +
                                                 std::to_string(r[42]) + " bits=0x0 despertar=0 entrada=0x" +
                                                 hex(r[43]) + R"( pc=0x[0-9a-f]+ ra=0x[0-9a-f]+ sp=0x[0-9a-f]+ wake=\d+\n)")))
      << dump;
  EXPECT_NE(dump.find("[iop:hilos]   sema id=" + std::to_string(r[42]) + " cuenta=0/1\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("[iop:hilos]   evento id=" + std::to_string(r[44]) + " bits=0x5a\n"), std::string::npos) << dump;
  ASSERT_TRUE(std::regex_search(
      dump, m, std::regex(R"(\[iop:hilos\]   alarma manejador=0x)" + hex(r[45]) + R"( comun=0x1234 vence=(\d+)\n)")))
      << dump;
  EXPECT_GE(std::stoull(m[1].str()), 1ull << 40);
  ASSERT_TRUE(std::regex_search(dump, m, std::regex(R"(\[iop:hilos\]   callbacks pendientes=0 dma pendientes=0 )"
                                                    R"(bloques=(\d+) libre=(\d+) mayorHueco=(\d+)\n$)")))
      << dump;
  EXPECT_GT(std::stoul(m[1].str()), 0u);
  EXPECT_LE(std::stoul(m[3].str()), std::stoul(m[2].str()));

  // The rate report: samples of the fast path, the steps verified (the
  // entry sets VEXRA_IOP_VERIFICAR) and the ordinary mode's time.
  const std::string rate = firstRateReport(err);
  ASSERT_TRUE(std::regex_search(rate, m, std::regex(R"(^\[iop:ritmo\] instr/s=\d+ ciclos/s=\d+ muestras=(\d+) )"
                                                    R"(verificadas=(\d+) distintas=0 sinVerificar=\d+\n)")))
      << rate;
  EXPECT_GT(std::stoull(m[1].str()), 0u) << rate;
  if (switchSet("VEXRA_IOP_VERIFICAR")) {
    EXPECT_GT(std::stoull(m[2].str()), 0u) << rate;
  }
  ASSERT_TRUE(std::regex_search(
      rate, m, std::regex(R"(\n\[iop:ritmo\]   modo 0: \d+\.\d ms/s en runCycles, \d+\.\d\d ns/instr \((\d+) instr\)\n)")))
      << rate;
  EXPECT_GT(std::stoull(m[1].str()), 0u);
  EXPECT_EQ(rate.find("modo 107"), std::string::npos) << rate;
  const std::regex pcLine(R"(\[iop:ritmo\]   pc=([0-9a-f]{8}) ([ \d]\d\.\d\d) %\n)");
  double last = 100.0, sum = 0;
  size_t pcs = 0;
  for (auto it = std::sregex_iterator(rate.begin(), rate.end(), pcLine); it != std::sregex_iterator(); ++it, ++pcs) {
    const double share = std::stod((*it)[2].str());
    EXPECT_LE(share, last) << "the most sampled first\n" << rate;
    last = share;
    sum += share;
  }
  EXPECT_GE(pcs, 1u) << rate;
  EXPECT_LE(pcs, 25u) << rate;
  EXPECT_LE(sum, 100.01) << rate;
}

// With VEXRA_IOP_TRAZA=libsd only the calls of libsd are traced; a call of
// a library nobody serves is warned about whatever the trace.
TEST(IopIrxTraces, TheLibsdFilterTracesOnlyLibsd) {
  const char* trace = std::getenv("VEXRA_IOP_TRAZA");
  if (!trace || std::string(trace) != "libsd") GTEST_SKIP() << "run by the entry that sets VEXRA_IOP_TRAZA=libsd";
  Probe p = loadedThreadProbe();
  std::string err;
  ASSERT_TRUE(runThreadProbe(p, err)) << "the probe finished";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(err, m, std::regex(R"(\[iop:imp\] [^\n]*\n)"))) << err.substr(0, 2000);
  EXPECT_EQ(countOf(err, std::regex(R"(\[iop:imp\] [^\n]*\n)")), 1u) << err.substr(0, 2000);
  EXPECT_TRUE(std::regex_match(m.str(), std::regex(R"(\[iop:imp\] libsd:5 a0=5d05 a1=[0-9a-f]+ a2=[0-9a-f]+ a3=[0-9a-f]+ )"
                                                   R"(-> v0=0 \(FALTA\) ra=[0-9a-f]+ pc=)" +
                                                   hex(p.report[50]) + "\n")))
      << m.str();
  size_t warnings = 0;
  for (const auto& [level, line] : p.host.logs)
    warnings += line == "[IOP] unhandled import libsd:5 version=0x101 pc=0x" + hex(p.report[50]);
  EXPECT_EQ(warnings, 1u);
}

// Experiment mode 107 (VEXRA_AB_FIJO=107: the game layer sets the mode from
// it at the game's first VIF1 launch, which a kit module has none of; the
// test sets the same word). The probe answers as on the ordinary path, and
// the rate report shows the slow loop: no fast-path sample, no verified
// step although VEXRA_IOP_VERIFICAR is on, and the time counted for mode 107
// alone.
TEST(IopIrxSlowForm, ModeOneHundredSevenRunsTheProbeAlikeThroughTheTrapPath) {
  const char* fixed = std::getenv("VEXRA_AB_FIJO");
  if (!fixed || std::atoi(fixed) != 107 || !switchSet("VEXRA_IOP_PERFIL") || !switchSet("VEXRA_IOP_VERIFICAR"))
    GTEST_SKIP() << "run by the entry that sets VEXRA_AB_FIJO=107, VEXRA_IOP_PERFIL and VEXRA_IOP_VERIFICAR";
  struct ModeScope {
    int32_t saved;
    explicit ModeScope(int32_t mode) : saved(abExperimentMode.exchange(mode)) {}
    ~ModeScope() { abExperimentMode.store(saved); }
  } mode(std::atoi(fixed));
  Probe p = loadedThreadProbe();
  std::string err;
  ASSERT_TRUE(runThreadProbe(p, err)) << "the probe finished";
  expectThreadAnswers(p.report);
  ASSERT_TRUE(advanceUntil(p, err, [](const std::string& text) { return !firstRateReport(text).empty(); }));
  const std::string rate = firstRateReport(err);
  std::smatch m;
  EXPECT_TRUE(std::regex_search(rate, std::regex(R"(^\[iop:ritmo\] instr/s=\d+ ciclos/s=\d+ muestras=0 )"
                                                 R"(verificadas=0 distintas=0 sinVerificar=0\n)")))
      << rate;
  ASSERT_TRUE(std::regex_search(rate, m, std::regex(R"(\n\[iop:ritmo\]   modo 107: \d+\.\d ms/s en runCycles, )"
                                                    R"(\d+\.\d\d ns/instr \((\d+) instr\)\n)")))
      << rate;
  EXPECT_GT(std::stoull(m[1].str()), 0u);
  EXPECT_EQ(rate.find("modo 0:"), std::string::npos) << rate;
  EXPECT_EQ(rate.find("pc="), std::string::npos) << "no samples, no ranking\n" << rate;
}

}  // namespace
