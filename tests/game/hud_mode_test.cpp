// The HUD mode hooks on synthetic guest memory: a HUD record with its
// description and element block, and stand-ins for the game's build, rebuild
// and draw that record what they saw.
#include "game_fixture.h"

#include <game/hud_mode.h>
#include <game/slot_call.h>

#include <velkRuntime/core/guest_branch.h>
#include <velkRuntime/present/overlays.h>

#include <cstdlib>

namespace velk::game::testing {
namespace {

using namespace hud;

constexpr uint32_t kRecord = 0x30'0000, kDescriptionAt = 0x30'1000, kBlocks = 0x31'0000;
constexpr uint32_t kHudIndex = 2;
constexpr uint32_t kBlock = kHudIndex * kBlockStride + kBlocks + kBlockOffset;
constexpr uint32_t kResume = 0x20'0200;  // the rest of a rebuild that left through the dispatcher

struct Seen {
  int draws = 0, rebuilds = 0;
  std::vector<uint32_t> rebuildWords;  // the first left-out word and a kept one, per rebuild
};
Seen g_seen;
bool g_rebuildYields = false, g_rebuildUnwinds = false;

void gameRebuild(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  ++g_seen.rebuilds;
  if (g_rebuildUnwinds) {
    // The rebuild's own use of the registers before it gives the thread away.
    ctx->gpr[kRegA0].u64[0] = 0xBAD;
    ctx->gpr[kRegS0].u64[0] = 0xBAD;
    ctx->pc = 0x20'0300;
    throw EeDispatcherTransfer{};
  }
  g_seen.rebuildWords.push_back(guestRead32(rdram, kBlock + 4));
  g_seen.rebuildWords.push_back(guestRead32(rdram, kBlock + 16));
  // The active list: one entry per enabled word among the first 14.
  uint32_t count = 0;
  for (uint32_t offset = 0; offset < 56; offset += 4) count += guestRead32(rdram, kBlock + offset) != 0;
  guestWrite32(rdram, kRecord + kActiveEnd, guestRead32(rdram, kRecord + kActiveBegin) + 4 * count);
  ctx->pc = g_rebuildYields ? kResume : ctx->gpr[kRegRa].u32[0];
}
void gameRebuildRest(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  g_seen.rebuildWords.push_back(guestRead32(rdram, kBlock + 4));
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}
void gameDraw(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  ++g_seen.draws;
  ctx->gpr[kRegA1].u64[0] = 0xD1A;  // the draw's own use of the registers
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

class HudMode : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    resetHudMode();
    resetPhotoModeForTests();
    g_seen = {};
    g_rebuildYields = g_rebuildUnwinds = false;
    placeGameFunctions({kElementHook});
    runtime.replaceGuestFunction(kRebuildHook, gameRebuild);
    runtime.replaceGuestFunction(kDrawHook, gameDraw);
    runtime.replaceGuestFunction(kResume, gameRebuildRest);
    ::testing::internal::CaptureStdout();
    installHudHooks(&runtime);
    ::testing::internal::GetCapturedStdout();
    putWord(kRecord + kDescription, kDescriptionAt);
    putWord(kDescriptionAt + kDescriptionIndex, kHudIndex);
    putWord(kElementBlocks, kBlocks);
    putWord(kRecord + kActiveBegin, 0x32'0000);
    for (uint32_t offset = 0; offset < 56; offset += 4) putWord(kBlock + offset, 0x100 + offset);
  }
  void TearDown() override {
    resetPhotoModeForTests();
    GameTest::TearDown();
  }
  std::string frame() {
    ::testing::internal::CaptureStdout();
    callGuest(kDrawHook, {kRecord});
    return ::testing::internal::GetCapturedStdout();
  }
  void build() {
    ::testing::internal::CaptureStdout();
    callGuest(kElementHook, {kRecord});
    ::testing::internal::GetCapturedStdout();
  }
  bool enableWordsIntact() {
    for (uint32_t offset = 0; offset < 56; offset += 4)
      if (word(kBlock + offset) != 0x100 + offset) return false;
    return true;
  }
};

TEST_F(HudMode, SwitchingToMinimalRebuildsAtTheNextFrameWithTheLeftOutWordsAtZero) {
  build();
  EXPECT_EQ(frame(), "");
  EXPECT_EQ(g_seen.rebuilds, 0);
  ::setenv("VELK_HUD", "MINIMO", 1);
  const std::string log = frame();
  EXPECT_NE(log.find("hud = minimo"), std::string::npos) << log;
  EXPECT_NE(log.find("activos del HUD 0x300000 rehechos (minimo): 4"), std::string::npos) << log;
  EXPECT_EQ(g_seen.rebuilds, 1);
  EXPECT_EQ(g_seen.rebuildWords, (std::vector<uint32_t>{0, 0x110}));  // +4 left out, +16 kept
  EXPECT_TRUE(enableWordsIntact());
  EXPECT_EQ(g_seen.draws, 2);
  EXPECT_EQ(ctx.gpr[kRegA1].u64[0], 0xD1Au);  // the draw ran after the rebuild's registers were put back
  EXPECT_EQ(frame(), "");                       // built minimal: no second rebuild
  EXPECT_EQ(g_seen.rebuilds, 1);

  ::setenv("VELK_HUD", "completo", 1);
  EXPECT_NE(frame().find("activos del HUD 0x300000 rehechos: 14"), std::string::npos);
  EXPECT_EQ(g_seen.rebuilds, 2);
  EXPECT_FALSE(hudBuiltMinimal(kRecord));
}

TEST_F(HudMode, HiddenNeitherRebuildsNorDraws) {
  build();
  ::setenv("VELK_HUD", "oculto", 1);
  ctx.gpr[kRegRa].u64[0] = 0x10'4000;
  EXPECT_NE(frame().find("hud = oculto"), std::string::npos);
  EXPECT_EQ(ctx.pc, 0x10'4000u);
  EXPECT_EQ(g_seen.draws + g_seen.rebuilds, 0);
  ::setenv("VELK_HUD", "completo", 1);
  frame();
  EXPECT_EQ(g_seen.draws, 1);
  EXPECT_EQ(g_seen.rebuilds, 0);  // built in full already
}

TEST_F(HudMode, PhotoModeHidesTheHudWhateverTheOptionSays) {
  ::setenv("VELK_HUD", "minimo", 1);
  build();
  frame();
  markRaceCameraDrawn();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(togglePhotoMode());
  ::testing::internal::GetCapturedStdout();
  const std::string first = frame(), second = frame();
  EXPECT_NE(first.find("hud = oculto"), std::string::npos) << first;
  EXPECT_EQ(second, "");
  EXPECT_EQ(g_seen.draws, 1);
}

TEST_F(HudMode, ParsesTheVariableWithoutRegardToCase) {
  for (const auto& [text, mode] : std::vector<std::pair<const char*, int32_t>>{
           {"MINIMO", 1}, {"min", 0}, {"Oculto", 2}, {"completo", 0}, {"", 0}}) {
    ::setenv("VELK_HUD", text, 1);
    EXPECT_EQ(readHudMode(), mode) << text;
  }
  EXPECT_STREQ(hudModeName(7), "completo");
}

TEST_F(HudMode, AMinimalRebuildThatLeavesThroughTheDispatcherIsRunToItsEndBeforeTheRestore) {
  build();
  ::setenv("VELK_HUD", "minimo", 1);
  g_rebuildYields = true;
  frame();
  // The rest of the rebuild still saw the left-out word at 0.
  EXPECT_EQ(g_seen.rebuildWords, (std::vector<uint32_t>{0, 0x110, 0}));
  EXPECT_TRUE(enableWordsIntact());
  EXPECT_TRUE(hudBuiltMinimal(kRecord));
}

TEST_F(HudMode, AMinimalRebuildCutShortByAnUnwindRestoresTheWordsAndIsDoneAgain) {
  build();
  ::setenv("VELK_HUD", "minimo", 1);
  g_rebuildUnwinds = true;
  ctx.gpr[kRegS0].u64[0] = 0x5EED;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(callGuest(kDrawHook, {kRecord}, 0x10'4000), EeDispatcherTransfer);
  ::testing::internal::GetCapturedStdout();
  // The draw's context as it was entered: its pc, its argument and return
  // address, and a register the rebuild had changed.
  EXPECT_EQ(ctx.pc, kDrawHook);
  EXPECT_EQ(ctx.gpr[kRegA0].u32[0], kRecord);
  EXPECT_EQ(ctx.gpr[kRegRa].u32[0], 0x10'4000u);
  EXPECT_EQ(ctx.gpr[kRegS0].u64[0], 0x5EEDu);
  EXPECT_TRUE(enableWordsIntact());
  EXPECT_FALSE(hudBuiltMinimal(kRecord));
  g_rebuildUnwinds = false;
  frame();
  EXPECT_EQ(g_seen.rebuilds, 2);
  EXPECT_TRUE(hudBuiltMinimal(kRecord));
  EXPECT_TRUE(enableWordsIntact());
}

}  // namespace
}  // namespace velk::game::testing
