// The script bridge on a synthetic Lua stack: names, numbers, the pushed
// answer, the page keys, option keys over the options menu's own bridge, the
// race and opponent keys, the netplay keys and the hosting keys a mod cannot
// set.

#include "game_fixture.h"

#include <velkRuntime/present/overlays.h>
#include <velkRuntime/storage/storage_paths.h>

#include "../support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace velk::game::testing {
namespace {

// Drives the bridge as a script would: G builds a Lua stack and call chain in guest memory, calls
// the hooked os.getenv and reads what was pushed. A name that starts with velk: is answered there,
// with an optional number as the value to set or the item asked for; other names go on to the
// game's function. Option keys go to the bridge given to setGameOptionsBridge, the options menu's
// by default or HostingBridge for the netplay keys. Keys that change hosting or show the password
// also depend on the call chain.
constexpr uint32_t kGetenv = 0x2A'F258;
constexpr std::string_view kDisplaySettings = "@frontend/scripts/options/displaysettings.lua";
constexpr std::string_view kNetplayPage = "=velk:juego-en-red";
// How the netplay page reaches os.getenv in the game: the game's menu code
// calls a row's function (a closure of the page chunk), which calls the page
// engine's bridge helper (a function of the display-settings chunk, where
// the engine is appended), which calls os.getenv.
constexpr std::string_view kMenuCode = "@frontend/scripts/common/classconfigmenu.lua";
// A macro because it expands to a braced list, outermost caller first, from which each call of G
// makes its own initializer_list.
#define VEXRA_PAGE_CHAIN {kMenuCode, kNetplayPage, kDisplaySettings}

// When passedOn is true the other two fields keep their defaults. With passedOn false, found false
// means that the script got nil.
struct Answer {
  bool passedOn = false;  // the game's own os.getenv ran
  bool found = false;
  float value = 0;
};

class ScriptBridge : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // Put in before install(), so that the hook has this function to fall back on; G sees its
    // calls in g_gameCalls.
    runtime.replaceGuestFunction(kGetenv, gameFunction);
    install();
    // nullptr selects the options menu's own bridge, so one test's HostingBridge does not carry
    // over into the next.
    setGameOptionsBridge(nullptr);
  }
  void TearDown() override {
    // Only registerOptionsMenu fills menu; tests that do not call it leave it null.
    if (menu) releaseOptionsMenuState(menu);
    GameTest::TearDown();
  }
  // The options menu, as the program registers it, over a file that cannot
  // be saved: its path is a folder.
  void registerOptionsMenu() {
    std::filesystem::create_directory(folder.path() / "opciones.ini");
    createOptionsMenuState(menu);
    OptionsFileState fileState;
    fileState.path = folder.path() / "opciones.ini";
    attachOptionsMenu(menu, fileState, 1);
  }
  // G(name[, number]) called through `chain` (outermost first; by default
  // straight from the display-settings chunk).
  Answer G(std::string_view name, std::optional<float> number = std::nullopt,
           std::initializer_list<std::string_view> chain = {kDisplaySettings}) {
    // The stack is new for each call. What lasts from one G to the next is kept by the bridge,
    // such as the page, the lap total or the password being typed, and several tests depend on
    // that.
    GuestLua lua(rdram);
    lua.callChain(chain);
    const uint32_t text = lua.string(name);
    if (number) {
      lua.arguments({{lua::kTagString, text}, {lua::kTagNumber, GuestLua::number(*number)}});
    } else {
      lua.arguments({{lua::kTagString, text}});
    }
    // The answer is pushed where top stood after the arguments: the tag word there, the float 4
    // bytes on, and top 8 bytes higher.
    const uint32_t top = lua.top();
    // Emptied so that passedOn speaks for this call alone.
    g_gameCalls.clear();
    ::testing::internal::CaptureStdout();
    callGuest(kGetenv, {GuestLua::kState});
    log = ::testing::internal::GetCapturedStdout();
    Answer answer;
    answer.passedOn = !g_gameCalls.empty();
    // The bridge pushed nothing in this case, so there is no result to check or read.
    if (answer.passedOn) return answer;
    EXPECT_EQ(lua.top(), top + 8) << "one result pushed";
    // A Lua C function returns how many results it pushed.
    EXPECT_EQ(ctx.gpr[kRegV0].u32[0], 1u);
    EXPECT_EQ(ctx.pc, 0x10'4000u);
    answer.found = word(top) == lua::kTagNumber;
    answer.value = guestReadFloat(rdram, top + 4);
    return answer;
  }
  const test_support::TempFolder folder{"vexra-game-menu-"};
  OptionsMenuOwner menu = nullptr;
  std::string log;
};

