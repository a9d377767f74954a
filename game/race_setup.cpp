// The race set-up a tester gives in VEXRA_* variables: weather, opponent
// level, damage and penalty rules, the circuit, the driver and the list of
// circuits and teams (VEXRA_CARRERA_*), a test race (VEXRA_PRUEBA_CARRERA)
// and the driving aids (VEXRA_AYUDAS). The variables are read once; the
// values are written into the game's profile each time the front end
// reports a graph outcome, because the menus rewrite the profile whenever
// the player walks through them.

#include "game/game_layer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace velk::game {
namespace {

constexpr uint32_t kProfileWord = 0x49'ED94;  // -> the player's profile
// Lies past the mode records, which end at 0x7C + 7 * 8 = 0xB4, so writing the modes cannot touch
// the aids.
constexpr uint32_t kAidsWord = 0xBC;          // 16 bits
constexpr uint32_t kModeRecords = 0x7C, kModeRecordSize = 8, kModeCount = 7;
// Offsets within one 8-byte record: a float, 16 bits of flags, then one byte each for opponents
// and weather. For mode 2 the record starts at 0x8C in the profile, its flags at 0x90 and its
// weather byte at 0x93.
constexpr uint32_t kModeDistance = 0, kModeFlags = 4, kModeOpponents = 6, kModeWeather = 7;
constexpr uint32_t kWeatherCodes = 0x608C;  // six words: variable .. heavy rain, from file
constexpr uint32_t kFlagDamage = 0x10, kFlagTestRace = 0x20, kFlagPenalties = 0x40;

// Limits on log lines, one for each kind of message. They stop the printing only; the values go on
// being written after a limit is reached.
constexpr uint32_t kAidsLines = 20, kTestLines = 40, kSetupLines = 60, kAidHookLines = 40;

// Position n answers circuit n; position 0 has no name.
constexpr const char* kCircuitAliases[] = {
    "",
    "bahrain|sakhir",
    "sepang|malasia|malaysia",
    "melbourne|australia",
    "imola|sanmarino",
    "nurburgring|europa|europe",
    "catalunya|barcelona|espana|spain",
    "monaco|montecarlo",
    "silverstone|granbretana|britain",
    "montreal|canada",
    "indianapolis|usa",
    "magnycours|francia|france",
    "hockenheim|alemania|germany",
    "budapest|hungaroring|hungria|hungary",
    "istanbul|turquia|turkey",
    "monza|italia|italy",
    "shanghai|china",
    "suzuka|japon|japan",
    "interlagos|brasil|brazil",
};
// The order matters: a name's position is the index into the profile's weather code words, so
// "lluvia" (3) reads the word at kWeatherCodes + 12. The sixth word has no name here and is only
// logged.
constexpr const char* kWeatherAliases[] = {"variable|forecast", "soleado|sunny", "nublado|overcast", "lluvia|lightrain",
                                           "lluviafuerte|heavyrain"};
constexpr const char* kAiAliases[] = {"facil|rookie|easy", "media|semipro|medium", "dificil|professional|hard"};
constexpr const char* kSwitchAliases[] = {"0|no", "1|si"};

// The list length is taken from the array type, so adding an alias row needs no separate count.
// Without a numeric pointer the caller cannot tell a name from a number: "dificil" and "2" both
// give 2.
template <size_t N>
int32_t setting(const char* name, const char* const (&lists)[N], bool* numeric = nullptr) {
  bool ignored = false;
  return applyRaceSetting(name, lists, N, numeric ? *numeric : ignored);
}

// Compares whole names between bars, never parts of them: "malasia" is found in
// "sepang|malasia|malaysia", "mala" is not. An empty list matches nothing, which keeps position 0
// of the circuits out of reach by name.
bool listHasName(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const size_t bar = list.find('|');
    if (list.substr(0, bar) == name) return true;
    if (bar == std::string_view::npos) break;
    list.remove_prefix(bar + 1);
  }
  return false;
}

uint16_t read16(const uint8_t* rdram, uint32_t address) {
  return static_cast<uint16_t>(guestRead8(rdram, address) | guestRead8(rdram, address + 1) << 8);
}
// Writes exactly two bytes, low byte first, so the opponents and weather bytes that follow a
// mode's flags stay as they are.
void write16(uint8_t* rdram, uint32_t address, uint16_t value) {
  guestRamPointer(rdram, address)[0] = static_cast<uint8_t>(value);
  guestRamPointer(rdram, address + 1)[0] = static_cast<uint8_t>(value >> 8);
}

