#pragma once
// Diagnostics (diagnostics.h, not debug.h: the standard library owns
// <debug/debug.h>): what a developer uses to look inside a running game. No host
// window headers here: the debugger window (Dear ImGui) is drawn by the host
// side (debug/window/) from the texts, copies and files this unit builds.
//
//   name_tables.cpp     the name tables shared by the debugger and the dumps,
//                       the hex rows of the memory view, small formatters
//   text_filter.cpp     the log filter (comma-separated terms, "-" excludes)
//   dump_files.cpp      "ps2_debug_dumps": the GS state and runtime log dumps
//   crash_report.cpp    the "[fallo]" report of a fatal signal
//   write_watch.cpp     the hardware write watch on one guest word ("[vigia]")
//   event_traces.cpp    the event trace rings, the guest backtrace, the clock
//                       and two small helpers
//   scripted_input.cpp  VEXRA_PULSAR and VEXRA_GUION: timed pad presses
//   timed_dumps.cpp     the RAM dumps, the kernel listing, the race clock
//   queue_dump.cpp      the game's command queues and their watchdog
//   gs_dumps.cpp        VEXRA_VOLCAR_GS: history text, frame buffers, textures
//   machine_copy.cpp    the main context and IO registers, copied on the game
//                       thread for the debugger; guest memory observation
//
// Process-wide state, each in one named place: the dump counter (main thread
// only), the trace rings (guestTraceLock; the VIF1 ring game thread only), the
// scripted presses (built before guest code runs, then game thread only), the
// watch (atomics only: its handler runs inside a signal), the crash report's
// once-flag (atomic exchange), the runtime of the queue watchdog and of the
// race-clock monitor (an atomic pointer each, the latest installation's), the
// machine copy (its mutex; the request an atomic flag).

#include "core/r5900_context.h"
#include "gs/gs_debug.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class PS2Runtime;
class GS;
struct GsPrivilegedRegisters;
struct RuntimeLogEntry;

namespace velk::debug {

// --- name_tables.cpp ---------------------------------------------------------------
// Each gives "?" for a value outside its table.
const char* eeThreadStatusName(uint8_t status);  // "RUN" ... "DORMANT"
const char* eeWaitTypeName(uint8_t waitType);    // "NONE" ... "MPEG"
const char* gifPathModeName(uint8_t format);     // "PACKED", "REGLIST", "IMAGE", "DISABLED"
const char* gsTransferKindName(uint8_t kind);    // "GIF", "REG", "DRAW", "XFER", "PRESENT"
const char* gsPrimitiveName(uint8_t type);       // "POINT" ... "SPRITE"
const char* gsRegisterName(uint8_t address);     // the 42 named GS registers
// The names of the pressed (0) bits of an active-low pad word, ", " between
// them, bit 0 first; "none" when nothing is pressed.
std::string pressedButtonNames(uint16_t buttons);
// The words of the set flag bits of an RPC trace event, "," between them.
std::string describeRpcTraceFlags(uint32_t flags);
// "%02X" per byte, one blank between; empty for null or 0 bytes.
std::string hexBytes(const uint8_t* bytes, size_t count);
// At most the first 32 bytes, each "%02X" followed by one blank.
std::string padReadBytesText(const uint8_t* bytes, size_t count);
// The byte count of the memory view, kept within 16..4096.
uint32_t clampMemoryBytes(uint32_t bytes);
// The rows of the memory view: address aligned down to 16, 16 bytes a row,
// "%08X: <hex> |<chars>|" or "%08X: <invalid>" where nothing is mapped (the
// scratchpad and the RAM segments translate as guest pointers do). The bytes
// are read with relaxed atomic loads: the game thread keeps writing them.
std::vector<std::string> hexDumpRows(uint8_t* rdram, uint32_t address, uint32_t bytes);
// The TEST word split into its fields, as the history table shows it.
std::string testWordFields(uint64_t test);

// --- machine_copy.cpp -------------------------------------------------------------------
// Guest memory is read while the guest writes it (the memory view, the RAM
// and queue dumps, the RPC blocks, the watch report): each read is a relaxed
// atomic load, so a view may mix older and newer bytes but never tears a
// word. Such a read is racy by design; this scope says so to
// ThreadSanitizer, which would otherwise report every guest store. Keep it
// around the guest-memory reads only.
class GuestMemoryObservation {
 public:
  GuestMemoryObservation();
  ~GuestMemoryObservation();
  GuestMemoryObservation(const GuestMemoryObservation&) = delete;
  GuestMemoryObservation& operator=(const GuestMemoryObservation&) = delete;
};
// The IO registers the DMA/IO tab lists (21 rows, in their order).
struct IoRegisterRow {
  const char* name;
  uint32_t address;
};
const std::array<IoRegisterRow, 21>& debuggerIoRegisters();
// State only the game thread may read, copied by it between guest slices
// (when it publishes its kernel snapshot) for the debugger.
struct MachineCopy {
  uint64_t sequence = 0;  // 0: no copy yet
  uint64_t cycle = 0;     // the EE cycle of the copy
  std::array<GuestQuad, 32> gpr{};
  std::array<uint32_t, kCop0RegisterCount> cop0{};
  std::array<uint32_t, 21> ioRegisters{};  // as debuggerIoRegisters() lists them
};
// Asks the game thread for a fresh copy (made at its next snapshot) and
// returns the latest one made; with no kernel, a copy read directly.
MachineCopy requestMachineCopy(PS2Runtime& runtime);
// The game thread's side: the copy, when one was asked for.
void copyMachineState(PS2Runtime& runtime);

// --- text_filter.cpp -----------------------------------------------------------------
// A filter of comma-separated terms, blanks around a term ignored: a line
// passes when it holds no "-term" and, when there is any plain term, holds
// at least one of them (case-insensitive). No term lets everything through.
class TextFilter {
 public:
  TextFilter() = default;
  explicit TextFilter(std::string_view text) { set(text); }
  void set(std::string_view text);
  const std::string& text() const { return m_text; }
  bool isActive() const { return !m_include.empty() || !m_exclude.empty(); }
  bool passes(std::string_view line) const;

