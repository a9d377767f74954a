// The hardware write watch: an 8-byte data-write breakpoint of the host
// processor on the host address of one guest word, for the game thread only,
// through a perf event (PERF_TYPE_BREAKPOINT) that sends that thread a
// synchronous SIGTRAP right after the writing instruction.
//
// The SIGTRAP handler runs on the game thread in the middle of guest code
// (possibly inside a kernel lock): it reads only published atomics and the
// guest RAM around the word, formats without allocating and writes with
// write(2); it never takes a lock and never uses stdio.
#include "diagnostics.h"

#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"

#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#ifndef TRAP_PERF
#define TRAP_PERF 6
#endif

namespace velk::debug {
namespace {

// The watch's process-wide state. The handler reads only atomics.
struct WatchControl {
  std::atomic<pid_t> gameThread{0};
  std::atomic<WatchCallback> callback{nullptr};
  std::atomic<uintptr_t> watched{0};  // the armed 8-byte slot
  std::mutex armLock;                 // the watcher threads' arming, never the handler
  int eventFd = -1;                   // armLock
  bool handlerInstalled = false;      // armLock
  bool refusalSaid = false;           // armLock
  struct sigaction previous {};       // the SIGTRAP action before ours, kept when ours is installed
};
WatchControl& control() {
  static WatchControl c;
  return c;
}

// A trap that is not the watch's (an int3, a debugger's trap, a raise) is
// someone else's: it goes to the action that was there before ours, and with
// none it takes the default action as if we had never been installed.
void passTrapOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = control().previous;
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal);
    return;
  }
  dieBy(SIGTRAP);  // the default action: a core dump
}

void onTrap(int signal, siginfo_t* info, void* context) {
  if (!info || info->si_code != TRAP_PERF) return passTrapOn(signal, info, context);
  const uintptr_t address = control().watched.load(std::memory_order_relaxed);
  watchState().hits.fetch_add(1, std::memory_order_relaxed);
  if (WatchCallback callback = control().callback.load(std::memory_order_relaxed)) callback(address);
}

// Signal-safe text building (no allocation, no locale).
struct Text {
  char* out;
  size_t capacity, length = 0;
  void put(char c) {
    if (length + 1 < capacity) out[length++] = c;
  }
  void add(const char* s) {
    while (*s) put(*s++);
  }
  void hex8(uint32_t value) {
    add("0x");
    for (int shift = 28; shift >= 0; shift -= 4) put("0123456789abcdef"[(value >> shift) & 15]);
  }
  void decimal(int64_t value) {
    if (value < 0) {
      put('-');
      value = -value;
    }
    char digits[24];
    int count = 0;
    do {
      digits[count++] = char('0' + value % 10);
      value /= 10;
    } while (value && count < 23);
    while (count) put(digits[--count]);
  }
  // As %.4f for ordinary magnitudes; "nan", "inf" otherwise.
  void float4(float value) {
    if (std::isnan(value)) return add("nan");
    if (std::isinf(value)) return add(value < 0 ? "-inf" : "inf");
    double v = value;
    if (v < 0) {
      put('-');
      v = -v;
    }
    if (v >= 9.0e14) return add("inf");
    const auto scaled = static_cast<int64_t>(v * 10000.0 + 0.5);
    decimal(scaled / 10000);
    put('.');
    const int64_t fraction = scaled % 10000;
    for (int64_t div = 1000; div; div /= 10) put(char('0' + (fraction / div) % 10));
  }
  void row(const char* label, const uint8_t* ram, int64_t offset) {
    add(label);
    for (int i = 0; i < 4; ++i) {
      float value = 0;
      const int64_t at = offset + 4 * i;
      if (ram && at >= 0 && at + 4 <= int64_t(kRdramSize)) std::memcpy(&value, ram + at, 4);
      if (i) put(' ');
      float4(value);
    }
    put(')');
  }
};

bool installHandlerLocked(WatchControl& c) {
  if (c.handlerInstalled) return true;
  struct sigaction action {};
  action.sa_sigaction = onTrap;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGTRAP, &action, &c.previous) != 0) return false;
  c.handlerInstalled = true;
  return true;
}

}  // namespace

WatchState& watchState() {
  static WatchState state;
  return state;
}