// The profile's place in the game's RAM (it need not be followed as a pointer).
bool isGameAddress(uint32_t address) { return address >= 0x10'0000 && address <= 0x1FF'FFFF; }

}  // namespace

// The cast to unsigned char is required: std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lowerCaseText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Gives the position of the matching name, or the number itself with numeric set, or -1 when the
// variable is unset, empty or refused. Names are tried first, so "1" for a switch counts as the
// name in row 1 and leaves numeric false.
int32_t applyRaceSetting(const char* name, const char* const* lists, size_t count, bool& numeric) {
  numeric = false;
  const char* text = std::getenv(name);
  if (!text || !*text) return -1;
  const std::string value = lowerCaseText(text);
  for (size_t i = 0; i < count; ++i)
    if (listHasName(lists[i], value)) return static_cast<int32_t>(i);
  char* end = nullptr;
  // Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero: "0x10" is 16 and "010"
  // is 8. The end pointer must reach the end of the text, so "12abc" is refused.
  const long number = std::strtol(value.c_str(), &end, 0);
  if (end == value.c_str() || *end != '\0' || number < 0 || number > INT32_MAX) {
    std::cout << "[vexra:carrera] " << name << '=' << text << ": valor desconocido, no se aplica\n";
    return -1;
  }
  numeric = true;
  return static_cast<int32_t>(number);
}

RaceSetup parseRaceSetupEnv() {
  RaceSetup setup;
  bool numeric = false;
  // A name gives an index still to be looked up in the profile's code table; a number is taken as
  // the code itself. One of the two fields receives the result and the other keeps its default.
  const int32_t weather = setting("VEXRA_CARRERA_CLIMA", kWeatherAliases, &numeric);
  (numeric ? setup.weatherCode : setup.weather) = weather;
  setup.aiLevel = setting("VEXRA_CARRERA_IA", kAiAliases);
  // Numbers bypass the alias lists, so their range is checked here; a level of 3 or more is
  // dropped as if it had not been given.
  if (setup.aiLevel > 2) setup.aiLevel = -1;
  // For the switches a number above 1 passes too, and applyRaceSetup treats any non-zero value as
  // on.
  setup.damage = setting("VEXRA_CARRERA_DANOS", kSwitchAliases);
  setup.penalties = setting("VEXRA_CARRERA_SANCIONES", kSwitchAliases);
  setup.circuit = setting("VEXRA_CARRERA_CIRCUITO", kCircuitAliases);
  if (setup.circuit < 1 || setup.circuit > 18) setup.circuit = -1;
  if (const char* driver = std::getenv("VEXRA_CARRERA_PILOTO")) setup.driver = lowerCaseText(driver);
  if (const char* list = std::getenv("VEXRA_CARRERA_LISTA")) setup.list = std::strtol(list, nullptr, 0) != 0;
  if (setup.changesModes() || setup.circuit > 0 || !setup.driver.empty())
    std::cout << "[vexra:carrera] clima " << setup.weather << " (crudo " << setup.weatherCode << ") ia "
              << setup.aiLevel << " danos " << setup.damage << " sanciones " << setup.penalties << " circuito "
              << setup.circuit << " piloto '" << setup.driver << "' lista " << (setup.list ? 1 : 0) << '\n';
  return setup;
}

// Parsed on the first call and kept for the life of the process, so later changes to the
// environment have no effect.
const RaceSetup& raceSetup() {
  static const RaceSetup setup = parseRaceSetupEnv();
  return setup;
}

// Takes "distance,flag[,bits]". "3.5,1" turns the test race on and leaves the mode bits at -1,
// meaning keep the game's; "3.5" alone reads one field and leaves it off.
TestRace parseTestRace(const char* text) {
  TestRace race;
  if (!text) return race;
  float distance = 0;
  int flag = -1, bits = -1;
  const int read = std::sscanf(text, "%f,%d,%d", &distance, &flag, &bits);
  if (read < 2) return race;
  race.active = true;
  race.distance = distance;
  race.testFlag = flag;
  race.modeBits = read >= 3 ? bits : -1;
  return race;
}

