// The damage fix over translated code on the real EE kernel: a kit program
// whose race preparation sits at the game's address and leaves through a tail
// function of its own, translated and run with the layer installed. The fix
// must see the flags the tail wrote, so it runs only once the guest is back
// at the caller.

#include "e2e_support.h"

#include <game/game_layer.h>

namespace velk::game::testing {
namespace {

TEST(GameLayerRaceProgram, TheDamageFixFollowsThePreparationThroughItsTail) {
  installKernelRunHandlers();
  ::testing::internal::CaptureStdout();
  const E2eRun run = runE2eProgram(TRANSLATED_ELF, 16, [](PS2Runtime& runtime) {
    ::testing::internal::CaptureStderr();
    installGameLayer(&runtime);
    ::testing::internal::GetCapturedStderr();
  });
  const std::string log = ::testing::internal::GetCapturedStdout();
  const std::vector<int32_t>& r = run.results;
  EXPECT_EQ(r[2], 0x600d) << "the program ran to its end";
  EXPECT_EQ(r[0], 0xC000) << "the tail's 0x4000, then the race mode's damage";
  EXPECT_EQ(r[1], 0x4000) << "damage off in the mode: the game's own flags";
  EXPECT_NE(log.find("modo 3 ranura 1 distancia 3 prep 0x"), std::string::npos) << log.substr(0, 1 << 16);
}

}  // namespace
}  // namespace velk::game::testing
