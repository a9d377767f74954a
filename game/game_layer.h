#pragma once
// The game layer: this runtime bound to the one release of the game whose EE
// code was translated. The game's own functions are found by their guest
// address in the function table and replaced by host functions (hooks) of the
// same signature, which answer in their place or wrap them. Through them the
// game's Lua 5.0 scripts get the PC options pages and a bridge to the host
// (the game's os.getenv with "velk:" names), mods replace script chunks, the
// script heaps grow into the upper 32 MB of guest RAM, and the scripts'
// errors, graph steps and heap are logged.
//
// Contents, by implementing file:
//   game_layer.h           guest access (inline), the hook contract, every entry point below
//   hook_support.cpp       hookGuestFunction, guestReturn, guest strings and lists, the log form
//   installation.cpp       the game's descriptor and installGameLayer with its hook table
//                          (the list of installed hooks is kept by hook_support.cpp)
//   experiment_mode.cpp    the A/B experiment mode the core reads
//   options_bridge.cpp     the options the game layer reads and changes (GameOptionsBridge)
//   option_readers.cpp     readFastLoading, readCarDetail and the other option readers
//   race_setup.cpp         VEXRA_CARRERA_*, the test race and the aids: what the pages ask
//                          for and what each graph outcome writes into the profile
//   high_ram_heap.cpp      HighRamHeap and the script-heap hooks
//   guest_heap_report.cpp  the report of the game's own heaps (VEXRA_MALLOC_LIBRE)
//   script_chunks.cpp      lua_load and the chunk reader: pages, patches, mods, the chunk dump
//   script_names.cpp       normalizeScriptName, sanitizeDumpName, the patch table, the wrapper
//   script_texts.cpp       (generated from lua/*.lua) the Lua texts the program carries
//   script_bridge.cpp      hookLuaGetenv: "velk:" keys on the guest Lua stack
//   page_handlers.cpp      the keys of the race, opponent, window and page values
//   netplay_handlers.cpp   the keys of the netplay page, the typed password
//   script_diagnostics.cpp Lua errors, profile, heap, the graph steps
//   queue_trace_hooks.cpp  the game's command queues traced for the queue dump
//
// Families with a header of their own:
//   vif1_hooks.h           the VIF1 launch, interrupt, wait and timeout, timers, frame tick;
//                          the A/B experiment and launch statistics (launch_statistics.cpp)
//   frame_pacing.h         50/60 frames per second, the elastic vblank wait, rate diagnostics
//   bit_reader.h           the game's bit reader on the host, its hand-over and verification
//   pad_hooks.h            pad call logs, scePadRead's scheduled presses, host rand, exit log,
//                          the game's widescreen option and language
//   slot_call.h            ScopeGuard and runSlotToCompletion, for hooks that patch game data around a slot
//   cameras.h              the player camera, its camera set and combined list, field of view, far plane,
//                          the camera-parameter hook and the camera diagnostics
//   free_camera.h          the photo-mode free camera (leash, limits, take-over from the game's matrix)
//   photo_mode.h           photo mode, game side: race freeze, car and camera choice and their return,
//                          speed effects, the caption
//   replay.h               the replay control state machine and the replay camera and caption hooks
//   hud_mode.h             the HUD in full, minimal or hidden mode (build, rebuild and draw hooks)
//   level_of_detail.h      circuit fades, the car model choice, the quality fix, visibility diagnostics
//   car_table.h            the race's 22 car state records and the search for them
//   opponents.h            the opponents' level between the game's levels, the pace measurement
//   damage.h               the damage fix of the race preparation
//   gearbox.h              the gearbox and failure diagnostics (VEXRA_MARCHAS_DIAG)
//   autopilot.h            the autopilot of test runs (trail, steering, pad output), racing-line log
//   fast_loading.h         the intro cut and the fast-forward of loading waits
//   asset_capture.h        the game's fonts and pictures captured as it loads them, their dumps
//
// Threads: installGameLayer runs once on the thread that loads the boot ELF,
// before the game thread starts; every hook runs on the game thread, so hook
// state has no lock. HighRamHeap has its own mutex (its statistics may be
// printed from anywhere); the options bridge locks what it wraps itself.

#include "core/guest_types.h"
#include "core/r5900_context.h"
#include "options/options.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class PS2Runtime;

namespace velk::debug {
double secondsSinceStart();  // debug/diagnostics.h
}