// The mask keeps the result between 0 and 65535, so -1 can only mean that the variable is not set,
// and 0 is a real request to clear all sixteen bits.
int32_t parseAidsOverride(const char* text) {
  if (!text) return -1;
  return static_cast<int32_t>(std::strtoul(text, nullptr, 0) & 0xFFFFu);
}

RaceOverrides RaceOverrides::fromEnvironment() {
  RaceOverrides overrides;
  overrides.setup = raceSetup();
  overrides.testRace = parseTestRace(std::getenv("VEXRA_PRUEBA_CARRERA"));
  overrides.aids = parseAidsOverride(std::getenv("VEXRA_AYUDAS"));
  return overrides;
}

// Does nothing until the profile word holds an address in the game's RAM. Writes all seven modes
// alike.
void RaceOverrides::applyTestRace(uint8_t* rdram, uint32_t profile) {
  if (!testRace.active || !isGameAddress(profile)) return;
  for (uint32_t i = 0; i < kModeCount; ++i) {
    const uint32_t mode = profile + kModeRecords + kModeRecordSize * i;
    const float oldDistance = guestReadFloat(rdram, mode + kModeDistance);
    // A negative distance means keep the game's own, so the flags can be forced alone.
    const float newDistance = testRace.distance >= 0 ? testRace.distance : oldDistance;
    const uint16_t oldFlags = read16(rdram, mode + kModeFlags);
    uint16_t flags = oldFlags;
    if (testRace.testFlag != 0) {
      flags |= kFlagTestRace;
    } else {
      flags &= ~kFlagTestRace;
    }
    // Replaces the low four bits and keeps the rest. With flags 0x35, test flag 0 and mode bits 2,
    // the steps give 0x35, 0x15 and 0x12.
    if (testRace.modeBits >= 0) flags = static_cast<uint16_t>((flags & ~0xFu) | (testRace.modeBits & 0xF));
    if ((newDistance != oldDistance || flags != oldFlags) && m_testLines < kTestLines) {
      ++m_testLines;
      eventLine(std::cout, "prueba") << "modo " << i << " distancia " << oldDistance << " -> " << newDistance
                                     << " bits ";
      hexWord(std::cout, oldFlags) << " -> ";
      hexWord(std::cout, flags) << '\n';
    }
    guestWriteFloat(rdram, mode + kModeDistance, newDistance);
    write16(rdram, mode + kModeFlags, flags);
  }
}

void RaceOverrides::applyRaceSetup(uint8_t* rdram, uint32_t profile) {
  if (!setup.changesModes() || !isGameAddress(profile)) return;
  const uint32_t codes = profile + kWeatherCodes;
  // The code table is logged once, as it is found in the profile the first time there is something
  // to apply.
  if (!m_weatherTableLogged) {
    m_weatherTableLogged = true;
    static constexpr const char* kNames[] = {"variable", "soleado", "nublado", "lluvia", "lluviafuerte", "fromfile"};
    eventLine(std::cout, "carrera") << "perfil=";
    hexWord(std::cout, profile) << " clima:";
    for (uint32_t k = 0; k < 6; ++k) std::cout << ' ' << kNames[k] << ' ' << guestRead32(rdram, codes + 4 * k);
    std::cout << '\n';
  }
  for (uint32_t i = 0; i < kModeCount; ++i) {
    const uint32_t mode = profile + kModeRecords + kModeRecordSize * i;
    // This 32-bit read covers the whole second half of the record: flags in the low 16 bits,
    // opponents in bits 16 to 23 and weather in bits 24 to 31.
    const uint32_t oldWord = guestRead32(rdram, mode + kModeFlags);
    uint32_t word = oldWord;
    if (setup.damage >= 0) word = setup.damage ? word | kFlagDamage : word & ~kFlagDamage;
    if (setup.penalties >= 0) word = setup.penalties ? word | kFlagPenalties : word & ~kFlagPenalties;
    // Has to come before the single-byte writes below. The word still carries the old opponents
    // and weather bytes and would put them back if it were written last.
    guestWrite32(rdram, mode + kModeFlags, word);
    const int oldLevel = guestRead8(rdram, mode + kModeOpponents), oldWeather = guestRead8(rdram, mode + kModeWeather);
    if (setup.aiLevel >= 0) guestRamPointer(rdram, mode + kModeOpponents)[0] = static_cast<uint8_t>(setup.aiLevel);
    // The name wins over the raw code. Either way only the low byte is stored, so a raw code of
    // 256 would be written as 0.
    if (setup.weather >= 0) {
      guestRamPointer(rdram, mode + kModeWeather)[0] =
          static_cast<uint8_t>(guestRead32(rdram, codes + 4 * static_cast<uint32_t>(setup.weather)));
    } else if (setup.weatherCode >= 0) {
      guestRamPointer(rdram, mode + kModeWeather)[0] = static_cast<uint8_t>(setup.weatherCode);
    }
    // Read back from the game's memory, so the log and the signature show what is really there.
    const int level = guestRead8(rdram, mode + kModeOpponents), weather = guestRead8(rdram, mode + kModeWeather);
    const uint32_t flags = guestRead32(rdram, mode + kModeFlags) & 0xFFFFu;
    // Packs the three values into one word to compare with the last pass: level 1, weather 3 and
    // flags 0x50 give 0x00500103. With the list option a mode is also printed when this differs,
    // even if the overrides changed nothing.
    const uint32_t signature = static_cast<uint32_t>(level) << 8 | static_cast<uint32_t>(weather) | flags << 16;
    const bool changed = (word & 0xFFFFu) != (oldWord & 0xFFFFu) || level != oldLevel || weather != oldWeather;
    if ((changed || (setup.list && signature != m_signatures[i])) && m_setupLines < kSetupLines) {
      ++m_setupLines;
      eventLine(std::cout, "carrera") << "modo " << i << " clima " << oldWeather << " -> " << weather << " ia "
                                      << oldLevel << " -> " << level << " bits ";
      hexWord(std::cout, oldWord & 0xFFFFu) << " -> ";
      hexWord(std::cout, flags) << '\n';
    }
    // Kept up to date even when no line was printed, so the next comparison is with the last pass
    // and not with the last printed line.
    m_signatures[i] = signature;
  }
}