 private:
  std::string m_text;
  std::vector<std::string> m_include, m_exclude;
};

// --- dump_files.cpp -------------------------------------------------------------------
// <current folder>/ps2_debug_dumps/<name>_frame_%08X_%04u.txt; creates the
// folder and takes the next dump number. On failure (no current folder, the
// folder cannot be made) the path is empty, the error says why and the
// number is not taken.
std::filesystem::path debugDumpPath(const char* name, uint32_t frame, std::string& error);
void resetDumpNumbering();  // tests: the next dump is number 1 again
// <current folder>/ps2_log.txt (shown only; nothing writes it); empty when
// the current folder cannot be read.
std::string debugLogPath();
// What the GS dump reads besides the history: the privileged registers.
struct GsPrivilegedCopy {
  uint64_t pmode = 0, smode2 = 0, dispfb1 = 0, display1 = 0, dispfb2 = 0, display2 = 0, bgcolor = 0;
  uint64_t csr = 0, imr = 0, busdir = 0, siglblid = 0;
};
GsPrivilegedCopy copyGsPrivileged(const GsPrivilegedRegisters& registers);
void formatGsContext(std::string& out, const char* title, const GSContext& context);
// True when written; else the error text says why.
bool dumpGsState(const std::filesystem::path& path, const GsPrivilegedCopy& privileged,
                 const GsDebugSnapshot& snapshot, const std::vector<GsDebugHistoryEntry>& history,
                 bool currentFrameOnly, bool drawsOnly, uint32_t latestFrame, std::string& error);
bool dumpRuntimeLog(const std::filesystem::path& path, const std::vector<RuntimeLogEntry>& entries,
                    const TextFilter& filter, std::string& error);
// The history's newest frame number, 0 when empty.
uint32_t latestHistoryFrame(const std::vector<GsDebugHistoryEntry>& history);
// The history rows the table and the dump list: newest first, filtered.
std::vector<const GsDebugHistoryEntry*> filteredHistory(const std::vector<GsDebugHistoryEntry>& history,
                                                        bool currentFrameOnly, bool drawsOnly);
// Log rows passing the filter, oldest first or newest first.
std::vector<const RuntimeLogEntry*> filteredLog(const std::vector<RuntimeLogEntry>& entries,
                                                const TextFilter& filter, bool latestFirst);
// "Copy visible": sequence, a tab, the text, one line feed after each.
std::string logCopyText(const std::vector<const RuntimeLogEntry*>& rows);

// --- crash_report.cpp ---------------------------------------------------------------
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT print one "[fallo]" report on
// standard error (signal, address, access kind, the caller of a jump to 0,
// a symbolised backtrace of up to 64 frames) from the alternate signal stack,
// then the signal's default action ends the process. Only the first fault of
// the process reports. Idempotent.
void installCrashReport();
// The signal's default action from inside its handler: the action is put
// back and the signal sent again; blocked while the handler runs, it lands
// as the handler returns. Signal-safe.
void dieBy(int signal);

// --- event_traces.cpp -----------------------------------------------------------------
// The game's code (its functions, their prologues, the return addresses on
// its stacks): 0x100000 up to and including 0x3E22BF.
inline constexpr uint32_t kGameCodeStart = 0x10'0000, kGameCodeLast = 0x3E'22BF;
// Seconds since program start: the process's one clock (host/process_clock.h), which
// the input unit's lines and the kernel's host clock read too (tests put
// their own).
double secondsSinceStart();
void setDiagnosticClock(double (*now)());

inline constexpr size_t kGuestTraceSlots = 4096;
struct GuestTraceRecord {
  double time = 0;
  char kind = 0;
  uint32_t value = 0;
  std::array<uint32_t, 8> values{};
};
struct GuestTraces {
  std::mutex lock;  // guestTraceLock: the ring, its total and the command tables
  std::array<GuestTraceRecord, kGuestTraceSlots> ring{};
  uint64_t total = 0;
  struct PendingCommand {
    double lastSend = 0, lastReply = 0;
    uint64_t sends = 0, replies = 0;
    uint32_t queue = 0;
    bool reported = false;
  };
  std::map<uint32_t, PendingCommand> pendingCommands;  // by command id
  std::map<uint32_t, uint32_t> queueCommands;          // queue object -> command id
};
GuestTraces& guestTraces();
void pushGuestTrace(char kind, uint32_t value, std::initializer_list<uint32_t> values);
// The last min(4096, total) records, oldest first (taken under the lock).
std::vector<GuestTraceRecord> copyGuestTraces();
void resetGuestTraces();  // tests: the ring, its total and the command tables emptied

inline constexpr size_t kVif1TraceSlots = 128;
struct Vif1TraceRecord {
  double time = 0;
  char kind = 0;
  std::array<uint32_t, 7> values{};
};
// Game thread only.
void pushVif1Trace(char kind, const std::array<uint32_t, 7>& values);
std::vector<Vif1TraceRecord> copyVif1Traces();

// The guest call chain from pc and sp, found through the functions'
// prologues (ADDIU sp,sp,-n and the SD/SW of ra); one "    #i 0x..." line
// per frame into `out`, at most `depth`.
void printGuestBacktrace(std::string& out, const uint8_t* rdram, uint32_t pc, uint32_t sp, int depth);
// sin of whole degrees, exact at the multiples of 90.
double sinDegreesExact(int32_t degrees);
// Overwrites a secret's bytes (not optimised away), then empties it.
void wipeString(std::string& text);

// --- scripted_input.cpp ---------------------------------------------------------------
struct PadInputRow {
  const char* name;
  int byte, bit, pressureByte, axisByte, axisValue;
};
const std::array<PadInputRow, 20>& padInputTable();
const PadInputRow* findPadInput(std::string_view name);
struct ScheduledPress {
  double start = 0, duration = 0;
  PadInputRow row{};
  uint32_t applications = 0;
};
struct InputScriptEntry {
  std::string event;
  int occurrence = 1;
  double delay = 0;
  PadInputRow row{};
  double duration = 0.2;
  bool fired = false;
};
struct ScriptedInput {
  std::vector<ScheduledPress> presses;
  std::vector<InputScriptEntry> script;
  std::map<std::string, int, std::less<>> eventCounts;
  bool firstPadReadSeen = false;
  // Set when the game layer hooks the game's own scePadRead and applies the
  // presses there; the library wrap then leaves the answer alone, so a press
  // is applied (and counted) once per read.
  bool gameAppliesPresses = false;
  bool environmentLoaded = false;  // VEXRA_GUION and VEXRA_PULSAR are read once
};
ScriptedInput& scriptedInput();
// Tests: no presses, no script, the environment read again and the pad read
// wrapped again at the next installScriptedPadRead.
void resetScriptedInput();
// Parse VEXRA_GUION and VEXRA_PULSAR (summary lines on standard output);
// the texts are taken as given for tests. The environment's are loaded once.
void loadInputScript(const char* guion);
void loadScheduledPresses(const char* pulsar);
void loadScheduledPressesFromEnvironment();
void stepInputScript(std::string_view event);
// Applies the due presses to a 32-byte pad answer of port 0 at `now`.
void applyScheduledPresses(uint8_t* answer, size_t bytes, double now);
// Wraps the pad library's scePadRead so that port 0's reads get the presses
// (and the "pad" event of the script); only when VEXRA_GUION or VEXRA_PULSAR
// is set. Call after the input unit installed its handlers.
bool installScriptedPadRead();

// --- write_watch.cpp --------------------------------------------------------------------
// The game thread's id for the watch (call on the game thread).
void captureGameThread();
bool isGameThreadCaptured();
void releaseGameThread();  // tests: the watch disarmed and no thread captured
// Arms an 8-byte write breakpoint on the host address (its 8-byte slot) for
// the captured thread; 0 disarms. False when the thread is not captured or
// the kernel refuses hardware breakpoints (said once on standard error).
using WatchCallback = void (*)(uintptr_t hostAddress);
bool setHostWatchpoint(uintptr_t hostAddress, WatchCallback callback);
struct WatchState {
  std::atomic<uint32_t> reportCount{0};
  std::atomic<uint32_t> entry{0};
  std::atomic<uint8_t*> ramBase{nullptr};
  std::atomic<PS2Runtime*> runtime{nullptr};
  std::atomic<uint32_t> publishedGearAddress{0};
  std::atomic<int> matrixMode{0};
  std::atomic<uint64_t> hits{0};
};
WatchState& watchState();
// The report of one hit: "[vigia] escritura en ..." with the published
// registers and the rows around the word, written with write(2) only.
void onWatchedWrite(uintptr_t hostAddress);
// Formats the report into `out` (signal-safe: no allocation); its length.
size_t formatWatchReport(char* out, size_t capacity, uintptr_t hostAddress);
// The watcher threads (detached, one of each per process; the game layer
// sets watchState().runtime, and matrixMode, first): the gear watcher arms
// each address published in publishedGearAddress, the matrix watcher scans
// guest RAM for its row (VEXRA_VIGIA_MATRIZ 2: the colour row).
void startGearWatchThread();
void startMatrixWatchThread();

// --- timed_dumps.cpp --------------------------------------------------------------------
// VEXRA_VOLCAR_GS / VEXRA_VOLCAR_RAM: whole seconds at commas (lenient
// integers), each at least 1, ascending; empty for an empty text.
std::vector<uint32_t> parseWholeSecondList(const char* text);
// VEXRA_COLA_VOLCAR: decimals at commas, those above 0, ascending.
std::vector<double> parseQueueDumpTimes(const char* text);
// VEXRA_HILOS: a lenient integer, at least 1.
uint32_t parseListingPeriod(const char* text);
// Starts, detached, the GS, RAM and kernel-listing threads whose variables
// (VEXRA_VOLCAR_GS, VEXRA_VOLCAR_RAM, VEXRA_HILOS) exist, on the watched
// runtime (`runtime` from now on, see setWatchedRuntime).
void startDumpThreads(PS2Runtime& runtime);
// The first 32 MiB of guest RAM, copied with relaxed loads while the game
// runs, written whole through the atomic writer (a link under `path` is
// replaced, never followed; no folder is made); false when the file cannot
// be written.
bool writeRamDump(PS2Runtime& runtime, const std::string& path);
// One kernel listing ("[vexra:hilos] ...") of the kernel's snapshot.
std::string formatThreadListing(PS2Runtime& runtime);
// Every 5 s the race clock (the float at 0x3FE5C0) against real time. One
// monitor per process, on the latest runtime handed in.
void startRaceClockRateThread(PS2Runtime& runtime);

// --- queue_dump.cpp ------------------------------------------------------------------------
std::string formatGameQueueDump(PS2Runtime& runtime, const std::string& reason);
void dumpGameQueue(PS2Runtime& runtime, const std::string& reason);
// One watchdog pass at `now`: the reason of a dump, or empty.
std::string overdueCommandReason(double now);
// One look of the watchdog at `now`: the dump of the next of `times` once
// `now` reached it (`next` moves on), and one for a command unanswered for
// 5 s; of the watched runtime, and nothing while none is watched.
void watchGameQueues(double now, const std::vector<double>& times, size_t& next);
// The watchdog (VEXRA_COLA_VOLCAR's times, and any command unanswered for
// 5 s): one per process, a look a second, on the watched runtime (the latest
// handed in, see setWatchedRuntime).
void startQueueDumpThread(PS2Runtime& runtime);

// --- gs_dumps.cpp ----------------------------------------------------------------------------
// One copy of GS local memory (one drain of the backend) for many pixel reads.
class VramImage {
 public:
  explicit VramImage(GS& gs);
  uint32_t read(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const;
  bool empty() const { return m_bytes.empty(); }

 private:
  std::vector<uint8_t> m_bytes;
};
void dumpGsHistoryText(PS2Runtime& runtime, const std::string& path);
bool dumpFramebufferPng(const VramImage& vram, uint32_t fbp, uint32_t fbw, const std::string& path);
void dumpGsTexture(PS2Runtime& runtime, const VramImage& vram, const std::string& request, const std::string& suffix);
// One whole dump at time t (the thread's step).
void dumpGsAt(PS2Runtime& runtime, uint32_t t);

}  // namespace velk::debug