TEST_F(ScriptBridge, OnlyVelkNamesAreAnswered) {
  EXPECT_TRUE(G("HOME").passedOn);
  EXPECT_TRUE(G("VELK:pagina").passedOn) << "the prefix is compared exactly";
  // Without the colon it is not the prefix. velk: with nothing after it is, so it gets an answer,
  // though only nil.
  EXPECT_TRUE(G("velk").passedOn);
  const Answer empty = G("velk:");
  EXPECT_FALSE(empty.passedOn);
  EXPECT_FALSE(empty.found) << "the empty option key is unknown";
}

TEST_F(ScriptBridge, ThePageRoundsAndStays) {
  EXPECT_FLOAT_EQ(G("velk:pagina", 2.6f).value, 3.0f);
  // Without a number the key only reads, so the 3 that 2.6 was rounded to is still there.
  EXPECT_FLOAT_EQ(G("velk:pagina").value, 3.0f);
  EXPECT_EQ(currentPcPage(), 3);
  EXPECT_FLOAT_EQ(G("velk:abrir").value, 1.0f);
  // log holds the output of the latest G alone, so this line comes from velk:abrir.
  EXPECT_NE(log.find("[opciones-juego] pagina PANTALLA PC\n"), std::string::npos);
}

TEST_F(ScriptBridge, OptionKeysGoToTheOptionsModel) {
  EXPECT_FALSE(G("velk:volumen", 55.0f).found) << "no options store: nil";
  registerOptionsMenu();
  // Setting a key answers with the value the model holds afterwards: 55 when it is taken, and
  // still 55 when 555 is refused below.
  const Answer set = G("velk:volumen", 55.0f);
  EXPECT_TRUE(set.found);
  EXPECT_FLOAT_EQ(set.value, 55.0f);
  EXPECT_NE(log.find("[opciones-juego] volumen = 55\n"), std::string::npos) << log;
  EXPECT_FLOAT_EQ(G("velk:volumen").value, 55.0f);
  const Answer refused = G("velk:volumen", 555.0f);
  EXPECT_NE(log.find("[opciones-juego] volumen = 555 (no se puede)\n"), std::string::npos) << log;
  EXPECT_FLOAT_EQ(refused.value, 55.0f) << "the unchanged value";
  EXPECT_FALSE(G("velk:no_existe").found);
  ::testing::internal::CaptureStderr();
  EXPECT_FLOAT_EQ(G("velk:guardar").value, 0.0f) << "the file cannot be saved";
  ::testing::internal::GetCapturedStderr();
}

TEST_F(ScriptBridge, ANonNumberSecondArgumentCountsAsNone) {
  registerOptionsMenu();
  GuestLua lua(rdram);
  // Built by hand because G can pass only a number as second argument. Lua's own number functions
  // would accept the string "7"; the bridge does not convert it, so the page stays 0.
  lua.arguments({{lua::kTagString, lua.string("velk:pagina")}, {lua::kTagString, lua.string("7")}});
  ::testing::internal::CaptureStdout();
  callGuest(kGetenv, {GuestLua::kState});
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(currentPcPage(), 0);
}

