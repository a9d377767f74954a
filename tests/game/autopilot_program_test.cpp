// The autopilot over translated code on the real EE kernel: a kit program
// with the game's scePadRead and graph.outcome at their addresses, a car
// table as the game lays it out, and a player's car that moves by what the
// pad report says after each read. The run's clock is the program's frame
// count (64 frames a second), so the autopilot's seconds are the guest's.

#include "e2e_support.h"
#include "guest_ram.h"
#include "../support/text_count.h"

#include <game/car_table.h>
#include <game/game_layer.h>

#include <velkRuntime/debug/diagnostics.h>

#include <atomic>
#include <cstdlib>

namespace velk::game::testing {
namespace {

std::atomic<const uint8_t*> g_ram{nullptr};
uint32_t g_framesAt = 0;

double guestFrameClock() {
  const uint8_t* ram = g_ram.load();
  if (!ram) return 0;
  const uint32_t frames = __atomic_load_n(reinterpret_cast<const uint32_t*>(ram + g_framesAt), __ATOMIC_RELAXED);
  return frames / 64.0;
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

TEST(AutopilotProgram, DrivesThePlayersCarAlongTheGuidesTrailAndBacksOutWhenStuck) {
  installKernelRunHandlers();
  const auto symbols = readElfSymbols(TRANSLATED_ELF);
  ASSERT_NE(symbols.find("frames"), symbols.end());
  g_framesAt = symbols.at("frames").address;
  for (const char* name : {"VEXRA_PILOTO_COCHE", "VEXRA_PILOTO_GUIA", "VEXRA_PILOTO_RITMO"}) ::unsetenv(name);
  ::setenv("VEXRA_PILOTO", "1", 1);
  ::testing::internal::CaptureStdout();
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 21, [](PS2Runtime& runtime) {
    ::testing::internal::CaptureStderr();
    installGameLayer(&runtime);
    ::testing::internal::GetCapturedStderr();
    // An unattended run's script: loaded, so the front end's outcomes count;
    // its one entry waits for an event that never comes.
    debug::loadInputScript("meta+0:start");
    g_ram.store(runtime.memory.getRDRAM());
    debug::setDiagnosticClock(guestFrameClock);
  });
  debug::setDiagnosticClock(nullptr);
  g_ram.store(nullptr);
  debug::scriptedInput() = debug::ScriptedInput{};
  ::unsetenv("VEXRA_PILOTO");
  const std::string log = ::testing::internal::GetCapturedStdout();
  const std::vector<int32_t>& r = run.results;
  ASSERT_EQ(r[20], 0x600d) << "the program ran to its end\n" << log.substr(0, 1 << 16);

  EXPECT_EQ(r[0], 0) << "in the menus the pad is the player's";
  EXPECT_EQ(r[1], 0) << "on the grid, until the guide moves, the pad is the player's";
  const uint32_t table = static_cast<uint32_t>(r[11]);
  EXPECT_NE(log.find("[vexra:piloto] t=0.328125 tabla de coches en " + hex(table) + " (jugador " +
                     hex(car::recordAddress(table, car::kPlayer)) + ")\n"),
            std::string::npos)
      << "found at the first read after the race was reported (frame 21)\n"
      << log.substr(0, 1 << 16);
  EXPECT_NE(log.find("[vexra:piloto] t=0.640625 salida\n"), std::string::npos) << "the guide moves at frame 41";

  // The race: full throttle from the standing start up to the guide's
  // 30 m/s at the pace of 0.92 (27.6), then on and off against the drag.
  EXPECT_GE(r[2], 220) << "8 m/s2 for 27.6 m/s takes 3.45 s (221 frames)";
  EXPECT_EQ(r[3], 0) << "the trail's speeds never ask for a brake";
  EXPECT_GE(r[5], 2750) << "speed x 100 at the end of the race";
  EXPECT_LE(r[5], 2775);
  EXPECT_LE(r[4], 300) << "the second half stays within 3 m of the guide's circle (x 100)";
  // The guide's lap of 1256.6 m leaves a point every 5 frames (2.34 m); the
  // trail closes at the first frame 12 m from the start, with 532 points.
  EXPECT_NE(log.find(" estela cerrada: 532 puntos\n"), std::string::npos) << log.substr(0, 1 << 16);
  EXPECT_NE(log.find(" (cerrada) cercano="), std::string::npos) << "the status line of a closed trail";

  EXPECT_EQ(r[12], 0) << "a paused race leaves the pad alone";

  // Held still from the first read: more than 3 s later (frame 193 at 64 a
  // second) it backs out for 2.5 s (160 frames) with the steering inverted,
  // then drives again.
  EXPECT_EQ(r[6], 193);
  EXPECT_EQ(r[7], 160);
  EXPECT_TRUE(r[8] + r[9] == 255 || r[8] + r[9] == 256) << r[8] << " forward, " << r[9] << " backing out";
  EXPECT_NE(r[8], 128) << "the car was steering";
  EXPECT_EQ(r[10], 1) << "cross again once the 2.5 s are over";
  EXPECT_EQ(test_support::occurrences(log, "m de la estela: marcha atras\n"), 1u);
}

}  // namespace
}  // namespace velk::game::testing