void captureGameThread() {
  pid_t expected = 0;
  control().gameThread.compare_exchange_strong(expected, pid_t(::syscall(SYS_gettid)));
}

bool isGameThreadCaptured() { return control().gameThread.load() != 0; }

void releaseGameThread() {
  setHostWatchpoint(0, nullptr);
  control().gameThread.store(0);
}

bool setHostWatchpoint(uintptr_t hostAddress, WatchCallback callback) {
  WatchControl& c = control();
  const pid_t thread = c.gameThread.load();
  if (thread == 0) return false;
  std::lock_guard lock(c.armLock);
  if (!installHandlerLocked(c)) return false;
  c.callback.store(callback);
  if (c.eventFd >= 0) {
    ::close(c.eventFd);
    c.eventFd = -1;
  }
  const uintptr_t slot = hostAddress & ~uintptr_t(7);
  c.watched.store(slot);
  if (hostAddress == 0) return true;
  perf_event_attr attr{};
  attr.size = sizeof attr;
  attr.type = PERF_TYPE_BREAKPOINT;
  attr.bp_type = HW_BREAKPOINT_W;
  attr.bp_addr = slot;
  attr.bp_len = HW_BREAKPOINT_LEN_8;
  attr.sample_period = 1;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  attr.sigtrap = 1;
  attr.remove_on_exec = 1;  // asked for by the kernel with sigtrap
  attr.sig_data = slot;
  const int fd = int(::syscall(SYS_perf_event_open, &attr, thread, -1, -1, PERF_FLAG_FD_CLOEXEC));
  if (fd < 0) {
    if (!c.refusalSaid) {
      c.refusalSaid = true;
      char line[160];
      std::snprintf(line, sizeof line, "[vigia] el sistema no permite puntos de parada de escritura: %s\n",
                    std::strerror(errno));
      (void)!::write(STDERR_FILENO, line, std::strlen(line));
    }
    c.watched.store(0);
    return false;
  }
  c.eventFd = fd;
  return true;
}

size_t formatWatchReport(char* out, size_t capacity, uintptr_t hostAddress) {
  WatchState& w = watchState();
  const uint8_t* ram = w.ramBase.load(std::memory_order_relaxed);
  const auto offset = uint32_t(hostAddress - reinterpret_cast<uintptr_t>(ram));
  const int64_t row = int64_t(offset & ~0xFu);
  uint32_t pc = 0, ra = 0, sp = 0;
  int32_t thread = 0;
  if (PS2Runtime* runtime = w.runtime.load(std::memory_order_relaxed)) {
    pc = runtime->lastGuestPc.load(std::memory_order_relaxed);
    ra = runtime->lastGuestRa.load(std::memory_order_relaxed);
    sp = runtime->lastGuestSp.load(std::memory_order_relaxed);
    // The handler runs on the game thread, the id's one writer.
    if (EeKernel* kernel = runtime->kernel()) thread = eeCurrentThreadId(*kernel);
  }
  Text text{out, capacity};
  text.add("[vigia] escritura en ");
  text.hex8(offset);
  text.add(" (entrada ");
  text.hex8(w.entry.load(std::memory_order_relaxed));
  text.add(") pc=");
  text.hex8(pc);
  text.add(" ra=");
  text.hex8(ra);
  text.add(" sp=");
  text.hex8(sp);
  text.add(" hilo=");
  text.decimal(thread);
  // The row before the first one of RAM reads as zeroes.
  text.row(" f1=(", ram, row - 16);
  text.row(" f2=(", ram, row);
  text.row(" f3=(", ram, row + 16);
  text.put('\n');
  if (capacity) out[text.length] = '\0';
  return text.length;
}

void onWatchedWrite(uintptr_t hostAddress) {
  // At most 40 reports per arming.
  if (watchState().reportCount.fetch_add(1, std::memory_order_relaxed) >= 40) return;
  char line[512];
  const size_t length = formatWatchReport(line, sizeof line, hostAddress);
  (void)!::write(STDERR_FILENO, line, length);
}

