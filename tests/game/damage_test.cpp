// The damage fix of the race preparation on synthetic guest memory, with the
// game's preparation as guest functions that leave through another function
// before they get back to the caller.
#include "game_fixture.h"
#include "guest_ram.h"
#include "../support/text_count.h"

#include <game/damage.h>

namespace velk::game::testing {
namespace {

// Runs the hooked race preparation on guest memory and checks when the hook adds the damage bit
// 0x8000 to the prepared race's flags. The fake preparation jumps to a tail, and the tail writes
// the flags before returning to the caller, so a hook that wrote too early would have its bit
// overwritten. The fixture lays out a profile whose record matches the preparation, and each case
// changes one condition. A separate test checks how a race mode is mapped to its record.
constexpr uint32_t kPreparation = 0x30'0000, kProfile = 0x31'0000, kCaller = 0x10'4000;
constexpr uint32_t kPreparationFunction = 0x1E'6AC8, kPreparationTail = 0x1E'7000;
constexpr uint32_t kDistance = 0x4040'0000;  // 3.0f

// The preparation's tail: writes the race's flags on its way out (with the
// bits the preparation itself sets), then returns to the caller.
void preparationTail(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  // Stores the whole word instead of adding a bit, so each run starts from exactly 0x4000 and
  // nothing carries over from an earlier one.
  guestWrite32(rdram, kPreparation + damage::kPreparationFlags, 0x4000);
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}
// The preparation: continues in its tail instead of returning.
void preparation(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = kPreparationTail; }
// Leaves the program counter at 0, which is neither the tail nor the caller, to play a preparation
// that never returns.
void lostPreparation(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = 0; }

class DamageFix : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    ::unsetenv("VEXRA_DANOS_CORTE");
    runtime.replaceGuestFunction(kPreparationFunction, preparation);
    runtime.replaceGuestFunction(kPreparationTail, preparationTail);
    // The fake must be in place before hooking, because the hook goes on to the function held in
    // its slot.
    ASSERT_TRUE(
        hookGuestFunction(&runtime, kPreparationFunction, hookDamageScale, g_slotDamageScale, "hookDamageScale"));
    putWord(kProfile, 3);  // race mode 3: record 1
    // Record 1's distance is at 0x31'0084 and its flags are in the next word, where bit 0x10 says
    // the mode has damage.
    putWord(kProfile + 0x7C + 8, kDistance);
    putWord(kProfile + 0x7C + 8 + 4, 0x10);
    // The same distance as in the record. The hook compares the two to tell whether the record
    // belongs to this race.
    putWord(kPreparation + damage::kPreparationDistance, kDistance);
  }
  void TearDown() override {
    ::unsetenv("VEXRA_DANOS_CORTE");
    GameTest::TearDown();
  }
  std::string prepare() {
    CapturedOutput output;
    callGuest(kPreparationFunction, {kPreparation, kProfile}, kCaller);
    // Reaching the caller shows that the hook let the guest run on through the tail and did not
    // stop after the first function.
    EXPECT_EQ(ctx.pc, kCaller);
    return output.text();
  }
  uint32_t flags() const { return word(kPreparation + damage::kPreparationFlags); }
};

TEST_F(DamageFix, TheModesDamageReachesThePreparedRaceAfterTheGameFinished) {
  const std::string text = prepare();
  EXPECT_EQ(flags(), 0xC000u);  // the tail's 0x4000, then the fix
  EXPECT_EQ(test_support::occurrences(text, "[vexra:danos]"), 1u);
  EXPECT_NE(text.find("modo 3 ranura 1 distancia 3 prep 0x300000 + 0x120: 0x4000 -> 0xc000"), std::string::npos)
      << text;
}

