// The game's command queues: their dump (timed by VEXRA_COLA_VOLCAR, or when
// a command has gone unanswered for more than 5 seconds) from the event
// trace ring, the command tables the game layer's hooks keep, and the queue
// objects in guest memory.
#include "diagnostics.h"

#include "core/ps2_runtime.h"
#include "core/watched_runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace velk::debug {
namespace {

// Null RAM reads as 0. The mask wraps any address into a 64 MiB window and rounds it down to a
// word boundary, so a wild pointer found in a queue still reads inside that window: 0x20100002
// becomes 0x00100000. The load is atomic because the dump runs on its own thread while the guest
// may be writing.
uint32_t guestWord(const uint8_t* ram, uint32_t address) {
  if (!ram) return 0;
  const auto* word = reinterpret_cast<const uint32_t*>(ram + (address & 0x3FF'FFFC));
  const GuestMemoryObservation observing;
  return std::atomic_ref<const uint32_t>(*word).load(std::memory_order_relaxed);
}

// The list is taken by value so that the detached thread owns it. The position in it lives outside
// the loop, which is how each requested time is used once. Polling once a second means a dump can
// come about a second after its time.
[[noreturn]] void queueDumpThread(std::vector<double> times) {
  size_t next = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    watchGameQueues(secondsSinceStart(), times, next);
  }
}

}  // namespace

// Marks each overdue command as reported but returns only the last one's text, so several that
// expire together cause a single dump. A reply as late as the last send counts as an answer. With
// a send at 10.0 and a reply at 8.0, nothing is told at 15.0 and the command is told at 15.5.
std::string overdueCommandReason(double now) {
  GuestTraces& traces = guestTraces();
  std::string reason;
  std::lock_guard lock(traces.lock);
  for (auto& [id, command] : traces.pendingCommands) {
    if (command.reported || command.lastSend <= command.lastReply || now - command.lastSend <= 5.0) continue;
    command.reported = true;
    reason = "cid " + std::to_string(id) + " sin respuesta";
  }
  return reason;
}

std::string formatGameQueueDump(PS2Runtime& runtime, const std::string& reason) {
  std::vector<GuestTraceRecord> records;
  std::map<uint32_t, GuestTraces::PendingCommand> pending;
  std::map<uint32_t, uint32_t> queues;
  {
    // The shared traces are copied under the lock and formatted after it is released, so the
    // threads that record events don't wait for the text to be built.
    GuestTraces& traces = guestTraces();
    std::lock_guard lock(traces.lock);
    // The running total picks the slots, oldest record first. Three records past a full ring, the
    // walk starts at slot 3 and ends with slots 0 to 2, the newest.
    const uint64_t count = std::min<uint64_t>(traces.total, kGuestTraceSlots);
    for (uint64_t i = traces.total - count; i < traces.total; ++i) records.push_back(traces.ring[i % kGuestTraceSlots]);
    pending = traces.pendingCommands;
    queues = traces.queueCommands;
  }
  const uint8_t* ram = runtime.memory.getRDRAM();
  std::ostringstream s;
  s << "[vexra:cola] VOLCADO (" << reason << ") t=" << secondsSinceStart() << "\n";
  for (const auto& [id, command] : pending)
    s << "[vexra:cola]   cid=0x" << std::hex << id << std::dec << " envios=" << command.sends
      << " respuestas=" << command.replies << " ultimoEnvio=" << command.lastSend
      << " ultimaRespuesta=" << command.lastReply << "\n";
  for (const GuestTraceRecord& record : records) {
    s << "[vexra:cola]   t=" << record.time << " " << record.kind << std::hex << " q=0x" << record.value << ":";
    for (uint32_t value : record.values) s << " " << value;
    s << std::dec << "\n";
  }
  s << std::hex;
  for (const auto& [queue, command] : queues) {
    s << "[vexra:cola]   Q=0x" << queue << " cid=0x" << command;
    const std::pair<const char*, uint32_t> fields[] = {{"140", 0x140}, {"144", 0x144}, {"1CC", 0x1CC}, {"244", 0x244},
                                                       {"248", 0x248}, {"24C", 0x24C}, {"250", 0x250}};
    for (const auto& [label, offset] : fields) s << " [" << label << "]=" << guestWord(ram, queue + offset);
    s << "\n[vexra:cola]     lote:";
    // The word at 0x140 is itself an address: the batch is read through it, while the reply and
    // callback words below lie inside the queue object.
    const uint32_t batch = guestWord(ram, queue + 0x140);
    for (uint32_t i = 0; i < 28; ++i) s << " " << guestWord(ram, batch + 4 * i);
    s << "\n[vexra:cola]     respuesta:";
    for (uint32_t i = 0; i < 28; ++i) s << " " << guestWord(ram, queue + 0x1C0 + 4 * i);
    s << "\n[vexra:cola]     retrollamadas:";
    for (uint32_t i = 0; i < 24; ++i) s << " " << guestWord(ram, queue + 0x148 + 4 * i);
    s << "\n";
  }
  // Read-only figures: the largest block a 112-byte request could take,
  // without allocating (a trial allocation would change the guest's heap).
  const uint32_t base = runtime.guestHeapBase(), usedEnd = runtime.guestHeapUsedEnd(), limit = runtime.guestHeapEnd();
  // The comparison keeps the unsigned subtraction from wrapping. The tail beyond the used end
  // competes with the free blocks for the largest size.
  uint32_t largestFree = limit > usedEnd ? limit - usedEnd : 0;
  size_t blocks = 0;
  for (const GuestHeapBlock& block : runtime.guestHeapBlocks()) {
    ++blocks;
    if (block.free) largestFree = std::max(largestFree, block.size);
  }
  s << "[vexra:cola]   monton runtime: base=0x" << base << " fin=0x" << usedEnd << " limite=0x" << limit
    << " mayorLibre=0x" << largestFree << std::dec << " bloques=" << blocks << "\n";
  return s.str();
}

void dumpGameQueue(PS2Runtime& runtime, const std::string& reason) {
  std::cerr << formatGameQueueDump(runtime, reason) << std::flush;
}

void watchGameQueues(double now, const std::vector<double>& times, size_t& next) {
  // Without a runtime nothing is looked at: an unanswered command waits to
  // be told until one is watched again.
  withWatchedRuntime([&](PS2Runtime& runtime) {
    // At most one timed dump per call: with times 3 and 4 and a first call at 5, the entry for 4
    // waits for the next call.
    if (next < times.size() && now >= times[next]) {
      dumpGameQueue(runtime, "VEXRA_COLA_VOLCAR");
      ++next;
    }
    const std::string reason = overdueCommandReason(now);
    if (!reason.empty()) dumpGameQueue(runtime, reason);
  });
}

void startQueueDumpThread(PS2Runtime& runtime) {
  // Done on every call, outside the once-guard, so the thread already running turns to the newest
  // runtime. An unset variable still starts the thread, which then looks for overdue commands
  // only.
  setWatchedRuntime(&runtime);
  static std::once_flag started;  // one watchdog per process
  std::call_once(started, [] {
    std::thread(queueDumpThread, parseQueueDumpTimes(std::getenv("VEXRA_COLA_VOLCAR"))).detach();
  });
}

}  // namespace velk::debug
