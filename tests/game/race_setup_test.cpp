// The race set-up variables and what they write into the game's profile, on
// synthetic guest memory laid out as the profile's race-mode records.
#include "guest_ram.h"
#include "../support/text_count.h"

#include <cstdlib>

namespace velk::game::testing {
namespace {

// Checks both halves of the race overrides: parsing environment text into RaceSetup, TestRace and
// an aids value, and RaceOverrides::apply writing those into a profile built in GuestRam. The
// parse tests set real environment variables through Environment, which removes them again. The
// profile tests plant the profile's address at 0x49'ED94, where apply looks for it, then compare
// the bytes written and the log lines. The aids log's count is kept outside the fixture, so SetUp
// resets it.
constexpr uint32_t kProfile = 0x30'0000;
// A record is 8 bytes: a float distance at +0, the 16-bit flags at +4, the opponents byte at +6
// and the weather byte at +7. Mode 3, for instance, is at 0x30'0000 + 0x7C + 24 = 0x30'0094.
constexpr uint32_t mode(uint32_t i) { return kProfile + 0x7C + 8 * i; }

// Clears the race variables first, so values from the shell or another test cannot leak in, then
// keeps the given ones set until it is destroyed. Only the pointers to the names are stored, so
// the names must outlive it, as string literals do.
struct Environment {
  explicit Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const char* name :
         {"VEXRA_CARRERA_CLIMA", "VEXRA_CARRERA_IA", "VEXRA_CARRERA_DANOS", "VEXRA_CARRERA_SANCIONES",
          "VEXRA_CARRERA_CIRCUITO", "VEXRA_CARRERA_PILOTO", "VEXRA_CARRERA_LISTA"})
      ::unsetenv(name);
    for (const auto& [name, value] : values) {
      ::setenv(name, value, 1);
      m_names.push_back(name);
    }
  }
  ~Environment() {
    for (const char* name : m_names) ::unsetenv(name);
  }
  std::vector<const char*> m_names;
};

// The result is made while the variables are still set; the capture keeps the parser's report out
// of the test's output.
RaceSetup parsed(std::initializer_list<std::pair<const char*, const char*>> values) {
  Environment environment(values);
  CapturedOutput quiet;
  return parseRaceSetupEnv();
}

TEST(RaceSetup, VariablesByNameOrNumberWithTheirLimits) {
  struct Case {
    const char* name;
    const char* value;
    int32_t RaceSetup::*field;
    int32_t expected;
  };
  // -1 means not set, and a refused value leaves it so: circuits 0 and 19 are refused, while 0x12
  // = 18 is taken. A number for the weather goes to weatherCode and leaves weather at -1.
  const Case cases[] = {
      {"VEXRA_CARRERA_CLIMA", "Lluvia", &RaceSetup::weather, 3},
      {"VEXRA_CARRERA_CLIMA", "heavyrain", &RaceSetup::weather, 4},
      {"VEXRA_CARRERA_CLIMA", "7", &RaceSetup::weatherCode, 7},
      {"VEXRA_CARRERA_CLIMA", "7", &RaceSetup::weather, -1},
      {"VEXRA_CARRERA_CLIMA", "rain", &RaceSetup::weather, -1},
      {"VEXRA_CARRERA_CLIMA", "rain", &RaceSetup::weatherCode, -1},
      {"VEXRA_CARRERA_IA", "3", &RaceSetup::aiLevel, -1},
      {"VEXRA_CARRERA_IA", "hard", &RaceSetup::aiLevel, 2},
      {"VEXRA_CARRERA_IA", "SemiPro", &RaceSetup::aiLevel, 1},
      {"VEXRA_CARRERA_DANOS", "2", &RaceSetup::damage, 2},
      {"VEXRA_CARRERA_DANOS", "no", &RaceSetup::damage, 0},
      {"VEXRA_CARRERA_SANCIONES", "si", &RaceSetup::penalties, 1},
      {"VEXRA_CARRERA_SANCIONES", "-1", &RaceSetup::penalties, -1},
      {"VEXRA_CARRERA_CIRCUITO", "0", &RaceSetup::circuit, -1},
      {"VEXRA_CARRERA_CIRCUITO", "19", &RaceSetup::circuit, -1},
      {"VEXRA_CARRERA_CIRCUITO", "monza", &RaceSetup::circuit, 15},
      {"VEXRA_CARRERA_CIRCUITO", "0x12", &RaceSetup::circuit, 18},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed({{c.name, c.value}}).*c.field, c.expected) << c.name << '=' << c.value;
}