TEST_F(DamageFix, NothingIsWrittenWhereTheRaceIsNotTheModesOrDamageIsOff) {
  struct Case {
    const char* what;
    uint32_t mode, dispatchTarget, recordFlags, distance;
    const char* corte;
    const char* warning;
  };
  const Case cases[] = {
      {"damage off in the mode", 3, 0, 0x00, kDistance, nullptr, nullptr},
      {"another race's record", 3, 0, 0x10, 0x4080'0000, nullptr, "la ranura 1 no es la de la carrera; no se toca"},
      {"a mode without a record", 9, 0x1E'9000, 0x10, kDistance, nullptr, "modo 9 sin ranura conocida; no se toca"},
      {"switched off", 3, 0, 0x10, kDistance, "1", nullptr},
  };
  // All cases share one fixture, so every input is written again on each pass. The switch is the
  // exception: once set it stays until TearDown, so the case that sets it has to come last.
  for (const Case& c : cases) {
    putWord(kProfile, c.mode);
    // Only the case with mode 9 uses this entry. Its target, 0x1E'9000, leads to no record, hence
    // the warning.
    putWord(damage::kModeDispatch + 4 * 9, c.dispatchTarget);
    putWord(kProfile + 0x7C + 8 + 4, c.recordFlags);
    // 0x4080'0000 is 4.0f against the preparation's 3.0f, which is what makes it another race's
    // record.
    putWord(kProfile + 0x7C + 8, c.distance);
    if (c.corte) ::setenv("VEXRA_DANOS_CORTE", c.corte, 1);
    const std::string text = prepare();
    EXPECT_EQ(flags(), 0x4000u) << c.what;
    if (c.warning) {
      EXPECT_NE(text.find(std::string("[vexra:danos] AVISO: ") + c.warning), std::string::npos) << c.what << text;
    } else {
      EXPECT_EQ(text, "") << c.what;
    }
  }
}

TEST_F(DamageFix, APreparationAlreadyWithDamageOrNeverBackIsLeft) {
  // This tail already sets 0x8000, so the hook has nothing to add and must stay silent too.
  runtime.replaceGuestFunction(kPreparationTail, [](uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    guestWrite32(rdram, kPreparation + damage::kPreparationFlags, 0xC001);
    ctx->pc = ctx->gpr[kRegRa].u32[0];
  });
  EXPECT_EQ(prepare(), "");
  EXPECT_EQ(flags(), 0xC001u);

  putWord(kPreparation + damage::kPreparationFlags, 0x4000);
  // Replaces what the hook calls, not the hook itself. The call is then made directly, since
  // prepare() expects to end at the caller.
  g_slotDamageScale = lostPreparation;  // the guest never gets back to the caller
  CapturedOutput output;
  callGuest(kPreparationFunction, {kPreparation, kProfile}, kCaller);
  EXPECT_EQ(output.text(), "");
  EXPECT_EQ(flags(), 0x4000u);
}

TEST(RaceModeSlot, FollowsTheGamesDispatchByMode) {
  GuestRam ram;
  struct Case {
    uint32_t mode, target;
    int32_t slot;  // -1: none
  };
  const Case cases[] = {
      {0, 0, 1},          {5, 0, 1},          {29, 0, 1},         {6, 0x1E'8DD8, 1},
      {7, 0x1E'8E10, 1},  {8, 0x1E'8DE0, 5},  {9, 0x1E'8DE8, 2},  {10, 0x1E'8DF0, 3},
      {11, 0x1E'8DF8, 4}, {12, 0x1E'8E00, 0}, {28, 0x1E'8E08, 6}, {13, 0x1E'8E04, -1},
  };
  for (const Case& c : cases) {
    // The record follows from the address the game's table jumps to. Modes 0, 5 and 29 give 1 even
    // with a zero entry, while 0x1E'8E04, between two known targets, gives none.
    ram.put(damage::kModeDispatch + 4 * c.mode, c.target);
    const auto slot = raceModeSlot(ram.rdram, c.mode);
    EXPECT_EQ(slot ? static_cast<int32_t>(*slot) : -1, c.slot) << c.mode;
  }
}

}  // namespace
}  // namespace velk::game::testing
