// The scheduler's development diagnostics on real runs of the program (kit
// programs translated with the vexra main, a window under an X display):
// the 64-line dispatch trace printed when a pc without translated code is
// reached, and with VELK_EE_DESPACHOS=1 the dispatch statistics by site and
// the scheduler's status line after them.
#include <gtest/gtest.h>

#include "elf_symbols.h"
#include "support/program_process.h"
#include "support/temp_folder.h"
#include "support/text_count.h"

#include <chrono>
#include <filesystem>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kEntry = 0x10'0000;  // the kit's _start

std::vector<std::string> linesStartingWith(const std::string& log, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

std::string hex(uint32_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// The program under test, in the test's own folder; its memory cards go there too.
class ProgramRun {
 public:
  ProgramRun(const fs::path& dir, const char* program, const char* elf, std::vector<std::string> environment)
      : m_start(std::chrono::steady_clock::now()),
        m_process(dir, program, "programa", {elf}, withDefaults(dir, std::move(environment))) {}
  vexra_test::ProgramProcess& process() { return m_process; }
  double secondsSinceStart() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  }

 private:
  static std::vector<std::string> withDefaults(const fs::path& dir, std::vector<std::string> environment) {
    const std::string entries[] = {"VELK_LOG=0",
                                   "VELK_TARJETAS=" + (dir / "tarjetas").string(),
                                   "HOME=" + dir.string(),
                                   "XDG_DATA_HOME=" + (dir / "data").string(),
                                   "SDL_AUDIODRIVER=dummy",
                                   "VEXRA_DIALOGOS=cancelar"};
    environment.insert(environment.end(), std::begin(entries), std::end(entries));
    return environment;
  }
  std::chrono::steady_clock::time_point m_start;
  vexra_test::ProgramProcess m_process;
};

// A jump to data: 64 "[ee:despacho]" lines, oldest first. The program made
// fewer than 64 dispatches, so the ring's unwritten entries (zero) come
// first, then the first dispatch (thread 1 at the entry point), and the last
// line is the failing dispatch at the data's address. Nothing prints the
// statistics without their switch.
TEST(DispatchDiagnostics, MissingPcPrintsTheLast64DispatchesOldestFirst) {
  const test_support::TempFolder temporary("vexra-despacho-");
  ASSERT_FALSE(temporary.path().empty());
  const auto symbols = readElfSymbols(MISSING_PC_ELF);
  const auto target = symbols.find("not_code");
  ASSERT_NE(target, symbols.end());
  ProgramRun run(temporary.path(), MISSING_PC_PROGRAM, MISSING_PC_ELF, {});
  auto& program = run.process();
  ASSERT_TRUE(program.started());
  const std::string last = "[ee:despacho] hilo=1 inv=0 pc=0x" + hex(target->second.address) + " ";
  ASSERT_TRUE(program.waitForLine(last, 120)) << program.log();
  ASSERT_TRUE(program.waitForLine("\n", 30));
  program.stop();
  const std::string log = program.log();

  const std::vector<std::string> lines = linesStartingWith(log, "[ee:despacho] ");
  ASSERT_EQ(lines.size(), 64u) << log;
  const std::regex form(R"(\[ee:despacho\] hilo=(-?\d+) inv=(\d+) pc=0x([0-9a-f]+) ra=0x([0-9a-f]+) sp=0x([0-9a-f]+))");
  size_t unwritten = 0;
  while (unwritten < lines.size() && lines[unwritten] == "[ee:despacho] hilo=0 inv=0 pc=0x0 ra=0x0 sp=0x0") ++unwritten;
  EXPECT_GE(unwritten, 1u) << "fewer than 64 dispatches: the ring still has zero entries\n" << log;
  ASSERT_LT(unwritten + 1, lines.size()) << log;
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, form)) << line;
  EXPECT_EQ(lines[unwritten].rfind("[ee:despacho] hilo=1 inv=0 pc=0x" + hex(kEntry) + " ra=0x", 0), 0u)
      << "the oldest written entry: thread 1 at the entry point\n"
      << log;
  std::smatch fields;
  ASSERT_TRUE(std::regex_match(lines.back(), fields, form)) << lines.back();
  EXPECT_EQ(fields[1], "1");
  EXPECT_EQ(fields[3], hex(target->second.address)) << "the newest entry: the failing dispatch";
  EXPECT_NE(fields[5], "0") << "its stack pointer";
  // The trace comes after the report of the call to the missing target.
  EXPECT_LT(log.find("[guest-branch:missing-target]"), log.find(lines.front())) << log;
  EXPECT_EQ(log.find("[ee:despachos]"), std::string::npos) << "no statistics without VELK_EE_DESPACHOS";
  EXPECT_EQ(log.find("[ee:planificador] ciclo="), std::string::npos);
}