namespace velk::game {

// --- guest access (inline; no state) ---------------------------------------------------
// Guest RAM as the game layer sees it: a 64 MB window, the address reduced to
// its low 26 bits, little-endian, unaligned allowed. RAM carries a guard tail
// past 64 MB (kRdramGuardTail), so a record read at the very top stays in the
// host buffer. Hardware registers go through PS2Memory, never through these.
inline constexpr uint32_t kGuestWindowMask = 0x03FF'FFFF;
inline uint8_t* guestRamPointer(uint8_t* rdram, uint32_t address) { return rdram + (address & kGuestWindowMask); }
inline uint32_t guestRead32(const uint8_t* rdram, uint32_t address) {
  uint32_t value;
  std::memcpy(&value, rdram + (address & kGuestWindowMask), 4);
  return value;
}
inline int guestRead8(const uint8_t* rdram, uint32_t address) { return rdram[address & kGuestWindowMask]; }
inline float guestReadFloat(const uint8_t* rdram, uint32_t address) {
  float value;
  std::memcpy(&value, rdram + (address & kGuestWindowMask), 4);
  return value;
}
inline void guestWrite32(uint8_t* rdram, uint32_t address, uint32_t value) {
  std::memcpy(rdram + (address & kGuestWindowMask), &value, 4);
}
inline void guestWriteFloat(uint8_t* rdram, uint32_t address, float value) {
  std::memcpy(rdram + (address & kGuestWindowMask), &value, 4);
}

// The game's Lua 5.0 build on a 32-bit guest: the fields the layer reads.
namespace lua {
inline constexpr uint32_t kStateTop = 8, kStateBase = 12, kStateGlobal = 16, kStateCallInfo = 20;
inline constexpr uint32_t kStateErrorJump = 80;
inline constexpr uint32_t kGlobalAlloc = 12, kGlobalAllocData = 16, kGlobalThreshold = 72, kGlobalBytesInUse = 76;
inline constexpr uint32_t kCallInfoSize = 24;  // base, top, state, saved pc, pc, tail calls
inline constexpr uint32_t kSlotSize = 8;       // tag, value
inline constexpr uint32_t kStringChars = 16, kClosureProto = 12;
inline constexpr uint32_t kProtoConstants = 8, kProtoSource = 32, kProtoConstantCount = 40, kProtoLine = 60;
inline constexpr uint32_t kTagNil = 0, kTagBoolean = 1, kTagNumber = 3, kTagString = 4, kTagFunction = 6;
}  // namespace lua

// --- hook_support.cpp ---------------------------------------------------------------------
// The hook contract: a hook reads a0..a3 (low 32 bits); it wraps the game's
// function by calling its slot with the same three arguments, or replaces it
// and ends with guestReturn. A hook that can be entered at another pc than
// its own compares ctx->pc first and then only calls its slot.
//
// Puts `hook` at `address` and hands the function it replaces to `slot` (the
// missing-function handler when the table had nothing there). A second hook
// on one address gets the first as its slot: the chain runs last-installed
// first. False when the table cannot hold the address (the game's function
// stays and the hook is never called).
bool hookGuestFunction(PS2Runtime* runtime, uint32_t address, GuestFunction hook, GuestFunction& slot,
                       const char* name);
// v0 = value sign-extended into its low 64 bits (the upper 64 kept), pc = ra.
int32_t guestReturn(R5900Context* ctx, int32_t value);
inline uint32_t argument(const R5900Context* ctx, int index) { return ctx->gpr[kRegA0 + index].u32[0]; }
inline void setArgument(R5900Context* ctx, int index, uint32_t value) {
  ctx->gpr[kRegA0 + index].s64[0] = static_cast<int32_t>(value);
}
inline uint32_t returnAddress(const R5900Context* ctx) { return ctx->gpr[kRegRa].u32[0]; }
// The float argument registers (f12, f13, f14, ...) as floats.
inline float floatArgument(const R5900Context* ctx, int index) {
  float value;
  std::memcpy(&value, &ctx->fpr[index], 4);
  return value;
}
inline void setFloatArgument(R5900Context* ctx, int index, float value) {
  std::memcpy(&ctx->fpr[index], &value, 4);
}

// Seconds since the program started (steady clock): the diagnostics' one
// clock, so that the layer's "t=" and the dumps' times agree.
using velk::debug::secondsSinceStart;
// At most `maximum` bytes from `address`, ending at a zero byte; bytes
// outside 32..126 read as '.'.
std::string readGuestString(const uint8_t* rdram, uint32_t address, size_t maximum);
struct GuestListSum {
  uint32_t sum = 0, usedWord = 0, maximumWord = 0, count = 0;
};
// Follows the next pointers (first word) from the head's first word, at most
// 64 nodes, summing the word at node+12; head+12 and head+20 as read.
GuestListSum sumGuestList(const uint8_t* rdram, uint32_t head);
// A pointer read from a game record that may be followed: 4-aligned, inside
// the game's 0x100000..0x1FFFFFF.
inline bool isValidGuestPointer(uint32_t address) {
  return address >= 0x10'0000 && address <= 0x1FF'FFFF && (address & 3u) == 0;
}
// "[vexra:<family>] t=<seconds> " on `out`, for one event line.
std::ostream& eventLine(std::ostream& out, std::string_view family);
// "0x" and `value` in lower-case hexadecimal on `out`, which stays decimal.
std::ostream& hexWord(std::ostream& out, uint32_t value);

// --- installation.cpp ------------------------------------------------------------------------
// The game's boot ELF and entry point, by which the registry recognises it.
inline constexpr const char* kGameBootFile = "SLES_913.57";
inline constexpr uint32_t kGameEntryPc = 0x10'1BE8;
// The descriptor's apply callback: reads the switches and installs every hook.
void installGameLayer(PS2Runtime* runtime);
// What installGameLayer installed, in installation order (for the log and the tests).
struct InstalledHook {
  uint32_t address;
  std::string name;
};
const std::vector<InstalledHook>& installedHooks();
void noteInstalledHook(uint32_t address, const char* name);
void clearInstalledHooks();  // tests: a fresh installation
// The installation switches the script-heap hooks read.
struct ScriptHeapSwitches {
  uint32_t menusHeapSize = 0x40'0000;
  uint32_t raceHeapSize = 0x40'0000;
  bool highRam = true;
  bool heapReport = false;
};
ScriptHeapSwitches& scriptHeapSwitches();  // written at installation only

// --- options_bridge.cpp ------------------------------------------------------------------
// What the game layer needs of the options menu: the options model as the
// game's pages read and change it, the file save, and the host facts the
// pages show. By default these are the options menu's own game bridge
// (velkRuntime/options, which locks its state itself); tests put in a bridge
// of their own. Every call may come from the game thread while the main
// thread draws.
using NetworkPageStatus = velk::NetworkPageStatus;
class GameOptionsBridge {
 public:
  virtual ~GameOptionsBridge() = default;
  virtual bool getOptionNumber(std::string_view key, float& number) = 0;
  virtual bool menuGetOption(std::string_view key, std::string& text) = 0;
  virtual bool setOptionNumberFromGame(std::string_view key, float number) = 0;
  virtual bool setOptionTextFromGame(std::string_view key, std::string_view text) = 0;
  virtual void menuResetOptionsToDefaults(const std::vector<std::string>& keys) = 0;
  virtual bool menuSave() = 0;
  virtual void applyOptionsFromGame(PS2Runtime* runtime) = 0;
  virtual std::string menuGsBackendName() = 0;  // "gpu" or "cpu"
  virtual std::vector<std::string> menuWindowSizes() = 0;
  virtual NetworkPageStatus menuNetworkStatus(int32_t waitMilliseconds) = 0;
  virtual std::string menuNetworkPassword() = 0;
  virtual bool menuSetNetworkPassword(std::string_view text) = 0;
};
// Puts a bridge in place of the options menu's (null: the menu's again).
// Set before the game thread starts; the pointer is not owned.
void setGameOptionsBridge(GameOptionsBridge* bridge);
GameOptionsBridge* gameOptionsBridge();  // never null

// --- option_readers.cpp --------------------------------------------------------------------
// The options store first, then the option's VELK_* variable.
bool readFastLoading();
bool readSkipIntro();
int32_t readAiDifficulty();
int32_t readFovPercent();
int32_t readCarDetail();  // 0..3
bool isCarDetailRaised();
float readTrackDistanceFactor();  // 1.0..2.0
int32_t readHudMode();            // 0 full, 1 minimal, 2 hidden
int32_t parseHudMode(std::string_view text);
float readPercentSwitch(const char* variable);

// --- race_setup.cpp ------------------------------------------------------------------------
// What a tester asks of the next races in VEXRA_CARRERA_* (read once).
struct RaceSetup {
  int32_t weather = -1;      // by name: 0 variable, 1 sunny, 2 overcast, 3 light rain, 4 heavy rain
  int32_t weatherCode = -1;  // by number: the game's own weather code
  int32_t aiLevel = -1;      // 0..2
  int32_t damage = -1;       // 0 off, other on
  int32_t penalties = -1;    // 0 off, other on
  int32_t circuit = -1;      // 1..18
  std::string driver;        // lower-cased, empty none
  bool list = false;
  // Whether the race-mode records of the profile are to be written.
  bool changesModes() const {
    return weather >= 0 || weatherCode >= 0 || aiLevel >= 0 || damage >= 0 || penalties >= 0 || list;
  }
};
const RaceSetup& raceSetup();  // parsed on first use
RaceSetup parseRaceSetupEnv();
// One variable: a name of one of the `count` alias lists ("a|b", matched
// lower-cased) gives the list's position; else a non-negative number in C
// notation (numeric = true); else -1, with a "valor desconocido" line.
int32_t applyRaceSetting(const char* name, const char* const* lists, size_t count, bool& numeric);
std::string lowerCaseText(std::string_view text);
// VEXRA_PRUEBA_CARRERA "distance,flag[,bits]": active with at least two numbers.
struct TestRace {
  bool active = false;
  float distance = 0;     // < 0 keeps each mode's own
  int32_t testFlag = -1;  // 0 clears the test-race bit, other sets it
  int32_t modeBits = -1;  // >= 0 replaces the low 4 bits of the mode flags
};
TestRace parseTestRace(const char* text);
int32_t parseAidsOverride(const char* text);  // VEXRA_AYUDAS cut to 16 bits; -1 unset
// The set-up, test race and aids written into the profile (the word at
// 0x49ED94) on every graph outcome, with the run's log budgets.
class RaceOverrides {
 public:
  static RaceOverrides fromEnvironment();
  void apply(uint8_t* rdram);  // test race, then set-up, then aids
  void applyTestRace(uint8_t* rdram, uint32_t profile);
  void applyRaceSetup(uint8_t* rdram, uint32_t profile);
  void applyAids(uint8_t* rdram, uint32_t profile);