// Replaces the whole 16-bit word; bits the tester did not give are cleared, not merged with the
// game's.
void RaceOverrides::applyAids(uint8_t* rdram, uint32_t profile) {
  if (aids < 0 || !isGameAddress(profile)) return;
  const uint16_t old = read16(rdram, profile + kAidsWord);
  const auto wanted = static_cast<uint16_t>(aids);
  write16(rdram, profile + kAidsWord, wanted);
  if (old != wanted && m_aidsLines < kAidsLines) {
    ++m_aidsLines;
    eventLine(std::cout, "ayudas") << "perfil=";
    hexWord(std::cout, profile) << " ayudas ";
    hexWord(std::cout, old) << " -> ";
    hexWord(std::cout, wanted) << '\n';
  }
}

// The profile is looked up again on each call, so a profile that has moved is followed. The test
// race and the set-up change different flag bits (0x2F against 0x50), so neither undoes the other.
void RaceOverrides::apply(uint8_t* rdram) {
  const uint32_t profile = guestRead32(rdram, kProfileWord);
  applyTestRace(rdram, profile);
  applyRaceSetup(rdram, profile);
  applyAids(rdram, profile);
}

// One object for the whole process: besides the settings it holds the line counts and mode
// signatures, which must last from one call to the next.
RaceOverrides& raceOverrides() {
  static RaceOverrides overrides = RaceOverrides::fromEnvironment();
  return overrides;
}

void applyRaceOverrides(uint8_t* rdram) { raceOverrides().apply(rdram); }

GuestFunction g_slotRaceAids = nullptr;

namespace {
uint32_t g_aidHookLines = 0;  // game thread only
}  // namespace

void hookRaceAids(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Taken before the game's function runs, because it may overwrite these registers. The aids word
  // is read afterwards, so the line shows the result of the call.
  const uint32_t object = argument(ctx, 0), bit = argument(ctx, 2), ra = returnAddress(ctx);
  g_slotRaceAids(rdram, ctx, runtime);
  if (g_aidHookLines >= kAidHookLines) return;
  ++g_aidHookLines;
  eventLine(std::cout, "ayudas") << "func_15C658 obj=";
  hexWord(std::cout, object) << " bit=" << std::hex << bit << std::dec << " ayudas=";
  hexWord(std::cout, read16(rdram, object + kAidsWord)) << " ra=";
  hexWord(std::cout, ra) << '\n';
}

void resetRaceAidsLog() { g_aidHookLines = 0; }

}  // namespace velk::game
