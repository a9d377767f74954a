// What the game layer hands the diagnostics, on synthetic guest memory: the
// frame tick gives a write watch the game thread and the RAM base (only once
// one was asked for), the exit, Lua error and huge-malloc hooks print the
// guest call chain, the front end's graph outcomes drive a scripted input,
// and the installation starts the command-queue watchdog.

#include "game_fixture.h"
#include "../support/test_time.h"

#include <velkRuntime/debug/diagnostics.h>

#include <chrono>
#include <thread>

namespace velk::game::testing {
namespace {

constexpr uint32_t kFrameTick = 0x14'3BF8, kGuestExit = 0x10'2038, kLuaError = 0x29'F878, kOutcome = 0x28'CDA8;
constexpr uint32_t kMalloc = 0x25'9B50;
// A game function at 0x100100 that saves ra at 16(sp) in a 32-byte frame;
// the call chain leaves it for an address outside the game's code.
constexpr uint32_t kFunction = 0x10'0100, kInside = 0x10'0140, kStack = 0x1F'0000;

double fixedClock() { return 100.0; }

class DebugServices : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    resetWatch();
    debug::scriptedInput() = debug::ScriptedInput{};
    debug::setDiagnosticClock(fixedClock);
    placeGameFunctions({kFrameTick, kGuestExit, kLuaError, kOutcome, kMalloc});
    putWord(kFunction, 0x27BD'FFE0);      // addiu sp, sp, -32
    putWord(kFunction + 4, 0xFFBF'0010);  // sd ra, 16(sp)
    putWord(kStack + 16, 0x50'0000);      // the caller: outside the code
    ctx.gpr[kRegSp].u64[0] = kStack;
  }
  void TearDown() override {
    resetWatch();
    debug::scriptedInput() = debug::ScriptedInput{};
    debug::setDiagnosticClock(nullptr);
    GameTest::TearDown();
  }
  static void resetWatch() {
    debug::releaseGameThread();
    debug::watchState().runtime.store(nullptr);
    debug::watchState().ramBase.store(nullptr);
    debug::watchState().matrixMode.store(0);
  }
  std::string callPrinting(uint32_t address, std::initializer_list<uint32_t> args, uint32_t ra = 0x10'4000) {
    ::testing::internal::CaptureStdout();
    callGuest(address, args, ra);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(DebugServices, TheFrameTickPublishesTheRamBaseOnlyForAnAskedWatch) {
  install();
  callGuest(kFrameTick, {});
  EXPECT_EQ(debug::watchState().ramBase.load(), nullptr) << "no watch switch: nothing published";
  EXPECT_FALSE(debug::isGameThreadCaptured());

  clearTable();
  placeGameFunctions({kFrameTick});
  ::setenv("VEXRA_MARCHAS_DIAG", "2", 1);  // the gear watch: the runtime goes to the watch
  install();
  EXPECT_EQ(debug::watchState().runtime.load(), &runtime);
  callGuest(kFrameTick, {});
  EXPECT_EQ(debug::watchState().ramBase.load(), rdram);
  EXPECT_TRUE(debug::isGameThreadCaptured());
  EXPECT_EQ(g_gameCalls, (std::vector<uint32_t>{kFrameTick, kFrameTick})) << "the game's function runs each frame";
}

TEST_F(DebugServices, TheMatrixWatchSwitchHandsOverTheRuntimeAndItsMode) {
  ::setenv("VEXRA_VIGIA_MATRIZ", "2", 1);
  install();
  EXPECT_EQ(debug::watchState().runtime.load(), &runtime);
  EXPECT_EQ(debug::watchState().matrixMode.load(), 2);
}

TEST_F(DebugServices, TheExitHookPrintsTheCodeAndTheCallChain) {
  install();
  const std::string text = callPrinting(kGuestExit, {0xFFFF'FFFFu}, kInside);
  EXPECT_EQ(text, "[vexra:exit] t=100 codigo=-1 ra=0x100140 pila:\n    #0 0x100140\n");
  EXPECT_EQ(g_gameCalls, std::vector<uint32_t>{kGuestExit});
}

TEST_F(DebugServices, LuaErrorsAndHugeMallocsPrintTheCallChain) {
  install();
  GuestLua lua(rdram);
  const std::string error = callPrinting(kLuaError, {GuestLua::kState, 2}, kInside);
  EXPECT_NE(error.find(" mensaje=?\n    #0 0x100140\n"), std::string::npos) << error;
  const std::string malloc = callPrinting(kMalloc, {0x100'0000}, kInside);
  EXPECT_NE(malloc.find("[vexra] malloc enorme tamano=0x1000000\n    #0 0x100140\n"), std::string::npos) << malloc;
  EXPECT_EQ(callPrinting(kMalloc, {0x40}, kInside), "") << "an ordinary size prints nothing";
}

TEST_F(DebugServices, GraphOutcomesAreTheEventsOfTheInputScript) {
  debug::loadInputScript("carrera#2+1.5:cruz");
  install();
  GuestLua lua(rdram);
  lua.arguments({{lua::kTagString, lua.string("carrera")}});
  callPrinting(kOutcome, {GuestLua::kState});
  EXPECT_TRUE(debug::scriptedInput().presses.empty()) << "the script waits for the second outcome";
  const std::string text = callPrinting(kOutcome, {GuestLua::kState});
  EXPECT_NE(text.find("[vexra:guion] t=100 carrera -> cruz en 101.5 s durante 0.2 s\n"), std::string::npos) << text;
  ASSERT_EQ(debug::scriptedInput().presses.size(), 1u);
  EXPECT_DOUBLE_EQ(debug::scriptedInput().presses[0].start, 101.5);

  lua.arguments({{lua::kTagNumber, GuestLua::number(2)}});
  callPrinting(kOutcome, {GuestLua::kState});
  EXPECT_EQ(debug::scriptedInput().eventCounts.size(), 1u) << "only strings are events";
  EXPECT_EQ(g_gameCalls.size(), 3u);
}

TEST_F(DebugServices, WithoutAScriptOutcomesCountNothing) {
  install();
  GuestLua lua(rdram);
  lua.arguments({{lua::kTagString, lua.string("carrera")}});
  callPrinting(kOutcome, {GuestLua::kState});
  EXPECT_TRUE(debug::scriptedInput().eventCounts.empty());
}

// The installation's last step starts the watchdog, which finds a command
// the game sent 10 s ago and never saw answered (within its 1 s passes).
TEST_F(DebugServices, TheInstallationStartsTheQueueWatchdog) {
  {
    debug::GuestTraces& traces = debug::guestTraces();
    std::lock_guard lock(traces.lock);
    traces.pendingCommands[7] = {90.0, 0.0, 1, 0, 0x60'0000, false};
  }
  install();
  ::testing::internal::CaptureStderr();
  bool reported = false;
  for (int pass = 0; pass < vexra_test::scaledPasses(200) && !reported; ++pass) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    debug::GuestTraces& traces = debug::guestTraces();
    std::lock_guard lock(traces.lock);
    reported = traces.pendingCommands[7].reported;
  }
  // The dump follows the mark (its text is the watchdog's own test's
  // matter); the runtime's end waits for it.
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(reported) << "the watchdog marks the overdue command";
  debug::GuestTraces& traces = debug::guestTraces();
  std::lock_guard lock(traces.lock);
  traces.pendingCommands.clear();
}

}  // namespace
}  // namespace velk::game::testing