  RaceSetup setup;
  TestRace testRace;
  int32_t aids = -1;

 private:
  uint32_t m_testLines = 0, m_setupLines = 0, m_aidsLines = 0;
  bool m_weatherTableLogged = false;
  std::array<uint32_t, 7> m_signatures{};
};
RaceOverrides& raceOverrides();  // the environment's, built on first use
void applyRaceOverrides(uint8_t* rdram);
// The game's aid toggle (0x15C658): logs its first 40 calls after the game's function.
void hookRaceAids(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void resetRaceAidsLog();  // tests: the 40 lines again
extern GuestFunction g_slotRaceAids;

// --- high_ram_heap.cpp ---------------------------------------------------------------------
// First-fit allocator over guest 0x2000000..0x3FFFFFF for the script heaps.
class HighRamHeap {
 public:
  HighRamHeap(uint32_t base, uint32_t size);
  uint32_t allocate(uint32_t size);  // 64-byte rounded; 0 when it cannot
  bool free(uint32_t address);       // only the start of a used block
  bool contains(uint32_t address) const { return address >= m_base && address < m_end; }
  struct Snapshot {
    uint32_t used = 0, peak = 0, usedBlocks = 0, freeBlocks = 0, largestFree = 0;
  };
  Snapshot snapshot() const;
  void stats(std::ostream& out) const;  // "usados=.. pico=.. bloques=.. mayor_libre=.."

 private:
  uint32_t m_base, m_end;
  mutable std::mutex m_mutex;  // guards the rest
  std::map<uint32_t, uint32_t> m_free, m_used;
  uint32_t m_usedBytes = 0, m_peak = 0;
};
HighRamHeap& highRamHeap();  // the process-wide region
uint32_t highRamAllocate(uint32_t size);
bool highRamFree(uint32_t address);
bool isHighRamAddress(uint32_t address);
void highRamStats(std::ostream& out);
void hookHighRamLuaBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookHighRamFree(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookLuaHeapInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
extern GuestFunction g_slotMalloc, g_slotFree, g_slotLuaHeapInit;

// --- guest_heap_report.cpp -------------------------------------------------------------------
void guestHeapReport(const uint8_t* rdram, std::ostream& out);
void resetGuestHeapReport();

// --- script_names.cpp ---------------------------------------------------------------------
std::string normalizeScriptName(std::string_view name);
std::string sanitizeDumpName(std::string_view name);
// Where a captured font (last path part) and picture (whole path) are dumped
// in their folders: disc names use '\' as often as '/'.
std::string fontDumpFileName(std::string_view name);
std::string pictureDumpFileName(std::string_view name);
struct ScriptPatch {
  const char* scriptName;  // normalised
  std::string text;        // the shared helpers, then the patch itself
};
const std::vector<ScriptPatch>& luaScriptPatches();
// The patch for a normalised script name, or none.
std::optional<std::string_view> luaPatchForScript(std::string_view normalizedName);
std::string wrapChunkWithPatch(std::string_view chunkName, std::string_view patch);

// --- script_texts.cpp (generated) -----------------------------------------------------------
// The Lua texts, by file name under game/lua/ without ".lua".
std::string_view embeddedLuaText(std::string_view name);

// --- script_chunks.cpp -----------------------------------------------------------------------
inline constexpr uint32_t kChunkReader = 0x2A'C568;        // the game's in-memory chunk reader
inline constexpr uint32_t kSecondChunkReader = 0x28'5AA8;  // another one, same data layout
inline constexpr uint32_t kChunkPiece = 2048;
struct ScriptInterception {
  bool pages = true;
  bool loadLog = false;
  std::string dumpFolder;
  std::map<std::string, std::string> mods;  // normalised name -> file path
};
ScriptInterception& scriptInterception();
void installLuaHooks(PS2Runtime* runtime);
size_t scanLuaMods(const std::string& folder);
bool provideLuaChunk(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, const std::string& name);
void hookLuaChunkLoad(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void luaHostChunkReader(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Whether the chunk of this name was served from a mod file this run.
bool isModChunkName(std::string_view chunkName);
void resetScriptChunks();  // the saved originals, host chunk, dumps (tests)
extern GuestFunction g_slotLuaLoad, g_slotChunkReader;

// --- script_bridge.cpp ----------------------------------------------------------------------
struct BridgeRequest {
  std::string key;
  bool hasNumber = false;
  float number = 0;
  bool fromNetplayPage = false;  // a frame of the netplay page chunk is up the call chain, no mod before it
};
struct BridgeAnswer {
  bool found = true;
  float value = 0;
};
int32_t currentPcPage();
void setCurrentPcPage(int32_t page);
const char* pcPageTitle(int32_t page);
void hookLuaGetenv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
BridgeAnswer answerBridgeRequest(const uint8_t* rdram, PS2Runtime* runtime, const BridgeRequest& request);
extern GuestFunction g_slotGetenv;
// Whether the call of the running C function comes from the netplay page:
// walking the Lua frames outward, a frame of that page comes before any frame
// of a mod's chunk.
bool calledFromNetplayPage(const uint8_t* rdram, uint32_t L);
// Keys that start hosting, change what a guest must know to join or show the
// password; only the netplay page may set them, and read the password (a
// mod's chunk could otherwise expose the PC).
bool isHostingKey(std::string_view key);

// --- page_handlers.cpp / netplay_handlers.cpp ---------------------------------------------------
bool optionsRaceLaps(const uint8_t* rdram, const BridgeRequest& request, BridgeAnswer& answer);
bool optionsRaceRequest(const BridgeRequest& request, BridgeAnswer& answer);
bool optionsOpponentAi(const BridgeRequest& request, BridgeAnswer& answer);
bool optionsWindowAndPages(const BridgeRequest& request, BridgeAnswer& answer);
bool optionsNetplayPage(const BridgeRequest& request, BridgeAnswer& answer);
float aiLevelBlend(int32_t optionValue, int32_t gameLevel);
void resetPageHandlers();  // tests

// --- script_diagnostics.cpp ---------------------------------------------------------------------
std::string formatGuestLuaValue(const uint8_t* rdram, uint32_t L, int32_t index);
void installLuaGraphTrace(PS2Runtime* runtime);
void hookLuaError(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookLuaProfile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookLuaMemory(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookLuaRealloc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
extern GuestFunction g_slotLuaError, g_slotLuaProfile, g_slotLuaMemory, g_slotLuaRealloc;
void resetScriptDiagnostics();  // tests

// --- queue_trace_hooks.cpp -------------------------------------------------------------------
// Six hooks on the game's command queues: one event each into the debugger's
// trace ring, per-command send and reply figures; the game's function after.
void installQueueTraceHooks(PS2Runtime* runtime);

}  // namespace velk::game
