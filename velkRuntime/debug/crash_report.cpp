// The crash report: one "[fallo]" report of the first fatal signal of the
// process, on standard error, then the signal's default action.
//
// It runs inside the signal handler, so it uses only write(2) for output and
// formats numbers by hand; backtrace() is loaded at install time so that it
// does not allocate here, and dladdr only reads the loaded modules' tables.
// The handler runs on the thread's alternate stack (the main thread's is set
// here, every runtime thread's by installThreadSignalStack), so a stack
// overflow still reports.
#include "diagnostics.h"

#include "core/signal_stack.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace velk::debug {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
std::atomic<bool> crashReportInstalled{false};
// The first fault takes it; every later one (any thread) passes silently.
std::atomic<bool> crashReported{false};

// A line buffer filled without allocating.
struct SafeLine {
  char text[512];
  size_t length = 0;

  void add(const char* part) {
    while (part && *part && length < sizeof text - 1) text[length++] = *part++;
  }
  void addDecimal(long long value) {
    char digits[24];
    int count = 0;
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value) : value;
    do {
      digits[count++] = char('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude && count < 23);
    if (negative) add("-");
    while (count > 0 && length < sizeof text - 1) text[length++] = digits[--count];
  }
  void addHex(unsigned long long value) {
    add("0x");
    char digits[17];
    int count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value & 15];
      value >>= 4;
    } while (value && count < 16);
    while (count > 0 && length < sizeof text - 1) text[length++] = digits[--count];
  }
  void flush() {
    size_t done = 0;
    while (done < length) {
      const ssize_t wrote = ::write(STDERR_FILENO, text + done, length - done);
      if (wrote <= 0) break;
      done += size_t(wrote);
    }
    length = 0;
  }
};

void printFrame(int index, uintptr_t address) {
  SafeLine line;
  line.add("[fallo]   #");
  line.addDecimal(index);
  line.add(" ");
  line.addHex(address);
  Dl_info info{};
  const bool found = ::dladdr(reinterpret_cast<void*>(address), &info) != 0;
  const char* name = found && info.dli_sname ? info.dli_sname : "?";
  const uintptr_t start = found && info.dli_saddr ? reinterpret_cast<uintptr_t>(info.dli_saddr) : address;
  line.add(" ");
  line.add(name);
  line.add("+");
  line.addHex(address - start);
  if (found && info.dli_fname && *info.dli_fname) {
    line.add(" (");
    line.add(info.dli_fname);
    line.add(")");
  }
  line.add("\n");
  line.flush();
}

const char* accessKind(const ucontext_t* context) {
  // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
  const greg_t error = context->uc_mcontext.gregs[REG_ERR];
  if (error & 0x10) return "ejecutar";
  if (error & 0x2) return "escribir";
  return "leer";
}

void crashReport(int signal, siginfo_t* info, void* rawContext) {
  if (crashReported.exchange(true)) {
    // A later fault (another thread) prints nothing and waits for the first
    // report to end the process; it ends it itself only if that never comes.
    const timespec pause{0, 10'000'000};
    for (int i = 0; i < 500; ++i) ::nanosleep(&pause, nullptr);
    dieBy(signal);
    return;
  }
  const auto* context = static_cast<const ucontext_t*>(rawContext);
  const uintptr_t rip = context ? uintptr_t(context->uc_mcontext.gregs[REG_RIP]) : 0;
  const uintptr_t rsp = context ? uintptr_t(context->uc_mcontext.gregs[REG_RSP]) : 0;

  SafeLine line;
  line.add("[fallo] senal ");
  line.addDecimal(signal);
  line.add(" (");
  line.add(sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
  line.add(") en ");
  line.addHex(rip);
  line.add(" (hilo ");
  line.addDecimal(static_cast<long long>(::syscall(SYS_gettid)));
  line.add(")");
  if ((signal == SIGSEGV || signal == SIGBUS) && info && context) {
    line.add(", ");
    line.add(accessKind(context));
    line.add(" ");
    line.addHex(reinterpret_cast<uintptr_t>(info->si_addr));
  }
  line.add("\n");
  line.flush();

  // A call through a null function pointer: the return address the call
  // pushed is at rsp and names the caller.
  if (rip == 0 && rsp != 0) {
    line.add("[fallo] salto a 0; quien llamo:\n");
    line.flush();
    printFrame(0, *reinterpret_cast<const uintptr_t*>(rsp));
  }

  void* frames[64] = {};
  const int depth = ::backtrace(frames, 64);
  line.add("[fallo] pila (incluye el manejador de la senal):\n");
  line.flush();
  for (int i = 0; i < depth; ++i) printFrame(i, reinterpret_cast<uintptr_t>(frames[i]));
  dieBy(signal);
}

}  // namespace

void dieBy(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void installCrashReport() {
  if (crashReportInstalled.exchange(true)) return;
  void* warmUp[1];
  ::backtrace(warmUp, 1);  // loads the unwinder now, not inside the handler
  Dl_info info{};
  ::dladdr(reinterpret_cast<void*>(&installCrashReport), &info);
  installThreadSignalStack();
  struct sigaction action {};
  action.sa_sigaction = crashReport;
  // Not SA_RESETHAND: a second thread faulting while the first reports
  // would then die by the default action at once and cut the report short.
  // The handler puts the default action back itself once it has reported.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kCrashSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace velk::debug