TEST_F(ScriptBridge, ALongNameIsCutTo64Characters) {
  // The prefix takes 18 characters of the 64, which leaves room for 46 of the 60 x's.
  const std::string note = "velk:carrera_nota:" + std::string(60, 'x');
  G(note);
  EXPECT_NE(log.find(" " + std::string(46, 'x') + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(std::string(47, 'x')), std::string::npos);
}

TEST_F(ScriptBridge, PhotoModeFromThePause) { EXPECT_FLOAT_EQ(G("velk:modo_foto").value, 1.0f); }

TEST_F(ScriptBridge, LapsFromTheCircuitTable) {
  // The table is a pair of begin and end pointers. The 8 bytes between them are two entries, each
  // a pointer to a circuit with its lap count at +0x40.
  putWord(0x4A'1068, 0x8040'0000);  // begin, with a segment bit the reader drops
  putWord(0x4A'106C, 0x8040'0008);
  putWord(0x40'0000, 0x41'0000);
  putWord(0x40'0004, 0x42'0000);
  putWord(0x41'0040, 58);
  putWord(0x42'0040, 10);
  // Circuits count from 1. The laps found are also remembered as the total that later
  // velk:vueltas_de and velk:vueltas_distancia calls work with, so the order of the calls in this
  // test matters.
  EXPECT_FLOAT_EQ(G("velk:vueltas_gp", 1).value, 58.0f);
  EXPECT_FLOAT_EQ(G("velk:vueltas_de", 1.0f).value, 58.0f);
  // 58 laps times 0.05 is 2.9, rounded to 3; times 0.5 it is 29.
  EXPECT_FLOAT_EQ(G("velk:vueltas_de", 0.05f).value, 3.0f);
  EXPECT_FLOAT_EQ(G("velk:vueltas_de", 0.5f).value, 29.0f);
  // The way back, from laps to distance: one lap answers half a lap's share, 0.5 / 58, the full 58
  // answer exactly 1, and 0 counts as one lap.
  EXPECT_FLOAT_EQ(G("velk:vueltas_distancia", 1).value, 0.5f / 58);
  EXPECT_FLOAT_EQ(G("velk:vueltas_distancia", 58).value, 1.0f);
  EXPECT_FLOAT_EQ(G("velk:vueltas_distancia", 0).value, 0.5f / 58);
  EXPECT_FALSE(G("velk:vueltas_distancia").found) << "without a number";
  EXPECT_FLOAT_EQ(G("velk:vueltas_gp", 2).value, 10.0f);
  // With the total now 10, the same sum gives 0.5 / 10 = 0.05.
  EXPECT_FLOAT_EQ(G("velk:vueltas_distancia", 1).value, 0.06f) << "0.05 is the game's 3-lap mark: moved";
  EXPECT_FALSE(G("velk:vueltas_gp", 3).found) << "past the table";
  EXPECT_FALSE(G("velk:vueltas_gp").found);
  EXPECT_FALSE(G("velk:vueltas_de", 1.0f).found) << "the lap total is 0 now";
}

TEST_F(ScriptBridge, OpponentLevelInStepsOfTen) {
  registerOptionsMenu();
  G("velk:dificultad_ia", 50);
  // The answer is the game's level, and the difficulty holds what a level cannot express: 70 / 50
  // = 1.4 gives level 1 and keeps 70, while 100 / 50 is exactly level 2 and leaves 0.
  EXPECT_FLOAT_EQ(G("velk:ia_elegir", 70).value, 1.0f);
  EXPECT_EQ(readAiDifficulty(), 70);
  EXPECT_FLOAT_EQ(G("velk:ia_fila", 1).value, 70.0f);
  EXPECT_FLOAT_EQ(G("velk:ia_elegir", 100).value, 2.0f);
  EXPECT_EQ(readAiDifficulty(), 0) << "a multiple of 50 is the game's own level";
  // With the difficulty at 0, the row for level 1 shows its plain value, 1 * 50.
  EXPECT_FLOAT_EQ(G("velk:ia_fila", 1).value, 50.0f);
  EXPECT_FALSE(G("velk:ia_fila").found);
  EXPECT_FLOAT_EQ(aiLevelBlend(30, -1), -1.0f);
  // In units of 50, a difficulty of 30 is 0.6, which takes the place of level 1 here; levels -1
  // and 2 come back as they went in.
  EXPECT_FLOAT_EQ(aiLevelBlend(30, 1), 0.6f);
  EXPECT_FLOAT_EQ(aiLevelBlend(30, 2), 2.0f);
}

TEST_F(ScriptBridge, WindowSizes) {
  registerOptionsMenu();
  const Answer count = G("velk:ventanas");
  // The calls below need at least one size, at index 0. Since indices start there, the count
  // itself is the first index past the list.
  ASSERT_GT(count.value, 0.0f);
  EXPECT_GE(G("velk:ventana_ancho", 0).value, 320.0f);
  EXPECT_FALSE(G("velk:ventana_alto", count.value).found) << "past the list";
  EXPECT_TRUE(G("velk:tamano_ventana", 0).found);
  EXPECT_FLOAT_EQ(G("velk:tamano_ventana").value, 0.0f);
}

// A bridge with hosting facts, for the netplay keys.
class HostingBridge : public GameOptionsBridge {
 public:
  // Eight characters, the fewest that menuSetNetworkPassword takes apart from none;
  // velk:red_clave_ver answers with this length.
  std::string password = "secreto1";
  int32_t hosting = 0;
  // Entries appear only through setOptionNumberFromGame, so an empty map shows that none of these
  // keys was set.
  std::map<std::string, float, std::less<>> network;  // the other network options set
  bool getOptionNumber(std::string_view key, float& number) override {
    if (key == "red_anfitrion") {
      number = static_cast<float>(hosting);
      return true;
    }
    const auto found = network.find(key);
    if (found == network.end()) return false;
    number = found->second;
    return true;
  }
  bool menuGetOption(std::string_view, std::string&) override { return false; }
  bool setOptionNumberFromGame(std::string_view key, float number) override {
    if (key == "red_anfitrion") {
      // Stored as 0 or 1, whatever number comes in.
      hosting = number >= 0.5f;
      return true;
    }
    if (!key.starts_with("red_")) return false;
    network[std::string(key)] = number;
    return true;
  }
  bool setOptionTextFromGame(std::string_view, std::string_view) override { return false; }
  void menuResetOptionsToDefaults(const std::vector<std::string>&) override {}
  bool menuSave() override { return false; }
  void applyOptionsFromGame(PS2Runtime*) override {}
  std::string menuGsBackendName() override { return "gpu"; }
  std::vector<std::string> menuWindowSizes() override { return {}; }
  NetworkPageStatus menuNetworkStatus(int32_t) override {
    NetworkPageStatus s;
    s.state = 3;
    s.port = 50652;
    // One address of four octets, indexed from 0: index 3 is 20, and 5 is past the end.
    s.addressOctets = {{192, 168, 1, 20}};
    s.guestText = "10.0.0.2";
    return s;
  }
  std::string menuNetworkPassword() override { return password; }
  bool menuSetNetworkPassword(std::string_view text) override {
    // An empty text is accepted and clears the password; any other must have 8 to 32 characters.
    if (!text.empty() && (text.size() < 8 || text.size() > 32)) return false;
    password = text;
    return true;
  }
};

TEST_F(ScriptBridge, TheNetplayStatusOneNumberAtATime) {
  HostingBridge hosting;
  setGameOptionsBridge(&hosting);
  EXPECT_FLOAT_EQ(G("velk:red_estado").value, 3.0f);
  EXPECT_NE(log.find("[opciones-juego] JUEGO EN RED PC: estado 3, puerto 50652, 1 direcciones\n"), std::string::npos);
  EXPECT_FLOAT_EQ(G("velk:red_direcciones").value, 1.0f);
  EXPECT_FLOAT_EQ(G("velk:red_puerto_activo").value, 50652.0f);
  EXPECT_FLOAT_EQ(G("velk:red_octeto", 3).value, 20.0f);
  EXPECT_FALSE(G("velk:red_octeto", 5).found);
  EXPECT_FLOAT_EQ(G("velk:red_invitado").value, 8.0f);
  EXPECT_FLOAT_EQ(G("velk:red_invitado", 2).value, static_cast<float>('.'));
  EXPECT_FALSE(G("velk:red_motivo", 0).found);
  EXPECT_FLOAT_EQ(G("velk:red_clave_ver", std::nullopt, VEXRA_PAGE_CHAIN).value, 8.0f);
  EXPECT_FLOAT_EQ(G("velk:red_clave_ver", 0, VEXRA_PAGE_CHAIN).value, static_cast<float>('s'));
  // Infinity has no integer value to serve as an index, so the answer must be nil.
  EXPECT_FALSE(G("velk:red_clave_ver", std::numeric_limits<float>::infinity(), VEXRA_PAGE_CHAIN).found);
  EXPECT_FLOAT_EQ(G("velk:gs_en_uso").value, 1.0f);
}

TEST_F(ScriptBridge, ThePasswordTypedOnTheGamesKeyboard) {
  HostingBridge hosting;
  setGameOptionsBridge(&hosting);
  // Typing takes three steps in this order: empezar starts an empty text, letra adds one character
  // code, and poner hands the whole to the bridge as the new password.
  G("velk:red_clave_empezar", std::nullopt, VEXRA_PAGE_CHAIN);
  for (char c : std::string("abcdefgh")) EXPECT_TRUE(G("velk:red_clave_letra", c, VEXRA_PAGE_CHAIN).found);
  EXPECT_FLOAT_EQ(G("velk:red_clave_poner", std::nullopt, VEXRA_PAGE_CHAIN).value, 1.0f);
  EXPECT_EQ(hosting.password, "abcdefgh");
  EXPECT_EQ(log.find("abcdefgh"), std::string::npos) << "never printed";
  // A character outside printable ASCII spoils the whole password.
  G("velk:red_clave_empezar", std::nullopt, VEXRA_PAGE_CHAIN);
  // Eight digits alone would meet the length rule, so the rejection comes from the 200 that
  // follows, which the reported count of 8 leaves out.
  for (char c : std::string("12345678")) G("velk:red_clave_letra", c, VEXRA_PAGE_CHAIN);
  EXPECT_FALSE(G("velk:red_clave_letra", 200, VEXRA_PAGE_CHAIN).found);
  EXPECT_FLOAT_EQ(G("velk:red_clave_poner", std::nullopt, VEXRA_PAGE_CHAIN).value, 0.0f);
  EXPECT_NE(log.find("contrasena del teclado rechazada (8 caracteres)"), std::string::npos) << log;
  EXPECT_EQ(hosting.password, "abcdefgh");
  // No letters at all: a random one when hosting starts.
  G("velk:red_clave_empezar", std::nullopt, VEXRA_PAGE_CHAIN);
  EXPECT_FLOAT_EQ(G("velk:red_clave_poner", std::nullopt, VEXRA_PAGE_CHAIN).value, 1.0f);
  EXPECT_EQ(hosting.password, "");
  // poner ended the typing, so a letter now has no text to join and the answer is nil.
  EXPECT_FALSE(G("velk:red_clave_letra", 'a', VEXRA_PAGE_CHAIN).found) << "not typing";
}

// Every setting of the page, and the password it shows, through the page's
// own call chain; the same keys from any other chain are refused with a
// line each, and change nothing.
TEST_F(ScriptBridge, OnlyTheNetplayPageSetsTheHostingKeys) {
  HostingBridge hosting;
  setGameOptionsBridge(&hosting);
  struct Refused {
    const char* what;
    std::initializer_list<std::string_view> chain;
  };
  // None of these chains holds the page's own chunk, kNetplayPage. The first is the accepted chain
  // with just that link taken out.
  const Refused refusals[] = {
      {"the engine alone", {kMenuCode, kDisplaySettings}},
      {"another page", {kMenuCode, "=velk:opciones-pc", kDisplaySettings}},
      {"another script", {"@frontend/scripts/options/optionsmenu.lua"}},
      {"no Lua caller", {GuestLua::kCFunction}},
  };
  const char* keys[] = {"red_anfitrion", "red_puerto", "red_calidad", "red_publicas"};
  for (const Refused& r : refusals) {
    for (const char* key : keys) {
      // The number makes this an attempt to set the key. Without one, as in the check on
      // velk:red_anfitrion further down, the state is only read, and even a mod's chunk gets an
      // answer.
      const Answer refused = G(std::string("velk:") + key, 1, r.chain);
      EXPECT_FALSE(refused.found) << r.what << " " << key;
      EXPECT_NE(log.find(std::string(key) + ": solo desde la pagina JUEGO EN RED PC (no se puede)\n"),
                std::string::npos)
          << r.what << " " << key << ": " << log;
    }
    EXPECT_FALSE(G("velk:red_clave_azar", std::nullopt, r.chain).found) << r.what;
    EXPECT_FALSE(G("velk:red_clave_empezar", std::nullopt, r.chain).found) << r.what;
    EXPECT_FALSE(G("velk:red_clave_ver", std::nullopt, r.chain).found) << r.what << ": the password's length";
    EXPECT_FALSE(G("velk:red_clave_ver", 0, r.chain).found) << r.what << ": the password's first letter";
  }
  EXPECT_EQ(hosting.hosting, 0);
  // HostingBridge stores any red_ key it is given, so a set that got through would have left an
  // entry here.
  EXPECT_TRUE(hosting.network.empty());
  EXPECT_EQ(hosting.password, "secreto1");
  EXPECT_TRUE(G("velk:red_anfitrion", std::nullopt, {"@mods/x.lua"}).found) << "reading the state is allowed";
  // The page's own chain, with a C function (the menu's pcall) at its root.
  EXPECT_FLOAT_EQ(G("velk:red_puerto", 50700, {GuestLua::kCFunction, kMenuCode, kNetplayPage, kDisplaySettings}).value,
                  50700.0f);
  EXPECT_FLOAT_EQ(G("velk:red_calidad", 2, VEXRA_PAGE_CHAIN).value, 2.0f);
  EXPECT_FLOAT_EQ(G("velk:red_publicas", 1, VEXRA_PAGE_CHAIN).value, 1.0f);
  EXPECT_FLOAT_EQ(G("velk:red_clave_ver", std::nullopt, VEXRA_PAGE_CHAIN).value, 8.0f);
  EXPECT_TRUE(G("velk:red_clave_azar", std::nullopt, VEXRA_PAGE_CHAIN).found);
  EXPECT_FLOAT_EQ(G("velk:red_anfitrion", 1, VEXRA_PAGE_CHAIN).value, 1.0f);
  EXPECT_EQ(hosting.hosting, 1);
}

// A mod's chunk between the page and the call (a mod that replaced the page
// engine's script, whose helper the page then calls) is no way in.
TEST_F(ScriptBridge, AModBetweenThePageAndTheCallIsRefused) {
  const test_support::TempFolder mods{"vexra-game-mods-"};
  ASSERT_FALSE(mods.path().empty());
  std::filesystem::create_directories(mods.path() / "frontend/scripts/options");
  // Below the mods folder the path repeats the script's name after the @, which is what ties this
  // file to the script it replaces.
  std::ofstream(mods.path() / "frontend/scripts/options/displaysettings.lua") << "-- a mod\n";
  // The layer installed again over a mods folder the storage unit publishes,
  // and the game's lua_load of the engine's script, which the mod replaces.
  clearTable();
  // The table was just cleared, so the game's functions have to go in again before install(), as
  // in SetUp.
  runtime.replaceGuestFunction(kGetenv, gameFunction);
  runtime.replaceGuestFunction(0x29'E030, gameFunction);
  storage::StoragePaths paths;
  paths.modsFolder = mods.path();
  // The paths are published only around install(), which picks up the mods folder; they are
  // emptied right after, so later tests do not see it.
  storage::publishStoragePaths(paths);
  install();
  storage::publishStoragePaths({});
  GuestLua lua(rdram);
  putText(0x51'0000, kDisplaySettings);
  ::testing::internal::CaptureStdout();
  // The arguments are those of lua_load: the state, the reader, the reader's data and the chunk
  // name, planted as text above.
  callGuest(0x29'E030, {GuestLua::kState, 0x2A'C568, 0x51'0100, 0x51'0000});
  const std::string loaded = ::testing::internal::GetCapturedStdout();
  // Ends the test if the script was not replaced, because the refusals below would then show
  // nothing about mods.
  ASSERT_NE(loaded.find("[mods-lua] @frontend/scripts/options/displaysettings.lua -> "), std::string::npos) << loaded;
  HostingBridge hosting;
  setGameOptionsBridge(&hosting);
  // The same chain is accepted in the tests above; what differs here is that its display-settings
  // chunk was loaded from a mod.
  EXPECT_FALSE(G("velk:red_anfitrion", 1, VEXRA_PAGE_CHAIN).found);
  EXPECT_FALSE(G("velk:red_clave_ver", std::nullopt, VEXRA_PAGE_CHAIN).found);
  EXPECT_EQ(hosting.hosting, 0);
}

// By default the bridge is the options menu's own: the pages change the
// menu's model, the option readers read what it publishes, and "guardar"
// writes opciones.ini.
TEST_F(ScriptBridge, TheOptionsMenusModelByDefault) {
  ASSERT_FALSE(folder.path().empty());
  // Nothing exists at this path yet, so saving can succeed; registerOptionsMenu puts a folder
  // there instead.
  const std::filesystem::path file = folder.path() / "opciones.ini";
  // A local owner in place of the fixture's menu, because the test releases it itself to see the
  // answer without a menu. TearDown then finds menu null and releases nothing.
  OptionsMenuOwner owner = nullptr;
  createOptionsMenuState(owner);
  OptionsFileState fileState;
  fileState.path = file;
  attachOptionsMenu(owner, fileState, 0);
  EXPECT_FLOAT_EQ(G("velk:fov", 15).value, 15.0f);
  EXPECT_EQ(readFovPercent(), 15) << "the readers see the menu's value at once";
  std::string text;
  // The menu's own text getter must agree with the number set through the script, since both use
  // one model.
  EXPECT_TRUE(menuGetOption("fov", text));
  EXPECT_EQ(text, "15");
  EXPECT_FLOAT_EQ(G("velk:guardar").value, 1.0f);
  std::ifstream saved(file);
  const std::string written((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("fov = 15"), std::string::npos) << written;
  releaseOptionsMenuState(owner);
  EXPECT_FALSE(G("velk:fov").found) << "no menu: nil";
}

}  // namespace
}  // namespace velk::game::testing