TEST(RaceSetup, AnUnknownValueIsReportedAndTheOthersStillCount) {
  Environment environment({{"VEXRA_CARRERA_CLIMA", "Rain"}, {"VEXRA_CARRERA_IA", "easy"}});
  CapturedOutput output;
  const RaceSetup setup = parseRaceSetupEnv();
  const std::string text = output.text();
  EXPECT_NE(text.find("[vexra:carrera] VEXRA_CARRERA_CLIMA=Rain: valor desconocido, no se aplica"), std::string::npos);
  EXPECT_NE(text.find("[vexra:carrera] clima -1 (crudo -1) ia 0 danos -1 sanciones -1 circuito -1 piloto '' lista 0"),
            std::string::npos)
      << text;
  EXPECT_EQ(setup.aiLevel, 0);
}

TEST(RaceSetup, TestRaceAndAidsVariables) {
  // A distance alone does not make a test race; the second number must be there. The third may be
  // missing and then reads -1, which leaves the low bits as they are.
  EXPECT_FALSE(parseTestRace("0.5").active);
  EXPECT_FALSE(parseTestRace(nullptr).active);
  const TestRace keep = parseTestRace("-1,1");
  EXPECT_TRUE(keep.active);
  EXPECT_EQ(keep.modeBits, -1);
  const TestRace all = parseTestRace("0.5,0,3");
  EXPECT_FLOAT_EQ(all.distance, 0.5f);
  EXPECT_EQ(all.testFlag, 0);
  EXPECT_EQ(all.modeBits, 3);
  EXPECT_EQ(parseAidsOverride("0x1F"), 0x001F);
  // 70000 is 0x1'1170, so the 16-bit mask leaves 0x1170 = 4464. The leading 0 of the next value
  // means octal: 017 = 8 + 7.
  EXPECT_EQ(parseAidsOverride("70000"), 70000 & 0xFFFF);
  EXPECT_EQ(parseAidsOverride("017"), 15);
  EXPECT_EQ(parseAidsOverride(nullptr), -1);
}

