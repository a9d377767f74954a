// The game layer over translated code on the real EE kernel: a kit program
// whose functions sit at the game's addresses, translated and run, with the
// layer installed before the kernel starts. The script heap set-up sees the
// bigger sizes, the script heap buffer comes from high RAM while any other
// malloc is the program's own, and the free of a high block never reaches it;
// the game's os.getenv answers a "velk:" name on the program's Lua state.
// With photo mode on, the speed effects' mask reads with the effect bits off
// inside the game's function, and is the game's again for the thread that
// runs while the function has given the thread away, and after it.

#include "e2e_support.h"

#include <game/game_layer.h>

#include <velkRuntime/present/overlays.h>

namespace velk::game::testing {
namespace {

TEST(GameLayerProgram, ScriptHeapsAndTheBridgeOverATranslatedProgram) {
  installKernelRunHandlers();
  ::testing::internal::CaptureStdout();
  resetPhotoModeForTests();
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 24, [](PS2Runtime& runtime) {
    ::testing::internal::CaptureStderr();
    installGameLayer(&runtime);
    ::testing::internal::GetCapturedStderr();
    markRaceCameraDrawn();
    togglePhotoMode();
  });
  resetPhotoModeForTests();
  const std::string log = ::testing::internal::GetCapturedStdout();
  const std::vector<int32_t>& r = run.results;
  EXPECT_EQ(r[6], 0x600d) << "the program ran to its end";
  EXPECT_EQ(r[0], 0x40'0000) << "the menus heap: 4 MB instead of 2";
  EXPECT_EQ(r[1], 0x40'0000) << "the race heap: 4 MB instead of 1";
  EXPECT_EQ(r[2], 0x18'0100) << "an ordinary malloc is the program's";
  EXPECT_TRUE(isHighRamAddress(static_cast<uint32_t>(r[3]))) << std::hex << r[3];
  EXPECT_EQ(r[4], 0) << "the high block's free stays in the layer";
  EXPECT_EQ(r[5], 1) << "a low block's free is the program's";
  EXPECT_NE(log.find("bufer de monton Lua: 4096 KB en 0x"), std::string::npos) << log;
  // The bridge on the program's own Lua state.
  EXPECT_EQ(r[7], 1) << "one result";
  EXPECT_EQ(r[8], 3 * 8) << "pushed above the two arguments";
  EXPECT_EQ(r[9], 3) << "a number";
  EXPECT_EQ(static_cast<uint32_t>(r[10]), 0x4040'0000u) << "3.0: 2.6 rounded";
  EXPECT_EQ(static_cast<uint32_t>(r[11]), 0x4040'0000u) << "the page stays 3";
  EXPECT_EQ(r[12], 0) << "another name: the game's own os.getenv answers";
  EXPECT_EQ(r[13], 1) << "and only for that name";
  // The speed effects in photo mode, around a thread switch inside the game's function.
  EXPECT_EQ(r[20], 0x600d) << "the program came back from the speed effects";
  EXPECT_EQ(r[17], 0x38) << "the game's function draws without the effect bits";
  EXPECT_EQ(r[16], 0x3F) << "the other thread sees the game's mask: restored when the call gave the thread away";
  EXPECT_EQ(r[18], 0x3F) << "the rest of the game's function, resumed later, reads the game's mask";
  EXPECT_EQ(r[19], 0x3F) << "the mask is the game's after the call";
}

}  // namespace
}  // namespace velk::game::testing
