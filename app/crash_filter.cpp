#include "crash_filter.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace velk {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
std::atomic<bool> crashFilterInstalled{false};

void writeText(const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

// Only async-signal-safe calls: write, backtrace (preloaded at install time so
// it does not allocate here), backtrace_symbols_fd, sigaction, raise.
void crashFilter(int signal, siginfo_t*, void*) {
  char line[64] = "[crash] senal ";
  size_t length = std::strlen(line);
  char digits[12];
  int count = 0;
  for (int value = signal; value > 0 && count < 11; value /= 10) digits[count++] = char('0' + value % 10);
  while (count > 0 && length < sizeof line - 1) line[length++] = digits[--count];
  line[length] = '\0';
  writeText(line);
  writeText(" (");
  writeText(sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
  writeText(")\n");
  void* frames[64];
  const int depth = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, depth, STDERR_FILENO);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

}  // namespace

void installCrashFilter() {
  if (crashFilterInstalled.exchange(true)) return;
  void* warmUp[1];
  ::backtrace(warmUp, 1);  // loads libgcc's unwinder now, not inside the handler
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = crashFilter;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : kCrashSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace velk