// Twelve threads of one priority spin, handing over every time slice, with
// ten self-renewing alarms pending. With VELK_EE_DESPACHOS=1 the three
// tables print once 4096 dispatches come 5 s or more after the first, each
// sorted by count and cut at 10 sites, followed by the status line, which
// shows the first 8 timed events of the 12 or so pending.
TEST(DispatchDiagnostics, StatisticsAndStatusLineWithTheirSwitch) {
  const test_support::TempFolder temporary("vexra-despachos-");
  ASSERT_FALSE(temporary.path().empty());
  ProgramRun run(temporary.path(), DISPATCH_STATS_PROGRAM, DISPATCH_STATS_ELF, {"VELK_EE_DESPACHOS=1"});
  auto& program = run.process();
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.waitForLine("[ee:planificador] ciclo=", 180)) << program.log();
  const double seenAfter = run.secondsSinceStart();
  ASSERT_TRUE(program.waitForLine("\n", 30));
  program.stop();
  const std::string log = program.log();
  EXPECT_GE(seenAfter, 5.0) << "the first print waits 5 s after the first dispatch";

  std::vector<std::string> lines;
  {
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  size_t status = 0;
  while (status < lines.size() && lines[status].rfind("[ee:planificador] ciclo=", 0) != 0) ++status;
  ASSERT_LT(status, lines.size());
  ASSERT_GE(status, 3u) << log;
  EXPECT_EQ(test_support::occurrences(log, "[ee:despachos] "), 1u) << log;

  const struct {
    const char* name;
    const char* labels;  // what may follow the thread field
    bool threadZero;     // the exits table records no thread
  } tables[] = {{"despachos", "(h|inv\\d+)", false}, {"salidas", "(r|t)", true}, {"aplazados", "()", false}};
  for (size_t t = 0; t < 3; ++t) {
    const std::string& line = lines[status - 3 + t];
    SCOPED_TRACE(line);
    const std::regex head("\\[ee:" + std::string(tables[t].name) + "\\] (\\d+)/s en (\\d+) sitios:(.*)");
    std::smatch fields;
    ASSERT_TRUE(std::regex_match(line, fields, head));
    const size_t sites = std::stoul(fields[2]);
    const std::string entries = fields[3];
    const std::regex entry(" pc=0x[0-9a-f]+ hilo=(\\d+) " + std::string(tables[t].labels) + " x(\\d+)");
    size_t listed = 0;
    unsigned long long previous = ~0ull;
    for (auto it = std::sregex_iterator(entries.begin(), entries.end(), entry); it != std::sregex_iterator(); ++it) {
      ++listed;
      if (tables[t].threadZero) {
        EXPECT_EQ((*it)[1], "0");
      }
      const unsigned long long count = std::stoull((*it)[3]);
      EXPECT_LE(count, previous) << "sorted by count, largest first";
      previous = count;
    }
    EXPECT_EQ(std::regex_replace(entries, entry, ""), "") << "nothing but entries after the head";
    EXPECT_EQ(listed, std::min<size_t>(sites, 10)) << "at most 10 sites listed";
    if (t == 0) {
      EXPECT_GE(sites, 12u) << "each spinning thread is a site of its own";
    }
  }

  const std::string& line = lines[status];
  const std::regex statusForm(
      R"(\[ee:planificador\] ciclo=(\d+) siguiente=(-?\d+) pendiente=[01] dmac=[01] eventos=(\d+) )"
      R"(invocaciones=(\d+) finRodaja=(-?\d+) plazos:((?: \[tipo=\d+ id=\d+ ciclos=-?\d+ ms=-?\d+\.\d\d\])*) \((\d+)\))");
  std::smatch fields;
  ASSERT_TRUE(std::regex_match(line, fields, statusForm)) << line;
  EXPECT_GT(std::stoull(fields[1]), 0u) << "the cycle clock has run";
  const size_t pending = std::stoul(fields[7]);
  EXPECT_GE(pending, 11u) << "ten alarms and a vblank event: " << line;
  const std::string deadlines = fields[6];
  EXPECT_EQ(test_support::occurrences(deadlines, " [tipo="), std::min<size_t>(pending, 8)) << line;
  EXPECT_NE(deadlines.find("[tipo=5 "), std::string::npos) << "the alarms are among them: " << line;
}

}  // namespace