namespace {

void printArming(const char* format, uint32_t address, bool armed) {
  std::fprintf(stderr, format, address, armed ? "si" : "NO", secondsSinceStart());
  std::fflush(stderr);
}

[[noreturn]] void watchPlayerGearThread() {
  WatchState& w = watchState();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint32_t address = w.publishedGearAddress.exchange(0);
    if (address == 0) continue;
    uint8_t* ram = w.ramBase.load();
    if (!isGameThreadCaptured() || !ram) {
      w.publishedGearAddress.exchange(address);  // a later pass arms it
      continue;
    }
    w.entry.store(address);
    w.reportCount.store(0);
    const bool armed = setHostWatchpoint(reinterpret_cast<uintptr_t>(ram + (address & 0x1FF'FFFF)), onWatchedWrite);
    printArming("[vigia] marcha del jugador en 0x%08x: vigilada %s t=%.1f\n", address, armed);
  }
}

// Guest words read while the game runs (relaxed loads; the callers mark
// the scan as a guest memory observation).
uint32_t word(const uint8_t* ram, uint32_t address) {
  const auto* at = reinterpret_cast<const uint32_t*>(ram + (address & 0x3FF'FFFC));
  return std::atomic_ref<const uint32_t>(*at).load(std::memory_order_relaxed);
}

// The first colour row (15, 255, 0, at most 128) from 0x500000, or 0.
uint32_t findColourRow(const uint8_t* ram) {
  const GuestMemoryObservation observing;
  for (uint32_t row = 0x50'0000; row + 16 < 0x1F0'0000; row += 16)
    if (word(ram, row) == 15 && word(ram, row + 4) == 255 && word(ram, row + 8) == 0 && word(ram, row + 12) <= 128)
      return row;
  return 0;
}

// The first matrix object from 0x500000 whose row 2 repeats row 1 (the
// first three words) with a second value of at least 0.5, or 0.
uint32_t findMatrixObject(const uint8_t* ram) {
  const GuestMemoryObservation observing;
  for (uint32_t object = 0x50'0000; object + 208 < 0x1F0'0000; object += 16) {
    if (word(ram, object) != 0xD0 || word(ram, object + 4) != 0x4C'1710 || word(ram, object + 192) != 0x41'2DC8)
      continue;
    if (word(ram, object + 48) != word(ram, object + 64) || word(ram, object + 52) != word(ram, object + 68) ||
        word(ram, object + 56) != word(ram, object + 72))
      continue;
    const float second = std::bit_cast<float>(word(ram, object + 52));
    if (std::isnan(second) || std::fabs(second) >= 0.5f) return object;
  }
  return 0;
}

void watchMatrixRowThread() {
  WatchState& w = watchState();
  int lifted = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    uint8_t* ram = w.ramBase.load();
    if (!isGameThreadCaptured() || !ram) continue;
    if (w.entry.load() != 0) {
      if (w.reportCount.load() < 12) continue;
      setHostWatchpoint(0, onWatchedWrite);
      w.entry.store(0);
      if (++lifted == 3) return;
    }
    if (w.matrixMode.load() == 2) {
      if (const uint32_t row = findColourRow(ram)) {
        w.entry.store(row);
        w.reportCount.store(0);
        printArming("[vigia] color verde en 0x%08x: vigilado %s t=%.1f\n", row,
                    setHostWatchpoint(reinterpret_cast<uintptr_t>(ram + row), onWatchedWrite));
      }
      continue;
    }
    if (const uint32_t object = findMatrixObject(ram)) {
      w.entry.store(object);
      w.reportCount.store(0);
      const bool armed = setHostWatchpoint(reinterpret_cast<uintptr_t>(ram + object + 64), onWatchedWrite);
      uint32_t entry;
      {
        const GuestMemoryObservation observing;
        entry = word(ram, object + 16);
      }
      std::fprintf(stderr, "[vigia] entrada 0x%08x (objeto 0x%08x) fila 2 = fila 1: vigilada %s t=%.1f\n", object,
                   entry, armed ? "si" : "NO", secondsSinceStart());
      std::fflush(stderr);
    }
  }
}

}  // namespace

// One watcher of each kind per process; they reach the game through
// watchState(), which a later installation updates.
void startGearWatchThread() {
  static std::once_flag started;
  std::call_once(started, [] { std::thread(watchPlayerGearThread).detach(); });
}
void startMatrixWatchThread() {
  static std::once_flag started;
  std::call_once(started, [] { std::thread(watchMatrixRowThread).detach(); });
}

}  // namespace velk::debug
