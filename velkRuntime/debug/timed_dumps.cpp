// Timed diagnostic dumps: guest RAM at given moments (VEXRA_VOLCAR_RAM), the
// GS at given moments (VEXRA_VOLCAR_GS, gs_dumps.cpp), the EE kernel's
// threads every few seconds (VEXRA_HILOS) and the race clock's rate. Each runs
// on a detached thread and reads the game's state while it runs.
#include "diagnostics.h"

#include "core/atomic_file.h"
#include "core/float_bits.h"
#include "core/ps2_runtime.h"
#include "core/watched_runtime.h"
#include "kernel/ee_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace velk::debug {
namespace {

constexpr size_t kRamDumpBytes = 0x200'0000;  // the first 32 MiB

std::vector<std::string> splitAtCommas(const char* text) {
  std::vector<std::string> pieces;
  std::istringstream stream(text ? text : "");
  for (std::string piece; std::getline(stream, piece, ',');) pieces.push_back(piece);
  return pieces;
}

uint32_t guestWord(const uint8_t* ram, uint32_t address) {
  const auto* word = reinterpret_cast<const uint32_t*>(ram + (address & 0x3FF'FFFC));
  const GuestMemoryObservation observing;
  return std::atomic_ref<const uint32_t>(*word).load(std::memory_order_relaxed);
}

void sleepUntil(double t) {
  const double wait = t - secondsSinceStart();
  if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

const char* statusWord(EeThreadStatus status) {
  static constexpr const char* kNames[] = {"Running", "Ready", "Waiting", "WaitSusp", "Suspended", "Dormant"};
  const auto index = size_t(status);
  return index < std::size(kNames) ? kNames[index] : "?";
}

const char* waitWord(EeWaitType type) {
  static constexpr const char* kNames[] = {"-", "Sleep", "Sema", "EventFlag", "VSync", "External", "Mpeg"};
  const auto index = size_t(type);
  return index < std::size(kNames) ? kNames[index] : "?";
}

// These threads reach the game through the watched runtime only, which is
// never read once it ended (see setWatchedRuntime).
void ramDumpThread(std::vector<uint32_t> times) {
  const bool namedFiles = times.size() > 1;
  for (uint32_t t : times) {
    sleepUntil(t);
    const std::string path = namedFiles ? "logs/ee_ram-" + std::to_string(t) + ".bin" : "logs/ee_ram.bin";
    withWatchedRuntime([&](PS2Runtime& runtime) {
      if (writeRamDump(runtime, path))
        std::cerr << "[vexra] RAM del EE volcada en " << path << " (t=" << secondsSinceStart() << ")" << std::endl;
    });
  }
}

void gsDumpThread(std::vector<uint32_t> times) {
  for (uint32_t t : times) {
    while (t > secondsSinceStart()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    withWatchedRuntime([&](PS2Runtime& runtime) { dumpGsAt(runtime, t); });
  }
}

[[noreturn]] void threadListingThread(uint32_t period) {
  bool ramDumped = false;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(period));
    withWatchedRuntime([&](PS2Runtime& runtime) {
      std::cerr << formatThreadListing(runtime) << std::flush;
      if (ramDumped || !runtime.kernel()) return;
      const EeKernelSnapshot snapshot = eeCopySnapshot(*runtime.kernel());
      for (const EeThreadRow& row : snapshot.threads)
        if (row.id == 1 && row.status == EeThreadStatus::DORMANT) {
          ramDumped = true;  // set first: a failed write is not retried
          if (writeRamDump(runtime, "logs/ee_ram.bin"))
            std::cerr << "[vexra:hilos] RAM del EE volcada en logs/ee_ram.bin" << std::endl;
        }
    });
  }
}

[[noreturn]] void raceClockRateThread() {
  float previousClock = 0;
  double previousTime = secondsSinceStart();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    uint32_t bits = 0;
    bool read = false;
    withWatchedRuntime([&](PS2Runtime& runtime) {
      if (const uint8_t* ram = runtime.memory.getRDRAM()) {
        bits = guestWord(ram, 0x3F'E5C0);
        read = true;
      }
    });
    if (!read) continue;
    const double t = secondsSinceStart();
    const float clock = asFloat(bits);
    if (clock != previousClock)
      std::cout << "[vexra:ritmo] t=" << t << " reloj de carrera " << clock << " s ("
                << (clock - previousClock) * 100.0 / (t - previousTime) << " % del tiempo real)" << std::endl;
    previousClock = clock;
    previousTime = t;
  }
}

}  // namespace

std::vector<uint32_t> parseWholeSecondList(const char* text) {
  std::vector<uint32_t> times;
  for (const std::string& piece : splitAtCommas(text)) {
    const long value = std::strtol(piece.c_str(), nullptr, 10);
    times.push_back(value < 2 ? 1u : uint32_t(std::min<long>(value, 0x7FFF'FFFF)));
  }
  std::sort(times.begin(), times.end());
  return times;
}

std::vector<double> parseQueueDumpTimes(const char* text) {
  std::vector<double> times;
  for (const std::string& piece : splitAtCommas(text)) {
    const double value = std::strtod(piece.c_str(), nullptr);
    if (value > 0) times.push_back(value);
  }
  std::sort(times.begin(), times.end());
  return times;
}

uint32_t parseListingPeriod(const char* text) {
  const long value = text ? std::strtol(text, nullptr, 10) : 0;
  return value < 2 ? 1u : uint32_t(std::min<long>(value, 86'400));
}

// Written whole or not at all through a fresh temporary beside the dump,
// never opened through a link (the atomic writer): a link left in "logs/"
// under the dump's name is replaced and what it points to stays as it was.
// "logs/" is not made here, as for the GS dumps.
bool writeRamDump(PS2Runtime& runtime, const std::string& path) {
  const uint8_t* ram = runtime.memory.getRDRAM();
  if (!ram) return false;
  // In 64 KiB pieces, each copied with relaxed 64-bit loads (the game
  // thread keeps writing): a dump can mix older and newer data, never UB.
  std::vector<uint64_t> words(kRamDumpBytes / 8);
  constexpr size_t kPieceWords = 0x1'0000 / 8;
  for (size_t first = 0; first < words.size(); first += kPieceWords) {
    const auto* source = reinterpret_cast<const uint64_t*>(ram) + first;
    const GuestMemoryObservation observing;
    for (size_t i = 0; i < kPieceWords; ++i)
      words[first + i] = std::atomic_ref<const uint64_t>(source[i]).load(std::memory_order_relaxed);
  }
  std::string error;
  return saveFileAtomically(path, std::string_view(reinterpret_cast<const char*>(words.data()), kRamDumpBytes), error,
                            {.makeFolders = false});
}

std::string formatThreadListing(PS2Runtime& runtime) {
  std::ostringstream s;
  if (!runtime.kernel()) return {};
  const EeKernelSnapshot snapshot = eeCopySnapshot(*runtime.kernel());
  const uint8_t* ram = runtime.memory.getRDRAM();
  s << "[vexra:hilos] ciclo=" << snapshot.cycleClock << " actual=" << snapshot.currentThreadId << "\n";
  for (const EeThreadRow& t : snapshot.threads) {
    s << "[vexra:hilos]   id=" << t.id << " pri=" << t.currentPriority << " " << statusWord(t.status)
      << " espera=" << waitWord(t.waitType) << ":" << t.waitId << std::hex << " pc=0x" << t.pc << " ra=0x" << t.ra
      << " entrada=0x" << t.entry;
    const uint64_t stackEnd = uint64_t(t.stack) + uint32_t(t.stackSize);
    if (ram && t.status == EeThreadStatus::WAIT && t.stack <= t.sp && t.sp < stackEnd && stackEnd <= 0x200'0000) {
      s << " pila:";
      int taken = 0;
      // Words that look like return addresses: inside the game's code (the
      // range the backtrace walks; a wider window would take data words
      // above the code), with a JAL or JALR two instructions before them.
      for (uint64_t at = t.sp & ~3u; at + 4 <= stackEnd && taken < 14; at += 4) {
        const uint32_t w = guestWord(ram, uint32_t(at));
        if (w % 4 != 0 || w <= kGameCodeStart + 8 || w > kGameCodeLast) continue;
        const uint32_t call = guestWord(ram, w - 8);
        const bool jal = (call >> 26) == 3;
        const bool jalr = (call >> 26) == 0 && (call & 0x3F) == 9;
        if (!jal && !jalr) continue;
        s << " " << w;
        ++taken;
      }
    }
    s << std::dec << "\n";
  }
  for (const EeSemaphoreRow& sema : snapshot.semaphores)
    if (sema.waiters)
      s << "[vexra:hilos]   sema id=" << sema.id << " cuenta=" << sema.count << "/" << sema.maxCount
        << " esperando=" << sema.waiters << "\n";
  for (const EeEventFlagRow& flag : snapshot.eventFlags)
    if (flag.waiters)
      s << "[vexra:hilos]   evento id=" << flag.id << " bits=0x" << std::hex << flag.bits << std::dec
        << " esperando=" << flag.waiters << "\n";
  return s.str();
}

void startDumpThreads(PS2Runtime& runtime) {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;  // the start-up code or the game layer, once
  setWatchedRuntime(&runtime);
  if (const char* gs = std::getenv("VEXRA_VOLCAR_GS")) std::thread(gsDumpThread, parseWholeSecondList(gs)).detach();
  if (const char* ram = std::getenv("VEXRA_VOLCAR_RAM")) std::thread(ramDumpThread, parseWholeSecondList(ram)).detach();
  if (const char* period = std::getenv("VEXRA_HILOS"))
    std::thread(threadListingThread, parseListingPeriod(period)).detach();
}

void startRaceClockRateThread(PS2Runtime& runtime) {
  setWatchedRuntime(&runtime);
  static std::once_flag started;  // one monitor per process
  std::call_once(started, [] { std::thread(raceClockRateThread).detach(); });
}

}  // namespace velk::debug
