// The crash report, from child processes that really fault.
#include "debug/diagnostics.h"
#include "../support/text_count.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>

#include <atomic>
#include <thread>

extern "C" {
// Exported (the program links with its symbols exported) so that the
// report can name them.
int* volatile vexraTestNullPointer = nullptr;
// The null read is the fault under test: UBSan's null check would stop the
// child before the SEGV reaches the crash report.
[[gnu::noinline, gnu::no_sanitize("null")]] void vexraTestReadNull() {
  (void)*static_cast<volatile int*>(vexraTestNullPointer);
}
[[gnu::noinline]] void vexraTestJumpToZero() {
  void (*volatile function)() = nullptr;
  function();
  asm volatile("");  // keeps the call a call, not a tail jump
}
}

namespace velk::debug {
namespace {

[[noreturn]] void readNullChild() {
  installCrashReport();
  vexraTestReadNull();
  std::_Exit(0);
}

[[noreturn]] void jumpToZeroChild() {
  installCrashReport();
  vexraTestJumpToZero();
  std::_Exit(0);
}

// Two threads fault at once: one report only.
[[noreturn]] void twoFaultsChild() {
  installCrashReport();
  std::atomic<bool> go{false};
  std::thread other([&] {
    while (!go.load()) {
    }
    vexraTestReadNull();
  });
  go.store(true);
  vexraTestReadNull();
  other.join();
  std::_Exit(0);
}

// Runs `body` in a forked child; its standard error and how it ended.
struct ChildResult {
  int status = 0;
  std::string stderrText;
};
ChildResult runChild(void (*body)()) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[0]);
    body();
    std::_Exit(0);
  }
  ::close(pipeEnds[1]);
  ChildResult result;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.stderrText.append(buffer, size_t(got));
  ::close(pipeEnds[0]);
  ::waitpid(child, &result.status, 0);
  return result;
}

bool killedBy(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

TEST(CrashReport, NullReadIsReportedAndKills) {
  const ChildResult result = runChild(readNullChild);
  EXPECT_TRUE(killedBy(result.status, SIGSEGV));
  EXPECT_TRUE(std::regex_search(result.stderrText,
                                std::regex("^\\[fallo\\] senal 11 \\(SEGV\\) en 0x[0-9a-f]+ \\(hilo [0-9]+\\), "
                                           "leer 0x0\n\\[fallo\\] pila \\(incluye el manejador de la senal\\):\n")))
      << result.stderrText;
  EXPECT_TRUE(std::regex_search(result.stderrText,
                                std::regex("\\[fallo\\]   #[0-9]+ 0x[0-9a-f]+ vexraTestReadNull\\+0x[0-9a-f]+")))
      << result.stderrText;
}

TEST(CrashReport, JumpToZeroNamesTheCaller) {
  const ChildResult result = runChild(jumpToZeroChild);
  EXPECT_TRUE(killedBy(result.status, SIGSEGV));
  EXPECT_TRUE(std::regex_search(result.stderrText,
                                std::regex("^\\[fallo\\] senal 11 \\(SEGV\\) en 0x0 \\(hilo [0-9]+\\), ejecutar 0x0\n"
                                           "\\[fallo\\] salto a 0; quien llamo:\n"
                                           "\\[fallo\\]   #0 0x[0-9a-f]+ vexraTestJumpToZero\\+0x[0-9a-f]+")))
      << result.stderrText;
}

TEST(CrashReport, OnlyTheFirstFaultReports) {
  const ChildResult result = runChild(twoFaultsChild);
  EXPECT_TRUE(killedBy(result.status, SIGSEGV));
  EXPECT_EQ(test_support::occurrences(result.stderrText, "[fallo] senal"), 1u) << result.stderrText;
}

TEST(CrashReport, AbortIsReported) {
  const ChildResult result = runChild([] {
    installCrashReport();
    std::abort();
  });
  EXPECT_TRUE(killedBy(result.status, SIGABRT));
  EXPECT_EQ(result.stderrText.rfind("[fallo] senal 6 (ABRT) en 0x", 0), 0u) << result.stderrText;
}

}  // namespace
}  // namespace velk::debug