class RaceProfile : public ::testing::Test {
 protected:
  // Also called from inside a test, to put fresh records back between two cases.
  void SetUp() override {
    resetRaceAidsLog();
    ram.put(0x49'ED94, kProfile);
    // Index k holds 10 + k, so weather 3 must come out as 13 and not as the index itself.
    for (uint32_t k = 0; k < 6; ++k) ram.put(kProfile + 0x608C + 4 * k, 10 + k);  // the weather codes
    for (uint32_t i = 0; i < 7; ++i) {
      ram.putFloat(mode(i), 1.0f + static_cast<float>(i));
      // Guest memory is little-endian, so the low half 0x4005 lies at +4, the 2 at +6 and the 1 at
      // +7.
      ram.put(mode(i) + 4, 0x0102'4005);  // weather 1, opponents 2, flags 0x4005
    }
  }
  GuestRam ram;
};

TEST_F(RaceProfile, TheSetUpWritesEveryRaceMode) {
  RaceOverrides overrides;
  overrides.setup.weather = 3;
  overrides.setup.aiLevel = 0;
  overrides.setup.damage = 2;
  overrides.setup.penalties = 0;
  CapturedOutput output;
  overrides.apply(ram.rdram);
  const std::string text = output.text();
  // The damage setting adds bit 0x10, which turns 0x4005 into 0x4015; the other bits stay.
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(ram.half(mode(i) + 4), 0x4015) << i;  // damage set, penalties clear
    EXPECT_EQ(ram.rdram[mode(i) + 6], 0) << i;
    EXPECT_EQ(ram.rdram[mode(i) + 7], 13) << i;  // the profile's code for light rain
  }
  EXPECT_EQ(test_support::occurrences(text, "[vexra:carrera] t="), 8u) << text;  // the weather table, then one line per mode
  EXPECT_NE(text.find("clima: variable 10 soleado 11 nublado 12 lluvia 13 lluviafuerte 14 fromfile 15"),
            std::string::npos);
  EXPECT_NE(text.find("modo 6 clima 1 -> 13 ia 2 -> 0 bits 0x4005 -> 0x4015"), std::string::npos) << text;

  CapturedOutput again;
  overrides.apply(ram.rdram);
  EXPECT_EQ(again.text(), "");  // nothing changed: nothing said
}

TEST_F(RaceProfile, AWeatherCodeIsWrittenAsGivenAndListRepeatsOnlyChangedSignatures) {
  RaceOverrides overrides;
  overrides.setup.weatherCode = 7;
  overrides.setup.list = true;
  {
    CapturedOutput output;
    overrides.apply(ram.rdram);
    EXPECT_EQ(test_support::occurrences(output.text(), " modo "), 7u);
  }
  EXPECT_EQ(ram.rdram[mode(3) + 7], 7);
  // Only this mode's signature changes. Its weather is 7 already, so the line reads 7 -> 7 and 1
  // -> 1: with list set, a mode is reported even where nothing new is written.
  ram.rdram[mode(3) + 6] = 1;  // the game's menus change one mode
  CapturedOutput output;
  overrides.apply(ram.rdram);
  const std::string text = output.text();
  EXPECT_EQ(test_support::occurrences(text, " modo "), 1u) << text;
  EXPECT_NE(text.find("modo 3 clima 7 -> 7 ia 1 -> 1"), std::string::npos) << text;
}

TEST_F(RaceProfile, NothingToDoOrNoProfileLeavesTheRecords) {
  RaceOverrides idle;
  idle.apply(ram.rdram);
  EXPECT_EQ(ram.word(mode(0) + 4), 0x0102'4005u);
  RaceOverrides overrides;
  overrides.setup.damage = 0;
  // If apply followed either bad pointer, the first just past the 32 MB of RAM and the second
  // null, there would be something to write: this test race turns mode 0's distance into 0.5 and
  // its flags into 0x4003.
  overrides.testRace = parseTestRace("0.5,0,3");
  overrides.aids = 0x1F;
  ram.put(0x49'ED94, 0x200'0000);  // outside the game's RAM
  overrides.apply(ram.rdram);
  ram.put(0x49'ED94, 0);
  overrides.apply(ram.rdram);
  EXPECT_EQ(ram.word(mode(0) + 4), 0x0102'4005u);
  EXPECT_FLOAT_EQ(ram.number(mode(0)), 1.0f);
}

TEST_F(RaceProfile, ATestRaceSetsDistanceFlagAndLowBits) {
  struct Case {
    const char* variable;
    float distance;  // of mode 2
    uint16_t flags;
  };
  // Bit 0x20 is the test flag, so 0x4005 becomes 0x4025; in the second case the low bits 5 are
  // replaced by 3. A distance of -1 keeps mode 2's own 1 + 2 = 3.
  const Case cases[] = {
      {"-1,1", 3.0f, 0x4025},     // distances stay, the test flag set, the low bits stay
      {"0.5,0,3", 0.5f, 0x4003},  // the flag cleared, the low bits 3
  };
  for (const Case& c : cases) {
    // Without this the second case would start from the first one's 0x4025.
    SetUp();
    RaceOverrides overrides;
    overrides.testRace = parseTestRace(c.variable);
    CapturedOutput output;
    overrides.apply(ram.rdram);
    const std::string text = output.text();
    EXPECT_FLOAT_EQ(ram.number(mode(2)), c.distance) << c.variable;
    EXPECT_EQ(ram.half(mode(2) + 4), c.flags) << c.variable;
    EXPECT_EQ(ram.rdram[mode(2) + 6], 2) << c.variable;  // the bytes beside the flags stay
    EXPECT_EQ(test_support::occurrences(text, "[vexra:prueba]"), 7u) << text;
  }
  EXPECT_EQ(ram.rdram[mode(2) + 7], 1);
}

TEST_F(RaceProfile, TheAidsOverrideAndItsLogBudget) {
  RaceOverrides overrides;
  overrides.aids = 0x1F;
  CapturedOutput output;
  for (int i = 0; i < 30; ++i) {
    // i stays below 0x1F = 31, so each pass gives apply something to change. The write goes on for
    // all 30 passes, while the log stops after 20 lines.
    ram.put16(kProfile + 0xBC, static_cast<uint16_t>(i));
    overrides.apply(ram.rdram);
    EXPECT_EQ(ram.half(kProfile + 0xBC), 0x1F);
  }
  const std::string text = output.text();
  EXPECT_EQ(test_support::occurrences(text, "[vexra:ayudas]"), 20u);
  EXPECT_NE(text.find("perfil=0x300000 ayudas 0x0 -> 0x1f"), std::string::npos) << text;
}

TEST_F(RaceProfile, TheAidHookLogsAfterTheGamesFunction) {
  // Put straight into the slot the hook calls through. The 0x42 written here appears in the hook's
  // line, which shows that the hook reads the aids after this function has run.
  g_slotRaceAids = [](uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    guestRamPointer(rdram, ctx->gpr[kRegA0].u32[0] + 0xBC)[0] = 0x42;  // the game toggles an aid
    ctx->pc = ctx->gpr[kRegRa].u32[0];
  };
  R5900Context ctx{};
  CapturedOutput output;
  // The third argument is logged in hexadecimal, as bit=20. The 45 calls give 40 lines, a larger
  // budget than the 20 of the override.
  for (int i = 0; i < 45; ++i) callHook(hookRaceAids, ram.rdram, ctx, 0x15'C658, {kProfile, 0, 0x20});
  const std::string text = output.text();
  EXPECT_EQ(test_support::occurrences(text, "[vexra:ayudas]"), 40u);
  EXPECT_NE(text.find("func_15C658 obj=0x300000 bit=20 ayudas=0x42 ra=0x104000"), std::string::npos) << text;
  EXPECT_EQ(ctx.pc, 0x10'4000u);
}

}  // namespace
}  // namespace velk::game::testing
