// What the script diagnostics print, from a synthetic Lua state: values by
// type, the error line and its limit, the graph steps and their limits.

#include "game_fixture.h"

namespace velk::game::testing {
namespace {

// Calls hooked script functions on a synthetic Lua state and compares what they print. Setup
// places the game functions before installing the layer, so g_gameCalls can show that a call still
// reaches the game after its printing limit is used up.
constexpr uint32_t kLuaError = 0x29'F878, kTransition = 0x28'CCB8, kInit = 0x28'CC90, kOutcome = 0x28'CDA8;

class ScriptDiagnostics : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    placeGameFunctions({kLuaError, kTransition, kInit, kOutcome});
    install();
  }
  // Passes the state in a0 and the code in a1, and returns only what this one call printed.
  std::string call(uint32_t address, uint32_t code = 0) {
    ::testing::internal::CaptureStdout();
    callGuest(address, {GuestLua::kState, code});
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(ScriptDiagnostics, ValuesFormatByTheirType) {
  GuestLua lua(rdram);
  lua.arguments({{lua::kTagNil, 0},
                 {lua::kTagBoolean, 1},
                 {lua::kTagNumber, GuestLua::number(0.5f)},
                 {lua::kTagNumber, GuestLua::number(100000.0f)},
                 {lua::kTagNumber, GuestLua::number(1e6f)},
                 {lua::kTagString, lua.string("hola\x01")},
                 {5, 0x1234}});
  // Six significant digits are kept, so 100000 prints in full but a million becomes 1e+06. The
  // control byte prints as a dot, and index 7, past the seven arguments, gives an empty text.
  const char* expected[] = {"nil", "true", "0.5", "100000", "1e+06", "\"hola.\"", "<tipo 5>", ""};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(formatGuestLuaValue(rdram, GuestLua::kState, i), expected[i]) << i;
}

TEST_F(ScriptDiagnostics, ErrorsArePrintedTwoHundredTimesAndAlwaysReachTheGame) {
  GuestLua lua(rdram);
  // With no arguments yet the message is "?", and with no error jump set the call counts as
  // unprotected.
  std::string first = call(kLuaError, 2);
  EXPECT_NE(first.find(" codigo=2 protegido=NO mensaje=?\n"), std::string::npos) << first;
  lua.arguments({{5, 0x1234}});
  lua.put(GuestLua::kState + lua::kStateErrorJump, 0x7000);
  lua.put(GuestLua::kGlobal + lua::kGlobalBytesInUse, 4096);
  const std::string memory = call(kLuaError, 4);
  EXPECT_NE(memory.find(" codigo=4 protegido=si mensaje=<tipo 5>\n"), std::string::npos) << memory;
  EXPECT_NE(memory.find("[vexra:lua-error]   sin memoria: frealloc=0x0 ud=0x0 totalLua=4096\n"), std::string::npos);
  // Two errors were already printed, so these 198 bring the total to exactly 200.
  for (int i = 2; i < 200; ++i) call(kLuaError, 2);
  EXPECT_EQ(call(kLuaError, 2), "") << "the 201st prints nothing";
  EXPECT_EQ(g_gameCalls.size(), 201u);
}

TEST_F(ScriptDiagnostics, GraphStepsUpToTheirLimits) {
  GuestLua lua(rdram);
  // The transition line shows both arguments; the outcome line further down shows only the first.
  lua.arguments({{lua::kTagString, lua.string("Menus")}, {lua::kTagNumber, GuestLua::number(2)}});
  const std::string line = call(kTransition);
  EXPECT_NE(line.find(" graph.transition(\"Menus\", 2)\n"), std::string::npos) << line;
  // One transition was printed above, so four more reach the limit of five.
  for (int i = 1; i < 5; ++i) EXPECT_FALSE(call(kTransition).empty());
  EXPECT_EQ(call(kTransition), "") << "transition: 5 lines";
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(call(kInit).empty());
  EXPECT_EQ(call(kInit), "") << "init: 20 lines";
  for (int i = 0; i < 300; ++i) ASSERT_NE(call(kOutcome).find(" graph.outcome(\"Menus\")\n"), std::string::npos);
  // The two silent calls are counted as well: 5 + 1 + 20 + 1 + 300 = 327.
  EXPECT_EQ(g_gameCalls.size(), 5u + 1u + 20u + 1u + 300u);
}

}  // namespace
}  // namespace velk::game::testing
